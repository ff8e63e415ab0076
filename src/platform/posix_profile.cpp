// Placeholder profile functions: every read gives the default, every write fails.
#include <cstring>

#include "platform/posix_internal.h"

namespace platform::posix {

int ProfileRead(const char*, const char*, const char* def, char* out, int size, const char*) {
    if (out == nullptr || size <= 0) return 0;
    std::strncpy(out, def ? def : "", static_cast<std::size_t>(size - 1));
    out[size - 1] = '\0';
    return static_cast<int>(std::strlen(out));
}

int ProfileWrite(const char*, const char*, const char*, const char*) { return 0; }

}  // namespace platform::posix
