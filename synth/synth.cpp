// Channel messages onto voices: the channels' controller state, preset choice, note on
// and off, the pool's allocation and stealing, and the mix into 16 bits.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/midi_protocol.h"
#include "synth/effects.h"
#include "synth/units.h"
#include "synth/voice.h"

namespace vok::synth {

namespace {

// Voices that fade out after being stolen keep a slot of their own, so the new note need
// not wait and the old one does not click.
constexpr int kFadeSlots = 32;
constexpr int kPoolSize = kMaxVoices + kFadeSlots;
constexpr uint32_t kBlockFrames = Effects::kBlockFrames;
constexpr uint16_t kNullRpn = 0x3FFF;
constexpr uint16_t kCenter14 = 8192;
// A band at full volume (bench/synth: drums, bass, piano, strings, lead, all controllers
// and velocities high) peaks 4.5 to 6 dB below full scale with either Debian SoundFont.
constexpr float kMasterGain = 0.31f;
// A GS device's reverb send on every channel after a reset; General MIDI songs are written
// for it.
constexpr uint8_t kResetReverbCc = 40;

constexpr uint8_t kSoundFontNrpn = 120; // NRPN MSB that selects a generator by its LSB
constexpr uint8_t kNrpnHundreds = 100;   // NRPN LSBs 100-102 add 100, 1000, 10000 to the next

// What one step of an NRPN's data entry adds to a generator: two units where the
// generator's units are fine (cents, timecents), four for the LFOs' frequencies.
float nrpnScale(int g) {
    switch (g) {
    case kModLfoToPitch:
    case kVibLfoToPitch:
    case kModEnvToPitch:
    case kInitialFilterFc:
    case kModLfoToFilterFc:
    case kModEnvToFilterFc:
    case kDelayModLfo:
    case kDelayVibLfo:
        return 2;
    case kFreqModLfo:
    case kFreqVibLfo:
        return 4;
    default:
        break;
    }
    for (int e : {kDelayModEnv, kDelayVolEnv})
        if (g >= e && g <= e + kEnvRelease && g != e + kEnvSustain) return 2;
    return 1;
}

struct Channel {
    ModInputs in;
    const Preset* preset;
    uint8_t program;
    uint16_t fineTune;
    uint8_t bendSemis, bendCents, coarseTune;
    uint16_t rpn;
    // The selected non-registered parameter: the generator a SoundFont NRPN names, or
    // none; an RPN selected later takes data entry over.
    bool nrpnSelected;
    uint8_t nrpnMsb;
    uint32_t nrpnGen;
    uint8_t dataMsb, dataLsb;
    bool sustain, sostenuto;

    void powerOn() {
        preset = nullptr;
        program = 0;
        std::memset(&in, 0, sizeof in);
        in.cc[cc::kVolume] = 100;
        in.cc[cc::kPan] = 64;
        in.cc[cc::kReverb] = kResetReverbCc;
        resetControllers();
        bendSemis = 2;
        bendCents = 0;
        fineTune = kCenter14;
        coarseTune = 64;
        update();
    }
    // As controller 121: what a song expects back at rest. Volume, pan, bank, the effect
    // and sound controllers, the tuning and the NRPNs' offsets stay.
    void resetControllers() {
        in.cc[cc::kModWheel] = 0;
        in.cc[cc::kExpression] = 127;
        for (int pedal = cc::kSustain; pedal <= cc::kSustain + 5; ++pedal) // 64-69
            in.cc[pedal] = 0;
        in.pitchWheel = kCenter14;
        in.channelPressure = 0;
        std::memset(in.keyPressure, 0, sizeof in.keyPressure);
        rpn = kNullRpn;
        nrpnSelected = false;
        nrpnMsb = 0x7F;
        nrpnGen = 0;
        dataMsb = dataLsb = 0;
        sustain = sostenuto = false;
    }
    void update() {
        in.wheelRange = float(bendSemis) + float(bendCents) / 100.0f;
        in.tuningCents = float(int(fineTune) - kCenter14) / float(kCenter14) * 100.0f +
                         float((int(coarseTune) - 64) * 100);
    }
};

// Which of a channel's inputs a message changed.
enum class Changed { Cc, KeyPressure, ChannelPressure, Wheel, All };

} // namespace

struct Synth::Impl {
    const SoundFont* font = nullptr;
    Channel channels[kChannels];
    Voice voices[kPoolSize];
    uint32_t nextAge = 0;
    float mix[kBlockFrames * 2];
    Effects effects;

    Impl() {
        prepareVoices();
        std::memset(voices, 0, sizeof voices);
        for (Channel& c : channels)
            c.powerOn();
    }

    void choosePreset(int ch) {
        Channel& c = channels[ch];
        c.preset = nullptr;
        if (!font) return;
        const uint16_t bank = ch == kDrumChannel ? kDrumBank : c.in.cc[cc::kBankMsb];
        c.preset = font->find(bank, c.program);
        // A missing drum kit falls back to the standard kit, never to a melodic preset.
        if (!c.preset && bank == kDrumBank) c.preset = font->find(kDrumBank, 0);
        if (!c.preset && bank != kDrumBank) c.preset = font->find(0, c.program);
        if (!c.preset && bank != kDrumBank) c.preset = font->find(0, 0);
    }

    // An input of the channel changed: the voices whose modulators read it follow from
    // their next frame. `which` is the controller or key.
    void inputChanged(int ch, Changed what, int which = 0) {
        for (Voice& v : voices) {
            if (!v.active() || v.channel != ch) continue;
            const ModUses& u = v.uses;
            const bool reads = what == Changed::All ||
                               (what == Changed::Cc && u.usesCc(which)) ||
                               (what == Changed::KeyPressure && u.keyPressure && v.key == which) ||
                               (what == Changed::ChannelPressure && u.channelPressure) ||
                               (what == Changed::Wheel && u.wheel);
            if (reads && voiceModulate(v)) v.ctlLeft = 0;
        }
    }

    Voice* allocate() {
        Voice* freeSlot = nullptr;
        Voice* quietestReleased = nullptr;
        Voice* oldest = nullptr;
        Voice* quietestFading = nullptr;
        int live = 0;
        for (Voice& v : voices) {
            if (!v.active()) {
                if (!freeSlot) freeSlot = &v;
                continue;
            }
            const float level = v.amp * (v.gainL + v.gainR);
            if (v.stage == VolStage::Quick) {
                if (!quietestFading || level < quietestFading->amp * (quietestFading->gainL +
                                                                      quietestFading->gainR))
                    quietestFading = &v;
                continue;
            }
            ++live;
            if ((v.stage == VolStage::Release || v.releasePending) &&
                (!quietestReleased ||
                 level < quietestReleased->amp * (quietestReleased->gainL + quietestReleased->gainR)))
                quietestReleased = &v;
            if (!oldest || v.age < oldest->age) oldest = &v;
        }
        if (live >= kMaxVoices) {
            Voice* victim = quietestReleased ? quietestReleased : oldest;
            voiceQuickRelease(*victim);
            if (!victim->active() && !freeSlot) freeSlot = victim;
        }
        if (freeSlot) return freeSlot;
        // Every slot holds a fade: the quietest of them ends now.
        return quietestFading;
    }

    void noteOn(int ch, uint8_t key, uint8_t vel) {
        const Preset* p = channels[ch].preset;
        if (!p || !font) return;
        const Region* first = font->regions + p->firstRegion;
        const Region* last = first + p->regionCount;
        auto matches = [&](const Region& r) {
            return key >= r.loKey && key <= r.hiKey && vel >= r.loVel && vel <= r.hiVel;
        };
        // Exclusive classes cut what sounds before this note adds its own voices. Only the
        // first kMaxRegionsPerNote regions that match play: a forged font with thousands of
        // zones on a key stays real time.
        int matched = 0;
        for (const Region* r = first; r != last && matched < kMaxRegionsPerNote; ++r) {
            if (!matches(*r)) continue;
            ++matched;
            if (r->gen[kExclusiveClass] == 0) continue;
            for (Voice& v : voices)
                if (v.active() && v.channel == ch && v.exclusiveClass == r->gen[kExclusiveClass])
                    voiceQuickRelease(v);
        }
        for (const Region* r = first; r != last && matched > 0; ++r) {
            if (!matches(*r)) continue;
            --matched;
            Voice* v = allocate();
            if (!v) return;
            voiceStart(*v, {font, r, &channels[ch].in, uint8_t(ch), key, vel, nextAge++});
        }
    }

    void noteOff(int ch, uint8_t key) {
        const bool sustain = channels[ch].sustain;
        for (Voice& v : voices) {
            if (!v.active() || v.channel != ch || v.key != key || !v.held) continue;
            if (v.sostenuto) {
                v.held = false; // the sostenuto pedal's lift decides
            } else if (sustain) {
                v.held = false;
                v.sustained = true;
            } else {
                voiceRelease(v);
            }
        }
    }

    void allNotesOff(int ch) {
        for (Voice& v : voices)
            if (v.active() && v.channel == ch && v.held) noteOff(ch, v.key);
    }

    void setSustain(int ch, bool on) {
        channels[ch].sustain = on;
        if (on) return;
        for (Voice& v : voices)
            if (v.active() && v.channel == ch && v.sustained && !v.sostenuto) voiceRelease(v);
    }

    // Sostenuto holds the notes whose keys are down when it goes down, until it lifts;
    // notes started while it is down are not held by it.
    void setSostenuto(int ch, bool on) {
        Channel& c = channels[ch];
        if (on == c.sostenuto) return;
        c.sostenuto = on;
        for (Voice& v : voices) {
            if (!v.active() || v.channel != ch) continue;
            if (on) {
                v.sostenuto = v.held && !v.releasing();
                continue;
            }
            if (!v.sostenuto) continue;
            v.sostenuto = false;
            if (v.held) continue;
            if (c.sustain)
                v.sustained = true;
            else
                voiceRelease(v);
        }
    }

    void quickReleaseAll(int ch) {
        for (Voice& v : voices)
            if (v.active() && (ch < 0 || v.channel == ch)) voiceQuickRelease(v);
    }

    void dataEntry(int ch, bool msb, uint8_t value) {
        Channel& c = channels[ch];
        if (c.nrpnSelected) {
            if (msb) {
                c.dataMsb = value;
                c.dataLsb = 0;
            } else {
                c.dataLsb = value;
            }
            if (c.nrpnMsb != kSoundFontNrpn || c.nrpnGen >= kGenCount ||
                !modulatable(int(c.nrpnGen)))
                return;
            const int step = (c.dataMsb << 7 | c.dataLsb) - int(kCenter14);
            c.in.nrpn[c.nrpnGen] = float(step) * nrpnScale(int(c.nrpnGen));
            inputChanged(ch, Changed::All);
            return;
        }
        switch (c.rpn) {
        case 0: // pitch-bend range: semitones, then cents
            (msb ? c.bendSemis : c.bendCents) = value;
            c.update();
            inputChanged(ch, Changed::Wheel);
            return;
        case 1: // fine tuning, 14 bits about the center
            c.fineTune = msb ? uint16_t(value << 7 | (c.fineTune & 0x7F))
                             : uint16_t((c.fineTune & 0x3F80) | value);
            break;
        case 2: // coarse tuning in semitones about 64
            if (!msb) return;
            c.coarseTune = value;
            break;
        default:
            return;
        }
        c.update();
        inputChanged(ch, Changed::All);
    }

    // The SoundFont NRPNs: MSB 120, then LSBs naming the generator (the hundreds first).
    void selectNrpn(Channel& c, bool msb, uint8_t value) {
        c.nrpnSelected = true;
        if (msb) {
            c.nrpnMsb = value;
            c.nrpnGen = 0;
        } else if (value >= kNrpnHundreds && value <= kNrpnHundreds + 2) {
            c.nrpnGen += value == kNrpnHundreds ? 100 : value == kNrpnHundreds + 1 ? 1000 : 10000;
        } else if (value < kNrpnHundreds) {
            c.nrpnGen = c.nrpnGen / 100 * 100 + value;
        }
    }

    void controller(int ch, uint8_t number, uint8_t value) {
        Channel& c = channels[ch];
        switch (number) {
        case cc::kDataMsb:
        case cc::kDataLsb:
            dataEntry(ch, number == cc::kDataMsb, value);
            return;
        case cc::kSustain:
            c.in.cc[number] = value;
            setSustain(ch, value >= 64);
            break;
        case cc::kSostenuto:
            c.in.cc[number] = value;
            setSostenuto(ch, value >= 64);
            break;
        case cc::kNonRegisteredLsb:
        case cc::kNonRegisteredMsb:
            selectNrpn(c, number == cc::kNonRegisteredMsb, value);
            return;
        case cc::kRegisteredLsb:
            c.nrpnSelected = false;
            c.rpn = uint16_t((c.rpn & 0x3F80) | value);
            return;
        case cc::kRegisteredMsb:
            c.nrpnSelected = false;
            c.rpn = uint16_t(value << 7 | (c.rpn & 0x7F));
            return;
        case cc::kAllSoundOff:
            quickReleaseAll(ch);
            return;
        case cc::kResetControllers:
            setSustain(ch, false);
            setSostenuto(ch, false);
            c.resetControllers();
            inputChanged(ch, Changed::All);
            return;
        case cc::kAllNotesOff:
        case cc::kOmniOff:
        case cc::kOmniOn:
        case cc::kMonoOn:
        case cc::kPolyOn:
            allNotesOff(ch);
            return;
        default:
            c.in.cc[number & 0x7F] = value;
            break;
        }
        inputChanged(ch, Changed::Cc, number);
    }

    void resetChannels() {
        quickReleaseAll(-1);
        for (int ch = 0; ch < kChannels; ++ch) {
            channels[ch].powerOn();
            choosePreset(ch);
        }
    }
};

Synth::Synth() : impl(new (std::nothrow) Impl) {
    // The DLLs' allocator gives blocks aligned to 8 bytes; an object that asked for more
    // would let the compiler use loads that fault on them.
    static_assert(alignof(Impl) <= 8);
}

Synth::~Synth() {
    delete impl;
}

void Synth::setSoundFont(const SoundFont* font) {
    if (!impl) return;
    for (Voice& v : impl->voices)
        if (v.active() && v.font != font) voiceQuickRelease(v);
    impl->font = font;
    for (int ch = 0; ch < kChannels; ++ch)
        impl->choosePreset(ch);
}

bool Synth::usesFont(const SoundFont* font) const {
    if (!impl || !font) return false;
    for (const Voice& v : impl->voices)
        if (v.font == font) return true;
    return false;
}

void Synth::shortMessage(uint32_t message) {
    if (!impl) return;
    const uint8_t status = uint8_t(message);
    const uint8_t d1 = uint8_t(message >> 8) & 0x7F, d2 = uint8_t(message >> 16) & 0x7F;
    const int ch = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80:
        impl->noteOff(ch, d1);
        break;
    case 0x90:
        if (d2)
            impl->noteOn(ch, d1, d2);
        else
            impl->noteOff(ch, d1);
        break;
    case 0xB0:
        impl->controller(ch, d1, d2);
        break;
    case 0xA0:
        impl->channels[ch].in.keyPressure[d1] = d2;
        impl->inputChanged(ch, Changed::KeyPressure, d1);
        break;
    case 0xC0:
        impl->channels[ch].program = d1;
        impl->choosePreset(ch);
        break;
    case 0xD0:
        impl->channels[ch].in.channelPressure = d1;
        impl->inputChanged(ch, Changed::ChannelPressure);
        break;
    case 0xE0:
        impl->channels[ch].in.pitchWheel = uint16_t(d2 << 7 | d1);
        impl->inputChanged(ch, Changed::Wheel);
        break;
    default:
        break; // system messages
    }
}

void Synth::longMessage(bool leadF0, const uint8_t* bytes, uint32_t n) {
    if (!impl || !bytes) return;
    static const uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    static const uint8_t gsReset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                      0x00, 0x7F, 0x00, 0x41, 0xF7};
    // With the F0 implied, byte i of the message is bytes[i - 1].
    const uint32_t skip = leadF0 ? 1 : 0;
    auto matches = [&](const uint8_t* pattern, uint32_t length) {
        if (n + skip != length) return false;
        for (uint32_t i = skip; i < length; ++i) {
            const uint8_t b = bytes[i - skip];
            // Any device id; GM2's system on (09 03) resets as GM's does.
            if (i != 2 && b != pattern[i] && !(pattern == gmOn && i == 4 && b == 0x03))
                return false;
        }
        return true;
    };
    if (matches(gmOn, sizeof gmOn) || matches(gsReset, sizeof gsReset)) impl->resetChannels();
}

void Synth::reset() {
    if (!impl) return;
    impl->quickReleaseAll(-1);
    for (Channel& c : impl->channels) {
        c.sustain = c.sostenuto = false;
        c.in.cc[cc::kSustain] = c.in.cc[cc::kSostenuto] = 0;
    }
}

void Synth::resetChannels() {
    if (impl) impl->resetChannels();
}

void Synth::renderFloat(float* out, uint32_t frames) {
    if (frames) std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    if (!impl) return;
    Effects& fx = impl->effects;
    bool voices = false;
    for (const Voice& v : impl->voices)
        voices |= v.active();
    if (fx.bypassed(voices)) {
        for (Voice& v : impl->voices)
            if (v.active()) voiceRender(v, out, frames);
        return;
    }
    while (frames) {
        const uint32_t n = frames < kBlockFrames ? frames : kBlockFrames;
        fx.begin(n);
        for (Voice& v : impl->voices) {
            if (!v.active()) continue;
            voiceRender(v, fx.route(out, v.reverbSend, v.chorusSend), n);
        }
        fx.end(out);
        out += 2 * n;
        frames -= n;
    }
}

void Synth::setEffectLevels(int reverbPercent, int chorusPercent) {
    if (impl) impl->effects.setLevels(reverbPercent, chorusPercent);
}

bool Synth::sounding() const {
    return impl && (activeVoices() > 0 || impl->effects.ringing());
}

void Synth::startMsClock(MsCallback run, void* user) {
    msRun = run;
    msUser = user;
    msOrigin = rendered;
    msCalls = 0;
}

void Synth::stopMsClock() {
    msRun = nullptr;
}

void Synth::render(int16_t* out, uint32_t frames) {
    while (frames) {
        uint32_t n = frames;
        if (msRun) {
            const uint64_t at = msOrigin + msCalls * kSampleRate / 1000;
            if (at <= rendered) {
                ++msCalls;
                msRun(msUser);
                continue;
            }
            if (at - rendered < n) n = uint32_t(at - rendered);
        }
        renderFrames(out, n);
        out += size_t(n) * 2;
        frames -= n;
        rendered += n;
    }
}

void Synth::renderFrames(int16_t* out, uint32_t frames) {
    float* mix = impl ? impl->mix : nullptr;
    while (frames) {
        const uint32_t n = frames < kBlockFrames ? frames : kBlockFrames;
        if (!mix) {
            std::memset(out, 0, size_t(n) * 2 * sizeof(int16_t));
        } else {
            renderFloat(mix, n);
            for (uint32_t i = 0; i < 2 * n; ++i) {
                float s = mix[i] * (kMasterGain * 32768.0f);
                s = s > 32767.0f ? 32767.0f : s < -32768.0f ? -32768.0f : s;
                out[i] = int16_t(std::lrint(s));
            }
        }
        out += 2 * n;
        frames -= n;
    }
}

int Synth::activeVoices() const {
    if (!impl) return 0;
    int n = 0;
    for (const Voice& v : impl->voices)
        n += v.active();
    return n;
}

int Synth::channelVoices(int channel) const {
    if (!impl) return 0;
    int n = 0;
    for (const Voice& v : impl->voices)
        n += v.active() && v.channel == channel;
    return n;
}

} // namespace vok::synth
