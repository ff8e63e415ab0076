// The one conversion of outside floats to 32-bit integers.
#pragma once

#include <cstdint>

#include "platform/compiler.h"

#if QEN_X86_EXTENSIONS && defined(__SSE__)
#include <xmmintrin.h>
#endif

// Truncates x toward zero, as the x86-64 truncating conversion does: every x whose truncation
// fits into 32 bits keeps its meaning (2.9 gives 2, -2.9 gives -2); NaN, the infinities and
// every value outside the 32-bit range give -2147483648.
inline std::int32_t FloatToInt32(float x) {
#if QEN_X86_EXTENSIONS && defined(__SSE__)
    // That conversion itself: defined for every x, and one instruction instead of two tests.
    return _mm_cvtt_ss2si(_mm_set_ss(x));
#else
    // Both bounds are exact floats; a NaN fails both tests.
    if (x >= -2147483648.0f && x < 2147483648.0f) return static_cast<std::int32_t>(x);
    return INT32_MIN;
#endif
}
