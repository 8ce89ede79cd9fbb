/*
 * Keeps the values in a vector whose size is the capacity; FCount marks how many are in use, so
 * Clear keeps the storage.
 */
#include "meter/IntList.h"

#include <algorithm>

#include "meter/DblList.h"

namespace quindral {

TIntList::TIntList() : FItems(10) {}

int32_t TIntList::Get(int32_t i) const {
    if (i < 0 || i >= FCount) ThrowOutOfBounds(i);
    return FItems[static_cast<std::size_t>(i)];
}

void TIntList::Add(int32_t v) {
    // Doubles when full (10, 20, 40); the max with 1 lets a zero capacity grow again.
    if (FCount == Capacity()) FItems.resize(std::max<std::size_t>(1, 2 * FItems.size()));
    FItems[static_cast<std::size_t>(FCount++)] = v;
}

void TIntList::SetCapacity(int32_t n) {
    n = std::max(n, 0);
    FItems.resize(static_cast<std::size_t>(n));
    FCount = std::min(FCount, n);
}

} // namespace quindral
