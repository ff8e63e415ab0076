// Finding the series of a call: the series key formed from the symbol and the key inputs, and
// the series that calls with the same symbol and key inputs found before remembered, so that
// the charts called in turn skip forming the key and searching the registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trend/trend_inputs.h"

class CBarMgr;
class CBarMgrRegistry;
class CTxt;
struct SeriesAlias;

// Formats the series key "QENWYX_<symbol>_<bar type name>_<N>_<smooths>_<sensitivity>_<weight
// curve>_<close weight>" into key. inHeapScratch formats in a fresh heap scratch (the
// reference form of CTxt::Format). False when the key is longer than kMaxFormattedLength and
// key holds only its beginning. Throws std::bad_alloc without storage.
bool FormatSeriesKey(CTxt& key, const char* symbol, const char* typeName, const TrendInputs& in,
                     bool inHeapScratch);

// The series that calls found before, by their symbol and key inputs: each is kept as an
// alias in the registry (named by those inputs, with the key formatted from them for the log
// lines), so it goes when its series goes; the latest is also kept here, so that a chart
// called on its own does not even look the alias up. A symbol of kMaxSymbolLength
// characters or more, or a key of kMaxKeyLength or more, is not remembered.
struct RememberedSeries {
    static constexpr std::size_t kMaxSymbolLength = 256;
    static constexpr std::size_t kMaxKeyLength = 1024;

    const SeriesAlias* latest = nullptr;  // valid while the registry's alias generation holds
    std::uint64_t latestGeneration = 0;
    // The address of the series the last call used, as a number: only compared, never followed,
    // so a series deleted since does no harm.
    std::uintptr_t lastCalled = 0;
    // True when the latest was found as the alias the one before it named as next: the call
    // before then asked ahead for its state.
    bool latestFollowed = false;

    // The series remembered for symbol and the key inputs of in, with the key it was found
    // under (as formatted from them) in key; null when none is remembered.
    CBarMgr* Find(const char* symbol, const TrendInputs& in, const CBarMgrRegistry& registry,
                  const char*& key);
    // Remembers found, a registered series, as the series of symbol and the key inputs of in,
    // found under key. Storage that cannot be had leaves it unremembered.
    void Remember(const char* symbol, const TrendInputs& in, const char* key, CBarMgr* found,
                  CBarMgrRegistry& registry);
};

// Where the trend update finds series: a registry and the series its calls remembered.
// The entry points use the process-wide pair; a caller may keep series apart in a store of its
// own.
struct SeriesStore {
    CBarMgrRegistry& registry;
    RememberedSeries& remembered;
};

// The process-wide remembered series, empty at load.
RememberedSeries& TheRememberedSeries();
