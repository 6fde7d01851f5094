// Native stand-in of the winmm wave output calls the synthesizer makes: one device that
// plays what it is given into memory.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/native_wave_device.h"
#include "platform/winmm.h"

struct HWAVEOUT__ {
    bool open;
};

namespace {

using vok::native::WavePace;
using Clock = std::chrono::steady_clock;

constexpr MMRESULT kInvalHandle = 5;
constexpr MMRESULT kInvalParam = 11;
constexpr MMRESULT kAllocated = 4;
constexpr MMRESULT kStillPlaying = 33;
constexpr MMRESULT kUnprepared = 34;
constexpr uint32_t kRate = 44100;

DWORD loadFlags(WAVEHDR* h) {
    return std::atomic_ref<DWORD>(h->dwFlags).load(std::memory_order_acquire);
}
void storeFlags(WAVEHDR* h, DWORD f) {
    std::atomic_ref<DWORD>(h->dwFlags).store(f, std::memory_order_release);
}

// Never destroyed, as the MIDI device: a static player may close its output at exit.
struct WaveDevice {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::unique_ptr<HWAVEOUT__>> handles;
    std::deque<WAVEHDR*> queue;
    std::vector<int16_t> recording;
    WavePace pace = WavePace::RealTime;
    bool refuseOpen = false;
    int misuse = 0;
    bool workerStarted = false;
    size_t dryStarts = 0; // writes that found every buffer played: the device had run dry
    // Real-time pace: the frame that plays at `playStart`, counted in the recording.
    Clock::time_point playStart;
    size_t playedAtStart = 0;

    HWAVEOUT__* live(HWAVEOUT h) {
        for (auto& p : handles)
            if (p.get() == h && p->open) return p.get();
        ++misuse;
        return nullptr;
    }
    // Caller holds m.
    void playFront() {
        WAVEHDR* h = queue.front();
        queue.pop_front();
        const auto* s = reinterpret_cast<const int16_t*>(h->lpData);
        recording.insert(recording.end(), s, s + h->dwBufferLength / 2);
        storeFlags(h, (loadFlags(h) & ~WHDR_INQUEUE) | WHDR_DONE);
    }
    void startWorker() {
        if (workerStarted) return;
        workerStarted = true;
        std::thread([this] {
            std::unique_lock lk(m);
            for (;;) {
                cv.wait_for(lk, std::chrono::microseconds(500));
                const auto now = Clock::now();
                while (!queue.empty() && pace != WavePace::Stalled) {
                    const size_t frames =
                        (recording.size() - playedAtStart) / 2 + queue.front()->dwBufferLength / 4;
                    const auto due =
                        playStart + std::chrono::microseconds(uint64_t(frames) * 1000000 / kRate);
                    if (pace == WavePace::RealTime && due > now) break;
                    playFront();
                }
            }
        }).detach();
    }
};

WaveDevice& device() {
    static WaveDevice* d = new WaveDevice;
    return *d;
}

} // namespace

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT, LPCWAVEFORMATEX f, DWORD_PTR, DWORD_PTR, DWORD) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    if (!phwo || !f) return kInvalParam;
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels != 2 || f->nSamplesPerSec != kRate ||
        f->wBitsPerSample != 16 || f->nBlockAlign != 4 || f->nAvgBytesPerSec != kRate * 4) {
        ++d.misuse;
        return kInvalParam;
    }
    if (d.refuseOpen) return kAllocated;
    d.handles.push_back(std::make_unique<HWAVEOUT__>());
    d.handles.back()->open = true;
    *phwo = d.handles.back().get();
    d.startWorker();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR h, UINT size) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    if (!d.live(hwo)) return kInvalHandle;
    if (!h || size != sizeof(WAVEHDR)) return kInvalParam;
    storeFlags(h, loadFlags(h) | WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR h, UINT size) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    if (!d.live(hwo)) return kInvalHandle;
    if (!h || size != sizeof(WAVEHDR)) return kInvalParam;
    if (loadFlags(h) & WHDR_INQUEUE) {
        ++d.misuse;
        return kStillPlaying;
    }
    storeFlags(h, loadFlags(h) & ~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR h, UINT size) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    if (!d.live(hwo)) return kInvalHandle;
    if (!h || size != sizeof(WAVEHDR) || !(loadFlags(h) & WHDR_PREPARED) ||
        (loadFlags(h) & WHDR_INQUEUE)) {
        ++d.misuse;
        return kUnprepared;
    }
    // A device that ran dry starts playing again from now.
    if (d.queue.empty()) {
        if (d.recording.size() > d.playedAtStart || d.playedAtStart > 0) ++d.dryStarts;
        d.playStart = Clock::now();
        d.playedAtStart = d.recording.size();
    }
    storeFlags(h, (loadFlags(h) & ~WHDR_DONE) | WHDR_INQUEUE);
    d.queue.push_back(h);
    d.cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    if (!d.live(hwo)) return kInvalHandle;
    // What has not played yet is dropped, as a device drops it.
    for (WAVEHDR* h : d.queue)
        storeFlags(h, (loadFlags(h) & ~WHDR_INQUEUE) | WHDR_DONE);
    d.queue.clear();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    HWAVEOUT__* h = d.live(hwo);
    if (!h) return kInvalHandle;
    if (!d.queue.empty()) {
        ++d.misuse;
        return kStillPlaying;
    }
    h->open = false;
    return MMSYSERR_NOERROR;
}

namespace vok::native {

void waveDeviceRestart() {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    d.recording.clear();
    d.playedAtStart = 0;
    d.playStart = Clock::now();
    d.misuse = 0;
    d.refuseOpen = false;
    d.pace = WavePace::RealTime;
}

size_t waveDeviceDryStarts() {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    return d.dryStarts;
}

void waveDeviceSetPace(WavePace pace) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    d.pace = pace;
    d.cv.notify_all();
}

void waveDeviceRefuseOpen(bool refuse) {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    d.refuseOpen = refuse;
}

std::vector<int16_t> waveDeviceRecording() {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    return d.recording;
}

size_t waveDeviceFrames() {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    return d.recording.size() / 2;
}

int waveDeviceOpenHandles() {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    int n = 0;
    for (auto& h : d.handles)
        n += h->open;
    return n;
}

size_t waveDeviceQueued() {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    return d.queue.size();
}

int waveDeviceMisuse() {
    WaveDevice& d = device();
    std::lock_guard lk(d.m);
    return d.misuse;
}

} // namespace vok::native
