// SPtrArray: the growable array of 8-byte cells behind every collection; its typed form
// CTypedPtrArray and its float form SFltArray; SPagedPtrArray, the cells of a long list in
// chunks committed as they fill.
//
// Arrays never own what their cells point to. Storage comes from the seam's heap; storage that
// cannot be obtained is reported by result and leaves the array as it was.
#pragma once

#include <cstdint>

#include "platform/compiler.h"
#include "platform/memory.h"

// The storage's byte size (cells x 8) is a 32-bit quantity: no array holds more cells than this.
constexpr std::int32_t kMaxArrayCells = 536870911;

// What SFltArray::GetValue answers for an index outside the array.
constexpr float kMissingFloatValue = 1e9f;

class SPtrArray {
public:
    void** cells = nullptr;   // absent when nothing is allocated
    std::int32_t size = 0;    // cells in use
    std::int32_t allocated = 0;
    std::int32_t growBy = 0;  // 0: automatic steps
    std::int32_t initialAlloc = 10;

    SPtrArray() = default;
    // Releases the storage; elements are not touched.
    virtual ~SPtrArray();
    SPtrArray(const SPtrArray&) = delete;
    SPtrArray& operator=(const SPtrArray&) = delete;

    std::int32_t GetSize() const { return size; }
    // 0 <= index < size; not tested.
    void* GetAt(std::int32_t index) const { return cells[index]; }
    void SetAt(std::int32_t index, void* element) { cells[index] = element; }
    // growBy = step unless step is -1; initialAlloc = first if first > 0.
    void SetAllocation(std::int32_t first, std::int32_t step);
    // Makes room for n cells (n = 0 releases the storage). 0 on success, -1 without storage or
    // when n is above kMaxArrayCells; on failure the array is left as it was.
    int Reserve(std::int32_t n);
    // Stores element at index (0..kMaxArrayCells - 1), growing as needed. false when the index is
    // out of range or the growth failed; nothing is stored then.
    bool SetAtGrow(std::int32_t index, void* element);
    // Appends element; its index, or -1 when the storage cannot grow.
    std::int32_t Add(void* element);
    // Releases the storage; growBy and initialAlloc stay.
    void RemoveAll();
    // Empties the array but keeps its storage: the cells in use become null again, and only
    // they are written, so that storage never filled stays untouched.
    void EmptyKeepingStorage();
    // qsort contract: compare gets the addresses of two cells.
    void Sort(int (*compare)(const void*, const void*));
};

// The cells of a long list (a series' bar list): chunks of kPagedChunkCells cells, each a block
// of address space reserved when the list first reaches it and committed one page at a time as
// cells are appended. A series commits the pages its bars fill, not the room it may grow into,
// and the list grows without moving a cell: no append ever copies the list.
constexpr std::int32_t kPagedChunkShift = 17;
constexpr std::int32_t kPagedChunkCells = 1 << kPagedChunkShift;  // 1 MB of address space
constexpr std::int32_t kPagedCommitCells = 512;                   // one 4 KB page

class SPagedPtrArray {
public:
    // The chunks reserved, oldest first (chunkRoom entries): the array's own firstChunk while
    // there is one, so that a list of one chunk is found without reading another block.
    void*** chunks = nullptr;
    std::int32_t chunkCount = 0;
    std::int32_t chunkRoom = 0;
    std::int32_t size = 0;       // cells in use
    std::int32_t committed = 0;  // cells usable: every chunk but the newest whole, then its pages
    void** firstChunk = nullptr;

    SPagedPtrArray() = default;
    // Releases the storage; elements are not touched.
    ~SPagedPtrArray();
    SPagedPtrArray(const SPagedPtrArray&) = delete;
    SPagedPtrArray& operator=(const SPagedPtrArray&) = delete;

    std::int32_t GetSize() const { return size; }
    // 0 <= index < size; not tested. Inline: read per window bar.
    void* GetAt(std::int32_t index) const {
        return chunks[index >> kPagedChunkShift][index & (kPagedChunkCells - 1)];
    }
    void SetAt(std::int32_t index, void* element) {
        chunks[index >> kPagedChunkShift][index & (kPagedChunkCells - 1)] = element;
    }
    // Appends element; its index, or -1 when no page can be committed (or kMaxArrayCells are
    // in use), the list then as it was.
    std::int32_t Add(void* element);
    // Releases the storage.
    void RemoveAll();
    // Empties the array but keeps its storage: the cells in use become null again, and only
    // they are written.
    void EmptyKeepingStorage();
    // qsort contract: compare gets the addresses of two cells. A list of several chunks is
    // sorted in a copy of one piece, so that the order is qsort's; when no storage can be had
    // for the copy, the list stays as it was.
    void Sort(int (*compare)(const void*, const void*));

private:
    // Makes the next page of cells usable, reserving a new chunk when the newest is full.
    bool CommitNextPage();
    bool ReserveChunk();
    // Room in the list of chunks for one more.
    bool MakeChunkRoom();
};

template <class Base, class T>
class CTypedPtrArray;

template <class T>
class CTypedPtrArray<SPagedPtrArray, T*> : public SPagedPtrArray {
public:
    T* GetAt(std::int32_t index) const { return static_cast<T*>(SPagedPtrArray::GetAt(index)); }
    void SetAt(std::int32_t index, T* element) { SPagedPtrArray::SetAt(index, element); }
    std::int32_t Add(T* element) { return SPagedPtrArray::Add(element); }
};

template <class T>
class CTypedPtrArray<SPtrArray, T*> : public SPtrArray {
public:
    T* GetAt(std::int32_t index) const { return static_cast<T*>(SPtrArray::GetAt(index)); }
    void SetAt(std::int32_t index, T* element) { SPtrArray::SetAt(index, element); }
    std::int32_t Add(T* element) { return SPtrArray::Add(element); }
};

// Deletes every element of an owning list, then releases its cells.
template <class T>
void DeleteElements(CTypedPtrArray<SPtrArray, T*>& list) {
    const std::int32_t count = list.GetSize();
    for (std::int32_t i = 0; i < count; ++i) platform::Delete(list.GetAt(i));
    list.RemoveAll();
}

class SFltArray : public SPtrArray {
public:
    // Appends a cell holding x; its index, or -1.
    std::int32_t AddValue(float x);
    // The float at index; kMissingFloatValue outside 0..size - 1. Inline: read per window bar.
    float GetValue(std::int32_t index) const {
        if (index < 0 || index >= size) return kMissingFloatValue;
        const auto bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(GetAt(index)));
        return platform::BitCast<float>(bits);
    }
};
