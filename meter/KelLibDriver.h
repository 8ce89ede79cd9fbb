// The meter's single view of the device: connects through the library, builds one channel per analog
// input (connector and pod) and logic line, runs the capture thread and turns its frames into
// measurements. Everything but the capture thread runs on the user-interface thread, which calls Poll
// from its timer; a cycle takes at least two polls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meter/CaptureThread.h"
#include "meter/Channel.h"
#include "meter/ChannelScale.h"
#include "meter/DblList.h"
#include "meter/KelLibApi.h"
#include "meter/LibCallQueue.h"
#include "meter/MeasObj.h"
#include "meter/TimeList.h"
#include "meter/ValueStore.h"
#include "meter/ZeroCalibration.h"
#include "platform/DateTime.h"

namespace quindral {

class TKelLibDriver {
public:
    static constexpr std::size_t MaxLinkText = 128;
    static constexpr int32_t MaxCandidates = 4;

    explicit TKelLibDriver(std::unique_ptr<IKelLibApi> lib);
    virtual ~TKelLibDriver();

    // Candidate links from a link-list file: trimmed lines holding "USB", "TTY", "UDP" or "NIL" and no
    // "#", at most four. False when the file cannot be read.
    static bool ReadLinkList(const std::string& path, std::vector<std::string>& out);
    // Opens the first candidate of the list file that answers, probes its rates and starts capturing.
    // False, ConnectionState 1 and the library closed when nothing opens or no rate was found.
    bool Connect(const std::string& listPath, bool& isDemo);
    // Stops and joins the capture thread first, then resets the channels and closes the library.
    void Disconnect();

    meter::TChannel* CurrentChannelObject();
    int32_t ChannelCount() const { return static_cast<int32_t>(Channels.size()); }
    meter::TChannel& Channel(int32_t i) { return *Channels.at(static_cast<std::size_t>(i)); }
    void SelectChannel(int32_t i);
    void EnableChannel(int32_t i, bool flag);
    int32_t EnabledChannelCount() const;

    void SetFocus(double v);
    void SetThreshold(double v);
    void SetProbe(int32_t v);
    void SetBufferSize(uint8_t code);
    void SetUnits(int32_t v);
    void SetMode(uint8_t m);
    void SetGrid(bool flag);
    void SetTriggerLevel(double percent) { TriggerLevel = percent / 100.0; }
    void SetRunState(uint8_t s) { RunState = s; }
    // Zero-point calibration of every analog input on every range (see TZeroCalibration); the inputs must
    // be at 0 V. A capture under way is let finish first (up to CalibrationWaitMs). False when it could
    // not be done: Calibration.Error says why, and the previous corrections stay in force.
    bool Calibrate();
    static constexpr int CalibrationWaitMs = 30000;

    // UI thread, every timer tick: starts a cycle when idle, collects a complete one.
    void Poll();
    // Waits until the cycle under way is complete and ready for Poll to collect; false after timeoutMs or
    // without a capture thread.
    bool WaitCycleComplete(int timeoutMs) {
        return Capture && Capture->WaitForState(TCaptureThread::Complete, timeoutMs);
    }
    uint8_t IsCapturing() const { return Capture ? Capture->CycleState() : uint8_t{TCaptureThread::Idle}; }
    void NextFrame();
    // Seconds since the connection on the steady clock: the scale of every capture time.
    double SecondsSinceOpen() const;
    // Loads one frame of channel c (volts before the probe) into its store and computes it, as a
    // collected capture is. HasNewData is set.
    void CollectFrame(meter::TChannel& c, const std::vector<double>& frame, double rate, double seconds,
                      double fullScale);
    // After a new frame: auto-range and the lock search with its time-base step.
    void Track(meter::TChannel& c);
    void FindLock(int32_t start);

    TMeasStat Stat(int32_t i) const { return Meas.Stats.at(static_cast<std::size_t>(i)); }
    static constexpr int32_t StatCount() { return quindral::StatCount; }
    static constexpr int32_t ChartScaleCount() { return TCSModeObj::Count; }
    void SetChartScaleMode(uint8_t m);
    bool ShowsAllChannels() const { return Mode == 2 && ChartAllChannels; }
    void SetChartAllChannels(bool flag);
    void ToggleChartAllChannels() { SetChartAllChannels(!ChartAllChannels); }
    int32_t CurrentCoupling();
    void SetCurrentCoupling(int32_t v);
    void SetManual(bool flag);
    // 0 automatic, 1 manual, 2 mixed.
    int32_t DetectorMode();
    void ToggleManual() { SetManual(DetectorMode() == 0); }
    bool LockState();
    void StepRateUp();
    void StepRateDown();

    std::string ModelId;
    std::string Identity;
    std::string LinkText;
    int32_t DeviceIndex = 0;
    uint8_t ConnectionState = 0; // 0 not connected, 1 connection failed, 2 connected
    std::function<void()> UpdateAction;
    std::unique_ptr<TCaptureThread> Capture;
    int32_t AverageFrames = 8;
    double TriggerLevel = 0.0;
    TDateTime OpenTime = 0.0; // wall clock at the connection, for the file header
    int64_t OpenSteady = 0;   // steady-clock microseconds at the connection: capture times count from it
    // A reconnection after a lost link keeps the first connection's origin, so times go on across the gap.
    bool KeepTimeOrigin = false;
    TCaptureRate FrameRate;
    TDblList Rates; // Hz, ascending
    uint8_t ZeroMode = 0;
    TBoolStore ShowGrid;
    double ChartVScale = 0.75;
    double MeterVScale = 0.5;
    uint8_t Mode = 2;
    bool Refresh = true;
    bool ChartAllChannels = true;
    TCSModeObj ChartScale;
    TTimeScale TimeScale;
    TTimeBuffer TimeBuffer;
    double CursorTime = 0.0;
    uint8_t CursorMode = 1;
    TChannelScale ChannelScale;
    std::vector<std::unique_ptr<meter::TChannel>> Channels;
    int32_t CurrentChannel = 0;
    bool ChannelsChanged = false;
    TMeasObj Meas;
    uint8_t RunState = 1;
    TZeroCalibration Calibration;

private:
    void Notify();
    bool ProbeRates();
    void BuildChannels();
    TChannelInfo BuildInfo(const meter::TChannel& c) const;
    void Collect();
    std::unique_ptr<meter::TChannel> NewChannel();

    std::unique_ptr<IKelLibApi> Lib;
    TLibCallQueue Calls;
};

} // namespace quindral
