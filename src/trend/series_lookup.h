// Finding the series of a call: the series key formed from the symbol and the key inputs, and
// the series of the latest call remembered, so that the next call of the same chart skips
// forming the key and searching the registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trend/trend_inputs.h"

class CBarMgr;
class CBarMgrRegistry;
class CTxt;

// Formats the series key "QENWYX_<symbol>_<bar type name>_<N>_<smooths>_<sensitivity>_<weight
// curve>_<close weight>" into key. inHeapScratch formats in a fresh heap scratch (the
// reference form of CTxt::Format). Throws std::bad_alloc without storage.
void FormatSeriesKey(CTxt& key, const char* symbol, const char* typeName, const TrendInputs& in,
                     bool inHeapScratch);

// The series of the latest call with its key and the inputs the key was formed from. It is
// trusted only while the series still sits at the place of the registry where it was found,
// under the same key. Texts are kept in place, so remembering never allocates; a symbol or key
// too long for them is not remembered.
struct RememberedSeries {
    static constexpr std::size_t kTextRoom = 256;

    bool valid = false;
    char symbol[kTextRoom] = "";
    char key[kTextRoom] = "";            // as formatted from the inputs, for the log lines
    char registeredKey[kTextRoom] = "";  // as the series holds it (letter case may differ)
    std::int32_t barType = 0;
    std::int32_t interval = 0;
    std::int32_t window = 0;
    std::int32_t smoothing = 0;
    std::uint32_t sensitivityBits = 0;
    std::uint32_t weightCurveBits = 0;
    std::uint32_t closeWeightBits = 0;
    CBarMgr* series = nullptr;
    std::int32_t index = -1;

    // True when a call with these inputs may take the remembered series: the same symbol and
    // key inputs (compared by their bits: "%.0f" tells -0 from 0), and the series still
    // registered where and as it was found.
    bool Fits(const char* otherSymbol, const TrendInputs& in, const CBarMgrRegistry& registry) const;
    // Remembers found as the series of symbol and the key inputs of in; forgets the last one
    // when found is not registered or a text is too long to keep.
    void Remember(const char* newSymbol, const TrendInputs& in, const char* newKey, CBarMgr* found,
                  const CBarMgrRegistry& registry);
};

// Where the trend update finds series: a registry and the series its latest call remembered.
// The entry points use the process-wide pair; a caller may keep series apart in a store of its
// own.
struct SeriesStore {
    CBarMgrRegistry& registry;
    RememberedSeries& remembered;
};

// The process-wide remembered series, empty at load.
RememberedSeries& TheRememberedSeries();
