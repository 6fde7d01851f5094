// Library features that the DLLs' code may use, built as that code is (no exceptions, no
// RTTI, the replacement runtime of host/dll_runtime.cpp). The test calls it under Wine
// and checks that the DLL stays small and imports only system DLLs.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual int32_t area() const = 0;
};

struct Rect final : Shape {
    Rect(int32_t w, int32_t h) : w(w), h(h) {}
    int32_t area() const override { return w * h; }
    int32_t w, h;
};

std::atomic<int32_t> builds{0};

int32_t slowBuild() {
    builds.fetch_add(1);
    Sleep(50); // long enough for a second thread to arrive while it is being built
    return 42;
}

} // namespace

// Sums 0..count-1 through a vector that grows from empty, sorted backwards, plus the areas
// of two shapes held by unique_ptr; -1 when there is no memory for a shape.
extern "C" int32_t __stdcall probe_containers(int32_t count, int32_t, int32_t, int32_t) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i) {
        values.push_back(i);
    }
    std::sort(values.begin(), values.end(), [](int32_t a, int32_t b) { return a > b; });
    std::atomic<int64_t> sum{0};
    for (int32_t v : values) {
        sum.fetch_add(v);
    }
    std::unique_ptr<Shape> shape(new (std::nothrow) Rect(3, 4));
    if (!shape) {
        return -1;
    }
    auto square = std::make_unique<Rect>(5, 5);
    const int32_t first = values.empty() ? 0 : values.front();
    return int32_t(sum.load()) + shape->area() + square->area() + first;
}

// A function-local static with a slow initialiser: its value, built once however many
// threads ask at the same time.
extern "C" int32_t __stdcall probe_static(int32_t, int32_t, int32_t, int32_t) {
    static const int32_t value = slowBuild();
    return value;
}

extern "C" int32_t __stdcall probe_builds(int32_t, int32_t, int32_t, int32_t) {
    return builds.load();
}
