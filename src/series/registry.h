// CBarMgrRegistry: the process-wide list of series managers, found by key ignoring letter case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/date_time.h"
#include "numeric/ptr_array.h"
#include "series/bar_mgr.h"
#include "series/hash_slots.h"
#include "text/txt.h"

// Another name of a registered series, chosen by the caller (the trend update names a series
// by the inputs its key is formed from), with a text kept beside it. Name and text live in
// the same block behind these fields.
struct SeriesAlias {
    std::uint64_t hash;
    CBarMgr* series;
    std::int32_t position;  // the series' place in the registry's list
    std::uint32_t nameSize;
    std::uint32_t textLength;
    // The alias a caller looked up right after this one, last time, and its series: a hint of
    // what comes next for callers that go through their series in turn. Set only while both
    // are remembered; aliases are forgotten all at once, so it stays valid as long as this one.
    mutable const SeriesAlias* next = nullptr;
    mutable const CBarMgr* nextSeries = nullptr;

    const unsigned char* Name() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    const char* Text() const { return reinterpret_cast<const char*>(Name() + nameSize); }
};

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

    // The series manager registered under key (letter case ignored, as CompareText compares;
    // the oldest one when several are), else a new one registered under it; with clearFlag 1
    // every registered one is destroyed before a new one is made. A null or empty key never
    // matches and gets a new "BM_%s_%s" series manager each time. Returns null when a new
    // series manager cannot be allocated or registered. Found through an index of the keys,
    // in constant time; without storage for the index, by walking the list.
    CBarMgr* FindOrCreate(const char* key, int clearFlag);
    // Destroys every registered series manager (oldest first); the list is empty afterwards,
    // and the index and every alias are gone.
    void DeleteAll();
    // Number of registered series managers.
    std::int32_t GetCount() const { return list.GetSize(); }

    // The alias of name (size bytes) whose series is still registered at the place it had;
    // null otherwise.
    const SeriesAlias* FindAlias(const void* name, std::size_t size) const;
    // Remembers name as an alias of series (registered) with text beside it, and returns it;
    // null, and nothing remembered, when series is not registered or no storage can be had.
    // Aliases go with DeleteAll; once they outnumber the series twice over they are all
    // forgotten first, so that callers naming series in ever new ways cannot grow them
    // without end.
    const SeriesAlias* AddAlias(const void* name, std::size_t size, const char* text, CBarMgr* series);
    // Changes whenever aliases are forgotten: an alias found before stays valid while this
    // answer does not change.
    std::uint64_t AliasGeneration() const { return aliasGeneration_; }

private:
    std::int32_t FindPosition(const char* key) const;
    std::int32_t ScanPosition(const char* key) const;
    void IndexPosition(std::int32_t position);
    void RebuildIndex();
    std::int32_t PositionOf(const CBarMgr* series) const;
    void ForgetAliases();

    // Places in list by the hash of the key as CompareText folds it: the oldest series of each
    // key. Complete only while keysIndexed_; otherwise the list is walked.
    HashSlots<std::int32_t, -1> keyIndex_;
    bool keysIndexed_ = true;
    HashSlots<SeriesAlias*, nullptr> aliases_;
    std::uint64_t aliasGeneration_ = 0;
};

// The one registry of the loaded library, built at load and torn down at unload.
CBarMgrRegistry& SeriesRegistry();
