#include "trend/series_lookup.h"

#include <cstring>

#include "platform/compiler.h"
#include "series/bar_mgr.h"
#include "series/registry.h"
#include "text/txt.h"

bool FormatSeriesKey(CTxt& key, const char* symbol, const char* typeName, const TrendInputs& in,
                     bool inHeapScratch) {
    constexpr const char* kKeyFormat = "QENWYX_%s_%s_%d_%d_%.0f_%.0f_%.0f";
    const auto sensitivity = static_cast<double>(in.sensitivity);
    const auto weightCurve = static_cast<double>(in.weightCurve);
    const auto closeWeight = static_cast<double>(in.closeWeight);
    if (inHeapScratch) {
        return key.FormatInHeapScratch(kKeyFormat, symbol, typeName, in.window, in.smoothing,
                                       sensitivity, weightCurve, closeWeight);
    }
    return key.Format(kKeyFormat, symbol, typeName, in.window, in.smoothing, sensitivity,
                      weightCurve, closeWeight);
}

namespace {

// The name a call gives its series: the key inputs (the floats by their bits: "%.0f" tells -0
// from 0, and equal bits always format alike) and the symbol's characters. The bytes of the whole
// name are put together only for the registry: the remembered alias is compared part by part.
struct CallName {
    static constexpr std::size_t kInputWords = 7;
    std::uint32_t words[kInputWords];
    const char* symbol = nullptr;
    std::size_t symbolLength = 0;
    unsigned char bytes[kInputWords * 4 + RememberedSeries::kMaxSymbolLength];
    std::size_t size = 0;

    // False when the symbol is too long to be part of a name.
    bool Build(const char* callSymbol, const TrendInputs& in) {
        symbol = callSymbol;
        symbolLength = std::strlen(callSymbol);
        if (symbolLength >= RememberedSeries::kMaxSymbolLength) return false;
        const std::uint32_t inputs[kInputWords] = {
            static_cast<std::uint32_t>(in.barType), static_cast<std::uint32_t>(in.interval),
            static_cast<std::uint32_t>(in.window), static_cast<std::uint32_t>(in.smoothing),
            platform::BitCast<std::uint32_t>(in.sensitivity), platform::BitCast<std::uint32_t>(in.weightCurve),
            platform::BitCast<std::uint32_t>(in.closeWeight)};
        std::memcpy(words, inputs, sizeof words);
        size = sizeof words + symbolLength;
        return true;
    }

    // The whole name's bytes, for the registry.
    const unsigned char* Bytes() {
        std::memcpy(bytes, words, sizeof words);
        std::memcpy(bytes + sizeof words, symbol, symbolLength);
        return bytes;
    }

    bool Names(const SeriesAlias& alias) const {
        return alias.nameSize == size && std::memcmp(alias.Name(), words, sizeof words) == 0 &&
               std::memcmp(alias.Name() + sizeof words, symbol, symbolLength) == 0;
    }
};

}  // namespace

CBarMgr* RememberedSeries::Find(const char* symbol, const TrendInputs& in,
                                const CBarMgrRegistry& registry, const char*& key) {
    CallName name;
    if (!name.Build(symbol, in)) return nullptr;
    const bool latestHolds = latest != nullptr && latestGeneration == registry.AliasGeneration() &&
                             name.Names(*latest) && latest->position < registry.GetCount() &&
                             registry.list.GetAt(latest->position) == latest->series;
    if (!latestHolds) {
        const SeriesAlias* before = latestGeneration == registry.AliasGeneration() ? latest : nullptr;
        // Charts called in turn: the alias looked up after the latest one last time, when it
        // names this call, is the one the registry would find (a name has one alias at most).
        const SeriesAlias* predicted = before != nullptr ? before->next : nullptr;
        const bool predictedHolds = predicted != nullptr && name.Names(*predicted) &&
                                    predicted->position < registry.GetCount() &&
                                    registry.list.GetAt(predicted->position) == predicted->series;
        latest = predictedHolds ? predicted : registry.FindAlias(name.Bytes(), name.size);
        latestGeneration = registry.AliasGeneration();
        if (latest == nullptr) return nullptr;
        if (before != nullptr && before != latest) {
            before->next = latest;
            before->nextSeries = latest->series;
        }
    }
    key = latest->Text();
    return latest->series;
}

void RememberedSeries::Remember(const char* symbol, const TrendInputs& in, const char* key,
                                CBarMgr* found, CBarMgrRegistry& registry) {
    latest = nullptr;
    CallName name;
    if (!name.Build(symbol, in) || std::strlen(key) >= kMaxKeyLength) return;
    latest = registry.AddAlias(name.Bytes(), name.size, key, found);
    latestGeneration = registry.AliasGeneration();
}

RememberedSeries& TheRememberedSeries() {
    static RememberedSeries remembered;
    return remembered;
}
