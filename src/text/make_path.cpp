#include "text/make_path.h"

#include <cstddef>
#include <cstring>

#include "platform/platform.h"
#include "text/txt.h"

namespace {

constexpr int kMaxMakePathLength = 1000;

}  // namespace

int MakePath(const char* path, int keepLast) {
    if (path == nullptr) return -1;
    const std::size_t n = std::strlen(path);
    if (n > static_cast<std::size_t>(kMaxMakePathLength)) return -1;

    char working[kMaxMakePathLength + 1];
    std::size_t length = 0;
    int result = 0;
    // Character by character: the second byte of a double-byte character is copied as it is,
    // also when it is a backslash.
    for (std::size_t i = 0; i < n; ++i) {
        if (CharacterBytes(path + i) == 2) {
            working[length++] = path[i++];
            working[length++] = path[i];
        } else if (IsPathSeparator(path[i])) {
            // The separator that begins the path ends no folder: there is nothing before it.
            if (length > 0) {
                working[length] = '\0';
                result = platform::Ops().makeFolder(working) == 0 ? 0 : -1;
            }
            working[length++] = '/';
        } else {
            working[length++] = path[i];
        }
    }
    if (keepLast == 0) {
        working[length] = '\0';
        result = platform::Ops().makeFolder(working) == 0 ? 0 : -1;
    }
    return result;
}
