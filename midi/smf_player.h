#pragma once
// The MIDI file sequencer: a whole Standard MIDI File in memory, played by itself on a
// 1-millisecond timer.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "midi/midi_out_port.h"
#include "midi/periodic_timer.h"

namespace vok {

struct TrackCursor {
    int32_t active = 0;
    int32_t nextTick = 0; // absolute MIDI tick of the next event, wraps at 32 bits
    uint32_t length = 0;
    uint8_t runningStatus = 0;
    uint8_t* data = nullptr;
    uint32_t readPos = 0; // offset into data; never passes length
};

struct ChannelState {
    uint8_t notesOn[16]; // note n is bit n % 8 of byte n / 8
    uint8_t program;
    uint8_t bank;
    uint8_t pan;
    uint8_t reverb;
    uint8_t chorus;
    uint8_t volume;     // controller 7 as the file gives it
    uint8_t sentVolume; // controller 7 as last sent, after the fade offset
};

constexpr int32_t kInitialTempo = 1000000; // microseconds per quarter note
constexpr float kFadeDepth = 90.0f;        // controller 7 units over a whole fade
constexpr int kChannels = 16;

uint16_t swap16(uint16_t v);

class SmfPlayer final : public PeriodicTimer {
  public:
    SmfPlayer();
    ~SmfPlayer();

    // Song and clock.
    int loadFile(const char* fileName);
    // The loader proper: never reads outside [data, data + size).
    int loadMemory(const uint8_t* data, size_t size);
    void freeTracks();
    void rewind();
    uint64_t elapsedTicks() const;

    void interpretEvent(TrackCursor& track);

    void onTick() override;
    // Host thread, while ticks may run: the tick takes the request up at its next step.
    void beginFade(int32_t length);
    void resendVolumes();

    int start();
    // Host thread: no tick runs once the timer is stopped, then the device is closed.
    int stop();

    int32_t trackCount = 0;
    uint32_t division = 0;
    int32_t tempo = 0;
    uint64_t elapsedMs = 0;
    uint64_t tickBase = 0;
    TrackCursor* tracks = nullptr;
    MidiOutPort port;
    ChannelState channels[kChannels] = {};
    float fadeOffset = 0.0f;
    int32_t fadeWhole = 0;
    int32_t fadeActive = 0;
    int32_t fadeLength = 0;
    int32_t fadeCount = 0;
    int32_t loopFlag = 0; // 1 to loop; written only while the timer is stopped

  private:
    uint8_t recordChannel(uint32_t status, uint8_t data1, uint8_t data2);
    void playChannel(uint32_t status, uint8_t data1, uint8_t data2);
    bool playFast(const uint8_t* data, uint32_t fastLimit, uint32_t& pos, int32_t& nextTick,
                  uint8_t& runningStatus);
    void interpretChecked(TrackCursor& track);
    void playDue(TrackCursor& track, uint64_t now);
    void sendBytes(bool leadF0, const uint8_t* bytes, uint32_t n);
    void takeFadeRequest();
    // The end of a fade, on the timer thread: the device first, then the timer's own event.
    void stopFromTick();

    // The earliest position at which an active track has an event, as of the last full
    // pass over the tracks; 0 forces a pass. Lets the many ticks with nothing due skip
    // the pass. Events only ever move later, so a stale value only costs a pass.
    uint64_t nextDue = 0;

    std::atomic<int32_t> fadeRequested{0};
    std::atomic<int32_t> fadeRequestLength{0};
};

} // namespace vok
