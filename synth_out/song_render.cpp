#include "synth_out/song_render.h"

#include <memory>
#include <new>

#include "midi/smf_player.h"
#include "synth_out/synth_output.h"
#include "synth_out/wav_writer.h"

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
                   const SmfPlayer& live) {
    if (!font || !wavFile) return -1;
    // The player is destroyed before the output it plays into.
    std::unique_ptr<SynthOutput> out(new (std::nothrow) SynthOutput);
    std::unique_ptr<SmfPlayer> player(new (std::nothrow) SmfPlayer);
    if (!out || !player || !player->loadFile(midiFile)) return -1;
    const int32_t length = player->songLength;
    if (length < 0) return -1;
    // The steps the song takes at the live tempo, with one to spare for rounding.
    const uint64_t lastMs = (uint64_t(length) + 1) * kUsPerMs / live.usPerStep() + 1;
    if (frameOfMs(lastMs + 1 + kRenderTailMs) * 4 > WavWriter::kMaxDataBytes) return -1;

    WavWriter writer;
    std::unique_ptr<Chunks> chunks(new (std::nothrow) Chunks(writer));
    if (!chunks || !writer.open(wavFile)) return -1;
    out->setSoundFont(font);
    out->setEffectLevels(live.settings().reverbLevel, live.settings().chorusLevel);
    player->useSynth(out.get());
    player->changeOutput(Output::kSynth, 0);
    player->useSettings(live.settings());
    player->start();

    // One step's frames at a time, so that the end falls on the step that ends the song.
    uint64_t ms = 0;
    auto renderMs = [&] {
        const uint32_t frames = uint32_t(frameOfMs(ms + 1) - frameOfMs(ms));
        out->render(chunks->room(frames), frames);
        chunks->add(frames);
        ++ms;
    };
    while (player->status(0) != kEnded && ms <= lastMs)
        renderMs();
    for (uint32_t tail = 0; tail < kRenderTailMs && out->sounding(); ++tail)
        renderMs();
    player->stop();
    if (!chunks->flush() || !writer.finish()) return -1;
    return int32_t(ms);
}

} // namespace vok
