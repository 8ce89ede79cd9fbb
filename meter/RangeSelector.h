// The input ranges one meter channel can use and the automatic step between them. The list holds only
// the ranges of the channel's own input (the connector's normal and attenuated ranges, or the pod's),
// ordered by full scale, so that stepping up always means a wider range. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "meter/KelLibApi.h"

namespace quindral {

struct TRangeInfo {
    double FullScale = 0.0; // half the range's span, volts
    int32_t Source = 0;     // library source value: 2 for attenuated ranges, else the connector flag
    int32_t RangeIndex = 0; // index for LibRange within its source
    uint8_t HighRange = 0;  // 1 for the connector's attenuated ranges
};
static_assert(sizeof(TRangeInfo) == 24);

class TRangeSelector {
public:
    static constexpr double DefaultFullScale = 5.0; // volts, when the device reports no range

    void SetDevice(int32_t d) { Device = d; }
    // Rebuilds the list through the library (selects device, channel and sources on the way). The
    // current range becomes the largest normal one.
    void Load(IKelLibApi& lib, int32_t channel, int32_t connector);
    // One step per call: up when the larger magnitude is above UpFraction of the current full scale;
    // down when it is below DownFraction of it and also below UpFraction of the smaller range (so that
    // the next frame does not step straight back up). NaN keeps the range.
    const TRangeInfo& AutoRange(double vmin, double vmax);
    const TRangeInfo& CurrentRange() const { return Ranges.at(static_cast<std::size_t>(Current)); }

    int32_t Device = 0;
    double DownFraction = 0.2;
    double UpFraction = 0.8;
    std::vector<TRangeInfo> Ranges = std::vector<TRangeInfo>(8);
    int32_t Current = 0;
};

} // namespace quindral
