#include "engine/Resample.h"

#include <algorithm>
#include <limits>

#include "platform/Rounding.h"

namespace quindral {

namespace {

// Rates are decimal numbers: their ratio may land a hair below a whole number of values (0.2 as
// 0.19999999999999998). Positions are taken up by this much so that such a group boundary holds.
double Nudge(double position) {
    return position + position * 1e-9;
}

// Source values read after the one at the position's integer part.
int32_t Lookahead(uint8_t kind) {
    return kind == ikCubic ? 2 : kind == ikLinear ? 1 : 0;
}

// Every value of count values at step reads inside n source values.
bool Fits(int32_t n, double step, uint8_t kind, int32_t count) {
    if (count <= 0) return true;
    const double last = InterpolationStart(kind) + static_cast<double>(count - 1) * step;
    const int64_t q = Trunc(last);
    return q - (kind == ikCubic ? 1 : 0) >= 0 && q + Lookahead(kind) <= n - 1;
}

struct TAccumulator {
    uint8_t K;
    double Sum = 0;
    int32_t Count = 0;
    double Min = std::numeric_limits<double>::max();
    double Max = std::numeric_limits<double>::lowest();

    void Add(double v) {
        Sum += v;
        ++Count;
        Min = std::min(Min, v);
        Max = std::max(Max, v);
    }
    double Value() const {
        if (K == 0) return Sum / Count;
        if (K == 1) return Min;
        return Max;
    }
};

} // namespace

uint8_t InterpolationKind(uint8_t kind, double step) {
    return kind == ikCubic && step > 0.5 ? ikLinear : kind;
}

int32_t InterpolationStart(uint8_t kind) {
    return kind == ikCubic ? 1 : 0;
}

int32_t InterpolationMargin(uint8_t kind) {
    return kind == ikCubic ? 3 : kind == ikLinear ? 1 : 0;
}

int32_t ResampledCount(int32_t n, double step, uint8_t kind, int32_t maxCount) {
    if (!(step > 0)) return 0;
    const uint8_t effective = step > 1 ? ikNearest : InterpolationKind(kind, step);
    const int32_t margin = InterpolationMargin(effective);
    if (n <= margin) return 0;
    const double span = n - margin;
    int32_t count = maxCount * step < span ? maxCount : static_cast<int32_t>(Trunc(Nudge(span / step)));
    // The quotient may round up by one: the last value must still read inside the source.
    while (count > 0 && !Fits(n, step, effective, count))
        --count;
    return count;
}

std::vector<double> Interpolate(uint8_t kind, const std::vector<double>& src, double step, int32_t count) {
    const auto n = static_cast<int32_t>(src.size());
    if (count <= 0 || !(step > 0) || !Fits(n, step, kind, count)) return src;
    std::vector<double> out(static_cast<std::size_t>(count));
    const double start = InterpolationStart(kind);
    for (int32_t i = 0; i < count; ++i) {
        const double p = start + i * step;
        const auto q = static_cast<std::size_t>(Trunc(p));
        const double t = p - static_cast<double>(q);
        if (kind == ikNearest) {
            out[static_cast<std::size_t>(i)] = src[q];
        } else if (kind == ikLinear) {
            out[static_cast<std::size_t>(i)] = src[q] + (src[q + 1] - src[q]) * t;
        } else {
            const double a = src[q - 1], b = src[q], c = src[q + 1], d = src[q + 2];
            out[static_cast<std::size_t>(i)] =
                b +
                t * ((c - a) / 2 + t * ((2 * a - 5 * b + 4 * c - d) / 2 + t * ((3 * (b - c) + d - a) / 2)));
        }
    }
    return out;
}

std::vector<double> Decimate(uint8_t k, const std::vector<double>& src, double ratio, int32_t count) {
    std::vector<double> out(static_cast<std::size_t>(std::max(count, 0)), 0.0);
    if (k > 2 || out.empty()) return out;
    TAccumulator acc{k};
    int32_t j = 0;
    for (std::size_t i = 0; i < src.size() && j < count; ++i) {
        acc.Add(src[i]);
        // From the index, not a running sum, so that rounding cannot drift across a long capture.
        const auto next = static_cast<int32_t>(Trunc(Nudge(static_cast<double>(i + 1) * ratio)));
        if (next <= j) continue;
        out[static_cast<std::size_t>(j)] = acc.Value();
        j = next;
        acc = TAccumulator{k};
    }
    if (acc.Count > 0 && j < count) out[static_cast<std::size_t>(j++)] = acc.Value();
    for (; j > 0 && j < count; ++j)
        out[static_cast<std::size_t>(j)] = out[static_cast<std::size_t>(j - 1)];
    return out;
}

} // namespace quindral
