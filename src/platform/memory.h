// Objects of the library live on the seam's heap, so that tests can make any allocation fail.
#pragma once

#include <new>
#include <utility>

#include "platform/platform.h"

namespace platform {

// Constructs a T on the seam's heap. Null when no storage can be had.
template <class T, class... Args>
T* TryNew(Args&&... args) {
    void* block = Ops().heapAlloc(sizeof(T));
    if (block == nullptr) return nullptr;
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        Ops().heapFree(block);
        throw;
    }
}

// As TryNew, but throws std::bad_alloc when no storage can be had.
template <class T, class... Args>
T* New(Args&&... args) {
    T* object = TryNew<T>(std::forward<Args>(args)...);
    if (object == nullptr) throw std::bad_alloc();
    return object;
}

// Destroys and releases an object made by New or TryNew; null is ignored.
template <class T>
void Delete(T* object) {
    if (object == nullptr) return;
    object->~T();
    Ops().heapFree(object);
}

}  // namespace platform
