// A host as small as can be: loads QEN_WYX.dll from its own folder by its plain name and sends
// five bars through QEN_WY, so that the library writes its settings file and its day's log
// wherever it finds its home folder. Exits 0 when the fifth bar is answered with its number.
// paths-check.sh places it in folders of many names and looks where the files went.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "qen_wyx.h"

int main() {
    HMODULE module = LoadLibraryA("QEN_WYX.dll");
    if (module == nullptr) {
        std::printf("LoadLibraryA failed: %lu\n", GetLastError());
        return 1;
    }
    using WyEntry = float (*)(const char*, QenWyxSlot*, char*);
    auto entry = reinterpret_cast<WyEntry>(reinterpret_cast<void*>(GetProcAddress(module, "QEN_WY")));
    if (entry == nullptr) return 1;
    QenWyxSlot vector[QEN_WYX_VECTOR_SLOTS] = {};
    vector[QEN_WYX_SLOT_DATE].value = 1190111.0f;
    vector[QEN_WYX_SLOT_INTERVAL].value = 5.0f;
    vector[QEN_WYX_SLOT_BAR_TYPE].value = QEN_WYX_BAR_INTRADAY;
    vector[QEN_WYX_SLOT_WINDOW].value = 3.0f;
    char errorText[QEN_WYX_ERROR_TEXT_SIZE(4)] = "";
    float result = -1.0f;
    for (int bar = 1; bar <= 5; ++bar) {
        const float price = 100.0f + static_cast<float>(bar);
        vector[QEN_WYX_SLOT_TIME].value = static_cast<float>(900 + bar);
        vector[QEN_WYX_SLOT_OPEN].value = price;
        vector[QEN_WYX_SLOT_HIGH].value = price + 1.0f;
        vector[QEN_WYX_SLOT_LOW].value = price - 1.0f;
        vector[QEN_WYX_SLOT_CLOSE].value = price + 0.5f;
        vector[QEN_WYX_SLOT_BAR_NUMBER].value = static_cast<float>(bar);
        result = entry("PATHS", vector, errorText);
    }
    std::printf("code page %u, last answer %g\n", GetACP(), static_cast<double>(result));
    return result == 5.0f ? 0 : 1;
}
