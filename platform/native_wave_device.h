#pragma once
// Inspection of the native wave output of native_wave.cpp: it plays each written buffer into
// a recording of interleaved 16-bit samples, at the pace a device would or at once.
// Thread-safe.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vok::native {

enum class WavePace {
    RealTime, // a buffer is done when a device would have played it
    AtOnce,   // a buffer is done as soon as it is written
    Stalled,  // no buffer is ever done: the sound server has gone
};

// Forgets the recording; accepts opens, plays in real time.
void waveDeviceRestart();
void waveDeviceSetPace(WavePace pace);
void waveDeviceRefuseOpen(bool refuse);
// Everything played since the restart, interleaved left and right.
std::vector<int16_t> waveDeviceRecording();
size_t waveDeviceFrames();
// Writes that found the device had played every buffer, since the process began: a real-time
// device ran dry there (the writer was late), and what it played has a gap.
size_t waveDeviceDryStarts();
int waveDeviceOpenHandles();
// Buffers written but not yet played.
size_t waveDeviceQueued();
// Calls the system would refuse: a buffer not prepared or still queued, a close with
// buffers queued, an unknown handle, a format other than 16-bit stereo 44.1 kHz PCM.
int waveDeviceMisuse();

} // namespace vok::native
