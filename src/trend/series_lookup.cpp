#include "trend/series_lookup.h"

#include <cstring>
#include <utility>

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
// name are put together only for the registry; the remembered alias is compared word by word
// against the inputs as they stand: the inputs were just stored one by one, and a wider read
// across two of them (as copying or comparing them as a block does) would wait for both stores.
struct CallName {
    static constexpr std::size_t kInputWords = 7;
    const TrendInputs* in = nullptr;
    const char* symbol = nullptr;
    std::size_t symbolLength = 0;
    unsigned char bytes[kInputWords * 4 + RememberedSeries::kMaxSymbolLength];
    std::size_t size = 0;

    // Word i of the name.
    static std::uint32_t InputWord(const TrendInputs& in, std::size_t i) {
        switch (i) {
            case 0: return static_cast<std::uint32_t>(in.barType);
            case 1: return static_cast<std::uint32_t>(in.interval);
            case 2: return static_cast<std::uint32_t>(in.window);
            case 3: return static_cast<std::uint32_t>(in.smoothing);
            case 4: return platform::BitCast<std::uint32_t>(in.sensitivity);
            case 5: return platform::BitCast<std::uint32_t>(in.weightCurve);
            default: return platform::BitCast<std::uint32_t>(in.closeWeight);
        }
    }

    // False when the symbol is too long to be part of a name.
    bool Build(const char* callSymbol, const TrendInputs& inputs) {
        in = &inputs;
        symbol = callSymbol;
        symbolLength = std::strlen(callSymbol);
        if (symbolLength >= RememberedSeries::kMaxSymbolLength) return false;
        size = kInputWords * 4 + symbolLength;
        return true;
    }

    // The whole name's bytes, for the registry.
    const unsigned char* Bytes() {
        for (std::size_t i = 0; i < kInputWords; ++i) {
            const std::uint32_t word = InputWord(*in, i);
            std::memcpy(bytes + 4 * i, &word, sizeof word);
        }
        std::memcpy(bytes + kInputWords * 4, symbol, symbolLength);
        return bytes;
    }

    bool Names(const SeriesAlias& alias) const {
        return alias.nameSize == size && WordsMatch(alias.Name(), std::make_index_sequence<kInputWords>()) &&
               std::memcmp(alias.Name() + kInputWords * 4, symbol, symbolLength) == 0;
    }

private:
    template <std::size_t... I>
    bool WordsMatch(const unsigned char* name, std::index_sequence<I...>) const {
        return ((StoredWord(name, I) == InputWord(*in, I)) && ...);
    }
    static std::uint32_t StoredWord(const unsigned char* name, std::size_t i) {
        std::uint32_t word;
        std::memcpy(&word, name + 4 * i, sizeof word);
        return word;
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
        latestFollowed = predictedHolds;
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
    latestFollowed = false;
    CallName name;
    if (!name.Build(symbol, in) || std::strlen(key) >= kMaxKeyLength) return;
    latest = registry.AddAlias(name.Bytes(), name.size, key, found);
    latestGeneration = registry.AliasGeneration();
}

RememberedSeries& TheRememberedSeries() {
    static RememberedSeries remembered;
    return remembered;
}
