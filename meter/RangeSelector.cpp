#include "meter/RangeSelector.h"

#include <algorithm>
#include <cmath>

namespace quindral {

namespace {

// Selects the attenuated connector source (2, else 3); the source value in effect, -1 when neither.
int32_t SelectHighSource(IKelLibApi& lib) {
    if (lib.LibSelect(2, 2) == 2) return 2;
    if (lib.LibSelect(2, 3) == 3) return 3;
    return -1;
}

void AddRanges(IKelLibApi& lib, int32_t count, int32_t source, uint8_t high, std::vector<TRangeInfo>& out) {
    for (int32_t i = 0; i < count; ++i) {
        const double scale = lib.LibRange(i);
        if (!(scale > 0.0)) continue; // a failed read is no range
        out.push_back({scale / 2.0, source, i, high});
    }
}

} // namespace

void TRangeSelector::Load(IKelLibApi& lib, int32_t channel, int32_t connector) {
    lib.LibSelect(0, Device);
    lib.LibSelect(1, channel);
    std::vector<TRangeInfo> ranges;
    // Pod and logic inputs have only their own source; the connector adds its attenuated ranges.
    const int32_t normalSource = connector == 1 ? 1 : 0;
    if (connector == 1 && SelectHighSource(lib) >= 0) AddRanges(lib, lib.LibCount(3), 2, 1, ranges);
    if (lib.LibSelect(2, normalSource) == normalSource)
        AddRanges(lib, lib.LibCount(3), normalSource, 0, ranges);

    if (ranges.empty()) ranges.push_back({DefaultFullScale, 0, 0, 0});
    // Equal spans keep the normal range first.
    std::stable_sort(ranges.begin(), ranges.end(), [](const TRangeInfo& a, const TRangeInfo& b) {
        return a.FullScale < b.FullScale || (a.FullScale == b.FullScale && a.HighRange < b.HighRange);
    });
    Ranges = std::move(ranges);
    Current = static_cast<int32_t>(Ranges.size()) - 1;
    for (int32_t i = Current; i >= 0; --i) {
        if (Ranges[static_cast<std::size_t>(i)].HighRange == 0) {
            Current = i;
            break;
        }
    }
}

const TRangeInfo& TRangeSelector::AutoRange(double vmin, double vmax) {
    const double v = std::max(std::fabs(vmin), std::fabs(vmax));
    const int32_t last = static_cast<int32_t>(Ranges.size()) - 1;
    const double fullScale = CurrentRange().FullScale;
    if (v > UpFraction * fullScale) {
        if (Current < last) ++Current;
    } else if (v < DownFraction * fullScale && Current > 0) {
        if (v < UpFraction * Ranges[static_cast<std::size_t>(Current - 1)].FullScale) --Current;
    }
    return CurrentRange();
}

} // namespace quindral
