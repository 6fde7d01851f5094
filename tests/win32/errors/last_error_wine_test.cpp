// vok_error as a host reaches it: each DLL exports one, keeps its own sentence, and
// follows the buffer rules of the other commands that write text.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using Command = int32_t(__stdcall*)(intptr_t, intptr_t, intptr_t, intptr_t);

class Dll {
  public:
    explicit Dll(const char* name)
        : module_(LoadLibraryA((std::string(VOK_DIST_DIR) + "/" + name + ".dll").c_str())) {}
    ~Dll() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;
    bool loaded() const { return module_ != nullptr; }
    int32_t call(const char* name, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) const {
        const std::string decorated = std::string("_") + name + "@16";
        auto f = reinterpret_cast<Command>(
            reinterpret_cast<void*>(GetProcAddress(module_, decorated.c_str())));
        return f != nullptr ? f(a, b, c, 0) : INT32_MIN;
    }
    std::string sentence() const {
        char text[600];
        const int32_t length = call("vok_error", intptr_t(text), sizeof text);
        return length >= 0 && size_t(length) == std::strlen(text) ? text : "(bad result)";
    }

  private:
    HMODULE module_;
};

struct Case {
    const char* dll;
    const char* succeeds; // a command that needs no set-up and returns 0
    const char* fails;    // one that refuses its argument
    intptr_t a, b;
    const char* why;
};

class LastErrorExport : public ::testing::TestWithParam<Case> {};

TEST_P(LastErrorExport, SaysWhyTheLastCommandFailed) {
    const Case& c = GetParam();
    Dll dll(c.dll);
    ASSERT_TRUE(dll.loaded());
    char untouched[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(dll.call("vok_error", 0, 100), -1);
    EXPECT_EQ(dll.call("vok_error", intptr_t(untouched), 0), -1);
    EXPECT_EQ(std::string(untouched, 4), "xxxx");
    EXPECT_EQ(dll.sentence(), "") << "nothing failed yet";

    EXPECT_EQ(dll.call(c.fails, c.a, c.b), -1);
    EXPECT_EQ(dll.sentence(), c.why);
    char small[6];
    EXPECT_EQ(dll.call("vok_error", intptr_t(small), sizeof small), int32_t(std::strlen(c.why)));
    EXPECT_EQ(std::string(small), std::string(c.why, 5));

    EXPECT_EQ(dll.call(c.succeeds), 0);
    EXPECT_EQ(dll.sentence(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Dlls, LastErrorExport,
    ::testing::Values(Case{"vok_pix", "vok_edefer", "vok_setkey", -2, 0,
                           "vok_setkey: the colour is neither 0xRRGGBB (0 to 0xFFFFFF) nor -1"},
                      Case{"vok_duo", "vok_edefer", "vok_setkey", 0x1000000, 0,
                           "vok_setkey: the colour is neither 0xRRGGBB (0 to 0xFFFFFF) nor -1"},
                      Case{"vok_dx", "vok_dsclose", "vok_dspan", 0, 10001,
                           "vok_dspan: the pan is outside -10000..10000"}),
    [](const auto& info) { return std::string(info.param.dll); });

// Two DLLs in one process: a command of one leaves the other's sentence as it is.
TEST(LastErrorExport, EachDllKeepsItsOwn) {
    Dll pix("vok_pix"), duo("vok_duo");
    ASSERT_TRUE(pix.loaded());
    ASSERT_TRUE(duo.loaded());
    ASSERT_EQ(pix.call("vok_setkey", -2), -1);
    EXPECT_EQ(duo.sentence(), "");
    EXPECT_EQ(duo.call("vok_edefer"), 0);
    EXPECT_EQ(pix.sentence().rfind("vok_setkey: ", 0), 0u);
}

} // namespace
