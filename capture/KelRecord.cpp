/*
 * Implements record bookkeeping: counts never go below zero, validity ties Count to the length of
 * Data, and Assign copies one record field by field.
 */
#include "capture/KelRecord.h"

#include <algorithm>

namespace quindral {

TKelRecord::TKelRecord() : Stamp(Now()) {}

TKelRecord::~TKelRecord() = default;

void TKelRecord::SetCount(int32_t n) {
    Count = std::max<int32_t>(n, 0);
}

bool TKelRecord::IsValid() const {
    // A record that only describes data, with Count set but Data empty, is not valid.
    return Rate > 0 && Count > 0 && Data.size() == static_cast<std::size_t>(Count);
}

void TKelRecord::Assign(const TKelRecord& source) {
    Type = source.Type;
    Index = source.Index;
    Stamp = source.Stamp;
    Device = source.Device;
    Channel = source.Channel;
    Delay = source.Delay;
    Rate = source.Rate;
    Count = source.Count;
    Factor = source.Factor;
    Offset = source.Offset;
    Range = source.Range;
    // Trigger is not copied; the target keeps its own.
    Data = source.Data;
}

void TKelRecordData::SetCount(int32_t n) {
    TKelRecord::SetCount(n);
    Data.resize(static_cast<std::size_t>(Count));
}

} // namespace quindral
