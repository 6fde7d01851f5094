#pragma once
// The synthesizer played live: while it is open, a 1-millisecond multimedia timer moves
// rendered blocks to the wave device's free ones. That timer is the only thread that
// renders, and the player's steps run inside its renders (synth_out/synth_output.h).
#include <atomic>
#include <cstdint>

#include "midi/periodic_timer.h"
#include "platform/winmm.h"
#include "synth_out/synth_output.h"

namespace vok {

class LiveOutput final : public SynthOutput, private PeriodicTimer {
  public:
    // The wave output's blocks: the smallest queue that plays a dense song without a
    // dropout on a loaded machine.
    static constexpr uint32_t kBlockFrames = 128;
    static constexpr int kBlocks = 10;

    LiveOutput() = default;
    ~LiveOutput() override;

    // Host thread, after setSoundFont: waits, while the device plays, until no voice uses
    // `font`. True when none does.
    bool waitUntilUnused(const synth::SoundFont* font);

    // Opens the wave device and starts refilling it; 0 when it cannot be opened.
    int open() override;
    // Every voice released, the release played out, the device closed. From the render
    // thread (a fade's end in a step) the device is left to play out and is closed by the
    // host thread's next open, close or destruction. 0 when already closed.
    int close() override;

    // From the library's unload (under the loader lock): the device's close is left to a
    // thread of winmm's, which can finish it only once the unload is done.
    void forUnload() { unloading = true; }
    // For measurements: the frame of the current run's first step, the device, and the
    // refills that found every block played (the device had run dry).
    uint64_t runStartOnDevice() const { return stepOrigin - openedAt; }
    HWAVEOUT device() const { return wave; }
    uint32_t underruns() const { return dryRefills.load(std::memory_order_relaxed); }

  private:
    void onTick() override; // the refill
    void closing() override;
    void closeDevice();
    // Host thread: until the release is rendered and every queued block played.
    void waitForTail();
    bool blockFree(int i) const;

    bool unloading = false;
    // The device and its blocks; the release ends at `tailEnd` frames once closing.
    HWAVEOUT wave = nullptr;
    WAVEHDR headers[kBlocks] = {};
    int16_t blocks[kBlocks][kBlockFrames * 2] = {};
    bool queued[kBlocks] = {};
    int nextBlock = 0;
    bool started = false;  // the device has had its first blocks
    uint64_t openedAt = 0; // frames rendered when the device opened
    bool ending = false;   // closed: the release plays out
    uint64_t tailEnd = 0;
    std::atomic<bool> drained{false};
    std::atomic<uint32_t> dryRefills{0};
};

} // namespace vok
