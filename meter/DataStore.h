// The read side of one channel's measurements for the chart, the screen and the recorder: each
// statistic's averaged or most recent value (by its selector), its uncertainty, and the channel's
// latest frame. The driver outlives the store; the channel is looked up by index on every read, so a
// store survives the driver rebuilding its channels. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "meter/MeasObj.h"

namespace quindral {

class TKelLibDriver;
class TCaptureStore;

class TDataStore {
public:
    enum : uint8_t { Averaged = 0, MostRecent = 1 };

    TDataStore(TKelLibDriver& driver, int32_t channel);

    // While Frozen the values read last before freezing are returned.
    double Value(int32_t stat) const;
    // Relative uncertainty in percent, -1 when unknown.
    double Error(int32_t stat) const;
    bool IsContinuous(int32_t stat) const;
    // Samples in the latest frame.
    int32_t FrameCount() const;
    // The latest frame as captured (times the probe), not aligned for display.
    std::vector<double> FrameSamples() const;
    std::vector<double> CorrelationSamples() const;
    // Sample positions the frequency detector marked in the latest frame.
    std::vector<int32_t> MarkerPositions() const;
    // Restarts the channel's averaging.
    void Clear();

    int32_t Channel() const { return FChannel; }

    bool Frozen = false;
    std::array<uint8_t, StatCount> Selectors;

private:
    const TCaptureStore* Store() const;

    TKelLibDriver& Driver;
    int32_t FChannel;
    mutable std::array<double, StatCount> Held{};
};

} // namespace quindral
