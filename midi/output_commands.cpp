#include "midi/output_commands.h"

#include <cstring>

#include "host/last_error.h"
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
    if (!buffer || size <= 0) return vok::fail("vok_mdevname: no buffer, or a size of 0 or less");
    if (!isDevice(index))
        return vok::fail("vok_mdevname: no MIDI output device of that index (see vok_mdevs)");
    MIDIOUTCAPSA caps;
    std::memset(&caps, 0, sizeof caps);
    if (midiOutGetDevCapsA(UINT_PTR(UINT(index)), &caps, sizeof caps) != MMSYSERR_NOERROR)
        return vok::fail("vok_mdevname: the system gives no name for that device");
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
        if (!isDevice(arg))
            return vok::fail("vok_mout: no MIDI output device of that index (see vok_mdevs)");
        vok::markOutputChosen();
        player.changeOutput(vok::Output::kDevice, UINT(arg));
        return vok::kOk;
    case vok::Output::kSynth:
        // The synthesizer comes with its first instrument set: vok_msf's, or the default.
        if (!vok::readySynth())
            return vok::fail("vok_mout: no SoundFont for the synthesizer; load one with vok_msf");
        vok::markOutputChosen();
        player.changeOutput(vok::Output::kSynth, 0);
        return vok::kOk;
    default:
        return vok::fail("vok_mout: the kind is neither 0 (a MIDI device) nor 1 (the synthesizer)");
    }
}
