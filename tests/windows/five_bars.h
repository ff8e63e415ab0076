// The smallest chart a Windows test host sends: five five-minute bars of a window of 3 through
// QEN_WY, taken by name from the loaded DLL. A library that works answers the fifth bar with 5.
#pragma once

#include "qen_wyx.h"

namespace windows_test {

using WyEntry = float (*)(const char*, QenWyxSlot*, char*);

// Sends bars 1 to 5 of symbol through entry; the answer to the fifth.
inline float SendFiveBars(WyEntry entry, const char* symbol) {
    QenWyxSlot vector[QEN_WYX_VECTOR_SLOTS] = {};
    vector[QEN_WYX_SLOT_DATE].value = 1190111.0f;
    vector[QEN_WYX_SLOT_INTERVAL].value = 5.0f;
    vector[QEN_WYX_SLOT_BAR_TYPE].value = QEN_WYX_BAR_INTRADAY;
    vector[QEN_WYX_SLOT_WINDOW].value = 3.0f;
    char errorText[QEN_WYX_ERROR_TEXT_SIZE(8)] = "";
    float result = -1.0f;
    for (int bar = 1; bar <= 5; ++bar) {
        const float price = 100.0f + static_cast<float>(bar);
        vector[QEN_WYX_SLOT_TIME].value = static_cast<float>(900 + bar);
        vector[QEN_WYX_SLOT_OPEN].value = price;
        vector[QEN_WYX_SLOT_HIGH].value = price + 1.0f;
        vector[QEN_WYX_SLOT_LOW].value = price - 1.0f;
        vector[QEN_WYX_SLOT_CLOSE].value = price + 0.5f;
        vector[QEN_WYX_SLOT_BAR_NUMBER].value = static_cast<float>(bar);
        result = entry(symbol, vector, errorText);
    }
    return result;
}

}  // namespace windows_test
