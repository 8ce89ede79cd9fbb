// Captures slower than the older family's sample clock reaches with its averaging: the search goes on
// to the slow and variable-rate trace modes, and the emulator must run them at the rate the host
// programmed and report where they ended.
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "capture/KelTrace.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;

// The device's clock runs this much faster than the test's: a trace of two device seconds ends in a
// tenth of a second, while the host still waits for it on its own time-out.
constexpr double DeviceSpeed = 20;

// Sampled sine peaks fall short of the true ones by at most this fraction with n samples a period:
// 1 - cos(pi / n), plus the mean over one sample's time, 1 - sinc(pi / n).
double PeakLoss(double samplesPerPeriod) {
    const double x = std::numbers::pi / samplesPerPeriod;
    return (1 - std::cos(x)) + (1 - std::sin(x) / x);
}

struct TSlowCase {
    const char* Model;
    int Range;         // spans the sine with room to spare
    uint8_t Mode;      // request mode
    double Rate;       // asked for, Hz
    int32_t Count;     // asked for
    int TraceMode;     // what the search must come to
    double Frequency;  // of the sine, Hz: several periods, twenty or more samples each
    const char* Guard; // what the row covers
};

void PrintTo(const TSlowCase& c, std::ostream* os) {
    *os << c.Model << " trace mode " << c.TraceMode << " (" << c.Guard << ")";
}

class SlowCapture : public CaptureFromTheEmulator {
protected:
    static TEmuSignal SlowSine(double frequency) { return {TEmuSignal::esSine, frequency, 1.0, 0.3, 0.5}; }

    void ServeSlow(const std::string& model, const TEmuSignal& first, const TEmuSignal& second) {
        TEmuConfig config;
        config.Model = model;
        config.Channels[0] = first;
        config.Channels[1] = second;
        config.Speed = DeviceSpeed;
        Serve(config);
    }

    // The request of a case with the analog channels of the mask enabled; the means of channel 0
    // (logical channel 1) selected.
    void Request(const TSlowCase& c, uint32_t channels) {
        SetUpInputs(channels, c.Range);
        TKelCapture& capture = *Device->Capture;
        capture.SetMode(c.Mode);
        capture.SetRate(c.Rate);
        capture.Size = c.Count;
        capture.SetCount(c.Count);
        // Average every raw sample of a delivered one (the model may sum fewer).
        capture.SumCount = 256;
        capture.Source = 0;
        capture.SelectChannels(1u << 1);
    }

    // The trace the search chose when it is a slow one in the mode the case expects; else nothing.
    const TKelTraceDelaySlow* SlowTrace(const TSlowCase& c) {
        const auto* slow = dynamic_cast<const TKelTraceDelaySlow*>(Device->Capture->Acquisition);
        EXPECT_NE(slow, nullptr) << "the search stopped before the slow modes";
        if (slow == nullptr) return nullptr;
        EXPECT_EQ(slow->TraceMode, c.TraceMode);
        const bool variable = c.TraceMode == 4 || c.TraceMode == 5;
        EXPECT_EQ(dynamic_cast<const TKelTraceDelayVariSlow*>(slow) != nullptr, variable);
        return HasFailure() ? nullptr : slow;
    }

    // Samples of logical channel `logical` for analog channel `analog`, taken again from the last trace
    // without tracing anew.
    std::vector<double> Again(uint32_t logical, int source, int analog) {
        TKelCapture& capture = *Device->Capture;
        const int32_t traces = capture.Time.Count;
        capture.Source = source;
        capture.SelectChannels(1u << logical);
        Run(false);
        EXPECT_EQ(capture.Time.Count, traces) << "no new trace";
        return Volts(static_cast<int>(logical), analog);
    }

    // The sine's extremes, mean and frequency within two converter codes (plus what sampling at rate
    // loses of the peaks) and half a percent; the mean is over whole periods only.
    void ExpectSine(const std::vector<double>& volts, const TEmuSignal& s, double rate, double span,
                    const std::string& what) {
        ASSERT_GT(volts.size(), 20u) << what;
        const TSignalFacts f = Measure(volts, rate);
        const double code = span / 256;
        const double loss = s.Amplitude * PeakLoss(rate / s.Frequency);
        EXPECT_NEAR(f.Max, s.Offset + s.Amplitude, 2 * code + loss) << what;
        EXPECT_NEAR(f.Min, s.Offset - s.Amplitude, 2 * code + loss) << what;
        EXPECT_NEAR(f.Frequency, s.Frequency, s.Frequency / 200) << what;
        const auto whole =
            static_cast<std::size_t>(std::floor(volts.size() * s.Frequency / rate) * rate / s.Frequency);
        ASSERT_GT(whole, 0u) << what;
        double sum = 0;
        for (std::size_t i = 0; i < whole; ++i)
            sum += volts[i];
        EXPECT_NEAR(sum / static_cast<double>(whole), s.Offset, 2 * code) << what;
        ExpectSmoothSine(volts, s, rate, span, what);
    }

    // The first delivered sample is the trigger point: the level (0 V) within one sample's rise, and a
    // eighth of a period later well above it.
    void ExpectTriggerFirst(const std::vector<double>& volts, const TEmuSignal& s, double rate, double span,
                            const std::string& what) {
        const auto later = static_cast<std::size_t>(rate / (8 * s.Frequency));
        ASSERT_GT(volts.size(), later) << what;
        const double rise = 2 * std::numbers::pi * s.Frequency * s.Amplitude / rate;
        EXPECT_NEAR(volts[0], 0.0, rise + 2 * span / 256) << what;
        EXPECT_GT(volts[later], volts[0] + s.Amplitude / 4) << what << ": rising";
    }
};

class CaptureSlowTrace : public SlowCapture, public ::testing::WithParamInterface<TSlowCase> {};

TEST_P(CaptureSlowTrace, DeliversTheSineAtTheRateTheModeRunsAt) {
    const TSlowCase c = GetParam();
    const TEmuSignal sine = SlowSine(c.Frequency);
    ServeSlow(c.Model, sine, Square);
    Request(c, 1u << 0);
    Run();
    const TKelTraceDelaySlow* trace = SlowTrace(c);
    ASSERT_NE(trace, nullptr);
    const double span = Analog->Span(0);
    const std::vector<double> means = Volts(1, 0);
    ExpectSine(means, sine, DeliveredRate(), span, "means");
    ExpectTriggerFirst(means, sine, DeliveredRate(), span, "means");

    // The same trace as raw samples and as sums: each delivered sample is Averaging raw ones.
    const double rawRate = trace->RawRate;
    std::vector<double> raw = Again(0, 0, 0);
    // The raw upload's count is rounded on its own and may run a few samples past the trace's end.
    const std::size_t traced = means.size() * static_cast<std::size_t>(trace->Averaging);
    ASSERT_GE(raw.size(), traced);
    ASSERT_LT(raw.size(), traced + static_cast<std::size_t>(trace->Averaging));
    raw.resize(traced);
    ExpectSine(raw, sine, rawRate, span, "raw");
    ExpectTriggerFirst(raw, sine, rawRate, span, "raw");
    const std::vector<double> sums = Again(2, 0, 0);
    ExpectSine(sums, sine, DeliveredRate(), span, "sums");
}

INSTANTIATE_TEST_SUITE_P(
    OlderFamilies, CaptureSlowTrace,
    ::testing::Values(
        TSlowCase{"QD360000", 1, 0, 3200, 200, 1, 100, "timing clock undivided"},
        TSlowCase{"QD360000", 1, 0, 1600, 200, 2, 50, "timing clock halved"},
        TSlowCase{"QD360000", 1, 0, 100, 200, 4, 5, "rate divisor with three fixed ticks"},
        TSlowCase{"QD360000", 1, 1, 800, 200, 3, 25, "timing clock quartered, single-shot request"},
        TSlowCase{"QD360000", 1, 1, 100, 200, 5, 5, "rate divisor with four fixed ticks"},
        TSlowCase{"QX440000", 2, 0, 100, 200, 4, 5, "4-digit end address, 16-bit start register"},
        TSlowCase{"QX420000", 3, 0, 100, 200, 4, 5, "sums of 8 samples, no channel or hold-off register"},
        TSlowCase{"QD380000", 1, 0, 1600, 200, 2, 50, "a family with per-channel front ends"}),
    [](const ::testing::TestParamInfo<TSlowCase>& info) {
        return std::string(info.param.Model) + "Mode" + std::to_string(info.param.TraceMode);
    });

struct TSplitCase {
    double Rate;
    int32_t Count;
    int TraceMode;
    int Requested;      // the analog input's requested channel: -1 automatic
    int32_t BufferBase; // where the host puts the trace: the upper half of the model's 2^18 words
};

void PrintTo(const TSplitCase& c, std::ostream* os) {
    *os << "trace mode " << c.TraceMode << " from word " << c.BufferBase;
}

class CaptureSplitBuffer : public SlowCapture, public ::testing::WithParamInterface<TSplitCase> {};

// Two channels of one trace in the split memory of a model with that capability: the host dumps each
// channel from the half it gave the trace, through the upload's channel register.
TEST_P(CaptureSplitBuffer, EachChannelComesFromTheHalfTheHostGaveTheTrace) {
    const TSplitCase c = GetParam();
    const TEmuSignal first = SlowSine(c.TraceMode == 0 ? 1000 : 5);
    const TEmuSignal second{TEmuSignal::esSine, 2 * first.Frequency, 0.5, -0.4, 0.5};
    ServeSlow("QD360000", first, second);
    Request(TSlowCase{"QD360000", 1, 0, c.Rate, c.Count, c.TraceMode, 0, ""}, 0x3);
    Analog->SetRequestedChannel(c.Requested);
    Device->Capture->SetAnalogInput(Analog.get());
    Run();
    TKelCapture& capture = *Device->Capture;
    EXPECT_EQ(capture.BufferBase, c.BufferBase);
    const auto* trace = dynamic_cast<const TKelTraceDelay*>(capture.Acquisition);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->TraceMode, c.TraceMode);
    const std::vector<double> zero = Volts(1, 0);
    const std::vector<double> one = Again(1, 1, 1);
    ASSERT_EQ(one.size(), zero.size());
    ExpectSine(zero, first, DeliveredRate(), Analog->Span(0), "channel 0");
    ExpectTriggerFirst(zero, first, DeliveredRate(), Analog->Span(0), "channel 0");
    ExpectSine(one, second, DeliveredRate(), Analog->Span(1), "channel 1");
}

INSTANTIATE_TEST_SUITE_P(
    QD360000, CaptureSplitBuffer,
    ::testing::Values(TSplitCase{2e5, 2000, 0, -1, 196608}, TSplitCase{2e5, 2000, 0, 0, 131072},
                      TSplitCase{100, 200, 4, -1, 196608}, TSplitCase{100, 200, 4, 0, 131072}),
    [](const ::testing::TestParamInfo<TSplitCase>& info) {
        return "Mode" + std::to_string(info.param.TraceMode) + "From" + std::to_string(info.param.BufferBase);
    });

} // namespace
} // namespace quindral
