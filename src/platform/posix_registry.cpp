// Placeholder registry store: no key can be created or opened.
#include "platform/posix_internal.h"

namespace platform::posix {

int RegCreateKey(const char*, const char*, RegKey**) { return -1; }
int RegQueryValue(RegKey*, const char*, void*, std::uint32_t*) { return -1; }
int RegSetString(RegKey*, const char*, const char*, std::uint32_t) { return -1; }
void RegCloseKey(RegKey*) {}

}  // namespace platform::posix
