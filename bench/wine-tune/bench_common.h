#pragma once
// Clock and CPU readings printed by the benchmark's players, in the host's formats.
#include <windows.h>

#include <cstdint>
#include <cstdio>

inline long long nowUs() {
    LARGE_INTEGER count, freq;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&freq);
    const long long f = freq.QuadPart > 0 ? freq.QuadPart : 1;
    return count.QuadPart / f * 1000000 + count.QuadPart % f * 1000000 / f;
}

inline void printCpu(const char* label) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto us = [](const FILETIME& f) {
        return static_cast<long long>((uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 10);
    };
    std::printf("cpu %s %lld %lld\n", label, us(user), us(kernel));
    std::fflush(stdout);
}

inline void printTime(const char* label) {
    std::printf("time %s %lld\n", label, nowUs());
    std::fflush(stdout);
}
