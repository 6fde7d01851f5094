#include "midi/output.h"

#include <cstring>

namespace vok {

int DeviceOutput::sendLong(bool leadF0, const uint8_t* bytes, uint32_t n) {
    const uint32_t size = n + (leadF0 ? 1 : 0);
    if (size == 0) return 0;
    // The device reads the block after the call returns: it stays with the port until done.
    LongMessage* m = port.allocLong(size);
    if (!m) return 0;
    uint8_t* out = m->bytes();
    if (leadF0) *out++ = 0xF0;
    if (n) std::memcpy(out, bytes, n);
    return port.sendQueued(m);
}

int OutputChoice::open() {
    if (chosenKind == Output::kDevice) return open(device.chosen);
    if (current == synthChoice) return 1;
    close();
    if (!synthChoice || !synthChoice->open()) return 0;
    current = synthChoice;
    return 1;
}

int OutputChoice::open(UINT id) {
    if (current != &device) close();
    return device.open(id);
}

int OutputChoice::close() {
    if (current == &device) return device.close();
    // Cleared first: a fade's end closes from the synthesizer's own render loop.
    Output* synth = current;
    current = &device;
    synth->close();
    return 1;
}

} // namespace vok
