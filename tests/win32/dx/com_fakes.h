#pragma once
// In-process stand-ins for the filter graph and for the DirectMusic loader and
// performance, registered with CoRegisterClassObject so that CoCreateInstance hands them
// out on this thread. Every call is recorded with its arguments, objects named by kind
// and number ("G1" the first graph, "L1" a loader, "P1" a performance, "S1" a segment),
// and any call can be told to fail.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <objbase.h>
#include <windows.h>

namespace vok::test {

struct CallLog {
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, int>> rules; // method, nth call from the reset (0: all)
    std::vector<std::pair<std::string, int>> seen;

    void reset();
    void fail(const std::string& method, int nth = 1);
    // Counts the call; true when a rule makes it fail.
    bool failing(const std::string& method);
    void record(const std::string& call) { calls.push_back(call); }
};

extern CallLog comLog;

std::string format(const char* fmt, ...);

// What graphs made from now on report.
struct GraphSetup {
    LONGLONG stop = 0;
    LONGLONG current = 0;
    LONGLONG earliest = 0;
    LONGLONG latest = 0;
    LONGLONG duration = 0;
    std::set<std::string> missing; // interfaces that QueryInterface refuses
};

extern GraphSetup graphSetup;

// What IsPlaying of every performance answers from now on (S_OK: playing).
extern HRESULT musicIsPlaying;

// Objects made since the last reset that still hold references.
int liveComObjects();
void resetComFakes(); // the log, the rules, the setup and the object count

// Registers the three classes for the life of the object (on the calling thread, which
// must have initialised COM).
class ComFakes {
  public:
    ComFakes();
    ~ComFakes();
    bool registered() const { return ok_; }

  private:
    DWORD cookies_[3]{};
    bool ok_ = false;
};

} // namespace vok::test
