// Sprites stamped from several host threads at once, each setting up its own source and
// block before its copy: a copy never sees another thread's set-up half made. The sources
// are sized exactly, so a copy that checks one set-up and reads another reads past one.
// Run under ThreadSanitizer and AddressSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "host/result.h"
#include "screen/screen_commands.h"
#include "screen_fixture.h"

namespace vok::test {
namespace {

TEST(CopyThreads, EachCopyUsesOneWholeSetUp) {
    struct Sprite {
        int32_t width, height;
        std::vector<uint8_t> pixels;
        HostScreen screen;
    };
    // A large source read whole, and a one-pixel one.
    Sprite sprites[] = {{64, 64, {}, {}}, {1, 1, {}, {}}};
    std::mt19937 fill(5);
    for (Sprite& s : sprites) {
        s.pixels.resize(bufferBytes(s.width, s.height));
        fillPixels(s.pixels.data(), s.pixels.size(), fill, {25, 10});
        s.screen = makeScreen(s.width, s.height, s.pixels.data());
    }
    constexpr int kThreads = 4;
    std::atomic<int> copies{0}, failures{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto host = [&](int index) {
        std::vector<uint8_t> destBytes(bufferBytes(64, 64));
        HostScreen dest = makeScreen(64, 64, destBytes.data());
        int turn = index;
        while (std::chrono::steady_clock::now() < end) {
            const Sprite& s = sprites[turn++ % 2];
            vok_set24bbm(const_cast<HostScreen*>(&s.screen), 0, 0, 0);
            vok_set24bxy(0, 0, s.width, s.height);
            // Another thread may have set up in between: any whole set-up copies cleanly.
            if (vok_copy24b(&dest, 0, 0, 0) != kOk) ++failures;
            ++copies;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(host, i);
    for (auto& t : threads)
        t.join();
    EXPECT_GT(copies.load(), 1000);
    // A one-pixel source with a 64-pixel block, or the reverse, ends the copy early.
    EXPECT_LT(failures.load(), copies.load());
    vok_set24bbm(nullptr, 0, 0, 0);
    vok_set24bxy(0, 0, 0, 0);
}

} // namespace
} // namespace vok::test
