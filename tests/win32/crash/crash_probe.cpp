// Dereferences null on purpose: the Wine tier must see a crash end a program with an
// exit code, never wait at a debugger until the test times out.
#include <cstdio>

int main() {
    std::puts("crashing on purpose");
    std::fflush(stdout);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
