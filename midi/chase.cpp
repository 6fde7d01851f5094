// Gathering a song's state while it plays silently, and sending it again.
#include "midi/chase.h"
#include "platform/midi_protocol.h"

#include <algorithm>
#include <cstring>

namespace vok {

namespace {

constexpr uint8_t kNoParameter = 0;
constexpr uint8_t kRegistered = 1;
constexpr uint8_t kNonRegistered = 2;

using namespace cc;

// The select pair of a parameter kind, high then low.
uint8_t selectMsb(uint8_t kind) {
    return kind == kRegistered ? kRegisteredMsb : kNonRegisteredMsb;
}
uint8_t selectLsb(uint8_t kind) {
    return kind == kRegistered ? kRegisteredLsb : kNonRegisteredLsb;
}

// Replayed on their own, in their own order, or not at all.
bool chasedInOrder(uint8_t n) {
    return n != kBankLsb && n != kDataMsb && n != kDataLsb &&
           !(n >= kDataIncrement && n <= kRegisteredMsb);
}

// Key of a data entry: channel, kind (registered first), select values, data controller.
uint32_t entryKey(uint8_t ch, uint8_t kind, uint8_t msb, uint8_t lsb, bool low) {
    return uint32_t(ch) << 18 | uint32_t(kind == kNonRegistered) << 17 | uint32_t(msb) << 9 |
           uint32_t(lsb) << 1 | uint32_t(low);
}

} // namespace

ChaseRecorder::ChaseRecorder() {
    std::memset(channels, 0, sizeof channels);
}

void ChaseRecorder::bytes(bool leadF0, const uint8_t* p, uint32_t n) {
    messages.push_back(Message{p, n, leadF0});
}

void ChaseRecorder::meta(uint8_t type, const uint8_t* p, uint32_t n, uint64_t at) {
    info.take(type, p, n, at, division);
    if (type != meta::kText && type != meta::kMarker) return;
    if (textIs(p, n, "loopstart")) {
        if (startMarkStep == 0) startMarkStep = step;
    } else if (textIs(p, n, "loopend")) {
        // A loop end in the step its loop starts in would loop nothing.
        auto endAfter = [&](const uint8_t*& slot, uint32_t from) {
            if (!slot && from != 0 && step > from) slot = p;
        };
        endAfter(endAfterStart, 1);
        endAfter(endAfterController, loopStep);
        endAfter(endAfterMark, startMarkStep);
    }
}

bool ChaseRecorder::textIs(const uint8_t* p, uint32_t n, const char* lowerCase) {
    const size_t length = std::strlen(lowerCase);
    if (n != length) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = p[i] >= 'A' && p[i] <= 'Z' ? uint8_t(p[i] + ('a' - 'A')) : p[i];
        if (c != uint8_t(lowerCase[i])) return false;
    }
    return true;
}

void ChaseRecorder::markInto(Mark& mark) const {
    std::memcpy(mark.channels, channels, sizeof channels);
    mark.messages = messages.size();
    mark.entries = entries.size();
    mark.msPlayed = msPlayed;
    mark.loopStep = loopStep;
    mark.info = info;
}

void ChaseRecorder::resumeFrom(const ChaseRecorder& whole, const Mark& mark) {
    std::memcpy(channels, mark.channels, sizeof channels);
    messages.assign(whole.messages.begin(), whole.messages.begin() + long(mark.messages));
    entries.assign(whole.entries.begin(), whole.entries.begin() + long(mark.entries));
    msPlayed = mark.msPlayed;
    loopStep = mark.loopStep;
    info = mark.info;
}

void ChaseRecorder::controller(uint8_t ch, uint8_t number, uint8_t value) {
    if (number > kLastChased) return;
    ChannelChase& c = channels[ch];
    if (number == kLoopPoint && loopStep == 0) loopStep = step;
    if (number == kDataMsb || number == kDataLsb) {
        // Data for a parameter counts once both halves of its selection are known.
        const uint8_t kind = c.selected;
        if (kind == kNoParameter || !c.isSet(selectMsb(kind)) || !c.isSet(selectLsb(kind)))
            return;
        entries.push_back(DataEntry{entryKey(ch, kind, c.controller[selectMsb(kind)],
                                             c.controller[selectLsb(kind)],
                                             number == kDataLsb),
                                    uint32_t(entries.size()), value});
        return;
    }
    if (number == kRegisteredMsb || number == kRegisteredLsb) c.selected = kRegistered;
    if (number == kNonRegisteredMsb || number == kNonRegisteredLsb) c.selected = kNonRegistered;
    c.controller[number] = value;
    c.controllerSet[number >> 5] |= 1u << (number & 31);
}

void ChaseRecorder::replayParameters(ChaseOut& out, const DataEntry* e,
                                     const DataEntry* end) const {
    const uint8_t status = uint8_t(0xB0 | e->key >> 18);
    while (e != end) {
        const uint32_t parameter = e->key >> 1;
        const uint8_t kind = parameter >> 16 & 1 ? kNonRegistered : kRegistered;
        out.channel(status, selectMsb(kind), uint8_t(parameter >> 8));
        out.channel(status, selectLsb(kind), uint8_t(parameter));
        // Sorted by key then order: the last entry of each data controller is its value.
        for (const uint8_t low : {0, 1}) {
            const DataEntry* last = nullptr;
            for (; e != end && e->key == (parameter << 1 | low); ++e)
                last = e;
            if (last) out.channel(status, low ? kDataLsb : kDataMsb, last->value);
        }
    }
}

void ChaseRecorder::replay(ChaseOut& out) const {
    for (const Message& m : messages)
        out.bytes(m.leadF0, m.bytes, m.n);

    std::vector<DataEntry> sorted(entries);
    std::sort(sorted.begin(), sorted.end(), [](const DataEntry& a, const DataEntry& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    const DataEntry* next = sorted.data();
    const DataEntry* const end = next + sorted.size();

    for (uint8_t ch = 0; ch < 16; ++ch) {
        const ChannelChase& c = channels[ch];
        const DataEntry* first = next;
        while (next != end && (next->key >> 18) == ch)
            ++next;
        if (!c.touched) continue;
        const uint8_t status = uint8_t(0xB0 | ch);
        if (c.isSet(kBankMsb)) out.channel(status, kBankMsb, c.controller[kBankMsb]);
        if (c.isSet(kBankLsb)) out.channel(status, kBankLsb, c.controller[kBankLsb]);
        if (c.programSet) out.channel(uint8_t(0xC0 | ch), c.program, 0);
        for (uint8_t n = 1; n <= kLastChased; ++n)
            if (c.isSet(n) && chasedInOrder(n)) out.channel(status, n, c.controller[n]);
        if (first != next) replayParameters(out, first, next);
        if (c.selected != kNoParameter) {
            const uint8_t msb = selectMsb(c.selected), lsb = selectLsb(c.selected);
            if (c.isSet(msb)) out.channel(status, msb, c.controller[msb]);
            if (c.isSet(lsb)) out.channel(status, lsb, c.controller[lsb]);
        }
        if (c.bendSet) out.channel(uint8_t(0xE0 | ch), c.bendLsb, c.bendMsb);
    }
}

} // namespace vok
