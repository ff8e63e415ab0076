// Small compiler helpers shared by the library.
#pragma once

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
