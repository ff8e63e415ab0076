#include "trend/series_lookup.h"

#include <bit>
#include <cstring>

#include "series/bar_mgr.h"
#include "series/registry.h"
#include "text/txt.h"

void FormatSeriesKey(CTxt& key, const char* symbol, const char* typeName, const TrendInputs& in,
                     bool inHeapScratch) {
    constexpr const char* kKeyFormat = "QENWYX_%s_%s_%d_%d_%.0f_%.0f_%.0f";
    const auto sensitivity = static_cast<double>(in.sensitivity);
    const auto weightCurve = static_cast<double>(in.weightCurve);
    const auto closeWeight = static_cast<double>(in.closeWeight);
    if (inHeapScratch) {
        key.FormatInHeapScratch(kKeyFormat, symbol, typeName, in.window, in.smoothing, sensitivity,
                                weightCurve, closeWeight);
    } else {
        key.Format(kKeyFormat, symbol, typeName, in.window, in.smoothing, sensitivity, weightCurve,
                   closeWeight);
    }
}

bool RememberedSeries::Fits(const char* otherSymbol, const TrendInputs& in,
                            const CBarMgrRegistry& registry) const {
    const bool sameInputs =
        valid && in.barType == barType && in.interval == interval && in.window == window &&
        in.smoothing == smoothing && std::bit_cast<std::uint32_t>(in.sensitivity) == sensitivityBits &&
        std::bit_cast<std::uint32_t>(in.weightCurve) == weightCurveBits &&
        std::bit_cast<std::uint32_t>(in.closeWeight) == closeWeightBits &&
        std::strcmp(symbol, otherSymbol) == 0;
    return sameInputs && index >= 0 && index < registry.GetCount() &&
           registry.list.GetAt(index) == series && series->key.characters != nullptr &&
           std::strcmp(series->key.characters, registeredKey) == 0;
}

void RememberedSeries::Remember(const char* newSymbol, const TrendInputs& in, const char* newKey,
                                CBarMgr* found, const CBarMgrRegistry& registry) {
    valid = false;
    const std::size_t symbolLength = std::strlen(newSymbol);
    const std::size_t keyLength = std::strlen(newKey);
    if (symbolLength >= kTextRoom || keyLength >= kTextRoom) return;
    index = -1;
    for (std::int32_t i = 0; i < registry.GetCount(); ++i) {
        if (registry.list.GetAt(i) == found) {
            index = i;
            break;
        }
    }
    if (index < 0 || found->key.characters == nullptr) return;
    const std::size_t registeredLength = std::strlen(found->key.characters);
    if (registeredLength >= kTextRoom) return;
    std::memcpy(symbol, newSymbol, symbolLength + 1);
    std::memcpy(key, newKey, keyLength + 1);
    std::memcpy(registeredKey, found->key.characters, registeredLength + 1);
    barType = in.barType;
    interval = in.interval;
    window = in.window;
    smoothing = in.smoothing;
    sensitivityBits = std::bit_cast<std::uint32_t>(in.sensitivity);
    weightCurveBits = std::bit_cast<std::uint32_t>(in.weightCurve);
    closeWeightBits = std::bit_cast<std::uint32_t>(in.closeWeight);
    series = found;
    valid = true;
}

RememberedSeries& TheRememberedSeries() {
    static RememberedSeries remembered;
    return remembered;
}
