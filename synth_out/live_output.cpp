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

// Milliseconds on a clock that only goes forward.
uint32_t nowMs() {
#if defined(_WIN32)
    return timeGetTime();
#else
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

#if defined(_WIN32)
using AvSetMmThreadCharacteristicsFn = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
#endif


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
    for (int i = 0; i < kMaxBlocks; ++i) {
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
        // Each play tries the device afresh, with the smallest queue.
        activeBlocks.store(kBlocks, std::memory_order_relaxed);
        fadeInNext = false;
        refillsWithoutDone = 0;
        stalled.store(false, std::memory_order_relaxed);
        stalledMs = 0;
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

void LiveOutput::afterGap() {
    dryRefills.fetch_add(1, std::memory_order_relaxed);
    fadeInNext = true;
    // Every block has played: the queue may grow in place.
    const int n = activeBlocks.load(std::memory_order_relaxed);
    if (n < kMaxBlocks) {
        activeBlocks.store(n + 1, std::memory_order_relaxed);
        nextBlock = 0;
    }
}

void LiveOutput::renderWithoutDevice() {
    // One millisecond's frames on the refill timer, as a device's song runs on its timer.
    int16_t scratch[(synth::kSampleRate / 1000 + 1) * 2];
    const uint64_t from = stalledMs * synth::kSampleRate / 1000;
    ++stalledMs;
    const uint64_t to = stalledMs * synth::kSampleRate / 1000;
    renderHeld(scratch, uint32_t(to - from));
}

void LiveOutput::askForProAudio() {
#if defined(_WIN32)
    // Looked up at run time: the DLLs import no avrt.dll, and older systems lack it.
    const uint32_t me = currentThread();
    if (proAudioThread == me) return;
    proAudioThread = me;
    HMODULE avrt = LoadLibraryA("avrt.dll");
    FARPROC p = avrt ? GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW") : nullptr;
    auto set = reinterpret_cast<AvSetMmThreadCharacteristicsFn>(reinterpret_cast<void (*)()>(p));
    DWORD task = 0;
    if (set) set(L"Pro Audio", &task);
#endif
}

void LiveOutput::onTick() {
    askForProAudio();
    Locked l(lock);
    if (stalled.load(std::memory_order_relaxed)) {
        renderWithoutDevice();
    } else {
        bool anyDone = false, dry = true, anyQueued = false;
        for (int i = 0; i < activeBlocks.load(std::memory_order_relaxed); ++i) {
            anyQueued = anyQueued || queued[i];
            anyDone = anyDone || (queued[i] && (loadFlags(headers[i]) & WHDR_DONE));
            dry = dry && blockFree(i);
        }
        refillsWithoutDone = anyDone || !anyQueued ? 0 : refillsWithoutDone + 1;
        if (refillsWithoutDone >= kStallRefills) {
            stalled.store(true, std::memory_order_relaxed);
            renderWithoutDevice();
        } else {
            // A gap: the device played all it had and waited, which it can only do once it
            // has had longer than those blocks last (a device that takes blocks faster is no
            // gap).
            const uint32_t queuedMs = uint32_t(activeBlocks.load(std::memory_order_relaxed)) *
                                      kBlockFrames * 1000 / synth::kSampleRate;
            if (!ending && started && dry && nowMs() - lastFillMs > queuedMs) afterGap();
            started = true;
            if (blockFree(nextBlock)) lastFillMs = nowMs();
            const int blocksNow = activeBlocks.load(std::memory_order_relaxed);
            for (int n = 0; n < blocksNow && blockFree(nextBlock); ++n) {
                if (ending && synth.framesRendered() >= tailEnd) break;
                WAVEHDR& h = headers[nextBlock];
                int16_t* block = blocks[nextBlock];
                renderHeld(block, kBlockFrames);
                if (fadeInNext) {
                    for (uint32_t f = 0; f < kFadeInFrames; ++f)
                        for (int c = 0; c < 2; ++c)
                            block[2 * f + c] = int16_t(int32_t(block[2 * f + c]) * int32_t(f) /
                                                       int32_t(kFadeInFrames));
                    fadeInNext = false;
                }
                h.dwFlags &= ~DWORD(WHDR_DONE);
                queued[nextBlock] = waveOutWrite(wave, &h, sizeof h) == MMSYSERR_NOERROR;
                nextBlock = (nextBlock + 1) % blocksNow;
            }
        }
    }
    if (ending && synth.framesRendered() >= tailEnd) {
        // A device given up holds nothing that will play.
        bool all = true;
        if (!stalled.load(std::memory_order_relaxed))
            for (int i = 0; i < activeBlocks.load(std::memory_order_relaxed); ++i)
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
    for (int i = 0; i < kMaxBlocks; ++i) {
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
