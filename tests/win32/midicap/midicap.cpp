// Test-only MIDI output driver for Wine: it stands in for the system's MIDI device under the
// name winealsa.drv (WINEDLLOVERRIDES="winealsa.drv=n", placed beside the program) and records
// what reaches the device. It announces two devices, "vok MIDI capture" (0, where the mapper
// plays) and "vok MIDI capture 2" (1), so that a program can choose one.
//
//   VOK_MIDICAP_LOG=file   one line per driver message, timestamped in microseconds of
//                          QueryPerformanceCounter, the clock the host prints as well:
//                            <us> open | <us> short <hex bytes> | <us> long <hex bytes>
//                            <us> reset | <us> close
//                          device 1's lines name their kind with "/1": <us> open/1, ...
//   VOK_MIDICAP_ECHO=1     a readable line per message on the console, for people watching.
#include <windows.h>

// Each header builds on the types of the one before it.
#include <mmsystem.h>

#include <mmddk.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD msg,
                                      DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2);

namespace {

// The log is kept in memory and written out at reset, close, when full and at unload, so
// that recording costs the timer thread little and does not distort the times it records.
constexpr size_t kLogFlushAt = 60 * 1024;
constexpr size_t kLogCapacity = 64 * 1024;
constexpr size_t kLineMax = 3 * 1024; // a long line is cut with "..." past this
constexpr DWORD kLogUnset = 0;

struct Capture {
    CRITICAL_SECTION lock;
    bool lockReady = false;
    HANDLE log = INVALID_HANDLE_VALUE;
    bool logTried = false;
    bool echo = false;
    char buffer[kLogCapacity];
    size_t used = 0;
    int64_t openUs = 0; // echo times count from the first open
    bool opened = false;
    char lastKind[16] = {};
    uint8_t lastBytes[256];
    size_t lastCount = 0;
};

Capture capture;

constexpr UINT kDevices = 2;

struct OpenPort {
    UINT device;
    DWORD_PTR callback;
    DWORD_PTR instance;
    HMIDI handle;
    DWORD flags;
};

int64_t nowUs() {
    LARGE_INTEGER count, freq;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&freq);
    const int64_t f = freq.QuadPart > 0 ? freq.QuadPart : 1;
    return count.QuadPart / f * 1000000 + count.QuadPart % f * 1000000 / f;
}

void flushLocked() {
    if (capture.log != INVALID_HANDLE_VALUE && capture.used > 0) {
        DWORD written = kLogUnset;
        WriteFile(capture.log, capture.buffer, DWORD(capture.used), &written, nullptr);
    }
    capture.used = 0;
}

// The variables are read at the first open, so a program may set them before it opens.
void openOutputsLocked() {
    if (capture.logTried) return;
    capture.logTried = true;
    char value[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableA("VOK_MIDICAP_LOG", value, sizeof value);
    if (n > 0 && n < sizeof value) {
        capture.log = CreateFileA(value, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    n = GetEnvironmentVariableA("VOK_MIDICAP_ECHO", value, sizeof value);
    capture.echo = n > 0 && n < sizeof value && value[0] != '0';
}

void appendLocked(const char* line, size_t length) {
    if (capture.log == INVALID_HANDLE_VALUE) return;
    if (capture.used + length > kLogCapacity) flushLocked();
    if (length > kLogCapacity) length = kLogCapacity;
    memcpy(capture.buffer + capture.used, line, length);
    capture.used += length;
    if (capture.used >= kLogFlushAt) flushLocked();
}

void echoLine(const char* text) {
    DWORD written = kLogUnset;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(strlen(text)), &written, nullptr);
}

const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};

// A person's view of one message: channel numbers from 1, notes by name.
void describe(char* out, size_t size, const char* kind, const uint8_t* bytes, size_t count) {
    if (strcmp(kind, "short") != 0 || count == 0) {
        if (strcmp(kind, "long") == 0)
            snprintf(out, size, "system exclusive, %u bytes", unsigned(count));
        else
            snprintf(out, size, "%s", kind);
        return;
    }
    const unsigned status = bytes[0], ch = (status & 0x0F) + 1;
    const unsigned d1 = count > 1 ? bytes[1] : 0, d2 = count > 2 ? bytes[2] : 0;
    const char* name = kNoteNames[d1 % 12];
    const int octave = int(d1 / 12) - 1;
    switch (status & 0xF0) {
    case 0x80:
        snprintf(out, size, "ch %2u  note off %-2s%d", ch, name, octave);
        break;
    case 0x90:
        if (d2 == 0)
            snprintf(out, size, "ch %2u  note off %-2s%d", ch, name, octave);
        else
            snprintf(out, size, "ch %2u  note on  %-2s%d  velocity %u", ch, name, octave, d2);
        break;
    case 0xA0:
        snprintf(out, size, "ch %2u  key pressure %u", ch, d2);
        break;
    case 0xB0:
        if (d1 == 7)
            snprintf(out, size, "ch %2u  volume %u", ch, d2);
        else
            snprintf(out, size, "ch %2u  controller %u = %u", ch, d1, d2);
        break;
    case 0xC0:
        snprintf(out, size, "ch %2u  program %u", ch, d1 + 1);
        break;
    case 0xD0:
        snprintf(out, size, "ch %2u  channel pressure %u", ch, d1);
        break;
    case 0xE0:
        snprintf(out, size, "ch %2u  pitch bend %d", ch, int(d1 | d2 << 7) - 8192);
        break;
    default:
        snprintf(out, size, "system message %02X", status);
        break;
    }
}

void record(const char* kind, const uint8_t* bytes, size_t count, UINT device = 0) {
    const int64_t us = nowUs();
    const char* const base = kind;
    char named[12];
    if (device != 0) {
        snprintf(named, sizeof named, "%s/%u", kind, device);
        kind = named;
    }
    if (!capture.lockReady) return;
    EnterCriticalSection(&capture.lock);
    openOutputsLocked();
    if (!capture.opened) {
        capture.opened = true;
        capture.openUs = us;
    }
    char line[kLineMax + 64];
    int n = snprintf(line, sizeof line, "%lld %s", static_cast<long long>(us), kind);
    size_t at = n > 0 ? size_t(n) : 0;
    for (size_t i = 0; i < count; ++i) {
        if (at + 8 > kLineMax) {
            memcpy(line + at, " ...", 4);
            at += 4;
            break;
        }
        at += size_t(snprintf(line + at, sizeof line - at, " %02x", bytes[i]));
    }
    line[at++] = '\n';
    appendLocked(line, at);
    // The mapper's copies of one long message or reset are shown once.
    const bool repeat = (strcmp(base, "long") == 0 || strcmp(base, "reset") == 0) &&
                        strcmp(kind, capture.lastKind) == 0 && count == capture.lastCount &&
                        (count == 0 || memcmp(bytes, capture.lastBytes, count) == 0);
    strncpy(capture.lastKind, kind, sizeof capture.lastKind - 1);
    capture.lastCount = count <= sizeof capture.lastBytes ? count : 0;
    if (capture.lastCount > 0) memcpy(capture.lastBytes, bytes, capture.lastCount);
    if (capture.echo && !repeat) {
        char text[160], shown[200];
        describe(text, sizeof text, base, bytes, count);
        const int64_t since = us - capture.openUs;
        snprintf(shown, sizeof shown, "  midi %4lld.%03lld s  %s\n",
                 static_cast<long long>(since / 1000000),
                 static_cast<long long>(since / 1000 % 1000), text);
        echoLine(shown);
    }
    if (strcmp(base, "reset") == 0 || strcmp(base, "close") == 0) flushLocked();
    LeaveCriticalSection(&capture.lock);
}

// Bytes a short message carries, by its status.
size_t shortLength(uint8_t status) {
    if (status < 0x80) return 3; // no status: record what came
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        if (status == 0xF1 || status == 0xF3) return 2;
        if (status == 0xF2) return 3;
        return 1;
    default:
        return 3;
    }
}

void notify(const OpenPort* port, UINT msg, DWORD_PTR param) {
    if (port == nullptr) return;
    DriverCallback(port->callback, HIWORD(port->flags), reinterpret_cast<HDRVR>(port->handle), msg,
                   port->instance, param, 0);
}

DWORD getCaps(UINT device, MIDIOUTCAPSW* caps, DWORD_PTR size) {
    if (caps == nullptr) return MMSYSERR_INVALPARAM;
    MIDIOUTCAPSW mine;
    memset(&mine, 0, sizeof mine);
    mine.wMid = 0xFF;
    mine.wPid = 1;
    mine.vDriverVersion = 0x0100;
    const wchar_t first[] = L"vok MIDI capture";
    const wchar_t second[] = L"vok MIDI capture 2";
    if (device == 0)
        memcpy(mine.szPname, first, sizeof first);
    else
        memcpy(mine.szPname, second, sizeof second);
    mine.wTechnology = MOD_MIDIPORT;
    mine.wChannelMask = 0xFFFF;
    memcpy(caps, &mine, size < sizeof mine ? size : sizeof mine);
    return MMSYSERR_NOERROR;
}

DWORD openPort(UINT device, DWORD_PTR* user, const MIDIOPENDESC* desc, DWORD flags) {
    if (user == nullptr || desc == nullptr) return MMSYSERR_INVALPARAM;
    auto* port = static_cast<OpenPort*>(HeapAlloc(GetProcessHeap(), 0, sizeof(OpenPort)));
    if (port == nullptr) return MMSYSERR_NOMEM;
    port->device = device;
    port->callback = desc->dwCallback;
    port->instance = desc->dwInstance;
    port->handle = desc->hMidi;
    port->flags = flags;
    *user = reinterpret_cast<DWORD_PTR>(port);
    record("open", nullptr, 0, device);
    notify(port, MOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

DWORD closePort(OpenPort* port) {
    record("close", nullptr, 0, port != nullptr ? port->device : 0);
    notify(port, MOM_CLOSE, 0);
    if (port != nullptr) HeapFree(GetProcessHeap(), 0, port);
    return MMSYSERR_NOERROR;
}

DWORD longData(OpenPort* port, MIDIHDR* header, DWORD_PTR size) {
    if (header == nullptr || size < offsetof(MIDIHDR, dwOffset) || header->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    record("long", reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength,
           port != nullptr ? port->device : 0);
    // Sent at once: the header goes back done, as a device that had finished would give it.
    header->dwFlags &= ~MHDR_INQUEUE;
    header->dwFlags |= MHDR_DONE;
    notify(port, MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    return MMSYSERR_NOERROR;
}

DWORD prepare(MIDIHDR* header, DWORD_PTR size, bool on) {
    if (header == nullptr || size < offsetof(MIDIHDR, dwOffset) || header->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    if (on) {
        header->dwFlags |= MHDR_PREPARED;
        header->dwFlags &= ~(MHDR_DONE | MHDR_INQUEUE);
    } else {
        if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
        header->dwFlags &= ~MHDR_PREPARED;
    }
    return MMSYSERR_NOERROR;
}

} // namespace

extern "C" DWORD WINAPI modMessage(UINT deviceId, UINT msg, DWORD_PTR user, DWORD_PTR param1,
                                   DWORD_PTR param2) {
    auto* port = reinterpret_cast<OpenPort*>(msg == MODM_OPEN ? 0 : user);
    switch (msg) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
        return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS:
        return kDevices;
    }
    if (deviceId >= kDevices) return MMSYSERR_BADDEVICEID;
    switch (msg) {
    case MODM_GETDEVCAPS:
        return getCaps(deviceId, reinterpret_cast<MIDIOUTCAPSW*>(param1), param2);
    case MODM_OPEN:
        return openPort(deviceId, reinterpret_cast<DWORD_PTR*>(user),
                        reinterpret_cast<const MIDIOPENDESC*>(param1), DWORD(param2));
    case MODM_CLOSE:
        return closePort(port);
    case MODM_DATA: {
        const DWORD packed = DWORD(param1);
        const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        record("short", bytes, shortLength(bytes[0]), deviceId);
        return MMSYSERR_NOERROR;
    }
    case MODM_LONGDATA:
        return longData(port, reinterpret_cast<MIDIHDR*>(param1), param2);
    case MODM_PREPARE:
        return prepare(reinterpret_cast<MIDIHDR*>(param1), param2, true);
    case MODM_UNPREPARE:
        return prepare(reinterpret_cast<MIDIHDR*>(param1), param2, false);
    case MODM_RESET:
        record("reset", nullptr, 0, deviceId);
        return MMSYSERR_NOERROR;
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR driver, UINT msg, LPARAM p1, LPARAM p2) {
    switch (msg) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    case DRV_CONFIGURE:
        return DRVCNF_OK;
    case DRV_INSTALL:
    case DRV_REMOVE:
        return DRVCNF_RESTART;
    default:
        return DefDriverProc(id, driver, msg, p1, p2);
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&capture.lock);
        capture.lockReady = true;
    } else if (reason == DLL_PROCESS_DETACH && capture.lockReady) {
        // At process exit the other threads are gone, perhaps while holding the lock.
        const bool locked = reserved == nullptr;
        if (locked) EnterCriticalSection(&capture.lock);
        flushLocked();
        if (capture.log != INVALID_HANDLE_VALUE) CloseHandle(capture.log);
        capture.log = INVALID_HANDLE_VALUE;
        if (locked) LeaveCriticalSection(&capture.lock);
    }
    return TRUE;
}
