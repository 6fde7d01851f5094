#pragma once
// One open MIDI output device: channel messages and system-exclusive buffers.
#include <cstdint>

#include "platform/winmm.h"

namespace vok {

// A long message's header and bytes in one block. It stays with the port from the send
// until the device has set MHDR_DONE; only then is it unprepared and freed.
struct LongMessage {
    MIDIHDR header;
    LongMessage* next;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// A block for `size` bytes with its header set up, null when memory is short.
LongMessage* newLongMessage(uint32_t size);

class MidiOutPort {
  public:
    MidiOutPort() = default;
    ~MidiOutPort();
    MidiOutPort(const MidiOutPort&) = delete;
    MidiOutPort& operator=(const MidiOutPort&) = delete;

    int open(UINT id);
    // All notes off and every queued buffer returned and freed; the port stays open.
    // 0 when the port is closed.
    int reset();
    // Resets (all notes off, every queued buffer returned), frees the returned buffers,
    // closes. 0 when the port was already closed.
    int close();
    int sendShort(uint32_t status, uint32_t data1, uint32_t data2) {
        if (!handle) return 0;
        DWORD message = (status & 0xFF) | ((data1 & 0xFF) << 8) | ((data2 & 0xFF) << 16);
        return midiOutShortMsg(handle, message) == MMSYSERR_NOERROR;
    }
    // The caller owns the header and its buffer.
    int sendLong(MIDIHDR* header);

    // A block for `size` bytes, null when the port is closed or memory is short.
    LongMessage* allocLong(uint32_t size);
    // Sends a block from allocLong; the port keeps it until the device is done with it.
    // A block the device refused is freed at once.
    int sendQueued(LongMessage* message);
    // Frees the blocks the device is done with. Never waits.
    void reapLong() {
        if (inFlight) reapDone();
    }
    bool isOpen() const { return handle != nullptr; }
    int longInFlight() const;

    HMIDIOUT handle = nullptr;
    UINT deviceId = 0;

  private:
    void reapDone();
    LongMessage* inFlight = nullptr; // oldest first
    LongMessage** inFlightTail = &inFlight;
};

} // namespace vok
