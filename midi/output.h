#pragma once
// The sequencer's output: a MIDI device or the SoundFont synthesizer, behind the few
// operations the sequencer uses (open, channel message, long message, reset, close). The
// output also says what drives the step: the multimedia timer for a device, the
// synthesizer's render loop for the synthesizer.
#include <cstdint>

#include "midi/midi_out_port.h"
#include "midi/periodic_timer.h"

namespace vok {

// The synthesizer as the sequencer sees it (synth_out/synth_output.h).
class SynthPort {
  public:
    // Host thread; true when it plays from now on.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual void reset() = 0;
    virtual void shortMessage(uint32_t message) = 0;
    virtual void longMessage(const uint8_t* bytes, uint32_t size) = 0;
    virtual TickClock* clock() = 0;

  protected:
    ~SynthPort() = default;
};

class Output {
  public:
    enum Kind : int32_t { kDevice = 0, kSynth = 1 };

    Output() = default;
    ~Output() { close(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // What open() opens from now on; the MIDI mapper until chosen otherwise. The synthesizer
    // is the one given to useSynth.
    void choose(Kind kind, UINT device) {
        chosenKind = kind;
        chosenDevice = device;
    }
    bool isChosen(Kind kind, UINT device) const {
        return kind == chosenKind && (kind == kSynth || device == chosenDevice);
    }
    Kind kind() const { return chosenKind; }
    // Host thread, while the output is closed or a device: the synthesizer kind 1 opens.
    void useSynth(SynthPort* port) { synthChoice = port; }
    bool hasSynth() const { return synthChoice != nullptr; }
    bool onSynth() const { return synth != nullptr; }
    // At process exit, where the synthesizer is gone without a close: forgotten, not called.
    void dropSynth() {
        synth = nullptr;
        synthChoice = nullptr;
    }

    // The chosen output; an open output that is the chosen one stays open without a reset.
    int open();
    // MIDI device `id` itself, as MidiOutPort::open.
    int open(UINT id);
    // All notes off (every voice released); the output stays open. 0 when closed.
    int reset();
    // Reset, then closed. 0 when already closed.
    int close();
    int sendShort(uint32_t status, uint32_t data1, uint32_t data2) {
        if (synth) return synthShort(status, data1, data2);
        return midi.sendShort(status, data1, data2);
    }
    // A block for `size` bytes, null when closed or memory is short.
    LongMessage* allocLong(uint32_t size);
    // Sends a block from allocLong and takes it over.
    int sendQueued(LongMessage* message);
    void reapLong() { midi.reapLong(); }
    bool isOpen() const { return synth != nullptr || midi.isOpen(); }
    int longInFlight() const { return midi.longInFlight(); }

    // What drives the step while this output is open: null for the multimedia timer.
    TickClock* clock() const;

    MidiOutPort midi;

  private:
    int synthShort(uint32_t status, uint32_t data1, uint32_t data2);

    Kind chosenKind = kDevice;
    UINT chosenDevice = MIDI_MAPPER;
    SynthPort* synthChoice = nullptr;
    SynthPort* synth = nullptr; // open on the synthesizer
};

} // namespace vok
