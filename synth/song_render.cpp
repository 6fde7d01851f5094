#include "synth/song_render.h"

#include <memory>
#include <new>

#include "midi/smf_player.h"
#include "synth/synth_output.h"
#include "synth/wav_writer.h"

namespace vok {

namespace {

constexpr uint32_t kChunkFrames = 4096;

uint64_t frameOfMs(uint64_t ms) {
    return ms * synth::kSampleRate / 1000;
}

// The file's frames, gathered into chunks for the writer.
class Chunks {
  public:
    explicit Chunks(WavWriter& w) : writer(w) {}
    // Room for `frames` more, flushing first when needed.
    int16_t* room(uint32_t frames) {
        if (used + frames > kChunkFrames) flush();
        return buffer + size_t(used) * 2;
    }
    void add(uint32_t frames) { used += frames; }
    bool flush() {
        const bool ok = used == 0 || writer.write(buffer, used);
        used = 0;
        return ok;
    }

  private:
    WavWriter& writer;
    int16_t buffer[kChunkFrames * 2];
    uint32_t used = 0;
};

} // namespace

int32_t renderSong(const char* midiFile, const char* wavFile, const synth::SoundFont* font,
                   const SmfPlayer& live, EffectLevels effects) {
    if (!font || !wavFile) return -1;
    // The player is destroyed before the output it plays into.
    std::unique_ptr<SynthOutput> out(new (std::nothrow) SynthOutput(SynthOutput::kOffline));
    std::unique_ptr<SmfPlayer> player(new (std::nothrow) SmfPlayer);
    if (!out || !player || !player->loadFile(midiFile)) return -1;
    const int32_t length = player->songLength;
    if (length < 0) return -1;
    // The ticks the song takes at the live tempo, with one to spare for rounding.
    const uint32_t usPerTick = live.usPerTick.load(std::memory_order_relaxed);
    const uint64_t lastTick = (uint64_t(length) + 1) * kUsPerMs / usPerTick + 1;
    if (frameOfMs(lastTick + 1 + kRenderTailMs) * 4 > WavWriter::kMaxDataBytes) return -1;

    WavWriter writer;
    std::unique_ptr<Chunks> chunks(new (std::nothrow) Chunks(writer));
    if (!chunks || !writer.open(wavFile)) return -1;
    out->setSoundFont(font);
    out->setEffectLevels(effects.reverb, effects.chorus);
    player->port.useSynth(out.get());
    player->port.choose(Output::kSynth, 0);
    player->volumePercent.store(live.volumePercent.load());
    player->usPerTick.store(usPerTick, std::memory_order_relaxed);
    player->shaper.adoptSettings(live.shaper);
    player->loopFlag = 0;
    player->start();

    // One tick's frames at a time, so that the end falls on the tick that ends the song.
    uint64_t ms = 0;
    auto renderMs = [&] {
        const uint32_t frames = uint32_t(frameOfMs(ms + 1) - frameOfMs(ms));
        out->render(chunks->room(frames), frames);
        chunks->add(frames);
        ++ms;
    };
    while (player->status(0) != kEnded && ms <= lastTick)
        renderMs();
    for (uint32_t tail = 0; tail < kRenderTailMs && out->sounding(); ++tail)
        renderMs();
    player->stop();
    if (!chunks->flush() || !writer.finish()) return -1;
    return int32_t(ms);
}

} // namespace vok
