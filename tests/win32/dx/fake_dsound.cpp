// A dsound.dll that records every call the sound slots make, with its arguments, and
// fails the calls it is told to.
#include "tests/win32/dx/fake_dsound.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The wave format types come first.
#include <mmsystem.h>

#include <dsound.h>

namespace {

struct Rule {
    std::string method;
    int nth;
};

struct State {
    std::vector<std::string> calls;
    std::vector<Rule> rules;
    std::vector<std::pair<std::string, int>> seen;
    int nextId = 1;
    int live = 0;
    uint32_t splitLock = 0;
} state;

std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Counts the call and tells whether a rule makes it fail.
bool failing(const char* method) {
    int count = 0;
    for (auto& entry : state.seen) {
        if (entry.first == method) {
            count = ++entry.second;
        }
    }
    if (count == 0) {
        state.seen.emplace_back(method, 1);
        count = 1;
    }
    for (const Rule& rule : state.rules) {
        if (rule.method == method && rule.nth == count) {
            return true;
        }
    }
    return false;
}

void record(const std::string& call) {
    state.calls.push_back(call);
}

struct FakeBuffer;
std::vector<FakeBuffer*> buffers;

struct FakeBuffer : IDirectSoundBuffer {
    int id;
    ULONG refs = 1;
    DWORD flags = 0;
    DWORD status = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> formatBytes;
    void* lockedFirst = nullptr;
    void* lockedSecond = nullptr;

    explicit FakeBuffer(int n) : id(n) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        record(format("Release(#%d)", id));
        if (--refs == 0) {
            --state.live;
        }
        return refs;
    }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD out) override {
        record(format("GetStatus(#%d)", id));
        if (failing("GetStatus")) {
            return DSERR_GENERIC;
        }
        *out = status;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, void** first, LPDWORD firstSize,
                                   void** second, LPDWORD secondSize, DWORD flags) override {
        record(format("Lock(#%d, %lu, %lu, %lu)", id, offset, bytes, flags));
        if (failing("Lock")) {
            return DSERR_GENERIC;
        }
        DWORD split = state.splitLock != 0 && state.splitLock < bytes ? state.splitLock : bytes;
        *first = lockedFirst = data.data();
        *firstSize = split;
        *second = lockedSecond = split < bytes ? data.data() + split : nullptr;
        *secondSize = bytes - split;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD firstSize, LPVOID second,
                                     DWORD secondSize) override {
        const bool same = first == lockedFirst && second == lockedSecond;
        record(format("Unlock(#%d, %lu, %lu%s)", id, firstSize, secondSize,
                      same ? "" : ", other regions"));
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override {
        record(format("Play(#%d, %lu, %lu, %lu)", id, reserved, priority, flags));
        if (failing("Play")) {
            return DSERR_GENERIC;
        }
        status = DSBSTATUS_PLAYING | ((flags & DSBPLAY_LOOPING) ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override {
        record(format("SetCurrentPosition(#%d, %lu)", id, position));
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override {
        record(format("SetVolume(#%d, %ld)", id, volume));
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        record(format("Stop(#%d)", id));
        status = 0;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    // As the platform: a control the buffer was not made with is refused.
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override {
        return control("SetPan", DSBCAPS_CTRLPAN, format("%ld", pan));
    }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD rate) override {
        return control("SetFrequency", DSBCAPS_CTRLFREQUENCY, format("%lu", rate));
    }
    HRESULT control(const char* method, DWORD flag, const std::string& value) {
        const bool refused = (flags & flag) == 0;
        record(format("%s(#%d, %s)%s", method, id, value.c_str(), refused ? " refused" : ""));
        return refused ? DSERR_CONTROLUNAVAIL : failing(method) ? DSERR_GENERIC : DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Restore() override { return E_NOTIMPL; }
};

std::string describe(LPCDSBUFFERDESC d) {
    std::string text = format("size=%lu flags=0x%lx bytes=%lu reserved=%lu", d->dwSize, d->dwFlags,
                              d->dwBufferBytes, d->dwReserved);
    if (d->lpwfxFormat == nullptr) {
        text += " format=null";
    } else {
        const WAVEFORMATEX* f = d->lpwfxFormat;
        text +=
            format(" format=%u/%u/%lu/%lu/%u/%u/%u", f->wFormatTag, f->nChannels, f->nSamplesPerSec,
                   f->nAvgBytesPerSec, f->nBlockAlign, f->wBitsPerSample, f->cbSize);
    }
    static const GUID zero{};
    if (std::memcmp(&d->guid3DAlgorithm, &zero, sizeof zero) != 0) {
        text += " algorithm set";
    }
    return text;
}

struct FakeDevice : IDirectSound8 {
    int id;
    ULONG refs = 1;

    explicit FakeDevice(int n) : id(n) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        record(format("Release(#%d)", id));
        if (--refs == 0) {
            --state.live;
        }
        return refs;
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description,
                                                LPLPDIRECTSOUNDBUFFER out,
                                                IUnknown* outer) override {
        std::string call =
            "CreateSoundBuffer(" + describe(description) + (outer != nullptr ? " outer" : "");
        return make("CreateSoundBuffer", call, out, [&](FakeBuffer* buffer) {
            buffer->flags = description->dwFlags;
            buffer->data.assign(description->dwBufferBytes, 0xEE);
            if (description->lpwfxFormat != nullptr) {
                auto* bytes = reinterpret_cast<const uint8_t*>(description->lpwfxFormat);
                buffer->formatBytes.assign(bytes, bytes + 18 + description->lpwfxFormat->cbSize);
            }
        });
    }
    // A new buffer set up by `fill`, or the failure a rule asks for; the call is recorded
    // with its outcome.
    template <typename Fill>
    HRESULT make(const char* method, const std::string& call, LPLPDIRECTSOUNDBUFFER out,
                 Fill fill) {
        if (failing(method)) {
            record(call + ") failed");
            return DSERR_GENERIC;
        }
        auto* buffer = new FakeBuffer(state.nextId++);
        ++state.live;
        fill(buffer);
        buffers.push_back(buffer);
        record(call + format(") -> #%d", buffer->id));
        *out = buffer;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override {
        record(format("SetCooperativeLevel(#%d, 0x%lx, %lu)", id, (unsigned long)(uintptr_t)window,
                      level));
        return failing("SetCooperativeLevel") ? DSERR_GENERIC : DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
    // As the platform: the duplicate has the original's flags, format and bytes, and a
    // status, volume and controls of its own.
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                   LPLPDIRECTSOUNDBUFFER out) override {
        auto* from = static_cast<FakeBuffer*>(original);
        std::string call = format("DuplicateSoundBuffer(#%d", from->id);
        return make("DuplicateSoundBuffer", call, out, [&](FakeBuffer* buffer) {
            buffer->flags = from->flags;
            buffer->data = from->data;
            buffer->formatBytes = from->formatBytes;
        });
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD) override { return E_NOTIMPL; }
};

FakeBuffer* bufferById(int id) {
    for (FakeBuffer* buffer : buffers) {
        if (buffer->id == id) {
            return buffer;
        }
    }
    return nullptr;
}

} // namespace

extern "C" HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* out, LPUNKNOWN outer) {
    std::string call = std::string("DirectSoundCreate8(") + (device ? "guid" : "null") + ", " +
                       (outer ? "outer" : "null");
    if (failing("DirectSoundCreate8")) {
        record(call + ") failed");
        return DSERR_NODRIVER;
    }
    auto* created = new FakeDevice(state.nextId++);
    ++state.live;
    record(call + format(") -> #%d", created->id));
    *out = created;
    return DS_OK;
}

extern "C" {

void fakeds_reset() {
    state.nextId = 1;
    state.live = 0;
    buffers.clear();
    state.calls.clear();
    state.rules.clear();
    state.seen.clear();
    state.splitLock = 0;
}
void fakeds_fail(const char* method, int nth) {
    state.rules.push_back({method, nth});
}
void fakeds_splitLock(uint32_t firstBytes) {
    state.splitLock = firstBytes;
}
int fakeds_count() {
    return int(state.calls.size());
}
const char* fakeds_call(int index) {
    return state.calls.at(size_t(index)).c_str();
}
int fakeds_live() {
    return state.live;
}
void fakeds_setStatus(int id, DWORD status) {
    if (FakeBuffer* buffer = bufferById(id)) {
        buffer->status = status;
    }
}
const uint8_t* fakeds_data(int id, uint32_t* size) {
    FakeBuffer* buffer = bufferById(id);
    *size = buffer ? uint32_t(buffer->data.size()) : 0;
    return buffer ? buffer->data.data() : nullptr;
}
const uint8_t* fakeds_format(int id, uint32_t* size) {
    FakeBuffer* buffer = bufferById(id);
    *size = buffer ? uint32_t(buffer->formatBytes.size()) : 0;
    return buffer ? buffer->formatBytes.data() : nullptr;
}
}
