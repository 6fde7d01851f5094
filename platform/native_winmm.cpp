// Native stand-ins of the winmm MIDI output and timer calls that the sequencer makes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/native_midi_device.h"
#include "platform/winmm.h"

struct HMIDIOUT__ {
    uint32_t index;
    bool open;
};

namespace {

using vok::native::LongCompletion;
using vok::native::MidiDeviceEvent;
using vok::native::MidiEventKind;
using Clock = std::chrono::steady_clock;

constexpr MMRESULT kInvalHandle = 5;
constexpr MMRESULT kInvalParam = 11;
constexpr auto kAsyncDoneAfter = std::chrono::microseconds(1000);

DWORD loadFlags(MIDIHDR* h) {
    return std::atomic_ref<DWORD>(h->dwFlags).load(std::memory_order_acquire);
}
void storeFlags(MIDIHDR* h, DWORD f) {
    std::atomic_ref<DWORD>(h->dwFlags).store(f, std::memory_order_release);
}

struct Queued {
    MIDIHDR* header;
    HMIDIOUT__* handle;
    std::vector<uint8_t> copy;
    Clock::time_point sent;
};

// Never destroyed: the sequencer's own static player may close its port during exit,
// after this file's statics would have gone.
struct Device {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::unique_ptr<HMIDIOUT__>> handles;
    std::vector<MidiDeviceEvent> log;
    std::vector<Queued> queue;
    std::vector<MIDIHDR*> prepared;
    bool refuseOpen = false;
    unsigned count = 1;
    LongCompletion completion = LongCompletion::OnRequest;
    int misuse = 0;
    uint32_t opened = 0;
    bool workerStarted = false;

    HMIDIOUT__* live(HMIDIOUT h) {
        for (auto& p : handles)
            if (p.get() == h && p->open) return p.get();
        ++misuse;
        return nullptr;
    }
    // Caller holds m.
    void finish(size_t i) {
        Queued& q = queue[i];
        if (q.header->dwBufferLength != q.copy.size() ||
            std::memcmp(q.header->lpData, q.copy.data(), q.copy.size()) != 0)
            ++misuse;
        storeFlags(q.header, (loadFlags(q.header) & ~MHDR_INQUEUE) | MHDR_DONE);
        queue.erase(queue.begin() + long(i));
    }
    void finishAll(HMIDIOUT__* h) {
        for (size_t i = queue.size(); i-- > 0;)
            if (!h || queue[i].handle == h) finish(i);
    }
    void startWorker() {
        if (workerStarted) return;
        workerStarted = true;
        std::thread([this] {
            std::unique_lock lk(m);
            for (;;) {
                cv.wait_for(lk, std::chrono::microseconds(300));
                if (completion != LongCompletion::Async) continue;
                auto now = Clock::now();
                for (size_t i = queue.size(); i-- > 0;)
                    if (now - queue[i].sent >= kAsyncDoneAfter) finish(i);
            }
        }).detach();
    }
};

Device& device() {
    static Device* d = new Device;
    return *d;
}

struct TimerEvent {
    UINT id = 0;
    UINT delay = 1;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    UINT flags = 0;
    std::mutex m;
    std::condition_variable cv;
    bool killed = false;
    std::thread thread;
};

struct Timers {
    std::mutex m;
    std::map<UINT, std::shared_ptr<TimerEvent>> events;
    UINT lastId = 0;
    std::atomic<int> periodDepth{0};
    std::atomic<int64_t> selfKillDelayUs{0};
};

Timers& timers() {
    static Timers* t = new Timers;
    return *t;
}

// Fires on absolute deadlines, one period apart, so a late callback delays the next one
// only as far as it has to and no error builds up. After a long stall it starts afresh
// instead of firing a burst.
void runTimer(std::shared_ptr<TimerEvent> e) {
    const auto period = std::chrono::milliseconds(e->delay);
    constexpr auto kMaxLag = std::chrono::milliseconds(50);
    std::unique_lock lk(e->m);
    auto deadline = Clock::now() + period;
    for (;;) {
        if (e->cv.wait_until(lk, deadline, [&] { return e->killed; })) break;
        lk.unlock();
        e->callback(e->id, 0, e->user, 0, 0);
        lk.lock();
        if (e->killed || !(e->flags & TIME_PERIODIC)) break;
        deadline += period;
        auto now = Clock::now();
        if (now - deadline > kMaxLag) deadline = now;
    }
}

} // namespace

UINT midiOutGetNumDevs() {
    Device& d = device();
    std::lock_guard lk(d.m);
    return d.count;
}

MMRESULT midiOutGetDevCapsA(UINT_PTR uDeviceID, LPMIDIOUTCAPSA pmoc, UINT cbmoc) {
    Device& d = device();
    std::lock_guard lk(d.m);
    if (!pmoc || cbmoc < sizeof(MIDIOUTCAPSA)) return kInvalParam;
    if (uDeviceID != UINT_PTR(MIDI_MAPPER) && uDeviceID >= d.count) return MMSYSERR_BADDEVICEID;
    std::memset(pmoc, 0, sizeof *pmoc);
    if (uDeviceID == UINT_PTR(MIDI_MAPPER))
        std::snprintf(pmoc->szPname, MAXPNAMELEN, "native MIDI mapper");
    else
        std::snprintf(pmoc->szPname, MAXPNAMELEN, "native MIDI %u", unsigned(uDeviceID));
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR, DWORD_PTR, DWORD) {
    Device& d = device();
    std::lock_guard lk(d.m);
    if (!phmo) return kInvalParam;
    if (uDeviceID != MIDI_MAPPER && uDeviceID >= d.count) return MMSYSERR_BADDEVICEID;
    if (d.refuseOpen) return MMSYSERR_ALLOCATED;
    // A closed handle's record is used again, so long runs do not grow the device.
    HMIDIOUT__* h = nullptr;
    for (auto& p : d.handles)
        if (!p->open) h = p.get();
    if (!h) {
        d.handles.push_back(std::make_unique<HMIDIOUT__>());
        h = d.handles.back().get();
    }
    h->index = ++d.opened;
    h->open = true;
    d.log.push_back({MidiEventKind::Open, h->index, uDeviceID, 0, {}});
    *phmo = h;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT hmo) {
    Device& d = device();
    std::lock_guard lk(d.m);
    HMIDIOUT__* h = d.live(hmo);
    if (!h) return kInvalHandle;
    d.finishAll(h);
    d.log.push_back({MidiEventKind::Reset, h->index, 0, 0, {}});
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT hmo) {
    Device& d = device();
    std::lock_guard lk(d.m);
    HMIDIOUT__* h = d.live(hmo);
    if (!h) return kInvalHandle;
    for (auto& q : d.queue)
        if (q.handle == h) {
            ++d.misuse;
            return MIDIERR_STILLPLAYING;
        }
    h->open = false;
    d.log.push_back({MidiEventKind::Close, h->index, 0, 0, {}});
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg) {
    Device& d = device();
    std::lock_guard lk(d.m);
    HMIDIOUT__* h = d.live(hmo);
    if (!h) return kInvalHandle;
    d.log.push_back({MidiEventKind::Short, h->index, 0, dwMsg, {}});
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
    Device& d = device();
    std::lock_guard lk(d.m);
    if (!d.live(hmo)) return kInvalHandle;
    if (!pmh || cbmh != sizeof(MIDIHDR)) {
        ++d.misuse;
        return kInvalParam;
    }
    if (loadFlags(pmh) & MHDR_PREPARED) return MMSYSERR_NOERROR;
    storeFlags(pmh, loadFlags(pmh) | MHDR_PREPARED);
    d.prepared.push_back(pmh);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
    Device& d = device();
    std::lock_guard lk(d.m);
    if (!d.live(hmo)) return kInvalHandle;
    if (!pmh || cbmh != sizeof(MIDIHDR)) {
        ++d.misuse;
        return kInvalParam;
    }
    DWORD f = loadFlags(pmh);
    if (!(f & MHDR_PREPARED)) return MMSYSERR_NOERROR;
    if (f & MHDR_INQUEUE) {
        ++d.misuse;
        return MIDIERR_STILLPLAYING;
    }
    storeFlags(pmh, f & ~MHDR_PREPARED);
    std::erase(d.prepared, pmh);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
    Device& d = device();
    std::lock_guard lk(d.m);
    HMIDIOUT__* h = d.live(hmo);
    if (!h) return kInvalHandle;
    if (!pmh || cbmh != sizeof(MIDIHDR) || !(loadFlags(pmh) & MHDR_PREPARED)) {
        ++d.misuse;
        return MIDIERR_UNPREPARED;
    }
    std::vector<uint8_t> copy(pmh->lpData, pmh->lpData + pmh->dwBufferLength);
    d.log.push_back({MidiEventKind::Long, h->index, 0, 0, copy});
    storeFlags(pmh, (loadFlags(pmh) & ~MHDR_DONE) | MHDR_INQUEUE);
    d.queue.push_back({pmh, h, std::move(copy), Clock::now()});
    if (d.completion == LongCompletion::Async) d.startWorker();
    return MMSYSERR_NOERROR;
}

MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
    if (!ptc || cbtc < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    ptc->wPeriodMin = 1;
    ptc->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
    if (uPeriod < 1) return TIMERR_NOCANDO;
    ++timers().periodDepth;
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
    if (uPeriod < 1) return TIMERR_NOCANDO;
    --timers().periodDepth;
    return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT uDelay, UINT, LPTIMECALLBACK fptc, DWORD_PTR dwUser, UINT fuEvent) {
    if (uDelay < 1 || uDelay > 1000000 || !fptc) return 0;
    Timers& t = timers();
    auto e = std::make_shared<TimerEvent>();
    e->delay = uDelay;
    e->callback = fptc;
    e->user = dwUser;
    e->flags = fuEvent;
    std::lock_guard lk(t.m);
    do {
        e->id = ++t.lastId;
    } while (e->id == 0 || t.events.count(e->id));
    {
        // The thread waits for e->m until its own handle is in place.
        std::lock_guard elk(e->m);
        e->thread = std::thread(runTimer, e);
    }
    t.events[e->id] = e;
    return e->id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
    Timers& t = timers();
    std::shared_ptr<TimerEvent> e;
    {
        std::lock_guard lk(t.m);
        auto it = t.events.find(uTimerID);
        if (it == t.events.end()) return TIMERR_NOCANDO;
        e = it->second;
        t.events.erase(it);
    }
    {
        std::lock_guard elk(e->m);
        e->killed = true;
    }
    e->cv.notify_all();
    // A synchronous kill waits for a running callback, but never from inside it: the
    // callback would wait for itself.
    if ((e->flags & TIME_KILL_SYNCHRONOUS) && e->thread.get_id() != std::this_thread::get_id()) {
        e->thread.join();
    } else {
        const bool self = e->thread.get_id() == std::this_thread::get_id();
        e->thread.detach();
        if (self) std::this_thread::sleep_for(std::chrono::microseconds(t.selfKillDelayUs.load()));
    }
    return TIMERR_NOERROR;
}

namespace vok::native {

void midiDeviceRestart() {
    Device& d = device();
    std::lock_guard lk(d.m);
    d.log.clear();
    d.misuse = 0;
    d.refuseOpen = false;
    d.count = 1;
    d.completion = LongCompletion::OnRequest;
}

std::vector<MidiDeviceEvent> midiDeviceLog() {
    Device& d = device();
    std::lock_guard lk(d.m);
    return d.log;
}

void midiDeviceClearLog() {
    Device& d = device();
    std::lock_guard lk(d.m);
    d.log.clear();
}

void midiDeviceRefuseOpen(bool refuse) {
    Device& d = device();
    std::lock_guard lk(d.m);
    d.refuseOpen = refuse;
}

void midiDeviceSetCount(unsigned count) {
    Device& d = device();
    std::lock_guard lk(d.m);
    d.count = count;
}

void midiDeviceSetCompletion(LongCompletion mode) {
    Device& d = device();
    std::lock_guard lk(d.m);
    d.completion = mode;
    if (mode == LongCompletion::Async) d.startWorker();
}

void midiDeviceCompleteLong() {
    Device& d = device();
    std::lock_guard lk(d.m);
    d.finishAll(nullptr);
}

size_t midiDeviceQueuedLong() {
    Device& d = device();
    std::lock_guard lk(d.m);
    return d.queue.size();
}

size_t midiDevicePreparedHeaders() {
    Device& d = device();
    std::lock_guard lk(d.m);
    return d.prepared.size();
}

int midiDeviceOpenHandles() {
    Device& d = device();
    std::lock_guard lk(d.m);
    int n = 0;
    for (auto& h : d.handles)
        n += h->open;
    return n;
}

int midiDeviceMisuse() {
    Device& d = device();
    std::lock_guard lk(d.m);
    return d.misuse;
}

int nativeTimerPeriodDepth() {
    return timers().periodDepth.load();
}

void nativeTimerSetSelfKillDelay(std::chrono::microseconds delay) {
    timers().selfKillDelayUs = delay.count();
}

int nativeTimerEvents() {
    Timers& t = timers();
    std::lock_guard lk(t.m);
    return int(t.events.size());
}

} // namespace vok::native
