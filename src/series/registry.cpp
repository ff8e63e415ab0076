#include "series/registry.h"

#include "platform/memory.h"

namespace {
// Built before any entry point can be called; its destructor tears every series down at unload.
CBarMgrRegistry gRegistry;
}  // namespace

CBarMgrRegistry& SeriesRegistry() { return gRegistry; }

CBarMgrRegistry::~CBarMgrRegistry() {
    DeleteAll();
    text.Free();
    list.RemoveAll();
}

CBarMgr* CBarMgrRegistry::FindOrCreate(const char* key, int clearFlag) {
    const std::int32_t count = list.GetSize();
    for (std::int32_t i = 0; i < count; ++i) {
        CBarMgr* series = list.GetAt(i);
        if (series != nullptr && series->MatchesKey(key) == 1) return series;
    }

    if (clearFlag == 1) DeleteAll();

    CBarMgr* series = platform::TryNew<CBarMgr>();
    if (series == nullptr) return nullptr;
    try {
        series->SetKey(key);
    } catch (...) {
        platform::Delete(series);
        throw;
    }
    // An unregistered series manager would never be found nor destroyed.
    if (list.Add(series) < 0) {
        platform::Delete(series);
        return nullptr;
    }
    return series;
}

void CBarMgrRegistry::DeleteAll() { DeleteElements(list); }
