// Small compiler helpers shared by the library.
#pragma once

#include <bit>
#include <type_traits>

#if defined(__MINGW32__)
#define QEN_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define QEN_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QEN_PRINTF(fmt, args)
#endif

// Marks the library's exported entry points.
#if defined(_WIN32)
#define QEN_EXPORT extern "C" __declspec(dllexport)
#else
#define QEN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Code for one x86 instruction set extension, chosen at run time: QEN_TARGET("avx") compiles a
// function for it, QEN_CPU_SUPPORTS("avx") tells whether this processor has it. Elsewhere (a
// WebAssembly build) the attribute is empty and no processor has the extension, so that the
// portable form runs; code written for the extension alone is left out (QEN_X86_EXTENSIONS 0).
#if defined(__x86_64__) || defined(__i386__)
#define QEN_X86_EXTENSIONS 1
#define QEN_TARGET(extension) [[gnu::target(extension)]]
#define QEN_CPU_SUPPORTS(extension) (__builtin_cpu_init(), __builtin_cpu_supports(extension) != 0)
#else
#define QEN_X86_EXTENSIONS 0
#define QEN_TARGET(extension)
#define QEN_CPU_SUPPORTS(extension) false
#endif

namespace platform {

// std::bit_cast, also where the standard library lacks it (the WebAssembly toolchain's).
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
             std::is_trivially_copyable_v<From>)
constexpr To BitCast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

}  // namespace platform
