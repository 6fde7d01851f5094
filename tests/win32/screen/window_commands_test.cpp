// Window placement, the deferred batch and desktop capture through the DLLs' exports, on
// real windows (Wine under Xvfb).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "screen_dll.h"

namespace vok::test {
namespace {

LRESULT CALLBACK plainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProcA(hwnd, msg, w, l);
}

// The capture pattern: a grid of cells, each its own colour, repainted on every expose.
constexpr int kCell = 16, kCellsX = 4, kCellsY = 3;
COLORREF patternColour(int cx, int cy) {
    return RGB(40 + 50 * cx, 30 + 70 * cy, (cx * 3 + cy) * 17 + 5);
}

LRESULT CALLBACK patternProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        for (int cy = 0; cy < kCellsY; ++cy) {
            for (int cx = 0; cx < kCellsX; ++cx) {
                RECT r{cx * kCell, cy * kCell, (cx + 1) * kCell, (cy + 1) * kCell};
                HBRUSH brush = CreateSolidBrush(patternColour(cx, cy));
                FillRect(dc, &r, brush);
                DeleteObject(brush);
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, w, l);
}

void registerClasses() {
    static bool done = false;
    if (done) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = plainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "vok_test_plain";
    RegisterClassA(&wc);
    wc.lpfnWndProc = patternProc;
    wc.lpszClassName = "vok_test_pattern";
    RegisterClassA(&wc);
    done = true;
}

void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Wine under a bare X server waits about 2 s for each window it takes off the screen,
// so the tests share a few windows that live until the process ends.
HWND pooledWindow(const char* cls, int index) {
    static HWND pool[2][4] = {};
    HWND& h = pool[std::strcmp(cls, "vok_test_pattern") == 0 ? 1 : 0][index];
    if (h == nullptr) {
        registerClasses();
        h = CreateWindowExA(0, cls, "vok", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    }
    return h;
}

// A host window with its screen record; the record's other fields hold sentinels. Each
// new one comes to the top of the Z order.
struct HostWindow {
    HostWindow(int index, int x, int y, int w, int h, const char* cls = "vok_test_plain") {
        hwnd = pooledWindow(cls, index);
        SetWindowPos(hwnd, HWND_TOP, x, y, w, h, SWP_SHOWWINDOW);
        screen.width = 111;
        screen.height = 222;
        screen.window = hwnd;
        screen.dc = GetDC(hwnd);
        screen.windowLeft = 12345;
        screen.windowTop = 54321;
        pump();
    }
    ~HostWindow() { ReleaseDC(hwnd, screen.dc); }
    RECT rect() const {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    HWND hwnd;
    HostScreen screen{};
};

// A handle that names no window.
constexpr intptr_t kNoWindow = 0x7654321;

::testing::AssertionResult at(const HostWindow& w, int left, int top, int width, int height) {
    const RECT r = w.rect();
    if (r.left == left && r.top == top && r.right - r.left == width && r.bottom - r.top == height) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "window at " << r.left << "," << r.top << " size " << r.right - r.left << "x"
           << r.bottom - r.top << ", expected " << left << "," << top << " size " << width << "x"
           << height;
}

// True when a lies above b in the Z order of top-level windows.
bool above(const HostWindow& a, const HostWindow& b) {
    for (HWND h = GetTopWindow(nullptr); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h == a.hwnd) return true;
        if (h == b.hwnd) return false;
    }
    return false;
}

// Leaves a the active window but below b, so that only the Z order of a change (not its
// activation) can bring it to the top.
void activeButBelow(const HostWindow& a, const HostWindow& b) {
    SetActiveWindow(a.hwnd);
    SetWindowPos(b.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    pump();
}

class WindowCommands : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(dll.loaded()) << GetParam(); }
    ScreenDll dll{GetParam()};
};

TEST_P(WindowCommands, GetwposStoresTheTopLeftEvenOffScreen) {
    HostWindow w(0, -30, -40, 100, 80);
    EXPECT_EQ(dll.getwpos(&w.screen), 0);
    EXPECT_EQ(w.screen.windowLeft, -30);
    EXPECT_EQ(w.screen.windowTop, -40);
    EXPECT_EQ(w.screen.width, 111) << "only the two position fields are written";
    EXPECT_EQ(w.screen.height, 222);

    SetWindowPos(w.hwnd, nullptr, 70, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(dll.getwpos(&w.screen), 0);
    EXPECT_EQ(w.screen.windowLeft, 70);
    EXPECT_EQ(w.screen.windowTop, 90);
}

TEST_P(WindowCommands, GetwposLeavesThePositionWhenThereIsNoRectangle) {
    HostScreen none{};
    none.window = reinterpret_cast<HWND>(kNoWindow);
    none.windowLeft = 12345;
    none.windowTop = 54321;
    EXPECT_EQ(dll.getwpos(&none), 0);
    EXPECT_EQ(none.windowLeft, 12345);
    EXPECT_EQ(none.windowTop, 54321);
}

TEST_P(WindowCommands, MsizeMovesToTheOriginWithTheGivenSize) {
    HostWindow w(0, 200, 150, 60, 40);
    EXPECT_EQ(dll.msize(&w.screen, 120, 90), 0);
    EXPECT_TRUE(at(w, 0, 0, 120, 90));
}

TEST_P(WindowCommands, DeferMovesKeepingTheSizeAndRaises) {
    HostWindow a(0, 10, 10, 100, 80), b(1, 40, 30, 100, 80);
    activeButBelow(a, b);
    ASSERT_TRUE(above(b, a));
    ASSERT_EQ(GetActiveWindow(), a.hwnd);
    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.defer(&a.screen, 300, 200), 0);
    EXPECT_TRUE(at(a, 10, 10, 100, 80)) << "nothing moves before the batch is applied";
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 300, 200, 100, 80));
    EXPECT_TRUE(above(a, b));
}

TEST_P(WindowCommands, WsizeResizesKeepingThePositionAndRaises) {
    HostWindow a(0, 10, 10, 100, 80), b(1, 40, 30, 100, 80);
    activeButBelow(a, b);
    ASSERT_TRUE(above(b, a));
    ASSERT_EQ(GetActiveWindow(), a.hwnd);
    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.wsize(&a.screen, 150, 60), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 10, 10, 150, 60));
    EXPECT_TRUE(above(a, b));
}

TEST_P(WindowCommands, OneBatchAppliesEveryQueuedChangeTogether) {
    HostWindow a(0, 10, 10, 100, 80), b(1, 40, 30, 100, 80);
    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.defer(&a.screen, 220, 120), 0);
    EXPECT_EQ(dll.wsize(&b.screen, 70, 50), 0);
    EXPECT_EQ(dll.wsize(&a.screen, 90, 30), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 220, 120, 90, 30));
    EXPECT_TRUE(at(b, 40, 30, 70, 50));
}

TEST_P(WindowCommands, ChangesOutsideABatchDoNothing) {
    HostWindow a(0, 10, 10, 100, 80);
    // No batch since the library was loaded, and none after one is applied.
    EXPECT_EQ(dll.defer(&a.screen, 300, 300), 0);
    EXPECT_EQ(dll.wsize(&a.screen, 20, 20), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 10, 10, 100, 80));

    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.defer(&a.screen, 50, 60), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 50, 60, 100, 80));
    // The second edefer has nothing to apply; later changes are not queued anywhere.
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_EQ(dll.defer(&a.screen, 300, 300), 0);
    EXPECT_EQ(dll.wsize(&a.screen, 20, 20), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 50, 60, 100, 80));
}

TEST_P(WindowCommands, ASecondSdeferDropsTheFirstBatch) {
    HostWindow a(0, 10, 10, 100, 80), b(1, 40, 30, 100, 80);
    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.defer(&b.screen, 400, 300), 0);
    EXPECT_EQ(dll.wsize(&a.screen, 30, 30), 0);
    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.defer(&a.screen, 250, 5), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 250, 5, 100, 80));
    EXPECT_TRUE(at(b, 40, 30, 100, 80));
}

TEST_P(WindowCommands, ARefusedChangeEndsTheBatchUnapplied) {
    HostWindow a(0, 10, 10, 100, 80);
    HostScreen gone{};
    gone.window = reinterpret_cast<HWND>(kNoWindow);
    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.defer(&a.screen, 300, 200), 0);
    EXPECT_EQ(dll.defer(&gone, 5, 5), 0);
    EXPECT_EQ(dll.wsize(&a.screen, 20, 20), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_TRUE(at(a, 10, 10, 100, 80));
}

// Reads a window's device context back into 32-bit pixels, top row first.
std::vector<COLORREF> readBack(HDC source, int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(source);
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, source, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<COLORREF> out(size_t(width) * height);
    const auto* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < out.size(); ++i) { // DIB pixels are 0x00RRGGBB
        out[i] = RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF);
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    return out;
}

TEST_P(WindowCommands, CapCopiesTheDesktopsTopLeftIntoTheScreensDc) {
    constexpr int kWidth = kCell * kCellsX, kHeight = kCell * kCellsY;
    HostWindow pattern(0, 0, 0, kWidth, kHeight, "vok_test_pattern");
    HostWindow target(0, 500, 400, kWidth, kHeight);
    SetWindowPos(pattern.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Capture two thirds of the width and half the height: the rest stays black.
    constexpr int kCapWidth = kWidth * 2 / 3, kCapHeight = kHeight / 2;
    auto expected = [&](int x, int y) {
        return x < kCapWidth && y < kCapHeight ? patternColour(x / kCell, y / kCell) : RGB(0, 0, 0);
    };
    // The X server shows a new window when it gets to it: capture until the pattern is on
    // the desktop, within a generous bound.
    std::vector<COLORREF> got;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pump();
        RedrawWindow(pattern.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RECT all{0, 0, kWidth, kHeight};
        FillRect(target.screen.dc, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
        EXPECT_EQ(dll.cap(&target.screen, kCapWidth, kCapHeight), 0);
        got = readBack(target.screen.dc, kWidth, kHeight);
        if (got[0] == expected(0, 0) && got[size_t(kCapHeight - 1) * kWidth + kCapWidth - 1] ==
                                            expected(kCapWidth - 1, kCapHeight - 1)) {
            break;
        }
        Sleep(50);
    }
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (got[size_t(y) * kWidth + x] != expected(x, y) && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                              << got[size_t(y) * kWidth + x] << ", expected " << expected(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(WindowCommands, CommandsOnAMissingWindowStillReturnZero) {
    HostScreen none{};
    none.window = reinterpret_cast<HWND>(kNoWindow);
    EXPECT_EQ(dll.getwpos(&none), 0);
    EXPECT_EQ(dll.msize(&none, 10, 10), 0);
    EXPECT_EQ(dll.sdefer(), 0);
    EXPECT_EQ(dll.defer(&none, 1, 1), 0);
    EXPECT_EQ(dll.wsize(&none, 1, 1), 0);
    EXPECT_EQ(dll.edefer(), 0);
    EXPECT_EQ(dll.cap(&none, 10, 10), 0);
}

INSTANTIATE_TEST_SUITE_P(Dlls, WindowCommands, ::testing::Values("vok_pix.dll", "vok_duo.dll"),
                         [](const auto& info) { return std::string(info.param).substr(0, 7); });

} // namespace
} // namespace vok::test
