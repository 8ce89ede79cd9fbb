// The frame averager behind every measurement: values added between two NextFrame calls form one frame
// (one bucket); Value is the mean of the bucket means of the last Depth() frames, each frame weighing
// the same. Value changes only in NextFrame, SetDepth and Reset. User-interface thread only.
//
// An averager made with a "none" marker (the uncertainties use -1) records that marker as Last but
// keeps it out of the buckets, and its Value is the marker while no bucket holds a value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "meter/DblList.h"

namespace quindral {

class TListAverage {
public:
    explicit TListAverage(int32_t depth = 10, std::optional<double> none = std::nullopt);

    // Depth below 1 is refused (false, nothing changes); otherwise the buckets start empty.
    bool SetDepth(int32_t n);
    void Add(double v);
    void NextFrame();
    void Reset();

    int32_t Depth() const { return static_cast<int32_t>(Buckets.size()); }
    double Value() const { return FValue; }
    double Last() const { return FLast; }
    int32_t Current() const { return FCurrent; }

private:
    void Recompute();
    double Empty() const { return None.value_or(0.0); }

    double FValue = 0.0;
    double FLast = 0.0;
    int32_t FCurrent = 0;
    std::optional<double> None;
    std::vector<TDblList> Buckets;
};

} // namespace quindral
