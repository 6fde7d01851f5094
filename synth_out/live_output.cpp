#include "synth_out/live_output.h"

#include <cstring>

#if defined(_WIN32)
#include "platform/win_types.h"
#else
#include <chrono>
#include <thread>
#endif

namespace vok {

namespace {

// A close waits for the release and the queued blocks to play out, a little over 30 ms; a
// device that stopped playing does not hold the host for longer than this.
constexpr int kTailWaitMs = 500;

void sleepMs(int ms) {
#if defined(_WIN32)
    Sleep(DWORD(ms));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

// The device sets WHDR_DONE from its own thread.
DWORD loadFlags(const WAVEHDR& h) {
    return std::atomic_ref<const DWORD>(h.dwFlags).load(std::memory_order_acquire);
}

// winmm's device thread finishes a close only after taking the loader lock, which the
// library's unload holds while it waits for that close. Here the close is winmm's own
// function run on a new thread: it starts once the unload is over, and no code of this
// library, unmapped by then, is on it. No buffer is queued any more: the device holds
// nothing of ours.
void closeLater(HWAVEOUT wave) {
#if defined(_WIN32)
    auto close =
        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(&waveOutClose));
    HANDLE thread = CreateThread(nullptr, 0, close, wave, 0, nullptr);
    if (thread) CloseHandle(thread);
#else
    waveOutClose(wave);
#endif
}

} // namespace

LiveOutput::~LiveOutput() {
    if (processExiting()) {
        // The platform's threads are gone: nothing can be waited for or closed.
        abandonTimer();
        return;
    }
    stopTimer();
    unloading = true;
    closeDevice();
}

bool LiveOutput::waitUntilUnused(const synth::SoundFont* font) {
    for (int waited = 0; usesFont(font); ++waited) {
        // Only the refill renders the voices to their end.
        if (!wave || waited >= kTailWaitMs || processExiting()) return false;
        sleepMs(1);
    }
    return true;
}

int LiveOutput::open() {
    if (isOpen()) return 1;
    // A device a fade's end left playing out.
    stopTimer();
    closeDevice();
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = synth::kSampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = synth::kSampleRate * 4;
    if (waveOutOpen(&wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        wave = nullptr;
        return 0;
    }
    for (int i = 0; i < kBlocks; ++i) {
        WAVEHDR& h = headers[i];
        std::memset(&h, 0, sizeof h);
        h.lpData = reinterpret_cast<LPSTR>(blocks[i]);
        h.dwBufferLength = sizeof blocks[i];
        waveOutPrepareHeader(wave, &h, sizeof h);
        queued[i] = false;
    }
    nextBlock = 0;
    {
        Locked l(lock);
        ending = false;
        started = false;
        openedAt = synth.framesRendered();
    }
    drained.store(false);
    SynthOutput::open();
    startTimer(1);
    return 1;
}

int LiveOutput::close() {
    if (!isOpen()) {
        // A device a fade's end left playing out: the host's close is the one that ends it.
        if (wave && !onRenderThread()) {
            waitForTail();
            stopTimer();
            closeDevice();
        }
        return 0;
    }
    SynthOutput::close();
    // A fade's end closes from inside the refill: the device plays out on its own and the
    // host thread's next open, close or destruction closes it.
    if (onRenderThread()) return 1;
    waitForTail();
    stopTimer();
    closeDevice();
    return 1;
}

void LiveOutput::closing() {
    ending = true;
    tailEnd = synth.framesRendered() + synth::kQuickReleaseFrames;
}

bool LiveOutput::blockFree(int i) const {
    return !queued[i] || (loadFlags(headers[i]) & WHDR_DONE);
}

void LiveOutput::onTick() {
    Locked l(lock);
    if (!ending && started) {
        bool dry = true;
        for (int i = 0; i < kBlocks && dry; ++i)
            dry = blockFree(i);
        if (dry) dryRefills.fetch_add(1, std::memory_order_relaxed);
    }
    started = true;
    for (int n = 0; n < kBlocks && blockFree(nextBlock); ++n) {
        if (ending && synth.framesRendered() >= tailEnd) break;
        WAVEHDR& h = headers[nextBlock];
        renderHeld(blocks[nextBlock], kBlockFrames);
        h.dwFlags &= ~DWORD(WHDR_DONE);
        queued[nextBlock] = waveOutWrite(wave, &h, sizeof h) == MMSYSERR_NOERROR;
        nextBlock = (nextBlock + 1) % kBlocks;
    }
    if (ending && synth.framesRendered() >= tailEnd) {
        bool all = true;
        for (int i = 0; i < kBlocks; ++i)
            all = all && blockFree(i);
        if (all && !drained.exchange(true)) endFromTick();
    }
}

void LiveOutput::waitForTail() {
    for (int waited = 0; !drained.load() && waited < kTailWaitMs && !processExiting(); ++waited)
        sleepMs(1);
}

void LiveOutput::closeDevice() {
    if (!wave) return;
    // Whatever is still queued (a device that stopped playing) is returned here.
    waveOutReset(wave);
    for (int i = 0; i < kBlocks; ++i) {
        waveOutUnprepareHeader(wave, &headers[i], sizeof headers[i]);
        queued[i] = false;
    }
    if (unloading)
        closeLater(wave);
    else
        waveOutClose(wave);
    wave = nullptr;
}

} // namespace vok
