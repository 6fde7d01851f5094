#pragma once
// A fresh copy of vok_dx.dll over the recording COM classes, on a thread that holds one
// COM initialisation of its own. Tear-down checks that every object was given back and
// that the library left the thread's COM count as it found it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_screen.h"
#include "tests/win32/dx/com_fakes.h"
#include "tests/win32/dx/dx_library.h"

namespace vok::test {

using Calls = std::vector<std::string>;

class ComFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        HRESULT hr = CoInitialize(nullptr);
        // A count an earlier test left behind is its failure, not this test's.
        for (int i = 0; hr == S_FALSE && i < 64; ++i) {
            CoUninitialize();
            CoUninitialize();
            hr = CoInitialize(nullptr);
        }
        ASSERT_EQ(hr, S_OK) << "the test thread must start without COM";
        resetComFakes();
        fakes = std::make_unique<ComFakes>();
        ASSERT_TRUE(fakes->registered());
        lib = std::make_unique<DxLibrary>();
        ASSERT_TRUE(lib->complete());
        screen.window = reinterpret_cast<HWND>(0x1234);
    }
    void TearDown() override {
        if (lib == nullptr || !lib->complete()) {
            return;
        }
        closePlayers();
        lib.reset();
        EXPECT_EQ(liveComObjects(), 0) << "COM objects left with references";
        fakes.reset();
        CoUninitialize();
        // Our own initialisation was the last one: the library holds none.
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << "the library left COM initialised";
        CoUninitialize();
    }
    virtual void closePlayers() {}

    // The calls made by one command.
    template <typename F> Calls during(F command) {
        const size_t first = comLog.calls.size();
        command();
        return Calls(comLog.calls.begin() + long(first), comLog.calls.end());
    }
    // The library still holds no more than it should have given back: the thread is
    // initialised (by us at least).
    static bool comStillInitialised() {
        const HRESULT hr = CoInitialize(nullptr);
        CoUninitialize();
        return hr == S_FALSE;
    }

    std::unique_ptr<ComFakes> fakes;
    std::unique_ptr<DxLibrary> lib;
    HostScreen screen{};
};

} // namespace vok::test
