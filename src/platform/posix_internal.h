// Operations of the POSIX side that live in files of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::posix {

// Profile functions over a small INI implementation of our own (posix_profile.cpp).
int ProfileRead(const char* section, const char* key, const char* def, char* out, int size,
                const char* path);
int ProfileWrite(const char* section, const char* key, const char* value, const char* path);

// The machine-wide registry as a file-backed store of our own (posix_registry.cpp).
int RegCreateKey(const char* subKey, const char* className, RegKey** key);
int RegOpenKeyRead(const char* subKey, RegKey** key);
int RegQueryValue(RegKey* key, const char* name, void* data, std::uint32_t* size);
int RegSetString(RegKey* key, const char* name, const char* data, std::uint32_t size);
void RegCloseKey(RegKey* key);

// Writes all n bytes to fd, going on after interrupted writes; false when a write fails
// (posix_ini.cpp).
bool WriteAll(int fd, const void* data, std::size_t n);

}  // namespace platform::posix
