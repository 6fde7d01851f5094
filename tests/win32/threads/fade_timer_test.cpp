// The player's timer event around a fade's end, counted through the built DLL: its import
// of timeSetEvent is pointed at a wrapper that counts the platform's callbacks.
#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/win32/screen/screen_dll.h"

namespace vok::test {
namespace {

// Filled by countingSetEvent and read by countingCallback on the timer's thread. One pair of
// globals holds one event, so the counting fits a DLL that runs a single event at a time.
LPTIMECALLBACK dllCallback = nullptr;
DWORD_PTR dllUser = 0;
// Raised on the timer's thread while the test thread reads and resets it, hence the interlocked
// increment and the volatile.
volatile LONG callbacks = 0;

// The platform hands this callback the user value 0 given in countingSetEvent, so the DLL's own
// value is put back from dllUser before the call goes on.
void CALLBACK countingCallback(UINT id, UINT msg, DWORD_PTR, DWORD_PTR dw1, DWORD_PTR dw2) {
    InterlockedIncrement(&callbacks);
    dllCallback(id, msg, dllUser, dw1, dw2);
}

// Has the exact signature of timeSetEvent, since the DLL calls it through that import slot. Both
// globals are stored before the event is set, because the first tick may come before timeSetEvent
// returns. The call below uses the test program's own import, which is not patched, so it does not
// come back here.
MMRESULT WINAPI countingSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback,
                                 DWORD_PTR user, UINT flags) {
    dllCallback = callback;
    dllUser = user;
    return timeSetEvent(delay, resolution, countingCallback, 0, flags);
}

// Points every import slot of `module` that holds `original` at `replacement`.
int patchImport(HMODULE module, void* original, void* replacement) {
    // A module handle is the address the image is loaded at, and the header's relative addresses
    // are added to it.
    auto* base = reinterpret_cast<uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
         ++d)
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
             slot->u1.Function; ++slot) {
            if (reinterpret_cast<void*>(slot->u1.Function) != original) continue;
            DWORD old = 0;
            // The table may lie in read-only memory: it is made writable for the one store, then
            // given its former protection back.
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old);
            slot->u1.Function = reinterpret_cast<uintptr_t>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
            ++patched;
        }
    return patched;
}

// The track length of 8 counts the bytes from the first delta time to the end-of-track event, so
// it must change with them.
std::string writeLoopSong() {
    // One note, ending in the 6th tick: looped, it plays until something stops it.
    const uint8_t song[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6,    0,    0, 0, 1,    0x03, 0xE8, 'M',
                            'T', 'r', 'k', 0,   0, 0, 8, 0x00, 0x91, 1, 1, 0x05, 0xFF, 0x2F, 0x00};
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + "vok_fade_timer.mid";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(song, 1, sizeof song, f);
        std::fclose(f);
    }
    return path;
}

TEST(FadeTimer, NoCallbackAfterAFadesEnd) {
    const std::string song = writeLoopSong();
    void* setEvent =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("winmm.dll"), "timeSetEvent"));
    ASSERT_NE(setEvent, nullptr);
    for (const char* name : {"vok_tune.dll", "vok_duo.dll"}) {
        ScreenDll dll(name);
        ASSERT_TRUE(dll.loaded()) << name;
        HMODULE module = GetModuleHandleA(name);
        ASSERT_GT(patchImport(module, setEvent, reinterpret_cast<void*>(&countingSetEvent)), 0)
            << name;
        // The timer's path: with no MIDI device (Wine) a play would pick the synthesizer.
        ASSERT_EQ(dll.call("_vok_mout@16", 0, -1), 0) << name;
        callbacks = 0;
        ASSERT_EQ(dll.call("_vok_mplay@16", 1, arg(song.c_str())), 0) << name;
        Sleep(50);
        EXPECT_GT(callbacks, 10) << name << ": the event ticks";
        ASSERT_EQ(dll.call("_vok_mfout@16", 10), 0);
        for (int i = 0; i < 5000 && dll.call("_vok_mstat@16", 0) != 0; ++i)
            Sleep(1);
        ASSERT_EQ(dll.call("_vok_mstat@16", 0), 0) << name << ": the fade ended";
        Sleep(10);
        const LONG atEnd = callbacks;
        Sleep(200);
        EXPECT_EQ(callbacks - atEnd, 0) << name << ": the event outlived the fade";
        // A new song after such an end plays as before.
        callbacks = 0;
        ASSERT_EQ(dll.call("_vok_mplay@16", 1, arg(song.c_str())), 0) << name;
        Sleep(50);
        EXPECT_GT(callbacks, 10) << name;
        EXPECT_EQ(dll.call("_vok_mstop@16"), 0);
        const LONG atStop = callbacks;
        Sleep(50);
        EXPECT_EQ(callbacks - atStop, 0) << name << ": no callback once stop returns";
    }
}

} // namespace
} // namespace vok::test
