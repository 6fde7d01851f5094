// Proves the route from midiOutOpen(MIDI_MAPPER) to the capture driver: a short message, a
// system-exclusive message, a reset and the close reach it, in order, and are recorded.
#include <windows.h>

// The multimedia header builds on the types of windows.h.
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// The kinds and bytes of the log, without the times.
std::vector<std::string> readLog(const char* path) {
    std::vector<std::string> lines;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const char* rest = std::strchr(line, ' ');
        std::string s = rest != nullptr ? rest + 1 : "";
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        lines.push_back(s);
    }
    std::fclose(f);
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    const char* log = argc > 1 ? argv[1] : "midicap-route.log";
    DeleteFileA(log);
    SetEnvironmentVariableA("VOK_MIDICAP_LOG", log);

    HMIDIOUT out = nullptr;
    const MMRESULT opened = midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
    check(opened == MMSYSERR_NOERROR, "midiOutOpen(MIDI_MAPPER)");
    if (opened != MMSYSERR_NOERROR) return 1;
    check(midiOutShortMsg(out, 0x00643C93) == MMSYSERR_NOERROR, "midiOutShortMsg");

    char sysex[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
    MIDIHDR header;
    std::memset(&header, 0, sizeof header);
    header.lpData = sysex;
    header.dwBufferLength = sizeof sysex;
    check(midiOutPrepareHeader(out, &header, sizeof header) == MMSYSERR_NOERROR, "prepare");
    check(midiOutLongMsg(out, &header, sizeof header) == MMSYSERR_NOERROR, "midiOutLongMsg");
    for (int i = 0; i < 200 && !(header.dwFlags & MHDR_DONE); ++i)
        Sleep(5);
    check((header.dwFlags & MHDR_DONE) != 0, "long message comes back done");
    check(midiOutUnprepareHeader(out, &header, sizeof header) == MMSYSERR_NOERROR, "unprepare");
    check(midiOutReset(out) == MMSYSERR_NOERROR, "midiOutReset");
    check(midiOutClose(out) == MMSYSERR_NOERROR, "midiOutClose");

    const std::vector<std::string> lines = readLog(log);
    for (const std::string& l : lines)
        std::printf("  %s\n", l.c_str());
    // The mapper passes a short message on once, and a long message and a reset once per
    // channel; the capture records each.
    std::vector<std::string> want = {"open", "short 93 3c 64"};
    for (int i = 0; i < 16; ++i)
        want.push_back("long f0 7e 7f 09 01 f7");
    for (int i = 0; i < 16; ++i)
        want.push_back("reset");
    want.push_back("close");
    check(lines == want, "the capture log holds open, the messages, the resets and close");
    std::printf(failures == 0 ? "ok\n" : "%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
