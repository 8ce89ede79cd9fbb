/*
 * Keeps the per-statistic rings in step. Each append adds one value to every ring, so an index
 * means the same entry in all of them, and the Time ring places that entry in time. NearestIndex
 * binary-searches the Time ring, which works because its times never step back. Min and Max scan a
 * clipped index range of one ring.
 */
#include "meter/Chart.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "meter/DataStore.h"

namespace quindral {

TChart::TChart(const TDataStore& source) : Source(source) {
    // Each ring starts with InitialPoints slots and may double up to MaxPoints. A ring of C slots
    // holds C - 1 values, so a full chart keeps 4095 entries.
    for (TExpandRingBuf& b : Buffers) {
        b.SetCapacity(InitialPoints);
        b.SetMaxCapacity(MaxPoints);
    }
}

const TExpandRingBuf& TChart::Buffer(int32_t stat) const {
    if (stat < 0 || stat >= StatCount)
        throw std::out_of_range("There is no statistic " + std::to_string(stat) + ".");
    return Buffers[static_cast<std::size_t>(stat)];
}

void TChart::Append() {
    std::array<double, StatCount> values{};
    for (int32_t i = 0; i < StatCount; ++i)
        values[static_cast<std::size_t>(i)] = Source.Value(i);
    AppendValues(values);
}

void TChart::AppendValues(const std::array<double, StatCount>& values) {
    for (std::size_t i = 0; i < Buffers.size(); ++i)
        Buffers[i].Add(values[i]);
}

int32_t TChart::Count() const {
    // The Time ring stands for all of them, since every ring receives one value per append.
    return Buffers[StatTime].Count();
}

double TChart::Value(int32_t stat, int32_t index) const {
    return Buffer(stat).Get(index);
}

int32_t TChart::NearestIndex(double t) const {
    const int32_t count = Count();
    if (count == 0) return -1;
    int32_t lo = 0;
    int32_t hi = count - 1;
    int32_t mid = 0;
    while (lo <= hi) {
        // If no time equals t, the loop ends with mid on the last probe, which is next to t. Only
        // its two neighbours are then compared. For example, with times 0, 1, 2, 3 and t = 1.4,
        // mid goes 1 then 2, and neighbour 1 (distance 0.4) beats 2 (0.6).
        mid = std::clamp((lo + hi) / 2, 0, count - 1);
        const double v = Time(mid);
        if (v == t) return mid;
        if (v < t)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Neighbours replace the candidate only when strictly nearer, so a tie keeps the earlier entry.
    int32_t best = mid;
    for (int32_t k : {mid + 1, mid - 1}) {
        if (k < 0 || k >= count) continue;
        const double d = std::abs(Time(k) - t);
        const double bestD = std::abs(Time(best) - t);
        if (d < bestD || (d == bestD && k < best)) best = k;
    }
    return best;
}

int32_t TChart::IndexBeforeNewest(double span) const {
    const int32_t count = Count();
    if (count == 0) return -1;
    // A negative span asks for a time past the newest, which lands on the newest entry.
    return std::min(NearestIndex(Time(count - 1) - span), count - 1);
}

void TChart::DiscardOldest(int32_t n) {
    // Every ring advances by the same n, so the rings stay aligned by index.
    for (TExpandRingBuf& b : Buffers)
        b.Advance(n);
}

void TChart::Clear() {
    for (TExpandRingBuf& b : Buffers)
        b.Clear();
}

namespace {
// The entries first..last (clipped to those held) folded with pick; 0 when none is held.
template <class Pick>
double Fold(const TExpandRingBuf& b, int32_t first, int32_t last, Pick pick) {
    first = std::max(first, 0);
    last = std::min(last, b.Count() - 1);
    if (first > last) return 0.0;
    double m = b.Get(first);
    for (int32_t i = first + 1; i <= last; ++i)
        m = pick(m, b.Get(i));
    return m;
}
} // namespace

double TChart::Min(int32_t stat, int32_t first, int32_t last) const {
    return Fold(Buffer(stat), first, last, [](double a, double b) { return std::min(a, b); });
}

double TChart::Max(int32_t stat, int32_t first, int32_t last) const {
    return Fold(Buffer(stat), first, last, [](double a, double b) { return std::max(a, b); });
}

} // namespace quindral
