#pragma once
// Inspection of the native stand-ins of native_winmm.cpp: the in-process MIDI output
// device keeps a log of what reached it, and the timer counts what it runs. Thread-safe.
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vok::native {

enum class MidiEventKind { Open, Short, Long, Reset, Close };

struct MidiDeviceEvent {
    MidiEventKind kind;
    uint32_t handle;            // 1, 2, ... in the order handles were opened
    uint32_t deviceId;          // Open only
    uint32_t message;           // Short only: the packed word
    std::vector<uint8_t> bytes; // Long only: the buffer as the device received it
};

// When the device is done with a long message (sets MHDR_DONE). Every mode also finishes
// all queued buffers on midiOutReset, as the system's devices do.
enum class LongCompletion {
    OnRequest, // midiDeviceCompleteLong(), or a reset
    Async,     // a device thread, about a millisecond after the send
};

// Forgets the log and the misuse count; back to accepting opens, completion on request.
void midiDeviceRestart();
std::vector<MidiDeviceEvent> midiDeviceLog();
void midiDeviceClearLog();
void midiDeviceRefuseOpen(bool refuse);
// Devices the stand-in announces (1 at first), named "native MIDI 0", "native MIDI 1", ...
// and "native MIDI mapper" for MIDI_MAPPER; the mapper opens device 0.
void midiDeviceSetCount(unsigned count);
void midiDeviceSetCompletion(LongCompletion mode);
void midiDeviceCompleteLong();

size_t midiDeviceQueuedLong();      // sent, not yet done
size_t midiDevicePreparedHeaders(); // prepared and not yet unprepared
int midiDeviceOpenHandles();
// Calls the system would refuse: closing with buffers queued, unpreparing a queued buffer,
// a long message not prepared, an unknown or closed handle, a wrong header size. And a
// done buffer whose bytes changed while the device held it.
int midiDeviceMisuse();

// Timer: timeBeginPeriod calls not yet matched by timeEndPeriod, and live events.
int nativeTimerPeriodDepth();
int nativeTimerEvents();
// How long a kill called from inside the event's own callback takes to return, as on a busy
// machine: the callback's code after the kill then runs that much later.
void nativeTimerSetSelfKillDelay(std::chrono::microseconds delay);

} // namespace vok::native
