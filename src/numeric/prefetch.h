// Asking for a cache line ahead of its use. A prefetch reads nothing the program sees and never
// faults, so it changes no result; it only lets misses that would follow one another overlap.
#pragma once

#include <cstddef>

constexpr std::size_t kCacheLineBytes = 64;

inline void PrefetchLine(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Every line of bytes from address on.
inline void PrefetchBytes(const void* address, std::size_t bytes) {
    const auto* first = static_cast<const char*>(address);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLineBytes) PrefetchLine(first + offset);
    if (bytes > 0) PrefetchLine(first + bytes - 1);
}
