#include "midi/timer_resolution.h"

#include <atomic>

namespace vok {

void askToKeepTimerResolution(SetProcessInformationFn setProcessInformation) {
    if (!setProcessInformation) return;
    // Control the timer-resolution throttling and switch it off: the resolution holds.
    PowerThrottlingState state{kPowerThrottlingCurrentVersion,
                               kPowerThrottlingIgnoreTimerResolution, 0};
    // Older systems refuse the class; the result changes nothing either way.
    setProcessInformation(GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof state);
}

void keepTimerResolution() {
    static std::atomic<bool> asked{false};
    if (asked.exchange(true)) return;
    askToKeepTimerResolution(findSetProcessInformation());
}

} // namespace vok
