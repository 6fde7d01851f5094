#include "midi/output.h"

#include <cstdlib>

namespace vok {

int Output::open() {
    if (chosenKind == kDevice) return open(chosenDevice);
    if (synth && synth == synthChoice) return 1;
    close();
    if (!synthChoice || !synthChoice->open()) return 0;
    synth = synthChoice;
    return 1;
}

int Output::open(UINT id) {
    if (synth) close();
    return midi.open(id);
}

int Output::reset() {
    if (!synth) return midi.reset();
    synth->reset();
    return 1;
}

int Output::close() {
    if (!synth) return midi.close();
    // Cleared first: a fade's end closes from the synthesizer's own render loop.
    SynthPort* s = synth;
    synth = nullptr;
    s->close();
    return 1;
}

int Output::synthShort(uint32_t status, uint32_t data1, uint32_t data2) {
    synth->shortMessage((status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16);
    return 1;
}

LongMessage* Output::allocLong(uint32_t size) {
    return synth ? newLongMessage(size) : midi.allocLong(size);
}

int Output::sendQueued(LongMessage* message) {
    if (!synth) return midi.sendQueued(message);
    // The synthesizer takes the bytes at once: nothing waits for a device.
    synth->longMessage(message->bytes(), message->header.dwBufferLength);
    std::free(message);
    return 1;
}

TickClock* Output::clock() const {
    return synth ? synth->clock() : nullptr;
}

} // namespace vok
