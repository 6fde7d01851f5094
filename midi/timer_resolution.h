#pragma once
// Windows 11 may ignore a process's timer resolution while its windows are minimized or
// hidden, which would stretch the 1-millisecond step. Where the system has
// SetProcessInformation, the library asks, once, to keep the resolution it sets.
#include <cstdint>

#include "platform/process_power.h"

namespace vok {

// The first call per library asks the system; later calls do nothing.
void keepTimerResolution();
// What that call does with the system's function (null when the system has none).
void askToKeepTimerResolution(SetProcessInformationFn setProcessInformation);

} // namespace vok
