/*
 * Keeps one TDblList bucket per frame in a ring indexed by FCurrent. Add fills the current bucket,
 * NextFrame advances the ring, and Recompute averages the means of the non-empty buckets.
 */
#include "meter/ListAverage.h"

namespace quindral {

TListAverage::TListAverage(int32_t depth, std::optional<double> none) : None(none) {
    // A refused depth falls back to one bucket, so Buckets is never empty, which Add's indexing
    // and the modulo in NextFrame rely on.
    if (!SetDepth(depth)) SetDepth(1);
    FLast = Empty();
}

bool TListAverage::SetDepth(int32_t n) {
    if (n < 1) return false;
    FCurrent = 0;
    Buckets.assign(static_cast<std::size_t>(n), TDblList());
    Recompute();
    return true;
}

void TListAverage::Add(double v) {
    FLast = v;
    if (None && v == *None) return;
    Buckets[static_cast<std::size_t>(FCurrent)].Add(v);
}

void TListAverage::NextFrame() {
    FCurrent = (FCurrent + 1) % Depth();
    // Before the clearing: the value still holds the oldest frame, the one about to be refilled.
    Recompute();
    Buckets[static_cast<std::size_t>(FCurrent)].Clear();
}

void TListAverage::Reset() {
    FLast = Empty();
    FCurrent = 0;
    for (TDblList& b : Buckets)
        b.Clear();
    Recompute();
}

void TListAverage::Recompute() {
    double sum = 0.0;
    int32_t frames = 0;
    for (const TDblList& b : Buckets) {
        if (b.Count() == 0) continue;
        sum += b.Sum() / b.Count();
        ++frames;
    }
    // Example: buckets with means 2 and 4 and one empty bucket give 3. All empty gives the none
    // marker, or 0.0 without one.
    FValue = frames > 0 ? sum / frames : Empty();
}

} // namespace quindral
