// The lean probe DLL under Wine: containers, smart pointers, atomics, a pure virtual
// class and a function-local static work as in any C++ program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int32_t __stdcall probe_containers(int32_t, int32_t, int32_t, int32_t);
extern "C" int32_t __stdcall probe_static(int32_t, int32_t, int32_t, int32_t);
extern "C" int32_t __stdcall probe_builds(int32_t, int32_t, int32_t, int32_t);

TEST(LeanProbe, ContainersGrowSortAndFree) {
    struct Case {
        int32_t count;
        int32_t expected; // 0 + ... + count-1, 12, 25 and the largest value
    };
    const Case cases[] = {{0, 37}, {1, 37}, {2, 39}, {1000, 499500 + 37 + 999}};
    for (const Case& c : cases) {
        EXPECT_EQ(probe_containers(c.count, 0, 0, 0), c.expected) << "count " << c.count;
    }
}

DWORD WINAPI askStatic(void* out) {
    *static_cast<int32_t*>(out) = probe_static(0, 0, 0, 0);
    return 0;
}

TEST(LeanProbe, LocalStaticIsBuiltOnceAcrossThreads) {
    std::vector<int32_t> seen(4, 0);
    std::vector<HANDLE> threads;
    for (int32_t& out : seen) {
        threads.push_back(CreateThread(nullptr, 0, askStatic, &out, 0, nullptr));
        ASSERT_NE(threads.back(), nullptr);
    }
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, 10000);
    for (HANDLE t : threads) {
        CloseHandle(t);
    }
    for (int32_t v : seen) {
        EXPECT_EQ(v, 42);
    }
    EXPECT_EQ(probe_builds(0, 0, 0, 0), 1);
    EXPECT_EQ(probe_static(0, 0, 0, 0), 42);
    EXPECT_EQ(probe_builds(0, 0, 0, 0), 1);
}
