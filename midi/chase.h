#pragma once
// What a song has set up to some point, gathered while it plays silently, and sent again
// as the messages that put a device into that state.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/pass_info.h"

namespace vok {

// Where the messages of a replay go.
struct ChaseOut {
    virtual void channel(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    virtual void bytes(bool leadF0, const uint8_t* bytes, uint32_t n) = 0;

  protected:
    ~ChaseOut() = default;
};

struct ChannelChase {
    uint8_t controller[128];
    uint32_t controllerSet[4]; // bit n % 32 of word n / 32
    uint8_t notesTouched[16];  // as ChannelState::notesOn: notes that any note event addressed
    uint8_t notesOn[16];       // their state after the last of those events
    uint8_t program;
    uint8_t bendLsb;
    uint8_t bendMsb;
    bool touched; // some channel message addressed the channel
    bool programSet;
    bool bendSet;
    uint8_t selected; // the parameter kind whose select controllers came last, or kNoParameter

    bool isSet(uint8_t n) const { return controllerSet[n >> 5] >> (n & 31) & 1; }
};

class ChaseRecorder {
  public:
    ChaseRecorder();

    // The interpreter's sink: every message as played.
    void channel(uint32_t status, uint8_t data1, uint8_t data2);
    void bytes(bool leadF0, const uint8_t* bytes, uint32_t n);
    void meta(uint8_t type, const uint8_t* bytes, uint32_t n, uint64_t at);

    // Sends the state as messages: system exclusive in the order played, then per channel
    // bank, program, controllers, parameters, the last selection and the pitch bend.
    void replay(ChaseOut& out) const;

    const ChannelChase& channelState(int ch) const { return channels[ch]; }

    // The recorder as it stands, cheaply: what it has logged is only ever appended to.
    struct Mark {
        ChannelChase channels[16];
        size_t messages;
        size_t entries;
        uint32_t msPlayed;
        uint32_t loopStep;
        PassInfo info;
    };
    void markInto(Mark& mark) const;
    // This recorder as `whole` stood at the mark.
    void resumeFrom(const ChaseRecorder& whole, const Mark& mark);

    // Steps played into the pass so far, and the number of the one being played (1 for a
    // pass's first): kept by whoever plays.
    uint32_t msPlayed = 0;
    uint32_t step = 0;
    // The step that played the first controller 111, 0 when none did.
    uint32_t loopStep = 0;
    // The song's division, for the bars of its time signatures.
    uint32_t division = 0;
    // The last text and the time signature, as of the last step played.
    PassInfo info;
    // The step that played the first loopStart marker, 0 when none did; and for each place a
    // loop may start from (the pass's start, the first controller 111, that marker), the
    // first loopEnd marker played in a later step.
    uint32_t startMarkStep = 0;
    const uint8_t* endAfterStart = nullptr;
    const uint8_t* endAfterController = nullptr;
    const uint8_t* endAfterMark = nullptr;

  private:
    struct Message {
        const uint8_t* bytes; // into the song's track data, which outlives the recorder
        uint32_t n;
        bool leadF0;
    };
    // A data entry while a parameter was selected; the latest per key and controller wins.
    struct DataEntry {
        uint32_t key; // channel, kind, parameter number, data controller: the replay order
        uint32_t order;
        uint8_t value;
    };

    // ASCII text compared in any letter case.
    static bool textIs(const uint8_t* p, uint32_t n, const char* lowerCase);
    // Controllers (all but notes, programs and bends) take the slower path.
    void controller(uint8_t ch, uint8_t number, uint8_t value);
    void replayParameters(ChaseOut& out, const DataEntry* begin, const DataEntry* end) const;

    ChannelChase channels[16];
    std::vector<Message> messages;
    std::vector<DataEntry> entries;
};

// Inline: silent play calls it for every channel message of the song.
inline void ChaseRecorder::channel(uint32_t status, uint8_t data1, uint8_t data2) {
    const uint8_t ch = uint8_t(status & 0x0F);
    ChannelChase& c = channels[ch];
    c.touched = true;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
        if (data1 < 128) {
            const uint8_t bit = uint8_t(1u << (data1 & 7));
            c.notesTouched[data1 >> 3] |= bit;
            if ((status & 0xF0) == 0x90 && data2)
                c.notesOn[data1 >> 3] |= bit;
            else
                c.notesOn[data1 >> 3] &= uint8_t(~bit);
        }
        break;
    case 0xB0:
        controller(ch, data1, data2);
        break;
    case 0xC0:
        c.program = data1;
        c.programSet = true;
        break;
    case 0xE0:
        c.bendLsb = data1;
        c.bendMsb = data2;
        c.bendSet = true;
        break;
    default:
        break;
    }
}

} // namespace vok
