// The operations of the machine the library was built for; each side of the seam
// (platform_posix.cpp, platform_windows.cpp) defines this once.
#pragma once

#include "platform/platform.h"

namespace platform {

Operations MakeDefaultOperations();

}  // namespace platform
