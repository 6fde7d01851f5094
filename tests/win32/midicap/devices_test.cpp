// The output commands of a MIDI library through its decorated exports, against the two
// devices the capture driver announces: their count and names, and vok_mout 0, 1 playing a
// song on the second device instead of the mapper's.
//
// usage: midicap_devices LIBRARY LOG
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Command = int(__stdcall*)(intptr_t, intptr_t, intptr_t, intptr_t);

int failures = 0;

// Counts a failure and carries on, so one run reports each broken expectation; main turns the
// count into the exit code.
void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Takes the second word of each log line: "<us> short/1 c0 05" gives "short/1". A log that can't
// be opened gives an empty list, which then fails the counts in main.
std::vector<std::string> readKinds(const char* path) {
    std::vector<std::string> kinds;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return kinds;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char kind[32] = {};
        if (std::sscanf(line, "%*s %31s", kind) == 1) kinds.push_back(kind);
    }
    std::fclose(f);
    return kinds;
}

// Matches the whole word, so "open" does not count the "open/1" lines of the second device.
int count(const std::vector<std::string>& kinds, const char* kind) {
    int n = 0;
    for (const std::string& k : kinds)
        n += k == kind;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* log = argv[2];
    DeleteFileA(log);
    SetEnvironmentVariableA("VOK_MIDICAP_LOG", log);

    // Program 6 and a note held for a while on channel 1, then the end.
    const unsigned char song[] = {'M',  'T',  'h',  'd',  0,    0,    0,    6,   0,   0,
                                  0,    1,    0x03, 0xE8, 'M',  'T',  'r',  'k', 0,   0,
                                  0,    16,   0x00, 0xC0, 5,    0x00, 0x90, 60,  100, 0x83,
                                  0x60, 0x80, 60,   0,    0x00, 0xFF, 0x2F, 0};
    const char* songFile = "devices_song.mid";
    FILE* f = std::fopen(songFile, "wb");
    if (!f) return 2;
    std::fwrite(song, 1, sizeof song, f);
    std::fclose(f);

    HMODULE dll = LoadLibraryA(argv[1]);
    check(dll != nullptr, "LoadLibrary");
    if (!dll) return 1;
    auto command = [&](const char* name) {
        auto c = reinterpret_cast<Command>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
        if (!c) std::printf("no export %s\n", name);
        return c;
    };
    Command devs = command("_vok_mdevs@16"), name = command("_vok_mdevname@16"),
            out = command("_vok_mout@16"), play = command("_vok_mplay@16"),
            stop = command("_vok_mstop@16");
    if (!devs || !name || !out || !play || !stop) return 1;

    check(devs(0, 0, 0, 0) == 2, "two devices");
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    check(name(0, intptr_t(buffer), sizeof buffer, 0) == 16, "name 0's length");
    check(std::strcmp(buffer, "vok MIDI capture") == 0, "name 0");
    check(name(1, intptr_t(buffer), sizeof buffer, 0) == 18, "name 1's length");
    check(std::strcmp(buffer, "vok MIDI capture 2") == 0, "name 1");
    std::printf("device 0 \"vok MIDI capture\", device 1 \"%s\"\n", buffer);
    std::memset(buffer, '#', sizeof buffer);
    check(name(1, intptr_t(buffer), 5, 0) == 18, "a cut name gives its full length");
    check(std::strcmp(buffer, "vok ") == 0 && buffer[5] == '#', "cut to fit");
    const int mapper = name(-1, intptr_t(buffer), sizeof buffer, 0);
    check(mapper > 0 && int(std::strlen(buffer)) == mapper, "the mapper has a name");
    std::printf("mapper \"%s\"\n", buffer);
    std::memset(buffer, '#', sizeof buffer);
    check(name(2, intptr_t(buffer), sizeof buffer, 0) == -1 && buffer[0] == '#',
          "index out of range");
    check(name(0, 0, sizeof buffer, 0) == -1, "no buffer");
    check(name(0, intptr_t(buffer), 0, 0) == -1 && buffer[0] == '#', "no room");
    check(out(0, 2, 0, 0) == -1, "device 2 is not there");
    check(out(3, 0, 0, 0) == -1, "no kind 3");

    // The mapper first (with devices present a play never picks the synthesizer, though
    // a default sound may be there), then the second device, chosen while playing, then on
    // its own.
    check(play(0, intptr_t(songFile), 0, 0) == 0, "play on the mapper");
    Sleep(200);
    check(out(0, 1, 0, 0) == 0, "vok_mout 0, 1 while playing");
    Sleep(200);
    check(stop(0, 0, 0, 0) == 0, "stop");
    check(play(0, intptr_t(songFile), 0, 0) == 0, "play on device 1");
    Sleep(200);
    check(stop(0, 0, 0, 0) == 0, "stop");
    // The synthesizer comes with an instrument set: here only the default sound, the
    // distribution's SoundFont under Wine.
    bool defaultSound = false;
    for (const char* p : {"Z:\\usr\\share\\sounds\\sf2\\default-GM.sf2",
                          "Z:\\usr\\share\\soundfonts\\default.sf2",
                          "Z:\\usr\\share\\sounds\\sf2\\FluidR3_GM.sf2"})
        defaultSound = defaultSound || GetFileAttributesA(p) != INVALID_FILE_ATTRIBUTES;
    check(out(1, 0, 0, 0) == (defaultSound ? 0 : -1), "the synthesizer with a default sound only");
    FreeLibrary(dll);

    const std::vector<std::string> kinds = readKinds(log);
    for (const std::string& k : kinds)
        std::printf(" %s", k.c_str());
    std::printf("\n");
    check(count(kinds, "open") == 1 && count(kinds, "close") == 1,
          "the mapper's device opened and closed once");
    check(count(kinds, "open/1") == 2 && count(kinds, "close/1") == 2,
          "device 1 opened twice, by the change and by the next play");
    check(count(kinds, "reset/1") == 2, "device 1 reset once per close, not by the mapper");
    // The change's chase is the program alone (a sounding note is not restarted); the next
    // play sends the program and the note.
    check(count(kinds, "short/1") == 3, "device 1 got the chase, then the song");
    std::printf(failures == 0 ? "ok\n" : "%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
