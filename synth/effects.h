#pragma once
// The effects stage of the mix, after the voices. Each voice renders into a buffer chosen by
// its sends: the dry mix itself when it sends nothing, else one shared by every voice with
// the same sends, which goes to the dry mix and, scaled by the sends, to the reverb's and
// the chorus's inputs. Their returns are added to the mix. An effect that is off, or whose
// tail has died away, is skipped; with both so, the voices mix straight into the output.
#include <cstdint>

#include "synth/chorus.h"
#include "synth/reverb.h"
#include "synth/synth.h"

namespace vok::synth {

class Effects {
  public:
    static constexpr uint32_t kBlockFrames = 512; // the most frames of one block

    Effects();
    // Return levels in percent of each effect's default, clamped to 0..kMaxEffectPercent; 0 turns
    // an effect off. From the next block, over which the change is ramped.
    void setLevels(int reverbPercent, int chorusPercent);
    // The tails fade out over the next block and are gone: a reset silences everything.
    void silence() { fading = reverbLive || !chorus.silent(); }
    // Nothing to do: both effects off and silent. `voices`: a voice sounds.
    bool bypassed(bool voices) const {
        return (!reverbOn() && !chorusOn()) || (!voices && !ringing());
    }
    // A tail still decays.
    bool ringing() const { return reverbLive || (chorusOn() && !chorus.silent()); }

    // One block of at most kBlockFrames frames: begin, each voice rendered into the buffer
    // route gives, end.
    void begin(uint32_t frames);
    float* route(float* mix, float reverbSend, float chorusSend);
    void end(float* mix);

  private:
    struct Group {
        float reverbSend, chorusSend;
        float buf[kBlockFrames * 2];
    };
    static constexpr int kGroups = 24; // more than the 16 channels' usual sends

    bool reverbOn() const { return reverbGain > 0 || reverbTarget > 0; }
    bool chorusOn() const { return chorusGain > 0 || chorusTarget > 0; }
    void flush(Group& g, float* mix);

    Reverb reverb;
    Chorus chorus;
    float reverbGain = 0, reverbTarget = 0, chorusGain = 0, chorusTarget = 0;
    bool reverbLive = false; // the reverb may hold sound
    bool fading = false;     // see silence()
    uint32_t frames = 0;
    int groupCount = 0;
    bool reverbFed = false, chorusFed = false; // a voice sent to it in this block
    float reverbIn[kBlockFrames], chorusIn[kBlockFrames];
    Group groups[kGroups];
};

} // namespace vok::synth
