// The POSIX side of the floating-point guard. On x86-64 the arithmetic runs on SSE, but the C
// library's printf takes its rounding mode from the x87 control word, so the guard installs the
// word a Linux program starts with (0x37F: 64-bit precision, round to nearest, every exception
// masked) beside MXCSR. Elsewhere the C library's default environment is installed.
#include "platform/float_environment.h"

#if defined(__x86_64__)
#include "platform/x86_float_state.h"
#endif

namespace platform {

#if defined(__x86_64__)

namespace {

constexpr std::uint16_t kX87Control = 0x037F;

}  // namespace

FloatEnvironmentGuard::FloatEnvironmentGuard() { x86::Enter(caller_, kX87Control); }

FloatEnvironmentGuard::~FloatEnvironmentGuard() { x86::Leave(caller_); }

#else

FloatEnvironmentGuard::FloatEnvironmentGuard() {
    std::fegetenv(&caller_);
    std::fesetenv(FE_DFL_ENV);
}

FloatEnvironmentGuard::~FloatEnvironmentGuard() { std::fesetenv(&caller_); }

#endif

}  // namespace platform
