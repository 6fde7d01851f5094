// Two host threads calling one loaded DLL's commands at once, as a C or C++ host may: the
// player's loads and seeks, and sprite stamps whose source another thread sets up anew.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/screen/screen_fixture.h"
#include "tests/win32/screen/screen_dll.h"

namespace vok::test {
namespace {

constexpr DWORD kRunMs = 3000;

struct HostRun {
    const ScreenDll* dll;
    DWORD seed;
    DWORD endTick;
    std::vector<std::string> songs;
    HostScreen* sprites[2];
    long calls = 0;
};

DWORD next(DWORD& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

DWORD WINAPI playerHost(void* p) {
    HostRun& r = *static_cast<HostRun*>(p);
    while (GetTickCount() < r.endTick) {
        const std::string& song = r.songs[next(r.seed) % r.songs.size()];
        const int32_t v = int32_t(next(r.seed) % 400) - 20;
        const int32_t name = arg(song.c_str());
        switch (next(r.seed) % 8) {
        case 0:
            r.dll->call("_vok_mplay@16", v & 1, name);
            break;
        case 1:
            r.dll->call("_vok_mchg@16", v & 1, name);
            break;
        case 2:
            r.dll->call("_vok_mstop@16");
            break;
        case 3:
            r.dll->call("_vok_mfout@16", v % 12);
            break;
        case 4:
            r.dll->call("_vok_mpause@16");
            break;
        case 5:
            r.dll->call("_vok_mresume@16");
            break;
        case 6:
            r.dll->call("_vok_mseek@16", v);
            break;
        default:
            r.dll->call("_vok_mstat@16", v & 3);
            break;
        }
        ++r.calls;
        if (next(r.seed) % 4 == 0) Sleep(1);
    }
    return 0;
}

DWORD WINAPI spriteHost(void* p) {
    HostRun& r = *static_cast<HostRun*>(p);
    std::vector<uint8_t> destBytes(bufferBytes(64, 64));
    HostScreen dest = makeScreen(64, 64, destBytes.data());
    while (GetTickCount() < r.endTick) {
        const HostScreen* s = r.sprites[next(r.seed) % 2];
        r.dll->set24bbm(s);
        r.dll->set24bxy(0, 0, s->width, s->height);
        r.dll->copy24b(&dest, 0, 0);
        ++r.calls;
    }
    return 0;
}

// A one-track file.
std::vector<uint8_t> smfFile(uint16_t division, const std::vector<uint8_t>& track) {
    const uint32_t n = uint32_t(track.size());
    std::vector<uint8_t> out = {'M',
                                'T',
                                'h',
                                'd',
                                0,
                                0,
                                0,
                                6,
                                0,
                                0,
                                0,
                                1,
                                uint8_t(division >> 8),
                                uint8_t(division),
                                'M',
                                'T',
                                'r',
                                'k',
                                uint8_t(n >> 24),
                                uint8_t(n >> 16),
                                uint8_t(n >> 8),
                                uint8_t(n)};
    for (uint8_t byte : track)
        out.push_back(byte);
    return out;
}

std::string writeSong(const char* name, const std::vector<uint8_t>& bytes) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void runTwoThreads(LPTHREAD_START_ROUTINE host, HostRun& a, HostRun& b) {
    a.endTick = b.endTick = GetTickCount() + kRunMs;
    HANDLE threads[2] = {CreateThread(nullptr, 0, host, &a, 0, nullptr),
                         CreateThread(nullptr, 0, host, &b, 0, nullptr)};
    ASSERT_NE(threads[0], nullptr);
    ASSERT_NE(threads[1], nullptr);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, kRunMs * 10), WAIT_OBJECT_0);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
}

TEST(TwoThreads, PlayerCommands) {
    // A song of a thousand notes, one a tick, and one that ends at once.
    std::vector<uint8_t> track;
    for (int i = 0; i < 1000; ++i)
        track.insert(track.end(), {0x01, 0x90, uint8_t(40 + i % 40), 100});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    const std::vector<std::string> songs = {
        writeSong("vok_threads_long.mid", smfFile(1000, track)),
        writeSong("vok_threads_short.mid", smfFile(96, {0x00, 0xFF, 0x2F, 0x00})),
        "Z:\\nonexistent\\vok_threads.mid",
    };
    for (const char* name : {"vok_tune.dll", "vok_duo.dll"}) {
        ScreenDll dll(name);
        ASSERT_TRUE(dll.loaded()) << name;
        // The mapper's path: with no MIDI device (Wine) a play would pick the synthesizer.
        ASSERT_EQ(dll.call("_vok_mout@16", 0, -1), 0) << name;
        HostRun a{&dll, 1, 0, songs, {}}, b{&dll, 2, 0, songs, {}};
        runTwoThreads(playerHost, a, b);
        EXPECT_EQ(dll.call("_vok_mstop@16"), 0) << name;
        EXPECT_GT(a.calls + b.calls, 1000) << name;
    }
}

TEST(TwoThreads, SpriteStampsWithTheirOwnSetUp) {
    // A one-pixel source at the very end of its page, before a page that may not be read:
    // a copy that took another thread's larger block for it would fault at once.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    auto* pages = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, si.dwPageSize * 2, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    uint8_t* tiny = pages + si.dwPageSize - bufferBytes(1, 1);
    std::memset(tiny, 0x40, bufferBytes(1, 1));
    std::vector<uint8_t> bigBytes(bufferBytes(64, 64), 0x80);
    HostScreen small = makeScreen(1, 1, tiny), big = makeScreen(64, 64, bigBytes.data());
    for (const char* name : {"vok_pix.dll", "vok_duo.dll"}) {
        ScreenDll dll(name);
        ASSERT_TRUE(dll.loaded()) << name;
        HostRun a{&dll, 3, 0, {}, {&small, &big}}, b{&dll, 4, 0, {}, {&small, &big}};
        runTwoThreads(spriteHost, a, b);
        EXPECT_GT(a.calls + b.calls, 1000) << name;
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace
} // namespace vok::test
