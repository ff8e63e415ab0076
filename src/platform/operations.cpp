// The table of operations in force, filled with the platform's defaults at load.
#include "platform/defaults.h"

#include <cstring>

namespace platform {
namespace {

const Operations kDefaults = MakeDefaultOperations();
Operations gOperations = kDefaults;

}  // namespace

Operations& Ops() { return gOperations; }
const Operations& DefaultOps() { return kDefaults; }
void RestoreDefaults() { gOperations = kDefaults; }

int ProfileReadDefault(const char*, const char*, const char* def, char* out, int size, const char*) {
    if (out == nullptr || size <= 0) return 0;
    const char* text = def != nullptr ? def : "";
    int n = static_cast<int>(std::strlen(text));
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
    return n;
}

}  // namespace platform
