/*
 * Sends long messages to one Windows MIDI output without waiting for them to finish. sendQueued
 * links an accepted block at the tail of the in-flight list and frees a refused one. reapDone
 * walks that list, unpreparing and freeing the blocks whose done flag is set. Reset and close use
 * it too, once midiOutReset has made the device return its buffers.
 */
#include "midi/midi_out_port.h"

#include <atomic>
#include <cstdlib>

namespace vok {

namespace {

// The device sets MHDR_DONE from its own thread.
bool isDone(MIDIHDR& h) {
    return std::atomic_ref<DWORD>(h.dwFlags).load(std::memory_order_acquire) & MHDR_DONE;
}

} // namespace

MidiOutPort::~MidiOutPort() {
    close();
    // Left only when a device kept buffers through its own reset; the device may still
    // read them, so they are not freed.
}

int MidiOutPort::open(UINT id) {
    if (handle) {
        if (id == deviceId) return 1;
        close();
    }
    deviceId = id;
    if (midiOutOpen(&handle, id, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) return 1;
    handle = nullptr;
    return 0;
}

int MidiOutPort::reset() {
    if (!handle) return 0;
    midiOutReset(handle);
    reapDone();
    return 1;
}

int MidiOutPort::close() {
    // Resetting comes first because midiOutClose fails while buffers are still queued.
    if (!reset()) return 0;
    midiOutClose(handle);
    handle = nullptr;
    return 1;
}

int MidiOutPort::sendLong(MIDIHDR* header) {
    if (!handle) return 0;
    midiOutPrepareHeader(handle, header, sizeof(MIDIHDR));
    return midiOutLongMsg(handle, header, sizeof(MIDIHDR)) == MMSYSERR_NOERROR;
}

LongMessage* MidiOutPort::allocLong(uint32_t size) {
    return handle ? newLongMessage(size) : nullptr;
}

LongMessage* newLongMessage(uint32_t size) {
    // Zeroed memory leaves `next` null to end the list, and the header flags clear as
    // midiOutPrepareHeader expects.
    auto* m = static_cast<LongMessage*>(std::calloc(1, sizeof(LongMessage) + size_t(size)));
    if (!m) return nullptr;
    m->header.lpData = reinterpret_cast<LPSTR>(m->bytes());
    m->header.dwBufferLength = size;
    return m;
}

int MidiOutPort::sendQueued(LongMessage* message) {
    if (sendLong(&message->header)) {
        *inFlightTail = message;
        inFlightTail = &message->next;
        return 1;
    }
    // With the port open, the header was prepared before the refusal and must be unprepared before
    // its memory goes.
    if (handle) midiOutUnprepareHeader(handle, &message->header, sizeof(MIDIHDR));
    std::free(message);
    return 0;
}

void MidiOutPort::reapDone() {
    LongMessage** link = &inFlight;
    while (LongMessage* m = *link) {
        if (!isDone(m->header)) {
            link = &m->next;
            continue;
        }
        *link = m->next;
        if (handle) midiOutUnprepareHeader(handle, &m->header, sizeof(MIDIHDR));
        std::free(m);
    }
    // The old tail may lie in a freed block; `link` is now the last kept block's `next`, or the
    // list head.
    inFlightTail = link;
}

int MidiOutPort::longInFlight() const {
    int n = 0;
    for (LongMessage* m = inFlight; m; m = m->next)
        ++n;
    return n;
}

} // namespace vok
