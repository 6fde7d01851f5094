#pragma once
// The synthesizer as an output of the sequencer, and its sample clock as what drives the
// player's steps: step n of a run at sample floor(n * 44100 / 1000) after the run's first.
// It renders block by block for the wave output (live), where a 1-millisecond multimedia
// timer moves rendered blocks to the device's free ones and is the only thread that
// renders, or as the caller asks (a render to a file).
//
// One lock keeps the synthesizer: the thread that renders holds it, and the steps run
// inside the render, so what they send goes straight to the synthesizer; every other
// thread takes the lock.
#include <atomic>
#include <cstdint>

#include "midi/output.h"
#include "platform/lock.h"
#include "platform/winmm.h"
#include "synth/synth.h"

namespace vok {

class SynthOutput final : public PeriodicTimer, public Output, public StepClock {
  public:
    enum Mode { kLive, kOffline };
    // The wave output's blocks: the smallest queue that plays a dense song without a
    // dropout on a loaded machine.
    static constexpr uint32_t kBlockFrames = 128;
    static constexpr int kBlocks = 10;

    explicit SynthOutput(Mode mode);
    ~SynthOutput();

    // Host thread. See Synth::setSoundFont; true while a voice still plays from `font`.
    void setSoundFont(const synth::SoundFont* font);
    bool usesFont(const synth::SoundFont* font);
    // Host thread, after setSoundFont: waits, while the device plays, until no voice uses
    // `font`. True when none does.
    bool waitUntilUnused(const synth::SoundFont* font);

    // Live: opens the wave device and starts refilling it; 0 when it cannot be opened.
    int open() override;
    // Every voice released, the release played out, the device closed. From the render
    // thread (a fade's end in a step) the device is left to play out and is closed by the
    // host thread's next open, close or destruction. 0 when already closed.
    int close() override;
    int reset() override;
    bool isOpen() const override { return opened; }
    int sendShort(uint32_t status, uint32_t data1, uint32_t data2) override;
    int sendLong(bool leadF0, const uint8_t* bytes, uint32_t n) override;

    StepClock* clock() override { return this; }
    // From the library's unload (under the loader lock): the device's close is left to a
    // thread of winmm's, which can finish it only once the unload is done.
    void forUnload() { unloading = true; }
    void startSteps(PeriodicTimer& timer, UINT id) override;
    void stopSteps() override;

    // Offline, on the caller's thread: renders `frames` stereo frames, running the steps
    // due among them.
    void render(int16_t* out, uint32_t frames);
    int activeVoices();
    // A voice sounds or an effect's tail decays.
    bool sounding();
    // Host thread: see Synth::setEffectLevels; from the next block rendered.
    void setEffectLevels(int reverbPercent, int chorusPercent);
    // For measurements: the frame of the current run's first step, the device, and the
    // refills that found every block played (the device had run dry).
    uint64_t runStartOnDevice() const { return stepOrigin - openedAt; }
    HWAVEOUT device() const { return wave; }
    uint32_t underruns() const { return dryRefills.load(std::memory_order_relaxed); }

  private:
    void onTick() override; // the refill
    // The sample clock's call: the player's step, while its run lasts.
    static void runStep(void* self);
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
    void renderHeld(int16_t* out, uint32_t frames);
    bool onRenderThread() const;
    void closeDevice();
    // Host thread: until the release is rendered and every queued block played.
    void waitForTail();
    bool blockFree(int i) const;

    const Mode mode;
    synth::Synth synth;
    Lock lock;

    // The run of steps being driven; it ends when `stepped`'s timer no longer has `stepId`.
    PeriodicTimer* stepped = nullptr;
    UINT stepId = 0;
    uint64_t stepOrigin = 0;

    bool opened = false; // as the sequencer sees it
    bool unloading = false;
    // Live: the device and its blocks; the release ends at `tailEnd` frames once closing.
    HWAVEOUT wave = nullptr;
    WAVEHDR headers[kBlocks] = {};
    int16_t blocks[kBlocks][kBlockFrames * 2] = {};
    bool queued[kBlocks] = {};
    int nextBlock = 0;
    bool started = false;  // the device has had its first blocks
    uint64_t openedAt = 0; // frames rendered when the device opened
    bool closing = false;
    uint64_t tailEnd = 0;
    std::atomic<bool> drained{false};
    std::atomic<uint32_t> dryRefills{0};
    std::atomic<uint32_t> renderThread{0}; // the thread that renders, while it holds the lock
};

} // namespace vok
