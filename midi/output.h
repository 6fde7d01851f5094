#pragma once
// The sequencer's output: one interface, the few operations the sequencer uses, with one
// implementation for a MIDI device (DeviceOutput, over MidiOutPort) and one for the
// SoundFont synthesizer (synth_out/synth_output.h). The output also says what drives the
// player's steps: the multimedia timer for a device, the synthesizer's sample clock.
#include <cstdint>

#include "midi/midi_out_port.h"
#include "midi/periodic_timer.h"

namespace vok {

class Output {
  public:
    enum Kind : int32_t { kDevice = 0, kSynth = 1 };

    // Host thread: 1 when it plays from now on; an open output stays open without a reset.
    virtual int open() = 0;
    // All notes off (every voice released); the output stays open. 0 when closed.
    virtual int reset() = 0;
    // Reset, then closed. 0 when already closed.
    virtual int close() = 0;
    virtual bool isOpen() const = 0;
    virtual int sendShort(uint32_t status, uint32_t data1, uint32_t data2) = 0;
    // A system-exclusive event as a MIDI file holds it: `n` bytes, with an F0 before them
    // when `leadF0`. The bytes need not outlive the call.
    virtual int sendLong(bool leadF0, const uint8_t* bytes, uint32_t n) = 0;
    // What drives the steps while this output is open: null for the multimedia timer.
    virtual StepClock* clock() { return nullptr; }

  protected:
    ~Output() = default;
};

// A MIDI output device as the sequencer's output: the chosen one, or `id` itself.
class DeviceOutput final : public Output {
  public:
    int open() override { return port.open(chosen); }
    int open(UINT id) { return port.open(id); }
    int reset() override { return port.reset(); }
    int close() override { return port.close(); }
    bool isOpen() const override { return port.isOpen(); }
    int sendShort(uint32_t status, uint32_t data1, uint32_t data2) override {
        return port.sendShort(status, data1, data2);
    }
    int sendLong(bool leadF0, const uint8_t* bytes, uint32_t n) override;
    // Step side: the long messages the device is done with are freed.
    void reap() { port.reapLong(); }
    int longInFlight() const { return port.longInFlight(); }

    MidiOutPort port;
    UINT chosen = MIDI_MAPPER;
};

// The player's output: the one chosen (a device or the synthesizer), open or closed.
class OutputChoice {
  public:
    OutputChoice() = default;
    ~OutputChoice() { close(); }
    OutputChoice(const OutputChoice&) = delete;
    OutputChoice& operator=(const OutputChoice&) = delete;

    // What open() opens from now on; the MIDI mapper until chosen otherwise. The synthesizer
    // is the one given to useSynth.
    void choose(Output::Kind kind, UINT id) {
        chosenKind = kind;
        if (kind == Output::kDevice) device.chosen = id;
    }
    bool isChosen(Output::Kind kind, UINT id) const {
        return kind == chosenKind && (kind == Output::kSynth || id == device.chosen);
    }
    Output::Kind kind() const { return chosenKind; }
    // Host thread, while the output is closed or a device: the synthesizer kind 1 opens.
    void useSynth(Output* synth) { synthChoice = synth; }
    bool hasSynth() const { return synthChoice != nullptr; }
    bool onSynth() const { return current != &device; }
    // At process exit, where the synthesizer is gone without a close: forgotten, not called.
    void dropSynth() {
        current = &device;
        synthChoice = nullptr;
    }

    // The chosen output; an open output that is the chosen one stays open without a reset.
    int open();
    // MIDI device `id` itself, as MidiOutPort::open.
    int open(UINT id);
    int reset() { return current->reset(); }
    int close();
    // Host thread: a fade's end closes the synthesizer from its render loop, which leaves
    // its device playing out the tail; the host's next stop or change of output ends it.
    void closeSynthTail() {
        if (current == &device && synthChoice) synthChoice->close();
    }
    // The device's send inline, the synthesizer's through the interface: the step sends
    // most messages of all, and an indirect call each cost it 5 % on a dense song.
    int sendShort(uint32_t status, uint32_t data1, uint32_t data2) {
        if (current == &device) [[likely]]
            return device.port.sendShort(status, data1, data2);
        return current->sendShort(status, data1, data2);
    }
    int sendLong(bool leadF0, const uint8_t* bytes, uint32_t n) {
        return current->sendLong(leadF0, bytes, n);
    }
    // Only a device keeps what it was sent.
    void reapLong() { device.reap(); }
    bool isOpen() const { return current->isOpen(); }
    int longInFlight() const { return device.longInFlight(); }
    StepClock* clock() const { return current->clock(); }

  private:
    DeviceOutput device;
    Output* current = &device; // the synthesizer while open on it, else the device
    Output::Kind chosenKind = Output::kDevice;
    Output* synthChoice = nullptr;
};

} // namespace vok
