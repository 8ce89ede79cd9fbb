// One channel's latest frame and its nineteen statistics, each with a frame-averaged value and a
// frame-averaged uncertainty in percent (-1 where it has none). The meter loads a frame (SetLength,
// SetSamples, the setters) and calls Compute; NextFrame advances the averagers. Values added by Compute
// show in an averager's Value only after the next NextFrame. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "meter/IntList.h"
#include "meter/ListAverage.h"
#include "meter/MeasObj.h"
#include "meter/SignalProcess.h"

namespace quindral {

class TCaptureStore {
public:
    // Fewer samples than this are not a frame: the filtered extremes start at index 5.
    static constexpr int32_t MinFrameLength = 6;
    // Statistics whose averagers follow the averaging depth; the others keep the latest frame.
    static constexpr uint32_t AveragedStats = 0x6337F;
    static constexpr double VoltageUncertainty = 0.78125; // percent
    static constexpr double NoUncertainty = -1.0;

    TCaptureStore();

    void SetLength(int32_t n);
    // Samples := Probe * raw, only when raw has the frame's length; otherwise nothing changes.
    void SetSamples(const std::vector<double>& raw);
    void SetFullScale(double v) { FullScale = v; }
    void SetProbe(double v) { Probe = v; }
    void SetThreshold(double v) { Threshold = v; }
    void SetFocus(double v) { Focus = v; }
    void SetTriggerLevel(double v) { TriggerLevel = v; }
    void SetSampleRate(double v) { SampleRate = v; }
    void SetTime(double v) { Time = v; }
    void SetLocked(int32_t v) { Locked = v; }
    void SetCount(int32_t v) { Count = v; }
    // Depth of both averagers of the averaged statistics; a depth below 1 is ignored.
    void SetAveraging(int32_t depth);

    // The frame's statistics into the averagers, then the frame aligned for display. False, and nothing
    // changes, for a frame shorter than MinFrameLength.
    bool Compute();
    void NextFrame();
    void ResetAverages();

    const TListAverage& Average(int32_t stat) const {
        return Stats.at(static_cast<std::size_t>(stat)).Average;
    }
    const TListAverage& Error(int32_t stat) const { return Stats.at(static_cast<std::size_t>(stat)).Error; }
    bool Continuous(int32_t stat) const { return Stats.at(static_cast<std::size_t>(stat)).Continuous; }

    TSignalProcess& Process() { return *FProcess; }
    // The frame aligned for display (after Compute).
    const std::vector<double>& Samples() const { return FSamples; }
    // The frame as captured (times the probe), which the alignment leaves alone.
    const std::vector<double>& Captured() const { return FCaptured; }
    const std::vector<double>& Work() const { return FWork; }
    const std::vector<double>& Filtered() const { return FFiltered; }
    const std::vector<double>& Correlation() const { return FCorrelation; }
    const TIntList& Peaks() const { return FPeaks; }

    double FullScale = 0.0;
    double Probe = 1.0;
    double Threshold = 0.5;
    double Focus = 0.5;
    double TriggerLevel = 0.5;
    double SampleRate = 0.0; // Hz
    int32_t Locked = 0;
    double Time = 0.0; // seconds since the connection was made
    int32_t Count = 0; // half the current channel's frame length: what the views show

private:
    struct TStatAverages {
        TListAverage Average{1};
        TListAverage Error{1, NoUncertainty};
        bool Continuous = true;
    };

    void Put(int32_t stat, double v) { Stats[static_cast<std::size_t>(stat)].Average.Add(v); }
    double Avg(int32_t stat) const { return Average(stat).Value(); }
    double Last(int32_t stat) const { return Average(stat).Last(); }
    void AddUncertainties();

    std::unique_ptr<TSignalProcess> FProcess = std::make_unique<TSignalProcess>();
    std::vector<double> FSamples;
    std::vector<double> FCaptured;
    std::vector<double> FWork;
    std::vector<double> FFiltered;
    std::vector<double> FCorrelation;
    TIntList FPeaks;
    std::array<TStatAverages, StatCount> Stats;
};

} // namespace quindral
