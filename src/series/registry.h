// CBarMgrRegistry: the process-wide list of series managers, found by key ignoring letter case.
#pragma once

#include <cstdint>

#include "calendar/date_time.h"
#include "numeric/ptr_array.h"
#include "series/bar_mgr.h"
#include "text/txt.h"

class CBarMgrRegistry {
public:
    CTypedPtrArray<SPtrArray, CBarMgr*> list;  // registered series managers, oldest first
    CQENDateTime dateTime{};                   // empty; nothing reads it
    CTxt text;                                 // empty; nothing reads it
    std::int32_t dateWord = 20100101;          // YYYYMMDD; nothing reads it

    CBarMgrRegistry() = default;
    // DeleteAll, then the text and the list's cells are released.
    ~CBarMgrRegistry();
    CBarMgrRegistry(const CBarMgrRegistry&) = delete;
    CBarMgrRegistry& operator=(const CBarMgrRegistry&) = delete;

    // The series manager registered under key (letter case ignored), else a new one registered
    // under it; with clearFlag 1 every registered one is destroyed before a new one is made.
    // A null or empty key never matches and gets a new "BM_%s_%s" series manager each time.
    // Returns null when a new series manager cannot be allocated or registered.
    CBarMgr* FindOrCreate(const char* key, int clearFlag);
    // Destroys every registered series manager; the list is empty afterwards.
    void DeleteAll();
    // Number of registered series managers.
    std::int32_t GetCount() const { return list.GetSize(); }
};

// The one registry of the loaded library, built at load and torn down at unload.
CBarMgrRegistry& SeriesRegistry();
