#pragma once
// The synthesizer as an output of the sequencer, and its sample clock as what drives the
// player's steps: step n of a run at sample floor(n * 44100 / 1000) after the run's first.
// It renders as its caller asks: a render to a file here, the wave output's refill in
// synth_out/live_output.h.
//
// One lock keeps the synthesizer: the thread that renders holds it, and the steps run
// inside the render, so what they send goes straight to the synthesizer; every other
// thread takes the lock.
#include <atomic>
#include <cstdint>

#include "midi/output.h"
#include "platform/lock.h"
#include "synth/synth.h"

namespace vok {

class SynthOutput : public Output, public StepClock {
  public:
    SynthOutput() = default;
    virtual ~SynthOutput() = default;

    // Host thread. See Synth::setSoundFont; true while a voice still plays from `font`.
    void setSoundFont(const synth::SoundFont* font);
    bool usesFont(const synth::SoundFont* font);

    int open() override;
    // Every voice released. 0 when already closed.
    int close() override;
    int reset() override;
    bool isOpen() const override { return opened; }
    int sendShort(uint32_t status, uint32_t data1, uint32_t data2) override;
    int sendLong(bool leadF0, const uint8_t* bytes, uint32_t n) override;

    StepClock* clock() override { return this; }
    void startSteps(PeriodicTimer& timer, UINT id) override;
    void stopSteps() override;

    // On the caller's thread: renders `frames` stereo frames, running the steps due among
    // them.
    void render(int16_t* out, uint32_t frames);
    int activeVoices();
    // A voice sounds or an effect's tail decays.
    bool sounding();
    // Host thread: see Synth::setEffectLevels; from the next block rendered.
    void setEffectLevels(int reverbPercent, int chorusPercent);

  protected:
    // The synthesizer held for one call: the thread that renders holds it already, every
    // other thread takes the lock.
    class Held {
      public:
        explicit Held(SynthOutput& o);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

      private:
        Lock* lock;
    };
    // With the lock held: renders, as the thread that renders.
    void renderHeld(int16_t* out, uint32_t frames);
    bool onRenderThread() const;
    // Called by close with the synthesizer held, right after its reset.
    virtual void closing() {}

    synth::Synth synth;
    Lock lock;
    uint64_t stepOrigin = 0; // the frame of the current run's first step

  private:
    // The sample clock's call: the player's step, while its run lasts.
    static void runStep(void* self);

    // The run of steps being driven; it ends when `stepped`'s timer no longer has `stepId`.
    PeriodicTimer* stepped = nullptr;
    UINT stepId = 0;
    bool opened = false; // as the sequencer sees it
    std::atomic<uint32_t> renderThread{0}; // the thread that renders, while it holds the lock
};

} // namespace vok
