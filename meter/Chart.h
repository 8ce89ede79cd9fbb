// One channel's chart history: a growing ring per statistic (at most MaxPoints - 1 entries each, the
// oldest dropped first), appended from the channel's data store on every chart sample. Buffer 16 (Time,
// seconds since the connection, never stepping back) is the time axis of the others. The data store
// outlives the chart. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "meter/ExpandRingBuf.h"
#include "meter/MeasObj.h"

namespace quindral {

class TDataStore;

class TChart {
public:
    static constexpr int32_t InitialPoints = 10;
    static constexpr int32_t MaxPoints = 4096;

    explicit TChart(const TDataStore& source);

    // Adds Source.Value(i) to buffer i for every statistic.
    void Append();
    void AppendValues(const std::array<double, StatCount>& values);
    // Index of the entry whose time is nearest t; a tie keeps the earlier one; -1 when empty.
    int32_t NearestIndex(double t) const;
    // NearestIndex(newest time - span); -1 when empty.
    int32_t IndexBeforeNewest(double span) const;
    // Drops the n oldest entries of every buffer, always keeping the newest.
    void DiscardOldest(int32_t n);
    void Clear();
    int32_t Count() const;
    // std::out_of_range "Index %d is out of bounds." outside 0 .. Count() - 1.
    double Value(int32_t stat, int32_t index) const;
    double Time(int32_t index) const { return Value(StatTime, index); }
    // Extremes of a statistic over entries first..last (clamped to the chart); 0 when that is empty.
    double Min(int32_t stat, int32_t first, int32_t last) const;
    double Max(int32_t stat, int32_t first, int32_t last) const;

    const TDataStore& Source;

private:
    const TExpandRingBuf& Buffer(int32_t stat) const;

    std::array<TExpandRingBuf, StatCount> Buffers;
};

} // namespace quindral
