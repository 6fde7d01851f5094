#pragma once
// What the player sends passes here on its way to the output: channel volume on top of the
// music volume, muted channels, transposition, and the record of the notes sent, which
// lets a mute or a loop jump end exactly the notes that sound.
#include <cstdint>

#include "midi/output.h"
#include "midi/play_settings.h"

namespace vok {

class MessageShaper {
  public:
    MessageShaper();

    // Step side (or the host while no step runs). Adopts the channel volumes, mutes and key
    // of `wanted`, which the host thread may be writing: first a note off for each recorded
    // note of a newly muted channel, then the mask of channels whose volume changed, for
    // the caller's controller 7 resend.
    uint32_t takeSettings(const PlaySettings& wanted, OutputChoice& out);
    // The one test the step pays at the defaults: nothing to mute or transpose.
    bool plain() const { return !shaping; }

    // controller 7 on its way out: v x music x channel percent / 10000.
    uint8_t volume(uint8_t v, int ch, int32_t music) const {
        const int32_t f = music * channelVolume[ch];
        return f == kFullVolumeFactor ? v : uint8_t(int32_t(v) * f / kFullVolumeFactor);
    }

    // A note on or off of key 0..127 sent as it stands: kept in the record. (A note off
    // comes here only at the defaults, when no key is struck twice.)
    [[gnu::always_inline]] void sentOn(int ch, uint8_t key) {
        Key& recorded = sentKey[ch][key];
        if (recorded != kNone) [[unlikely]]
            restrike(ch, key, Key(key));
        else
            recorded = Key(key);
    }
    [[gnu::always_inline]] void sentOff(int ch, uint8_t key) { sentKey[ch][key] = kNone; }
    // Any channel message while shaping: a note, note off or key pressure is muted or
    // transposed and recorded; anything else is sent as it stands.
    void sendShaped(OutputChoice& out, uint32_t status, uint8_t data1, uint8_t data2);

    // A note off (8n key 0) for every recorded note, channels and keys ascending; the
    // record is emptied.
    void endNotes(OutputChoice& out);
    // The device was reset: nothing sounds.
    void clearRecord();

    // No step running on this shaper: the settings of `from`, taken up at once, with
    // nothing sent and nothing left for a step to resend.
    void adoptSettings(const PlaySettings& from);

    // The step's copies of the settings.
    uint32_t muted = 0; // bit n: channel n
    int32_t keyShift = 0;
    int32_t channelVolume[kChannels];

  private:
    // Not a character type: stores into the record do not make the step reload the rest.
    enum class Key : uint8_t {};
    static constexpr Key kNone = Key(0xFF);
    static constexpr int32_t kFullVolumeFactor = 100 * kFullChannelVolume;
    void endChannel(OutputChoice& out, int ch);
    void update();
    // Empties one entry of the record; the next note on of that source key, if any, takes
    // its place.
    void forget(Key& recorded, int ch, uint8_t source);
    // A note on of a source key whose earlier note still sounds: kept apart, so that each
    // note off ends the oldest note of its key, on the key that note went out with.
    [[gnu::noinline]] void restrike(int ch, uint8_t source, Key key);

    bool shaping = false;
    int32_t shiftedNotes = 0; // recorded notes sent on another key than their own
    Key sentKey[kChannels][128]; // per source key: the key its oldest sounding note went out on
    // Later notes on of keys already sounding, oldest first; while any is kept, every
    // message is shaped, so that its note off finds it.
    struct Restruck {
        uint8_t ch, source;
        Key key;
    };
    static constexpr int kMaxRestruck = 64;
    Restruck restruck[kMaxRestruck];
    int32_t restruckCount = 0;
};

} // namespace vok
