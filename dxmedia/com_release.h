#pragma once
// Gives back one reference of a COM object and clears the pointer, so that a second call
// (a close after a failed init) is harmless.
namespace vok {

template <typename T> void release(T*& reference) {
    if (reference != nullptr) {
        reference->Release();
        reference = nullptr;
    }
}

} // namespace vok
