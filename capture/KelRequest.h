// What a capture asks for (TKelRequest), what it delivered (TKelResult) and the delivered samples
// (TKelResultData). A plain request refers to inputs and a trigger it does not own; a result owns
// copies of them, so it stays valid after the caller's objects change. Not locked: a request is
// filled by one thread and handed over through the driver's state machine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/KelData.h"
#include "capture/KelTrigger.h"
#include "capture/KelWave.h"
#include "machine/KelInput.h"

namespace quindral {

class TKelRaw;
class TKelModel;
class TKelCapture;

class TKelRequest {
public:
    static constexpr double MaxRate = 1e10; // Hz

    explicit TKelRequest(uint8_t mode = 0);
    virtual ~TKelRequest();
    TKelRequest(const TKelRequest&) = delete;
    TKelRequest& operator=(const TKelRequest&) = delete;

    virtual double GetDelay() const { return Delay; }
    // Seconds from the trigger to the end of the trace; below 0 becomes 0.
    virtual void SetDelay(double seconds);
    virtual void SetMode(uint8_t mode) { Mode = mode; }
    // Not owned by a plain request; a result keeps its own copy.
    virtual void SetLogicInput(TKelLogic* input) { LogicInput = input; }
    virtual void SetAnalogInput(TKelAnalog* input) { AnalogInput = input; }
    virtual void SetTrigger(TKelTrigger* trigger) { Trigger = trigger; }
    // Kept within 0 .. Size / Rate (0 while Rate is 0).
    virtual void SetPreTrigger(double seconds);
    // Every field (the mode through SetMode, inputs and trigger through their setters); the wave table's
    // contents when this request has one, unless source is a capture controller.
    virtual void Assign(const TKelRequest& source);
    // Overridden by the capture controller, whose wave table is not handed on.
    virtual bool IsCaptureController() const { return false; }

    // Kept within 0 .. MaxRate.
    void SetRate(double hz);
    // Size is raised to count when count exceeds it.
    void SetCount(int32_t count);

    uint8_t Mode = 0;
    std::unique_ptr<TKelWaveTable> WaveTable; // only results and controllers have one
    TKelLogic* LogicInput = nullptr;
    TKelAnalog* AnalogInput = nullptr;
    TKelTrigger* Trigger = nullptr;
    double Delay = 0; // seconds, never negative
    int32_t Size = 1;
    double PreTrigger = 0; // seconds
    int32_t Count = 1;
    int32_t Offset = 0;
    int32_t Channel = 0;
    int32_t Source = 0;
    int32_t SumCount = 1;
    double Rate = 0;      // Hz
    uint32_t Options = 0; // bit 0: negate odd-indexed dump samples
    double Factor = 1.0;
    uint8_t ClockFree = 0;
    int32_t BufferLimit = 0;
    double RateLimit = 0; // Hz
    uint8_t Alternate = 0;
};

class TKelResult : public TKelRequest {
public:
    explicit TKelResult(uint8_t mode = 0);
    ~TKelResult() override;

    // A result keeps its own copy of each (reused when of the same class).
    void SetLogicInput(TKelLogic* input) override;
    void SetAnalogInput(TKelAnalog* input) override;
    void SetTrigger(TKelTrigger* trigger) override;
    // What a finished capture delivered: the request scaled to delivered samples, the lead-in and the
    // time record.
    virtual void AssignCapture(TKelCapture& controller);

    TKelTimeCapture Time;
    TKelModel* Model = nullptr; // not owned
    int32_t LeadIn = 0;
    uint8_t Untriggered = 0;
    uint32_t ChannelBits = 0;
    double Ratio = 1.0;
    TKelRaw* Acquisition = nullptr; // not owned
    int32_t Averaging = 0;
    uint8_t DevicePreTrigger = 0;
    double PreTriggerShift = 0; // seconds
    // Seconds from the trigger point (before the delay) to the first uploaded sample of a trace; only
    // when FirstTimeKnown.
    double FirstTime = 0;
    uint8_t FirstTimeKnown = 0;

protected:
    std::unique_ptr<TKelLogic> FLogic;
    std::unique_ptr<TKelAnalog> FAnalog;
    std::unique_ptr<TKelTrigger> FTrigger;
};

// One array per logical channel 0..10, on the 24-bit sample scale.
using TKelChannelSamples = std::vector<int32_t>;

class TKelResultData : public TKelResult {
public:
    static constexpr int ChannelCount = 11;

    explicit TKelResultData(uint8_t mode = 0);
    ~TKelResultData() override;

    // A copy of channel ch's samples; empty outside 0..10.
    virtual TKelChannelSamples GetChannelData(int ch);
    // Empties every array; clears Clipped, Incomplete and LeadIn.
    virtual void ResetData();
    // Also the samples of every channel with data, and whether any analog one clipped.
    void AssignCapture(TKelCapture& controller) override;

    std::array<TKelChannelSamples, ChannelCount> Samples;
    uint8_t Clipped = 0;
    uint8_t Incomplete = 0;
};

} // namespace quindral
