#include "synth_out/synth_output.h"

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

SynthOutput::SynthOutput(Mode m) : mode(m) {}

SynthOutput::~SynthOutput() {
    if (processExiting()) {
        // The platform's threads are gone: nothing can be waited for or closed.
        abandonTimer();
        return;
    }
    stopTimer();
    unloading = true;
    closeDevice();
}

void SynthOutput::setSoundFont(const synth::SoundFont* font) {
    Locked l(lock);
    synth.setSoundFont(font);
}

bool SynthOutput::usesFont(const synth::SoundFont* font) {
    Locked l(lock);
    return synth.usesFont(font);
}

bool SynthOutput::waitUntilUnused(const synth::SoundFont* font) {
    for (int waited = 0; usesFont(font); ++waited) {
        // Only the refill renders the voices to their end.
        if (!wave || waited >= kTailWaitMs || processExiting()) return false;
        sleepMs(1);
    }
    return true;
}

int SynthOutput::open() {
    if (opened) return 1;
    if (mode == kOffline) {
        opened = true;
        return 1;
    }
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
        closing = false;
        started = false;
        openedAt = synth.framesRendered();
    }
    drained.store(false);
    opened = true;
    startTimer(1);
    return 1;
}

int SynthOutput::close() {
    if (!opened) {
        // A device a fade's end left playing out: the host's close is the one that ends it.
        if (wave && !onRenderThread()) {
            waitForTail();
            stopTimer();
            closeDevice();
        }
        return 0;
    }
    opened = false;
    {
        Held held(*this);
        synth.reset();
        closing = mode == kLive;
        tailEnd = synth.framesRendered() + synth::kQuickReleaseFrames;
    }
    // A fade's end closes from inside the refill: the device plays out on its own and the
    // host thread's next open, close or destruction closes it.
    if (mode == kOffline || onRenderThread()) return 1;
    waitForTail();
    stopTimer();
    closeDevice();
    return 1;
}

SynthOutput::Held::Held(SynthOutput& o) : lock(o.onRenderThread() ? nullptr : &o.lock) {
    if (lock) lock->lock();
}

SynthOutput::Held::~Held() {
    if (lock) lock->unlock();
}

int SynthOutput::reset() {
    Held held(*this);
    synth.reset();
    return 1;
}

int SynthOutput::sendShort(uint32_t status, uint32_t data1, uint32_t data2) {
    const uint32_t message = (status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16;
    Held held(*this);
    synth.shortMessage(message);
    return 1;
}

int SynthOutput::sendLong(bool leadF0, const uint8_t* bytes, uint32_t n) {
    Held held(*this);
    synth.longMessage(leadF0, bytes, n);
    return 1;
}

bool SynthOutput::sounding() {
    Locked l(lock);
    return synth.sounding();
}

void SynthOutput::setEffectLevels(int reverbPercent, int chorusPercent) {
    Locked l(lock);
    synth.setEffectLevels(reverbPercent, chorusPercent);
}

int SynthOutput::activeVoices() {
    Locked l(lock);
    return synth.activeVoices();
}

void SynthOutput::startSteps(PeriodicTimer& timer, UINT id) {
    Locked l(lock);
    // The run's first step renders at the first sample not yet rendered.
    stepped = &timer;
    stepId = id;
    stepOrigin = synth.framesRendered();
    synth.startMsClock(runStep, this);
}

void SynthOutput::stopSteps() {
    // Steps run only inside a render, which holds the lock.
    Locked l(lock);
    synth.stopMsClock();
}

void SynthOutput::runStep(void* self) {
    auto& o = *static_cast<SynthOutput*>(self);
    // A step that stopped playback (a fade's end) ended the run.
    if (o.stepped->timerId.load() != o.stepId) {
        o.synth.stopMsClock();
        return;
    }
    o.stepped->onTick();
}

void SynthOutput::render(int16_t* out, uint32_t frames) {
    Locked l(lock);
    renderHeld(out, frames);
}

void SynthOutput::renderHeld(int16_t* out, uint32_t frames) {
    renderThread.store(currentThread());
    synth.render(out, frames);
    renderThread.store(0);
}

bool SynthOutput::blockFree(int i) const {
    return !queued[i] || (loadFlags(headers[i]) & WHDR_DONE);
}

void SynthOutput::onTick() {
    Locked l(lock);
    if (!closing && started) {
        bool dry = true;
        for (int i = 0; i < kBlocks && dry; ++i)
            dry = blockFree(i);
        if (dry) dryRefills.fetch_add(1, std::memory_order_relaxed);
    }
    started = true;
    for (int n = 0; n < kBlocks && blockFree(nextBlock); ++n) {
        if (closing && synth.framesRendered() >= tailEnd) break;
        WAVEHDR& h = headers[nextBlock];
        renderHeld(blocks[nextBlock], kBlockFrames);
        h.dwFlags &= ~DWORD(WHDR_DONE);
        queued[nextBlock] = waveOutWrite(wave, &h, sizeof h) == MMSYSERR_NOERROR;
        nextBlock = (nextBlock + 1) % kBlocks;
    }
    if (closing && synth.framesRendered() >= tailEnd) {
        bool all = true;
        for (int i = 0; i < kBlocks; ++i)
            all = all && blockFree(i);
        if (all && !drained.exchange(true)) endFromTick();
    }
}

bool SynthOutput::onRenderThread() const {
    return renderThread.load() == currentThread();
}

void SynthOutput::waitForTail() {
    for (int waited = 0; !drained.load() && waited < kTailWaitMs && !processExiting(); ++waited)
        sleepMs(1);
}

void SynthOutput::closeDevice() {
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
