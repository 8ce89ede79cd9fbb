// One channel of the meter (an analog input through its connector or its pod, or a logic line): its
// settings, range list, time base, frequency-detector state and its capture store. Distinct from the
// device-side channel actor, hence its own namespace. User-interface thread only; its library calls go
// through the driver's call queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meter/CaptureStore.h"
#include "meter/ChannelScale.h"
#include "meter/FrequencyDetector.h"
#include "meter/KelLibApi.h"
#include "meter/LibCallQueue.h"
#include "meter/RangeSelector.h"
#include "meter/TimeBaseObj.h"
#include "meter/ValueStore.h"

namespace quindral::meter {

class TChannel {
public:
    // lib, calls and rates belong to the driver and outlive the channel.
    TChannel(IKelLibApi& lib, TLibCallQueue& calls, const TDblList& rates);

    void Setup(int32_t device, int32_t index);
    // Stores v (the old value becomes Previous when it changes) and reloads the range list.
    void SetConnector(int32_t v);
    void Reset();
    // A change resets the measurement averagers; the device input follows through the library.
    void SetEnabled(bool flag);
    bool Locked() const { return Detector.Locked; }
    bool Manual() const { return Detector.Manual; }
    void SetManual(bool flag) { Detector.SetManual(flag); }
    // The detector's "Find Lock": the search starts again from the slowest rate (start 0) or the fastest.
    void Restart(int32_t start);

    int32_t Index = 0;
    bool Enabled = false;
    bool HasNewData = false; // a whole frame of this channel came in the last cycle
    TValueStore Connector;
    TValueStore Coupling;
    std::string Name;
    std::unique_ptr<TCaptureStore> Store = std::make_unique<TCaptureStore>();
    bool IsLogic = false;
    uint32_t Colour = 0;
    uint32_t DimColour = 0;
    std::unique_ptr<TRangeSelector> Range = std::make_unique<TRangeSelector>();
    TFrequencyDetector Detector;
    std::unique_ptr<TChannelScale> Scales = std::make_unique<TChannelScale>();
    int32_t Units = 4;
    int32_t Probe = 1;
    double Focus = 0.5;
    double Threshold = 0.5;
    std::unique_ptr<TTimeBaseObj> TimeBase;

private:
    IKelLibApi& Lib;
    TLibCallQueue& Calls;
};

} // namespace quindral::meter
