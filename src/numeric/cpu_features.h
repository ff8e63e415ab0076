// What the processor running the library offers beyond its baseline, asked once. The wider
// forms of a step are taken only where these say so, so that one build runs on any x86-64;
// elsewhere (a WebAssembly build) the answer is no and the portable forms run. Code written for
// an extension alone sits behind QEN_X86_EXTENSIONS (platform/compiler.h).
#pragma once

#include "platform/compiler.h"

// AVX registers usable: the processor has them and the system saves them.
inline bool AvxUsable() {
    static const bool usable = QEN_CPU_SUPPORTS("avx");
    return usable;
}
