// The few runtime functions that the shipped DLLs' code reaches, in forms that cannot
// throw. libstdc++'s own throw on their error paths, and one throw brings in the
// unwinder, the terminate handler with its demangler, and a printf: most of a DLL.
// With these linked first, none of those library members is pulled in.
//
// Where libstdc++ would throw, nobody could catch it (the DLLs are built without
// exceptions, and nothing may cross into the host): these end the process as an
// uncaught exception would have. Code that must survive a failed allocation asks for
// it with new (std::nothrow) and checks for null.
#include <bits/functexcept.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include <windows.h>

namespace {

void* allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* allocateOrAbort(std::size_t size) noexcept {
    void* p = allocate(size);
    if (p == nullptr) {
        std::abort();
    }
    return p;
}

} // namespace

void* operator new(std::size_t size) { return allocateOrAbort(size); }
void* operator new[](std::size_t size) { return allocateOrAbort(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The containers' error paths (vector growth past max_size, at() out of range, ...).
// All of libstdc++'s member that holds them is replaced, or it would be linked for the
// first one missing and clash with the rest.
namespace std {
void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
} // namespace std

extern "C" {

// A call through a vtable slot of an abstract class, or of a deleted function.
void __cxa_pure_virtual() { std::abort(); }
void __cxa_deleted_virtual() { std::abort(); }

// Function-local statics. The compiler tests byte 0 of the 64-bit guard inline and calls
// here only while it is 0; the second word holds the thread that builds the object, so
// a second thread waits for it and does not build it again.
int __cxa_guard_acquire(int64_t* guard) {
    auto* built = reinterpret_cast<uint8_t*>(guard);
    auto* builder = reinterpret_cast<volatile LONG*>(guard) + 1;
    const LONG self = LONG(GetCurrentThreadId());
    for (;;) {
        if (__atomic_load_n(built, __ATOMIC_ACQUIRE) != 0) {
            return 0;
        }
        const LONG owner = InterlockedCompareExchange(builder, self, 0);
        if (owner == 0) {
            // Another thread may have finished between the test and the claim.
            if (__atomic_load_n(built, __ATOMIC_ACQUIRE) != 0) {
                InterlockedExchange(builder, 0);
                return 0;
            }
            return 1;
        }
        if (owner == self) {
            // The object's own initialiser came back to it: it can never be built.
            std::abort();
        }
        SwitchToThread();
    }
}

void __cxa_guard_release(int64_t* guard) {
    __atomic_store_n(reinterpret_cast<uint8_t*>(guard), uint8_t(1), __ATOMIC_RELEASE);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(guard) + 1, 0);
}

// The initialiser did not finish (it cannot throw here, but the ABI has the entry).
void __cxa_guard_abort(int64_t* guard) {
    InterlockedExchange(reinterpret_cast<volatile LONG*>(guard) + 1, 0);
}

} // extern "C"
