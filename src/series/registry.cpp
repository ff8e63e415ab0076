#include "series/registry.h"

#include <climits>
#include <cstring>
#include <new>

#include "platform/memory.h"

namespace {
// Built before any entry point can be called; its destructor tears every series down at unload.
CBarMgrRegistry gRegistry;

// Hash of key with every byte as CompareText compares it, so that keys it calls equal share it.
std::uint64_t HashFoldedKey(const char* key) {
    constexpr std::uint64_t kPrime = 0x100000001B3ull;
    const int* folds = CompareTextFolds();
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char* at = key; *at != '\0'; ++at) {
        hash = (hash ^ static_cast<std::uint32_t>(folds[static_cast<unsigned char>(*at)])) * kPrime;
    }
    return hash ^ (hash >> 31);
}

// Aliases may outnumber the series this many times over before they are all forgotten.
constexpr std::int32_t kAliasesPerSeries = 2;
// ... and at least this many are kept.
constexpr std::int32_t kMinAliases = 64;
}  // namespace

CBarMgrRegistry& SeriesRegistry() { return gRegistry; }

CBarMgrRegistry::~CBarMgrRegistry() {
    DeleteAll();
    text.Free();
    list.RemoveAll();
}

CBarMgr* CBarMgrRegistry::FindOrCreate(const char* key, int clearFlag) {
    if (key != nullptr) {
        const std::int32_t found = FindPosition(key);
        if (found >= 0) return list.GetAt(found);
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
    const std::int32_t position = list.Add(series);
    if (position < 0) {
        platform::Delete(series);
        return nullptr;
    }
    IndexPosition(position);
    return series;
}

void CBarMgrRegistry::DeleteAll() {
    ForgetAliases();
    keyIndex_.Release();
    keysIndexed_ = true;
    DeleteElements(list);
}

// The place of the oldest series registered under key; -1 when there is none.
std::int32_t CBarMgrRegistry::FindPosition(const char* key) const {
    if (!keysIndexed_) return ScanPosition(key);
    return keyIndex_.Find(HashFoldedKey(key), [&](std::int32_t position) {
        const CBarMgr* series = position < list.GetSize() ? list.GetAt(position) : nullptr;
        return series != nullptr && series->MatchesKey(key) == 1;
    });
}

std::int32_t CBarMgrRegistry::ScanPosition(const char* key) const {
    const std::int32_t count = list.GetSize();
    for (std::int32_t i = 0; i < count; ++i) {
        const CBarMgr* series = list.GetAt(i);
        if (series != nullptr && series->MatchesKey(key) == 1) return i;
    }
    return -1;
}

// Files the series just registered at position, unless an older one holds its key. Without
// room for it the index is given up until a later series brings room for all of them.
void CBarMgrRegistry::IndexPosition(std::int32_t position) {
    if (!keysIndexed_) {
        RebuildIndex();
        return;
    }
    const char* key = list.GetAt(position)->key.characters;
    if (key == nullptr || FindPosition(key) >= 0) return;
    if (!keyIndex_.MakeRoom()) {
        keyIndex_.Release();
        keysIndexed_ = false;
        return;
    }
    keyIndex_.Insert(HashFoldedKey(key), position);
}

void CBarMgrRegistry::RebuildIndex() {
    keyIndex_.Release();
    keysIndexed_ = true;
    const std::int32_t count = list.GetSize();
    for (std::int32_t i = 0; i < count && keysIndexed_; ++i) {
        if (list.GetAt(i) != nullptr) IndexPosition(i);
    }
}

std::int32_t CBarMgrRegistry::PositionOf(const CBarMgr* series) const {
    if (series == nullptr || series->key.characters == nullptr) return -1;
    const std::int32_t position = FindPosition(series->key.characters);
    return position >= 0 && list.GetAt(position) == series ? position : -1;
}

const SeriesAlias* CBarMgrRegistry::FindAlias(const void* name, std::size_t size) const {
    SeriesAlias* alias = aliases_.Find(HashBytes(name, size), [&](const SeriesAlias* candidate) {
        return candidate->nameSize == size && std::memcmp(candidate->Name(), name, size) == 0;
    });
    if (alias == nullptr) return nullptr;
    const bool registered = alias->position < list.GetSize() && list.GetAt(alias->position) == alias->series;
    return registered ? alias : nullptr;
}

const SeriesAlias* CBarMgrRegistry::AddAlias(const void* name, std::size_t size, const char* text,
                                              CBarMgr* series) {
    const std::size_t textLength = std::strlen(text);
    const std::int32_t position = PositionOf(series);
    if (position < 0 || size > UINT32_MAX || textLength > UINT32_MAX) return nullptr;
    if (aliases_.Count() >= kAliasesPerSeries * list.GetSize() + kMinAliases) ForgetAliases();
    if (!aliases_.MakeRoom()) return nullptr;
    void* block = platform::Ops().heapAlloc(sizeof(SeriesAlias) + size + textLength + 1);
    if (block == nullptr) return nullptr;
    auto* alias = new (block) SeriesAlias{HashBytes(name, size), series, position,
                                          static_cast<std::uint32_t>(size),
                                          static_cast<std::uint32_t>(textLength)};
    auto* bytes = reinterpret_cast<unsigned char*>(alias + 1);
    std::memcpy(bytes, name, size);
    std::memcpy(bytes + size, text, textLength + 1);
    aliases_.Insert(alias->hash, alias);
    return alias;
}

void CBarMgrRegistry::ForgetAliases() {
    aliases_.ForEach([](SeriesAlias* alias) { platform::Ops().heapFree(alias); });
    aliases_.Release();
    ++aliasGeneration_;
}
