#include "numeric/ptr_array.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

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
    const std::uintptr_t bits = std::bit_cast<std::uint32_t>(x);
    return Add(reinterpret_cast<void*>(bits));
}

