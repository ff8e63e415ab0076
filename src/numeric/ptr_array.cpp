#include "numeric/ptr_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/compiler.h"
#include "platform/platform.h"

namespace {

constexpr std::int32_t kMinAutoStep = 4;
constexpr std::int32_t kMaxAutoStep = 1024;

// Storage for count null cells; null when no storage can be had or the count is out of range.
// The heap hands the cells out cleared, so that the pages of cells never written (most of a
// bar list's 100000) are never touched.
void** AllocateCells(std::int32_t count) {
    if (count <= 0 || count > kMaxArrayCells) return nullptr;
    return static_cast<void**>(platform::Ops().heapZeroAlloc(static_cast<std::size_t>(count) * sizeof(void*)));
}

void ReleaseCells(void** cells) {
    if (cells != nullptr) platform::Ops().heapFree(cells);
}

}  // namespace

SPtrArray::~SPtrArray() { ReleaseCells(cells); }

void SPtrArray::SetAllocation(std::int32_t first, std::int32_t step) {
    if (step != -1) growBy = step;
    if (first > 0) initialAlloc = first;
}

int SPtrArray::Reserve(std::int32_t n) {
    if (n == 0) {
        ReleaseCells(cells);
        cells = nullptr;
        allocated = 0;
        size = 0;
        return 0;
    }
    if (n > kMaxArrayCells) return -1;

    if (cells == nullptr) {
        // A request above the first allocation raises it for good (kept through RemoveAll).
        const std::int32_t first = std::max(initialAlloc, n);
        void** fresh = AllocateCells(first);
        if (fresh == nullptr) return -1;
        initialAlloc = first;
        cells = fresh;
        allocated = first;
        size = 0;
        return 0;
    }
    if (n <= allocated) return 0;

    std::int32_t step = growBy;
    if (step == 0) step = std::clamp(allocated / 4, kMinAutoStep, kMaxAutoStep);
    // Computed wide so that a large step cannot overflow; growth stops at the largest array.
    const std::int64_t stepped = std::min<std::int64_t>(std::int64_t{allocated} + step, kMaxArrayCells);
    const auto count = static_cast<std::int32_t>(std::max<std::int64_t>(n, stepped));
    void** grown = AllocateCells(count);
    if (grown == nullptr) return -1;
    // The cells from size on are null in both blocks: only the ones in use are copied.
    std::memcpy(grown, cells, static_cast<std::size_t>(size) * sizeof(void*));
    ReleaseCells(cells);
    cells = grown;
    allocated = count;
    return 0;
}

bool SPtrArray::SetAtGrow(std::int32_t index, void* element) {
    if (index < 0 || index >= kMaxArrayCells) return false;
    if (index >= allocated && Reserve(index + 1) < 0) return false;
    cells[index] = element;
    if (size < index + 1) size = index + 1;
    return true;
}

std::int32_t SPtrArray::Add(void* element) {
    const std::int32_t index = size;
    return SetAtGrow(index, element) ? index : -1;
}

void SPtrArray::RemoveAll() { Reserve(0); }

void SPtrArray::EmptyKeepingStorage() {
    if (size > 0) std::memset(cells, 0, static_cast<std::size_t>(size) * sizeof(void*));
    size = 0;
}

void SPtrArray::Sort(int (*compare)(const void*, const void*)) {
    if (size < 2) return;
    std::qsort(cells, static_cast<std::size_t>(size), sizeof(void*), compare);
}

std::int32_t SFltArray::AddValue(float x) {
    // The float's bit pattern fills the low four bytes of the cell; the rest stays zero.
    const std::uintptr_t bits = platform::BitCast<std::uint32_t>(x);
    return Add(reinterpret_cast<void*>(bits));
}


SPagedPtrArray::~SPagedPtrArray() { RemoveAll(); }

bool SPagedPtrArray::ReserveChunk() {
    auto** chunk = static_cast<void**>(platform::Ops().reserveBlock(kPagedChunkCells * sizeof(void*)));
    if (chunk == nullptr) return false;
    if (platform::Ops().commitBlock(chunk, 0, kPagedCommitCells * sizeof(void*)) != 0 || !MakeChunkRoom()) {
        platform::Ops().releaseBlock(chunk);
        return false;
    }
    chunks[chunkCount++] = chunk;
    return true;
}

bool SPagedPtrArray::MakeChunkRoom() {
    if (chunkCount < chunkRoom) return true;
    if (chunkRoom == 0) {
        chunks = &firstChunk;
        chunkRoom = 1;
        return true;
    }
    // The list of chunks itself is short: its first room on the heap holds two million cells.
    const std::int32_t room = chunkRoom == 1 ? 16 : chunkRoom * 2;
    auto** grown = static_cast<void***>(platform::Ops().heapAlloc(static_cast<std::size_t>(room) * sizeof(void**)));
    if (grown == nullptr) return false;
    std::memcpy(grown, chunks, static_cast<std::size_t>(chunkCount) * sizeof(void**));
    if (chunks != &firstChunk) platform::Ops().heapFree(chunks);
    chunks = grown;
    chunkRoom = room;
    return true;
}

bool SPagedPtrArray::CommitNextPage() {
    const std::int32_t inNewest = committed & (kPagedChunkCells - 1);
    if (inNewest == 0) {
        if (!ReserveChunk()) return false;
    } else {
        const std::size_t offset = static_cast<std::size_t>(inNewest) * sizeof(void*);
        if (platform::Ops().commitBlock(chunks[chunkCount - 1], offset, kPagedCommitCells * sizeof(void*)) != 0) {
            return false;
        }
    }
    committed += kPagedCommitCells;
    return true;
}

std::int32_t SPagedPtrArray::Add(void* element) {
    if (size >= kMaxArrayCells) return -1;
    if (size == committed && !CommitNextPage()) return -1;
    SetAt(size, element);
    return size++;
}

void SPagedPtrArray::RemoveAll() {
    for (std::int32_t i = 0; i < chunkCount; ++i) platform::Ops().releaseBlock(chunks[i]);
    if (chunks != nullptr && chunks != &firstChunk) platform::Ops().heapFree(chunks);
    chunks = nullptr;
    firstChunk = nullptr;
    chunkCount = 0;
    chunkRoom = 0;
    size = 0;
    committed = 0;
}

void SPagedPtrArray::EmptyKeepingStorage() {
    for (std::int32_t start = 0; start < size; start += kPagedChunkCells) {
        const std::int32_t n = std::min(size - start, kPagedChunkCells);
        std::memset(chunks[start >> kPagedChunkShift], 0, static_cast<std::size_t>(n) * sizeof(void*));
    }
    size = 0;
}

void SPagedPtrArray::Sort(int (*compare)(const void*, const void*)) {
    if (size < 2) return;
    if (size <= kPagedChunkCells) {
        std::qsort(chunks[0], static_cast<std::size_t>(size), sizeof(void*), compare);
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(size) * sizeof(void*);
    auto** copy = static_cast<void**>(platform::Ops().heapAlloc(bytes));
    if (copy == nullptr) return;
    for (std::int32_t i = 0; i < size; ++i) copy[i] = GetAt(i);
    std::qsort(copy, static_cast<std::size_t>(size), sizeof(void*), compare);
    for (std::int32_t i = 0; i < size; ++i) SetAt(i, copy[i]);
    platform::Ops().heapFree(copy);
}
