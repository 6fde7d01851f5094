#include "midi/output_commands.h"

#include <cstring>

#include "host/command_lock.h"
#include "host/result.h"
#include "midi/midi_commands.h"

namespace {

constexpr int32_t kMapper = -1;

bool isDevice(int32_t index) {
    return index == kMapper || (index >= 0 && uint32_t(index) < midiOutGetNumDevs());
}

} // namespace

VOK_COMMAND vok_mdevs(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    return int32_t(midiOutGetNumDevs());
}

VOK_COMMAND vok_mdevname(int32_t index, char* buffer, int32_t size, int32_t) {
    vok::CommandLock lock;
    if (!buffer || size <= 0 || !isDevice(index)) return vok::kFail;
    MIDIOUTCAPSA caps;
    std::memset(&caps, 0, sizeof caps);
    if (midiOutGetDevCapsA(UINT_PTR(UINT(index)), &caps, sizeof caps) != MMSYSERR_NOERROR)
        return vok::kFail;
    // The system's name field need not end in a NUL.
    size_t length = 0;
    while (length < sizeof caps.szPname && caps.szPname[length])
        ++length;
    const size_t kept = length < size_t(size) ? length : size_t(size) - 1;
    std::memcpy(buffer, caps.szPname, kept);
    buffer[kept] = '\0';
    return int32_t(length);
}

VOK_COMMAND vok_mout(int32_t kind, int32_t arg, int32_t, int32_t) {
    vok::CommandLock lock;
    vok::SmfPlayer& player = vok::midiPlayer();
    switch (kind) {
    case vok::Output::kDevice:
        if (!isDevice(arg)) return vok::kFail;
        vok::markOutputChosen();
        player.changeOutput(vok::Output::kDevice, UINT(arg));
        return vok::kOk;
    case vok::Output::kSynth:
        // The synthesizer comes with its first instrument set: vok_msf's, or the default.
        if (!vok::readySynth()) return vok::kFail;
        vok::markOutputChosen();
        player.changeOutput(vok::Output::kSynth, 0);
        return vok::kOk;
    default:
        return vok::kFail;
    }
}
