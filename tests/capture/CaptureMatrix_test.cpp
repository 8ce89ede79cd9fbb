// Captures across families, rates, counts, pre-triggers and trace or stream modes, judged only through
// the delivered channel record: its values, its rate, its time axis and its count. The emulator plays
// a sine whose every sample is known, so each value can be checked against the time the record gives it.
//
// The rows are not the full cross product (that would run for many minutes under the sanitizers).
// Each row names the path it guards: every family's trace search with and without averaging, the
// fall-backs when nothing fits the buffer, the fixed-rate modes, the pre-trigger held by the device and
// by the host, both stream families, and the counts at both ends.
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "capture/KelData.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;

struct TMatrixCase {
    const char* Model;
    int Range;          // input range index: spans the 2 V of the sine
    bool Stream;        // request mode 5 (else a triggered trace in request mode 0)
    uint8_t Alternate;  // streams: the 16-bit modes of the newer family
    double Rate;        // asked for, Hz
    int32_t Count;      // asked for
    double PreFraction; // part of the record asked before the trigger
    double Periods;     // of the sine over the asked record
    double Speed;       // device seconds per test second
    int Source;         // analog channel captured (and enabled alone)
    const char* Guard;  // the path the row covers
};

void PrintTo(const TMatrixCase& c, std::ostream* os) {
    *os << c.Model << (c.Stream ? " stream " : " trace ") << c.Rate << " Hz x " << c.Count << " pre "
        << c.PreFraction << " (" << c.Guard << ")";
}

// clang-format off
const TMatrixCase Cases[] = {
    // Newer family, QD320003.
    {"QD320003", 2, false, 0, 100,   1000,  0,    20,  200, 0, "averaged raw samples: trace and dump lengths agree"},
    {"QD320003", 2, false, 0, 1,     1000,  0,    500, 4000, 0, "nothing fits: the slowest clock, fewer samples"},
    {"QD320003", 2, false, 0, 1e4,   65536, 0,    50,  20,  0, "more than the buffer: a lower rate"},
    {"QD320003", 2, false, 0, 1e6,   1000,  0.25, 7.3, 1,   0, "pre-trigger in a fixed-rate mode"},
    {"QD320003", 2, false, 0, 1e6,   10,    0,    2.5, 1,   0, "ten samples"},
    {"QD320003", 2, false, 0, 40e6 / 13, 1000, 0, 20, 1,   0, "the model's top rate"},
    {"QD320003", 2, true,  0, 1e4,   1000,  0,    20,  1,   0, "byte stream averaged down"},
    {"QD320003", 2, true,  1, 7e4,   1000,  0,    20,  1,   1, "word stream of the second channel"},
    {"QD320003", 2, true,  0, 1e4,   10000, 0,    200, 1,   0, "stream longer than one block"},
    // Older family with the pre-trigger held by the device, QD375000 (16) and QD360000 (13).
    {"QD375000", 1, false, 0, 100,   10,    0,    2.5, 20,  0, "averaged raw samples, ten of them"},
    {"QD375000", 1, false, 0, 1000,  65536, 0,    50,  100, 0, "nothing fits the buffer: fewer samples"},
    {"QD375000", 1, false, 0, 1e4,   1000,  0.3,  20,  20,  0, "device pre-trigger with averaging"},
    {"QD375000", 1, false, 0, 4e7,   1000,  0.25, 20,  1,   0, "the model's top rate with pre-trigger"},
    {"QD375000", 1, true,  0, 1e4,   1000,  0,    20,  1,   0, "older byte stream averaged down"},
    {"QD360000", 1, false, 0, 1e6,   65536, 0.5,  100, 1,   0, "device pre-trigger, the longest record"},
    {"QD360000", 1, false, 0, 100,   1000,  0,    20,  200, 0, "slow modes"},
    // Older family without it: the host moves the upload, QX450000 (18).
    {"QX450000", 2, false, 0, 4e6,   1000,  0.52, 20,  1,   0, "host pre-trigger"},
    {"QX450000", 2, false, 0, 1e4,   1000,  0.2,  20,  20,  0, "host pre-trigger with averaging"},
    {"QX450000", 2, false, 0, 100,   1000,  0,    20,  200, 0, "variable-rate mode past the buffer"},
    // Family 8's divided clocks, QD350000.
    {"QD350000", 1, false, 0, 1700,  100,   0,    5,   10,  0, "a rate between the divided clocks"},
};
// clang-format on

class CaptureMatrix : public CaptureFromTheEmulator, public ::testing::WithParamInterface<TMatrixCase> {
protected:
    // The channel record of one capture, as the engine would hand it on.
    const TKelSample& CaptureRecord(const TMatrixCase& c) {
        SetUpInputs(1u << c.Source, c.Range);
        Trigger->Channel = c.Source;
        TKelCapture& capture = *Device->Capture;
        capture.SetTrigger(Trigger.get());
        capture.SetMode(c.Stream ? 5 : 0);
        capture.Alternate = c.Alternate;
        // A stream averaging some twenty raw samples a value keeps pace on a loaded machine too.
        capture.RateLimit = c.Stream ? 20 * c.Rate : 0;
        capture.SetRate(c.Rate);
        capture.Size = c.Count;
        capture.SetCount(c.Count);
        capture.SetPreTrigger(c.PreFraction * c.Count / c.Rate);
        capture.Source = c.Source;
        capture.SelectChannels(1u << 0);
        if (c.Stream) capture.Invalidate();
        Device->SetState(TKelCapture::dsIdle);
        capture.Prepare(true, false);
        capture.Start(true, false);
        EXPECT_EQ(Device->GetState(), TKelCapture::dsFinished) << Device->GetError().Message;
        return RecordOf(c.Source);
    }
};

TEST_P(CaptureMatrix, RecordHoldsThePlayedSineOnItsTimeAxis) {
    const TMatrixCase c = GetParam();
    const double frequency = c.Periods * c.Rate / c.Count;
    TEmuConfig config;
    config.Model = c.Model;
    config.Channels[c.Source] = {TEmuSignal::esSine, frequency, 1.0, 0, 0.5};
    config.Speed = c.Speed;
    Serve(config);
    const TKelSample& sample = CaptureRecord(c);
    const std::vector<double>& v = sample.Data[0].Values;
    const double rate = sample.Rate;
    const double span = Analog->Span(c.Source);
    const double code = span / 256;

    ASSERT_GT(v.size(), 1u);
    EXPECT_EQ(sample.Count, static_cast<int32_t>(v.size())) << "the record's count is its values";
    EXPECT_EQ(sample.Data[0].Count, static_cast<int32_t>(v.size()));
    EXPECT_FALSE(sample.Incomplete);
    ASSERT_GT(rate, 0);
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i]) > 1.0 + code) {
            ADD_FAILURE() << "value " << i << " of " << v.size() << " is " << v[i] << " V, off the sine";
            break;
        }

    // Frequency through the record's rate, wherever the record holds enough periods to count.
    const TSignalFacts f = Measure(v, rate);
    int rising = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0 && v[i] >= 0) ++rising;
    if (rising >= 4) {
        EXPECT_NEAR(f.Frequency, frequency, frequency / 100) << "through the record's rate " << rate;
    }

    // Every value where the record's time axis puts it: the sine rose through 0 V at t = 0. One sample
    // of the steepest slope either way, and two codes, is the tolerance: the trigger within one sample.
    // A stream has no trigger: its phase is taken from the values themselves, so that only the time
    // axis between them is judged.
    const double omega = 2 * std::numbers::pi * frequency;
    const auto time = [&](std::size_t i) { return sample.Time + static_cast<double>(i) / rate; };
    double phase = 0;
    if (c.Stream) {
        double in = 0, quadrature = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            in += v[i] * std::sin(omega * time(i));
            quadrature += v[i] * std::cos(omega * time(i));
        }
        phase = std::atan2(quadrature, in);
    }
    const double tolerance = omega / rate + 2 * code;
    int wrong = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i] - std::sin(omega * time(i) + phase)) > tolerance && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0) << "values off the sine at their record times, first at " << first << " of "
                        << v.size() << " (time " << sample.Time << " s, rate " << rate << " Hz)";
    if (c.PreFraction > 0) {
        EXPECT_LT(sample.Time, 0) << "the record starts before the trigger";
    }
}

INSTANTIATE_TEST_SUITE_P(FamiliesRatesCountsModes, CaptureMatrix, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TMatrixCase>& info) {
                             return std::string(info.param.Model) + (info.param.Stream ? "Stream" : "Trace") +
                                    std::to_string(info.index);
                         });

} // namespace
} // namespace quindral
