// The floating-point environment the library's results are defined in, held for the length of
// one call of an entry point.
//
// The library runs in the host's process on whatever state the host left in the floating-point
// unit: another rounding mode, flush-to-zero and denormals-are-zero, unmasked exceptions, a
// shorter precision of the x87 unit. FloatEnvironmentGuard saves that state, installs round to
// nearest, no flush-to-zero, no denormals-are-zero and every exception masked (on x86-64: the
// SSE control register and the x87 control word), and puts the caller's control and exception
// flags back exactly as they were when it goes out of scope, however the scope is left.
//
// Each side of the seam defines the guard: float_environment_posix.cpp, _windows.cpp.
#pragma once

#include <cstdint>

#if !defined(__x86_64__) && !defined(_M_X64)
#include <cfenv>
#endif

namespace platform {

class FloatEnvironmentGuard {
public:
    FloatEnvironmentGuard();
    ~FloatEnvironmentGuard();
    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

private:
#if defined(__x86_64__) || defined(_M_X64)
    // The caller's SSE control and status register, x87 control word and x87 status word.
    struct {
        std::uint32_t mxcsr;
        std::uint16_t x87Control;
        std::uint16_t x87Status;
    } caller_;
#else
    std::fenv_t caller_;
#endif
};

}  // namespace platform
