// vokhost: plays the host's part for the vok libraries. It loads a library, finds commands by
// their decorated names, makes screen records backed by real windows and 24-bit buffers, and
// runs a script of calls, one a line (the language is in the README).
//
//   vokhost [-q] SCRIPT      (SCRIPT "-" reads the standard input)
//   exit 0: all went well; 1: an expectation failed; 2: a script error stopped the run;
//   3: the library crashed or misused the stack; 4: usage.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_screen.h"
#include "tools/vokhost/bmp.h"
#include "tools/vokhost/script.h"

namespace {

using vokhost::Token;

constexpr int kExitOk = 0;
constexpr int kExitExpectation = 1;
constexpr int kExitScript = 2;
constexpr int kExitCrash = 3;
constexpr int kExitUsage = 4;
constexpr int kArgCount = 4;
constexpr int kArgBytes = 4 * kArgCount;
constexpr int64_t kMaxWaitMs = 24 * 3600 * 1000;
const char kWindowClass[] = "vokhost screen";

struct Screen {
    vok::HostScreen record{};
    std::vector<uint8_t> buffer;
    std::string name;
};

struct Host {
    bool quiet = false;
    int line = 0;
    int expectationsFailed = 0;
    HMODULE library = nullptr;
    std::string libraryName;
    std::map<std::string, std::unique_ptr<Screen>> screens;
    std::deque<std::string> texts; // every text argument lives to the end of the run
};

Host host;
volatile LONG currentLine = 0; // for the crash report, which may come from another thread

int64_t nowUs() {
    LARGE_INTEGER count, freq;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&freq);
    const int64_t f = freq.QuadPart > 0 ? freq.QuadPart : 1;
    return count.QuadPart / f * 1000000 + count.QuadPart % f * 1000000 / f;
}

void out(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string at() {
    return "line " + std::to_string(host.line) + ": ";
}

void expectationFailed(const std::string& text) {
    ++host.expectationsFailed;
    out(at() + "FAILED: " + text);
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
    char text[160];
    std::snprintf(text, sizeof text, "line %ld: CRASH: exception 0x%08lX at %p\n",
                  static_cast<long>(currentLine),
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                  info->ExceptionRecord->ExceptionAddress);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

LRESULT CALLBACK screenProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        return 1; // what was drawn or captured stays until drawn over
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE:
        return 0; // the script owns its windows
    default:
        return DefWindowProcA(window, msg, wp, lp);
    }
}

// Calls a command with four 32-bit arguments and measures what it removed from the stack:
// a command of another convention or arity would otherwise corrupt the host quietly.
struct CallOutcome {
    int32_t result;
    int32_t bytesRemoved;
};

__attribute__((noinline)) CallOutcome callCommand(FARPROC command, const uint32_t* args) {
    int32_t result;
    uint32_t leftover;
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "pushl 12(%%edx)\n\t"
                     "pushl 8(%%edx)\n\t"
                     "pushl 4(%%edx)\n\t"
                     "pushl (%%edx)\n\t"
                     "call *%%ebx\n\t"
                     "movl %%esi, %%ecx\n\t"
                     "subl %%esp, %%ecx\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "=a"(result), "=c"(leftover), "+d"(args)
                     : "b"(command)
                     : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
                       "xmm6", "xmm7");
    return {result, kArgBytes - int32_t(leftover)};
}

// The exported name of a command: vok_mplay is exported as _vok_mplay@16. A name that already
// carries the decoration is used as it is.
std::string decorated(const std::string& name) {
    if (name.find('@') != std::string::npos || (!name.empty() && name[0] == '_')) return name;
    return "_" + name + "@" + std::to_string(kArgBytes);
}

std::string describe(const Token& t) {
    switch (t.kind) {
    case Token::Number:
        return std::to_string(t.number);
    case Token::Text:
        return "\"" + t.text + "\"";
    case Token::ScreenRef:
        return "@" + t.text;
    default:
        return t.text;
    }
}

// ---- argument helpers; each returns an error text, empty when fine

std::string wantCount(const std::vector<Token>& t, size_t least, size_t most, const char* usage) {
    if (t.size() < least || t.size() > most) return std::string("usage: ") + usage;
    return "";
}

std::string getInt(const Token& t, int64_t lo, int64_t hi, int64_t& v, const char* what) {
    if (t.kind != Token::Number) return std::string(what) + " must be a number, not " + describe(t);
    if (t.number < lo || t.number > hi)
        return std::string(what) + " out of range (" + std::to_string(lo) + " to " +
               std::to_string(hi) + ")";
    v = t.number;
    return "";
}

std::string getName(const Token& t, std::string& name, const char* what) {
    if (t.kind != Token::Word) return std::string(what) + " must be a plain word";
    name = t.text;
    return "";
}

std::string getPath(const Token& t, std::string& path) {
    if (t.kind != Token::Text && t.kind != Token::Word)
        return "a file name must be a word or a quoted text";
    path = t.text;
    return "";
}

std::string getScreen(const Token& t, Screen*& screen) {
    if (t.kind != Token::Word && t.kind != Token::ScreenRef) return "expected a screen name";
    auto it = host.screens.find(t.text);
    if (it == host.screens.end()) return "no screen named " + t.text;
    screen = it->second.get();
    return "";
}

std::string getColour(const std::vector<Token>& t, size_t from, uint8_t bgr[3]) {
    const char* names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        int64_t v;
        std::string e = getInt(t[from + i], 0, 255, v, names[i]);
        if (!e.empty()) return e;
        bgr[2 - i] = uint8_t(v); // the buffer holds blue, green, red
    }
    return "";
}

uint8_t* pixelAt(Screen& s, int32_t x, int32_t y) {
    return s.buffer.data() + vok::pixelOffset(s.record.width, s.record.height, x, y);
}

void setBufferSize(Screen& s, int32_t w, int32_t h) {
    s.buffer.assign(size_t(w) * size_t(h) * 3, 0);
    s.record.width = w;
    s.record.height = h;
    s.record.pixels = s.buffer.data();
}

// ---- commands

std::string cmdLoad(const std::vector<Token>& t) {
    std::string e = wantCount(t, 2, 2, "load FILE");
    std::string path;
    if (e.empty()) e = getPath(t[1], path);
    if (!e.empty()) return e;
    if (host.library != nullptr) return "a library is loaded already (" + host.libraryName + ")";
    host.library = LoadLibraryA(path.c_str());
    if (host.library == nullptr)
        return "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    host.libraryName = path;
    if (!host.quiet) out(at() + "loaded " + path);
    return "";
}

std::string cmdUnload(const std::vector<Token>& t) {
    std::string e = wantCount(t, 1, 1, "unload");
    if (!e.empty()) return e;
    if (host.library == nullptr) return "no library is loaded";
    FreeLibrary(host.library);
    host.library = nullptr;
    if (!host.quiet) out(at() + "unloaded " + host.libraryName);
    return "";
}

std::string cmdCall(const std::vector<Token>& t) {
    const char* usage = "call COMMAND [ARG ...] [expect RESULT] (at most 4 arguments)";
    if (t.size() < 2 || t[1].kind != Token::Word) return std::string("usage: ") + usage;
    size_t argEnd = t.size();
    bool hasExpect = false;
    int64_t expected = 0;
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].kind == Token::Word && t[i].text == "expect") {
            if (i + 2 != t.size()) return std::string("usage: ") + usage;
            std::string e = getInt(t[i + 1], INT32_MIN, INT32_MAX, expected, "result");
            if (!e.empty()) return e;
            hasExpect = true;
            argEnd = i;
            break;
        }
    }
    if (argEnd - 2 > size_t(kArgCount)) return std::string("usage: ") + usage;
    uint32_t args[kArgCount] = {0, 0, 0, 0};
    const std::string* texts[kArgCount] = {};
    for (size_t i = 2; i < argEnd; ++i) {
        const Token& a = t[i];
        uint32_t& v = args[i - 2];
        switch (a.kind) {
        case Token::Number:
            if (a.number < INT32_MIN || a.number > int64_t(UINT32_MAX))
                return "argument " + a.text + " does not fit in 32 bits";
            v = uint32_t(a.number);
            break;
        case Token::Text:
            host.texts.push_back(a.text);
            texts[i - 2] = &host.texts.back();
            v = uint32_t(reinterpret_cast<uintptr_t>(host.texts.back().c_str()));
            break;
        case Token::ScreenRef: {
            Screen* s = nullptr;
            std::string e = getScreen(a, s);
            if (!e.empty()) return e;
            v = uint32_t(reinterpret_cast<uintptr_t>(&s->record));
            break;
        }
        case Token::Word:
            if (a.text != "null")
                return "unknown argument " + a.text + " (numbers, \"texts\", @screens, null)";
            v = 0;
            break;
        }
    }
    if (host.library == nullptr) return "no library is loaded";
    const std::string name = decorated(t[1].text);
    FARPROC command = GetProcAddress(host.library, name.c_str());
    if (command == nullptr) return host.libraryName + " exports no " + name;
    const CallOutcome r = callCommand(command, args);
    if (r.bytesRemoved != kArgBytes) {
        out(at() + "CRASH: " + name + " removed " + std::to_string(r.bytesRemoved) +
            " bytes of arguments, not " + std::to_string(kArgBytes));
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), kExitCrash);
    }
    // A text argument is shown as it stands after the call: a command may write into it.
    std::string shown;
    for (size_t i = 2; i < 2 + kArgCount; ++i) {
        const std::string* written = i < argEnd ? texts[i - 2] : nullptr;
        shown += (i > 2 ? ", " : "") +
                 (written        ? "\"" + std::string(written->c_str()) + "\""
                  : i < argEnd ? describe(t[i])
                               : std::string("0"));
    }
    const std::string text = t[1].text + "(" + shown + ") = " + std::to_string(r.result);
    if (hasExpect && r.result != expected)
        expectationFailed(text + ", expected " + std::to_string(expected));
    else if (!host.quiet)
        out(at() + text);
    return "";
}

std::string cmdWait(const std::vector<Token>& t) {
    int64_t ms = 0;
    std::string e = wantCount(t, 2, 2, "wait MILLISECONDS");
    if (e.empty()) e = getInt(t[1], 0, kMaxWaitMs, ms, "wait");
    if (!e.empty()) return e;
    const int64_t end = nowUs() + ms * 1000;
    for (;;) {
        pumpMessages();
        const int64_t left = end - nowUs();
        if (left <= 0) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD((left + 999) / 1000), QS_ALLINPUT);
    }
    return "";
}

std::string cmdTime(const std::vector<Token>& t) {
    std::string e = wantCount(t, 1, 2, "time [LABEL]");
    if (!e.empty()) return e;
    const std::string label = t.size() > 1 ? describe(t[1]) : "-";
    out("time " + label + " " + std::to_string(nowUs()));
    return "";
}

// CPU time of the whole process (every thread, the libraries' timer threads among them).
std::string cmdCpu(const std::vector<Token>& t) {
    std::string e = wantCount(t, 1, 2, "cpu [LABEL]");
    if (!e.empty()) return e;
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return "cannot read the process times";
    auto us = [](const FILETIME& f) {
        return static_cast<long long>((uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 10);
    };
    const std::string label = t.size() > 1 ? describe(t[1]) : "-";
    out("cpu " + label + " " + std::to_string(us(user)) + " " + std::to_string(us(kernel)));
    return "";
}

std::string makeScreen(const std::vector<Token>& t, bool withWindow) {
    std::string e = withWindow ? wantCount(t, 4, 6, "screen NAME WIDTH HEIGHT [X Y]")
                               : wantCount(t, 4, 4, "buffer NAME WIDTH HEIGHT");
    if (withWindow && t.size() == 5) e = "usage: screen NAME WIDTH HEIGHT [X Y]";
    std::string name;
    int64_t w = 0, h = 0, x = 0, y = 0;
    if (e.empty()) e = getName(t[1], name, "a screen name");
    if (e.empty()) e = getInt(t[2], 1, vokhost::kMaxSide, w, "width");
    if (e.empty()) e = getInt(t[3], 1, vokhost::kMaxSide, h, "height");
    if (e.empty() && t.size() == 6) e = getInt(t[4], -vokhost::kMaxSide, vokhost::kMaxSide, x, "x");
    if (e.empty() && t.size() == 6) e = getInt(t[5], -vokhost::kMaxSide, vokhost::kMaxSide, y, "y");
    if (!e.empty()) return e;
    if (host.screens.count(name)) return "a screen named " + name + " exists already";
    auto s = std::make_unique<Screen>();
    s->name = name;
    setBufferSize(*s, int32_t(w), int32_t(h));
    if (withWindow) {
        // A popup window: no frame, so the window's rectangle is its client area.
        HWND window =
            CreateWindowExA(0, kWindowClass, name.c_str(), WS_POPUP | WS_VISIBLE, int(x), int(y),
                            int(w), int(h), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (window == nullptr) return "cannot create the window of " + name;
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        s->record.window = window;
        s->record.dc = GetDC(window); // the class's own DC: valid for the window's life
        RECT r;
        if (GetWindowRect(window, &r)) {
            s->record.windowLeft = r.left;
            s->record.windowTop = r.top;
        }
        pumpMessages();
    }
    if (!host.quiet)
        out(at() + (withWindow ? "screen " : "buffer ") + name + " " + std::to_string(w) + "x" +
            std::to_string(h));
    host.screens[name] = std::move(s);
    return "";
}

std::string cmdFill(const std::vector<Token>& t) {
    const char* usage = "fill SCREEN RED GREEN BLUE [X Y WIDTH HEIGHT]";
    if (t.size() != 5 && t.size() != 9) return std::string("usage: ") + usage;
    Screen* s = nullptr;
    uint8_t bgr[3];
    std::string e = getScreen(t[1], s);
    if (e.empty()) e = getColour(t, 2, bgr);
    if (!e.empty()) return e;
    int64_t x = 0, y = 0, w = s->record.width, h = s->record.height;
    if (t.size() == 9) {
        e = getInt(t[5], 0, s->record.width, x, "x");
        if (e.empty()) e = getInt(t[6], 0, s->record.height, y, "y");
        if (e.empty()) e = getInt(t[7], 0, s->record.width - x, w, "width");
        if (e.empty()) e = getInt(t[8], 0, s->record.height - y, h, "height");
        if (!e.empty()) return e + " (the rectangle must lie inside the buffer)";
    }
    for (int64_t row = y; row < y + h; ++row)
        for (int64_t col = x; col < x + w; ++col)
            std::memcpy(pixelAt(*s, int32_t(col), int32_t(row)), bgr, 3);
    return "";
}

std::string cmdLoadBmp(const std::vector<Token>& t) {
    std::string e = wantCount(t, 3, 3, "loadbmp SCREEN FILE");
    Screen* s = nullptr;
    std::string path;
    if (e.empty()) e = getScreen(t[1], s);
    if (e.empty()) e = getPath(t[2], path);
    if (!e.empty()) return e;
    vokhost::Image image;
    if (!vokhost::readBmp(path, image, e)) return e;
    if (image.width != s->record.width || image.height != s->record.height) {
        if (s->record.window != nullptr)
            return path + " is " + std::to_string(image.width) + "x" +
                   std::to_string(image.height) + ", the window's buffer " +
                   std::to_string(s->record.width) + "x" + std::to_string(s->record.height);
        setBufferSize(*s, image.width, image.height);
    }
    s->buffer = image.pixels;
    s->record.pixels = s->buffer.data();
    return "";
}

std::string cmdSaveBmp(const std::vector<Token>& t) {
    std::string e = wantCount(t, 3, 3, "savebmp SCREEN FILE");
    Screen* s = nullptr;
    std::string path;
    if (e.empty()) e = getScreen(t[1], s);
    if (e.empty()) e = getPath(t[2], path);
    if (!e.empty()) return e;
    if (!vokhost::writeBmp(path, s->record.width, s->record.height, s->buffer.data(), e)) return e;
    if (!host.quiet) out(at() + "saved " + s->name + " to " + path);
    return "";
}

// Rows of a device-independent bitmap are padded to 4 bytes; the host's rows are not.
BITMAPINFO dibInfo(int32_t w, int32_t h) {
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = h; // bottom row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    return bmi;
}

size_t dibRow(int32_t w) {
    return (size_t(w) * 3 + 3) & ~size_t(3);
}

std::string windowScreen(const std::vector<Token>& t, const char* usage, Screen*& s) {
    std::string e = wantCount(t, 2, 2, usage);
    if (e.empty()) e = getScreen(t[1], s);
    if (e.empty() && s->record.window == nullptr) e = s->name + " has no window";
    return e;
}

std::string cmdDraw(const std::vector<Token>& t) {
    Screen* s = nullptr;
    std::string e = windowScreen(t, "draw SCREEN", s);
    if (!e.empty()) return e;
    const int32_t w = s->record.width, h = s->record.height;
    std::vector<uint8_t> rows(dibRow(w) * size_t(h), 0);
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(rows.data() + size_t(r) * dibRow(w), s->buffer.data() + size_t(r) * w * 3,
                    size_t(w) * 3);
    BITMAPINFO bmi = dibInfo(w, h);
    SetDIBitsToDevice(s->record.dc, 0, 0, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), rows.data(), &bmi,
                      DIB_RGB_COLORS);
    GdiFlush();
    return "";
}

std::string cmdGrab(const std::vector<Token>& t) {
    Screen* s = nullptr;
    std::string e = windowScreen(t, "grab SCREEN", s);
    if (!e.empty()) return e;
    const int32_t w = s->record.width, h = s->record.height;
    BITMAPINFO bmi = dibInfo(w, h);
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(s->record.dc);
    HBITMAP dib = CreateDIBSection(memory, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory == nullptr || dib == nullptr || bits == nullptr) {
        if (dib != nullptr) DeleteObject(dib);
        if (memory != nullptr) DeleteDC(memory);
        return "cannot make a bitmap to read " + s->name + " into";
    }
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, w, h, s->record.dc, 0, 0, SRCCOPY);
    GdiFlush();
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(s->buffer.data() + size_t(r) * w * 3,
                    static_cast<uint8_t*>(bits) + size_t(r) * dibRow(w), size_t(w) * 3);
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    return "";
}

std::string colourText(const uint8_t* bgr) {
    return std::to_string(bgr[2]) + " " + std::to_string(bgr[1]) + " " + std::to_string(bgr[0]);
}

std::string cmdExpect(const std::vector<Token>& t) {
    const char* usage = "expect pixel SCREEN X Y RED GREEN BLUE | expect rect SCREEN LEFT TOP "
                        "WIDTH HEIGHT | expect field SCREEN FIELD VALUE | expect bmp SCREEN FILE";
    if (t.size() < 3 || t[1].kind != Token::Word) return std::string("usage: ") + usage;
    const std::string& what = t[1].text;
    if (what != "pixel" && what != "rect" && what != "field" && what != "bmp")
        return std::string("usage: ") + usage;
    Screen* s = nullptr;
    std::string e = getScreen(t[2], s);
    if (!e.empty()) return e;
    if (what == "pixel") {
        if (t.size() != 8) return std::string("usage: ") + usage;
        int64_t x = 0, y = 0;
        uint8_t bgr[3];
        e = getInt(t[3], 0, s->record.width - 1, x, "x");
        if (e.empty()) e = getInt(t[4], 0, s->record.height - 1, y, "y");
        if (e.empty()) e = getColour(t, 5, bgr);
        if (!e.empty()) return e;
        const uint8_t* p = pixelAt(*s, int32_t(x), int32_t(y));
        if (std::memcmp(p, bgr, 3) != 0)
            expectationFailed("pixel " + std::to_string(x) + "," + std::to_string(y) + " of " +
                              s->name + " is " + colourText(p) + ", expected " + colourText(bgr));
        return "";
    }
    if (what == "rect") {
        if (t.size() != 7) return std::string("usage: ") + usage;
        int64_t v[4];
        const char* names[4] = {"left", "top", "width", "height"};
        for (int i = 0; i < 4 && e.empty(); ++i)
            e = getInt(t[3 + i], INT32_MIN, INT32_MAX, v[i], names[i]);
        if (e.empty() && s->record.window == nullptr) e = s->name + " has no window";
        if (!e.empty()) return e;
        RECT r{};
        GetWindowRect(s->record.window, &r);
        const int64_t got[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        if (std::memcmp(got, v, sizeof got) != 0)
            expectationFailed("window " + s->name + " is at " + std::to_string(got[0]) + "," +
                              std::to_string(got[1]) + " size " + std::to_string(got[2]) + "x" +
                              std::to_string(got[3]) + ", expected " + std::to_string(v[0]) + "," +
                              std::to_string(v[1]) + " size " + std::to_string(v[2]) + "x" +
                              std::to_string(v[3]));
        return "";
    }
    if (what == "field") {
        if (t.size() != 5 || t[3].kind != Token::Word) return std::string("usage: ") + usage;
        int64_t want = 0;
        e = getInt(t[4], INT32_MIN, INT32_MAX, want, "value");
        if (!e.empty()) return e;
        const std::string& f = t[3].text;
        int32_t got;
        if (f == "width")
            got = s->record.width;
        else if (f == "height")
            got = s->record.height;
        else if (f == "windowLeft")
            got = s->record.windowLeft;
        else if (f == "windowTop")
            got = s->record.windowTop;
        else
            return "fields: width height windowLeft windowTop";
        if (got != want)
            expectationFailed(s->name + "." + f + " is " + std::to_string(got) + ", expected " +
                              std::to_string(want));
        return "";
    }
    if (what == "bmp") {
        std::string path;
        if (t.size() != 4) return std::string("usage: ") + usage;
        e = getPath(t[3], path);
        vokhost::Image image;
        if (e.empty() && !vokhost::readBmp(path, image, e)) return e;
        if (!e.empty()) return e;
        if (image.width != s->record.width || image.height != s->record.height) {
            expectationFailed(s->name + " is " + std::to_string(s->record.width) + "x" +
                              std::to_string(s->record.height) + ", " + path + " " +
                              std::to_string(image.width) + "x" + std::to_string(image.height));
            return "";
        }
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                const int64_t o = vok::pixelOffset(image.width, image.height, x, y);
                const uint8_t* p = pixelAt(*s, x, y);
                if (std::memcmp(p, image.pixels.data() + o, 3) != 0) {
                    expectationFailed("pixel " + std::to_string(x) + "," + std::to_string(y) +
                                      " of " + s->name + " is " + colourText(p) + ", " + path +
                                      " has " + colourText(image.pixels.data() + o));
                    return "";
                }
            }
        return "";
    }
    return std::string("usage: ") + usage;
}

std::string cmdPrint(const std::string& raw) {
    const size_t start = raw.find("print");
    std::string rest = raw.substr(start + 5);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t'))
        rest.erase(0, 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.pop_back();
    out(rest);
    return "";
}

// True when the line's first word is "print": the rest of it is printed as written, so
// it is not read as words, numbers and texts.
bool isPrintLine(const std::string& raw) {
    const size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos || raw.compare(start, 5, "print") != 0) return false;
    const size_t next = start + 5;
    return next == raw.size() || raw[next] == ' ' || raw[next] == '\t' || raw[next] == '\r' ||
           raw[next] == '\n';
}

std::string runLine(const std::string& raw) {
    if (isPrintLine(raw)) return cmdPrint(raw);
    std::vector<Token> t;
    std::string e;
    if (!vokhost::tokenize(raw, t, e)) return e;
    if (t.empty()) return "";
    if (t[0].kind != Token::Word) return "a line starts with a command word";
    const std::string& w = t[0].text;
    if (w == "load") return cmdLoad(t);
    if (w == "unload") return cmdUnload(t);
    if (w == "call") return cmdCall(t);
    if (w == "wait") return cmdWait(t);
    if (w == "time") return cmdTime(t);
    if (w == "cpu") return cmdCpu(t);
    if (w == "screen") return makeScreen(t, true);
    if (w == "buffer") return makeScreen(t, false);
    if (w == "fill") return cmdFill(t);
    if (w == "loadbmp") return cmdLoadBmp(t);
    if (w == "savebmp") return cmdSaveBmp(t);
    if (w == "draw") return cmdDraw(t);
    if (w == "grab") return cmdGrab(t);
    if (w == "expect") return cmdExpect(t);
    return "unknown command " + w;
}

bool registerWindowClass() {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = screenProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0;
}

} // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(onCrash);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-q") == 0) {
        host.quiet = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: vokhost [-q] SCRIPT   (SCRIPT - reads the standard input)\n");
        return kExitUsage;
    }
    std::ifstream file;
    std::istream* in = &std::cin;
    if (std::strcmp(argv[arg], "-") != 0) {
        file.open(argv[arg], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "vokhost: cannot open %s\n", argv[arg]);
            return kExitUsage;
        }
        in = &file;
    }
    if (!registerWindowClass()) {
        std::fprintf(stderr, "vokhost: cannot register the window class\n");
        return kExitScript;
    }
    std::string raw;
    while (std::getline(*in, raw)) {
        ++host.line;
        InterlockedExchange(&currentLine, host.line);
        if (host.line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
        std::string e;
        try {
            e = runLine(raw);
        } catch (const std::exception& x) {
            e = std::string("out of resources (") + x.what() + ")"; // a buffer too large, say
        }
        pumpMessages();
        if (!e.empty()) {
            out(at() + "ERROR: " + e);
            return kExitScript;
        }
    }
    // The host unloads a library after its last command.
    if (host.library != nullptr) FreeLibrary(host.library);
    host.library = nullptr;
    if (host.expectationsFailed > 0) {
        out(std::to_string(host.expectationsFailed) + " expectation(s) failed");
        return kExitExpectation;
    }
    return kExitOk;
}
