#pragma once
// A growable array of plain values whose growth reports failure instead of throwing, so
// the DLLs build without exceptions and a failed allocation fails the command, not the host.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vok {

template <typename T> class FlatArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

  public:
    FlatArray() = default;
    ~FlatArray() { std::free(items_); }
    FlatArray(const FlatArray&) = delete;
    FlatArray& operator=(const FlatArray&) = delete;

    T* data() { return items_; }
    const T* data() const { return items_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }

    // False, with the array unchanged, when there is no memory for it.
    bool push_back(T item) {
        if (size_ == capacity_ && !reserve(capacity_ == 0 ? 4 : capacity_ * 2)) {
            return false;
        }
        items_[size_++] = item;
        return true;
    }

    // New elements are zero. False, with the array unchanged, when there is no memory.
    bool resize(size_t count) {
        if (count > capacity_ && !reserve(count)) {
            return false;
        }
        if (count > size_) {
            std::memset(static_cast<void*>(items_ + size_), 0, (count - size_) * sizeof(T));
        }
        size_ = count;
        return true;
    }

    // False, with the array unchanged, when there is no memory.
    bool assign(const T* first, const T* last) {
        const size_t count = size_t(last - first);
        if (count > capacity_ && !reserve(count)) {
            return false;
        }
        if (count != 0) {
            std::memcpy(static_cast<void*>(items_), first, count * sizeof(T));
        }
        size_ = count;
        return true;
    }

    // Empties the array and gives its storage back.
    void clear() {
        std::free(items_);
        items_ = nullptr;
        size_ = capacity_ = 0;
    }

  private:
    bool reserve(size_t count) {
        if (count > size_t(-1) / sizeof(T)) {
            return false;
        }
        void* grown = std::realloc(items_, count * sizeof(T));
        if (grown == nullptr) {
            return false;
        }
        items_ = static_cast<T*>(grown);
        capacity_ = count;
        return true;
    }

    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace vok
