// What the processor running the library offers beyond its baseline, asked once. The wider
// forms of a step are taken only where these say so, so that one build runs on any x86-64;
// elsewhere (another architecture, another compiler) the answer is no and the portable forms run.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEN_X86_VECTORS 1
#else
#define QEN_X86_VECTORS 0
#endif

// AVX registers usable: the processor has them and the system saves them.
inline bool AvxUsable() {
#if QEN_X86_VECTORS
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return usable;
#else
    return false;
#endif
}
