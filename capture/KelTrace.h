// Traces: the device fills its sample memory around a trigger and reports where the trace ended; the
// dumps then upload from that position. TKelTraceDS serves every trace mode of the newer family; the
// TKelTraceDelay classes serve the older family's clocked (mode 0), slow and variable-rate modes.
// Configure runs on the caller's thread during Prepare; Program and Run on the driver's worker thread.
// Delays are in seconds, time-outs in milliseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/KelAcquire.h"
#include "machine/KelClock.h"

namespace quindral {

// Device replies are untrusted: these never throw. The value of 1 to 8 hexadecimal digits (either
// case), or nothing for any other text.
std::optional<uint32_t> ParseHex(const std::string& digits);
// A status line: exactly digits hexadecimal digits followed by a carriage return.
std::optional<uint32_t> ParseHexLine(const std::string& line, int digits);

class TKelTrace : public TKelShot {
public:
    TKelTrace(TQuindral& driver, int traceMode);
    ~TKelTrace() override;

    // Adds the delay to the base time-out.
    int32_t GetTimeout() const override;
    // Sets the delay, the averaging and the sample counts from the controller; a trace that is due
    // reports its quantised delay back to the controller.
    void Configure(TKelCapture& request) override;

    virtual double GetDelay() const { return Delay; }
    virtual void SetDelay(double seconds) { Delay = seconds; }
    virtual double GetClockRate() const { return Clock->Rate(); }
    // Samples after the trigger point.
    virtual int32_t GetPostCount() const;
    virtual void SetPosition(int32_t position) { Position = position; }
    // Where the trace ended, as the dumps read it.
    virtual int32_t GetPosition() const { return Position; }
    // Samples from the position to the trigger point: the pre-trigger the device recorded.
    virtual int32_t TriggerLead() const { return PreCount; }
    // Whether the device records the pre-trigger in this trace (else the host uploads from earlier).
    virtual bool HoldsPreTrigger() const;

    std::unique_ptr<TKelClock> Clock; // this trace mode's selector over the model's clock description
    int32_t PreCount = 0;
    int32_t Position = 0;
    double Delay = 0; // seconds

protected:
    // Delay bookkeeping shared by both families.
    void ConfigureDelay(TKelCapture& request);
    // Averaging from the raw rate, the controller's Ratio, Count and PreCount.
    void ConfigureCounts(TKelCapture& request, bool setAveraging);
};

// Every trace-kind mode of the newer family.
class TKelTraceDS : public TKelTrace {
public:
    // Longest status wait cut short with "K" before a silent device counts as timed out.
    static constexpr int MaxStops = 3;
    // Master clock cycles per auto-trigger tick.
    static constexpr double AutoTriggerDivisor = 65536;

    TKelTraceDS(TQuindral& driver, int traceMode);

    void Configure(TKelCapture& request) override;
    void Program() override;
    void Run() override;
    double GetDelay() const override { return DelayMicros / 1e6; }
    void SetDelay(double seconds) override;

    // The auto-trigger time in clock ticks: 0 unless the controller may end untriggered.
    uint32_t AutoTriggerTicks() const;
    // Stores the position of a trace whose last sample the device wrote at address end.
    void TakeEnd(int64_t end);

    int32_t DelayMicros = 0;

private:
    // One status line: the status byte, or EKelDevice(7) for a malformed line.
    int ReadStatus(int32_t timeoutMs);
    uint32_t ReadHex(int digits, int32_t timeoutMs);
};

// The older family's trace base: end address reply, post-trigger ticks and playback.
class TKelTraceLegacy : public TKelTrace {
public:
    TKelTraceLegacy(TQuindral& driver, int traceMode);

    int32_t GetTimeout() const override;
    void Configure(TKelCapture& request) override;
    void Program() override;
    void Run() override;
    int32_t GetPostCount() const override;
    int32_t GetBufferLength() const override;
    // The ring the device writes, in the units of its end address: the request's buffer limit only
    // narrows what a trace may take, the device still wraps at its own length.
    virtual int32_t RingLength() const;
    // The slow modes count their samples from the trigger.
    int32_t TriggerLead() const override { return TraceMode == 0 ? PreCount : 0; }
    bool HoldsPreTrigger() const override;

    // Reply bytes of a finished trace: CR, end address, CR.
    int ReplyLength() const;
    // The end address of a framed reply; EKelLink(2) when it is not framed by carriage returns or
    // does not hold a hexadecimal address.
    uint32_t ParseReply(const std::string& reply) const;
    // Stores the position of a trace that ended at device address end.
    void TakeEnd(int64_t end);
    // The stride the request asks of this model (analog input mode, model stride).
    int32_t StrideFor(const TKelCapture& request) const;

    std::vector<int32_t> Positions; // per analog channel
    int32_t Phase = 0;              // position remainder below Stride
    int32_t PostTicks = 0;
    uint8_t PlayActive = 0;
    uint8_t SlowTiming = 0;
};

// Older family, trace mode 0: the clocked trace with a quantised trigger delay.
class TKelTraceDelay : public TKelTraceLegacy {
public:
    TKelTraceDelay(TQuindral& driver, int traceMode);

    void Program() override;
    double GetDelay() const override;
    void SetDelay(double seconds) override;
    // Whether clock entry index suits this trace (channels it offers, playback limit).
    virtual bool ClockOK(int index);

    int32_t DelayCount = 1;
    uint8_t ShortDelay = 0;
};

// Older family, modes 1, 2, 3 and 6: a fixed rate from the model's timing clock.
class TKelTraceDelaySlow : public TKelTraceDelay {
public:
    TKelTraceDelaySlow(TQuindral& driver, int traceMode);

    void Configure(TKelCapture& request) override;
    void Program() override;
    int32_t GetBufferLength() const override;
    int32_t RingLength() const override;

    // The timing-clock divisor of a slow trace mode.
    static int DivisorFor(int traceMode);

    int32_t RoundedSize = 0;
    int32_t SlowClock = 0;
    uint8_t SlowFlag = 0;
    double BaseRate = 0; // Hz
};

// Older family, modes 4, 5, 7 and 8: a rate set by a divisor of the timing clock.
class TKelTraceDelayVariSlow : public TKelTraceDelaySlow {
public:
    TKelTraceDelayVariSlow(TQuindral& driver, int traceMode);

    void Program() override;
    // Chooses the divisor for rate and adopts its rate.
    void SetRawRate(double rate) override;
    // The rate of divisor d.
    double RateFor(int32_t d) const;

    int32_t VariBase = 0;
    int32_t VariStep = 0;
    int32_t VariDivisor = 1;
    int32_t VariMaxDivisor = 256;
};

} // namespace quindral
