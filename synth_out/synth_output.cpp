#include "synth_out/synth_output.h"

namespace vok {

void SynthOutput::setSoundFont(const synth::SoundFont* font) {
    Locked l(lock);
    synth.setSoundFont(font);
}

bool SynthOutput::usesFont(const synth::SoundFont* font) {
    Locked l(lock);
    return synth.usesFont(font);
}

int SynthOutput::open() {
    opened = true;
    return 1;
}

int SynthOutput::close() {
    if (!opened) return 0;
    opened = false;
    Held held(*this);
    synth.reset();
    closing();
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

bool SynthOutput::onRenderThread() const {
    return renderThread.load() == currentThread();
}

} // namespace vok
