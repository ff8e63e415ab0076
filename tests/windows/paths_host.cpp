// A host as small as can be: loads QEN_WYX.dll from its own folder by its plain name and sends
// five bars through QEN_WY, so that the library writes its settings file and its day's log
// wherever it finds its home folder. Exits 0 when the fifth bar is answered with its number.
// paths-check.sh places it in folders of many names and looks where the files went.
#include <windows.h>

#include <cstdio>

#include "five_bars.h"

int main() {
    HMODULE module = LoadLibraryA("QEN_WYX.dll");
    if (module == nullptr) {
        std::printf("LoadLibraryA failed: %lu\n", GetLastError());
        return 1;
    }
    auto entry = reinterpret_cast<windows_test::WyEntry>(reinterpret_cast<void*>(GetProcAddress(module, "QEN_WY")));
    if (entry == nullptr) return 1;
    const float result = windows_test::SendFiveBars(entry, "PATHS");
    std::printf("code page %u, last answer %g\n", GetACP(), static_cast<double>(result));
    return result == 5.0f ? 0 : 1;
}
