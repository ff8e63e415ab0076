// The Windows side of the floating-point guard. The C runtime's exponential and logarithm
// compute on the x87 unit, so its control word is part of the results: the guard installs the
// word a Windows x64 program starts with (0x27F: 53-bit precision, round to nearest, every
// exception masked), under which they give the Linux library's bits.
#include "platform/float_environment.h"
#include "platform/x86_float_state.h"

namespace platform {
namespace {

constexpr std::uint16_t kX87Control = 0x027F;

}  // namespace

FloatEnvironmentGuard::FloatEnvironmentGuard() { x86::Enter(caller_, kX87Control); }

FloatEnvironmentGuard::~FloatEnvironmentGuard() { x86::Leave(caller_); }

}  // namespace platform
