/*
 * Grows the ring before an Add would drop a value. At capacity - 1 values with room to grow, the
 * values are copied out oldest first, the storage is doubled up to the maximum and refilled from
 * slot 0. For example, 10 slots holding 9 values become 20 slots with head 0 and tail 9.
 */
#include "meter/ExpandRingBuf.h"

#include <algorithm>
#include <vector>

namespace quindral {

void TExpandRingBuf::Add(double v) {
    const int32_t c = Capacity();
    const int32_t n = Count();
    if (n == c - 1 && c < FMaxCapacity) {
        std::vector<double> values(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            values[static_cast<std::size_t>(i)] = Get(i);
        FItems.assign(static_cast<std::size_t>(std::min(2 * c, FMaxCapacity)), 0.0);
        std::copy(values.begin(), values.end(), FItems.begin());
        FHead = 0;
        FTail = n;
    }
    TDblRingBuf::Add(v);
}

} // namespace quindral
