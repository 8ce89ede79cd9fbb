/*
 * Keeps the values between FHead and FTail in the slots of the base list, with one slot always
 * left free, so that equal head and tail means empty. Count is the distance from head to tail, and
 * indices are counted from the head. Adding to a full ring moves the head on, so the oldest value
 * is overwritten.
 */
#include "meter/DblRingBuf.h"

#include <algorithm>
#include <stdexcept>

namespace quindral {

int32_t TDblRingBuf::Count() const {
    const int32_t c = Capacity();
    // Adds c so that a tail that has wrapped below the head still counts right. For example,
    // capacity 5, head 3 and tail 1 give (1 - 3 + 5) % 5 = 3 values.
    return c > 0 ? (FTail - FHead + c) % c : 0;
}

double TDblRingBuf::LastValue() const {
    if (Count() == 0) return 0.0;
    const int32_t last = FTail == 0 ? Capacity() - 1 : FTail - 1;
    return FItems[static_cast<std::size_t>(last)];
}

double TDblRingBuf::Get(int32_t i) const {
    if (i < 0 || i >= Count()) ThrowOutOfBounds(i);
    return FItems[static_cast<std::size_t>(Slot(i))];
}

void TDblRingBuf::Add(double v) {
    const int32_t c = Capacity();
    FItems[static_cast<std::size_t>(FTail)] = v;
    FTail = (FTail + 1) % c;
    // Without this step, a tail that catches the head would make the ring read as empty. Moving
    // the head drops the oldest value.
    if (FTail == FHead) FHead = (FHead + 1) % c;
}

void TDblRingBuf::Insert(double, int32_t) {
    throw std::logic_error("A ring buffer takes new values only at its end: use Add instead of Insert.");
}

void TDblRingBuf::Delete(int32_t i) {
    const int32_t n = Count();
    if (i < 0 || i >= n) ThrowOutOfBounds(i);
    // Each later value moves down one slot along the ring, and then the tail steps back over the
    // slot that is now free.
    for (int32_t j = i; j < n - 1; ++j)
        FItems[static_cast<std::size_t>(Slot(j))] = FItems[static_cast<std::size_t>(Slot(j + 1))];
    FTail = FTail == 0 ? Capacity() - 1 : FTail - 1;
}

void TDblRingBuf::Clear() {
    TDblList::Clear();
    FHead = FTail = 0;
}

void TDblRingBuf::SetCapacity(int32_t n) {
    FItems.assign(static_cast<std::size_t>(std::max(n, 2)), 0.0);
    Clear();
}

void TDblRingBuf::Advance(int32_t k) {
    const int32_t n = Count();
    if (k <= 0 || n == 0) return;
    // k is capped at n - 1: with 4 values and k = 10, three are dropped and the newest remains.
    k = std::min(k, n - 1);
    FHead = (FHead + k) % Capacity();
}

} // namespace quindral
