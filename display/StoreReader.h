// The display's read side of the meter: a channel's statistics (the averaged value or the most recent
// one, by statistic), their uncertainties and the channel's latest frame. Missing data (not connected,
// no such channel) reads as zero, an unknown uncertainty as -1. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "meter/KelLibDriver.h"

namespace quindral {

class TStoreReader {
public:
    explicit TStoreReader(TKelLibDriver* driver = nullptr) : Driver(driver) {}

    bool Connected() const { return Driver && Driver->ConnectionState == 2; }
    // The channel's store, or null when there is none to read.
    const TCaptureStore* Store(int32_t channel) const;
    double Value(int32_t channel, int32_t stat) const;
    double Error(int32_t channel, int32_t stat) const;
    bool IsContinuous(int32_t stat) const;
    // Empty when there is no frame.
    const std::vector<double>& FrameSamples(int32_t channel) const;
    const std::vector<double>& CorrelationSamples(int32_t channel) const;
    std::vector<int32_t> MarkerPositions(int32_t channel) const;

    TKelLibDriver* Driver;
};

} // namespace quindral
