/*
 * Stores the doubles in a vector whose size is the capacity. The first FCount slots hold the
 * values, and FSum changes with every add, insert and delete. Growth doubles the vector. Clear
 * keeps the storage and resets only the count and the sum.
 */
#include "meter/DblList.h"

#include <algorithm>
#include <stdexcept>

namespace quindral {

std::string OutOfBoundsText(int64_t i) {
    return "Index " + std::to_string(i) + " is out of bounds.";
}

void ThrowOutOfBounds(int64_t i) {
    throw std::out_of_range(OutOfBoundsText(i));
}

TDblList::TDblList() : FItems(10) {}

double TDblList::LastValue() const {
    return FCount > 0 ? FItems[static_cast<std::size_t>(FCount - 1)] : 0.0;
}

double TDblList::Get(int32_t i) const {
    if (i < 0 || i >= FCount) ThrowOutOfBounds(i);
    return FItems[static_cast<std::size_t>(i)];
}

void TDblList::Grow() {
    // Doubles the slots, for example from 10 to 20. A zero-size vector grows to 1, so Add always
    // finds room.
    FItems.resize(std::max<std::size_t>(1, 2 * FItems.size()));
}

void TDblList::Add(double v) {
    if (FCount == Capacity()) Grow();
    FItems[static_cast<std::size_t>(FCount++)] = v;
    FSum += v;
}

void TDblList::Insert(double v, int32_t i) {
    if (i < 0 || i > FCount) ThrowOutOfBounds(i);
    // Room for one more before shifting: a list filled by Add has no spare slot.
    if (FCount == Capacity()) Grow();
    const auto at = FItems.begin() + i;
    // Shifts the values i .. FCount - 1 up one slot, starting from the end, so the overlapping
    // ranges are not overwritten.
    std::move_backward(at, FItems.begin() + FCount, FItems.begin() + FCount + 1);
    *at = v;
    ++FCount;
    FSum += v;
}

void TDblList::Delete(int32_t i) {
    if (i < 0 || i >= FCount) ThrowOutOfBounds(i);
    FSum -= FItems[static_cast<std::size_t>(i)];
    std::move(FItems.begin() + i + 1, FItems.begin() + FCount, FItems.begin() + i);
    --FCount;
}

void TDblList::Clear() {
    FCount = 0;
    FSum = 0.0;
}

void TDblList::SetCapacity(int32_t n) {
    n = std::max(n, 0);
    FItems.resize(static_cast<std::size_t>(n));
    // The sum is rebuilt from the values that remain after the cut.
    if (FCount > n) {
        FCount = n;
        FSum = 0.0;
        for (int32_t i = 0; i < FCount; ++i)
            FSum += FItems[static_cast<std::size_t>(i)];
    }
}

} // namespace quindral
