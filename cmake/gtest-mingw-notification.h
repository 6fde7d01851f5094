#pragma once
// GoogleTest's Notification is built on std::mutex and std::condition_variable, which the
// win32 thread model of MinGW does not have. Only GoogleTest's own thread helpers use it,
// never a test of ours, so a flag that is waited on by spinning is enough.
#include <atomic>

namespace testing {
namespace internal {
class Notification {
  public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load()) {
        }
    }

  private:
    std::atomic<bool> notified_{false};
};
} // namespace internal
} // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1
