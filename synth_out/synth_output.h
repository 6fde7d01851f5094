#pragma once
// The synthesizer as an output of the sequencer. It renders on its own clock: block by block
// for the wave output (live), or as the caller asks (a render to a file), and inside each
// block it runs the sequencer's steps, step n of a run at sample floor(n * 44100 / 1000)
// after the run's first. Live, a 1-millisecond multimedia timer refills the device's free
// blocks; that timer is the only thread that renders.
#include <atomic>
#include <cstdint>

#include "midi/output.h"
#include "midi/periodic_timer.h"
#include "platform/lock.h"
#include "platform/winmm.h"
#include "synth/synth.h"

namespace vok {

class SynthOutput final : public PeriodicTimer, public TickClock, public SynthPort {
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

    // Live: opens the wave device and starts refilling it; false when it cannot be opened.
    bool open() override;
    // Every voice released, the release played out, the device closed. From the render
    // thread (a fade's end in a step) the device is left to play out and is closed by the
    // host thread's next open, close or destruction.
    void close() override;
    void reset() override;
    void shortMessage(uint32_t message) override;
    void longMessage(const uint8_t* bytes, uint32_t size) override;
    bool isOpen() const { return opened; }

    TickClock* clock() override { return this; }
    // From the library's unload (under the loader lock): the device's close is left to a
    // thread of winmm's, which can finish it only once the unload is done.
    void forUnload() { unloading = true; }
    void startTicks(PeriodicTimer& timer, UINT id) override;

    // Renders `frames` stereo frames, running the steps due among them. Offline: the
    // caller's thread; live: the refill timer's.
    void render(int16_t* out, uint32_t frames);
    int activeVoices();
    // Frames rendered since construction.
    uint64_t framesRendered() const { return rendered; }
    // For measurements: the frame of the current run's first step, the device, and the
    // refills that found every block played (the device had run dry).
    uint64_t runStartOnDevice() const { return tickOrigin - openedAt; }
    HWAVEOUT device() const { return wave; }
    uint32_t underruns() const { return dryRefills.load(std::memory_order_relaxed); }

  private:
    void onTick() override; // the refill
    bool onRenderThread() const;
    void closeDevice();
    // Host thread: until the release is rendered and every queued block played.
    void waitForTail();
    bool blockFree(int i) const;

    const Mode mode;
    synth::Synth synth;
    Lock lock;

    // The run of steps being driven; steps stop when `ticked` is stopped.
    PeriodicTimer* ticked = nullptr;
    UINT tickId = 0;
    uint64_t tickOrigin = 0;
    uint64_t tickCount = 0;
    bool ticking = false;
    uint64_t rendered = 0;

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
    std::atomic<uint32_t> renderThread{0}; // the refill's thread while it runs
};

} // namespace vok
