#pragma once
// Bytes between two inaccessible pages: a read or write one byte past either end faults.
// The bytes lie flush against the page after them, or (atStart) the page before them.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vok::test {

class GuardedPages {
  public:
    GuardedPages(size_t size, bool atStart) : size_(size) {
        const size_t page = kPage;
        const size_t inner = (size + page - 1) / page * page;
        mapped_ = inner + 2 * page;
#if defined(_WIN32)
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE, PAGE_NOACCESS));
        if (base_ == nullptr) std::abort();
        if (inner > 0 && !VirtualAlloc(base_ + page, inner, MEM_COMMIT, PAGE_READWRITE)) std::abort();
#else
        void* p = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(p);
        if (inner > 0 && mprotect(base_ + page, inner, PROT_READ | PROT_WRITE) != 0) std::abort();
#endif
        data_ = atStart ? base_ + page : base_ + page + inner - size;
    }
    ~GuardedPages() {
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, mapped_);
#endif
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

  private:
    static constexpr size_t kPage = 65536; // a multiple of every page size, and Windows' granularity
    size_t size_, mapped_;
    uint8_t* base_;
    uint8_t* data_;
};

} // namespace vok::test
