#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "capture/KelPlay.h"
#include "capture/KelStream.h"
#include "capture/KelTrace.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;

struct TCaptureCase {
    const char* Model;
    int Range; // spans at least the 2 V of the sine
    int Edge;  // 0 rising, 1 falling
    TLine Line;
};

void PrintTo(const TCaptureCase& c, std::ostream* os) {
    *os << c.Model << (c.Edge == 0 ? " rising" : " falling") << " over " << LineName(c.Line);
}

class CaptureSine : public CaptureFromTheEmulator, public ::testing::WithParamInterface<TCaptureCase> {};

TEST_P(CaptureSine, ComesBackWithItsFrequencyAmplitudeAndOffset) {
    const TCaptureCase c = GetParam();
    Serve(c.Model, c.Line);
    SetUpSine(c.Range, 1e6, 10000, c.Edge);
    Run();
    const std::vector<double> volts = Volts(0, 0);
    ASSERT_GT(volts.size(), 1000u);
    const TSignalFacts f = Measure(volts, DeliveredRate());
    ExpectSignal(f, Sine, Analog->Span(0), c.Model);
    ExpectSmoothSine(volts, Sine, DeliveredRate(), Analog->Span(0), c.Model);
    EXPECT_NEAR(f.Mean, 0.0, 2 * Analog->Span(0) / 256); // ten whole periods
    // The first sample is the trigger point: at the level, on the chosen edge.
    EXPECT_NEAR(volts[0], 0.0, 0.1) << c.Model;
    if (c.Edge == 0)
        EXPECT_GT(volts[50], volts[0] + 0.2) << c.Model << " rising";
    else
        EXPECT_LT(volts[50], volts[0] - 0.2) << c.Model << " falling";
}

INSTANTIATE_TEST_SUITE_P(
    CaptureOnBothLines, CaptureSine,
    ::testing::Values(TCaptureCase{"QD320003", 2, 0, TLine::Udp}, TCaptureCase{"QD320003", 2, 1, TLine::Udp},
                      TCaptureCase{"QD375000", 1, 0, TLine::Udp}, TCaptureCase{"QD375000", 1, 1, TLine::Udp},
                      TCaptureCase{"QD320003", 2, 0, TLine::Pty}, TCaptureCase{"QD320003", 2, 1, TLine::Pty},
                      TCaptureCase{"QD375000", 1, 0, TLine::Pty}, TCaptureCase{"QD375000", 1, 1, TLine::Pty}),
    [](const ::testing::TestParamInfo<TCaptureCase>& info) {
        return std::string(info.param.Model) + (info.param.Edge == 0 ? "Rising" : "Falling") +
               LineName(info.param.Line);
    });

struct TTwoChannelCase {
    const char* Model;
    int Range;    // both channels: the newer family's channels share one range
    uint8_t Mode; // request mode
};

void PrintTo(const TTwoChannelCase& c, std::ostream* os) {
    *os << c.Model << " request mode " << int(c.Mode);
}

class CaptureTwoChannels : public CaptureFromTheEmulator,
                           public ::testing::WithParamInterface<TTwoChannelCase> {};

// One trace, dumped once per source: the second dump reads the other analog channel of the same trace
// (Prepare without apply keeps the trace, the dumps follow the new source).
TEST_P(CaptureTwoChannels, OneTraceDumpedOncePerSource) {
    const TTwoChannelCase c = GetParam();
    Serve(c.Model);
    SetUpInputs(0x3, c.Range);
    TKelCapture& capture = *Device->Capture;
    capture.SetMode(c.Mode);
    capture.SetRate(2e5); // 12.5 periods of the square, 50 of the sine
    capture.Size = 10000;
    capture.SetCount(10000);
    capture.Source = 0;
    capture.SelectChannels(1u << 0);
    Run();
    const std::vector<double> first = Volts(0, 0);
    const int32_t traces = capture.Time.Count;

    capture.Source = 1;
    capture.SelectChannels(1u << 0); // forgets the samples of the last source
    Run(false);
    EXPECT_EQ(capture.Time.Count, traces) << "no new trace for the second source";
    const std::vector<double> second = Volts(0, 1);

    ASSERT_GT(first.size(), 5000u); // at least 30 ms
    ASSERT_EQ(second.size(), first.size());
    const TSignalFacts sine = Measure(first, DeliveredRate());
    ExpectSignal(sine, Sine, Analog->Span(0), "channel 0");
    ExpectSmoothSine(first, Sine, DeliveredRate(), Analog->Span(0), "channel 0");
    EXPECT_NEAR(sine.Mean, Sine.Offset, 0.02);
    const TSignalFacts square = Measure(second, DeliveredRate());
    ExpectSignal(square, Square, Analog->Span(1), "channel 1");
    // Half a period more or less of the 0.5 duty square moves the mean by at most 0.02 V.
    EXPECT_NEAR(square.Mean, Square.Offset, 0.03);
    EXPECT_NEAR(first[0], 0.0, 0.1) << "the trace still starts at the trigger on channel 0";
}

INSTANTIATE_TEST_SUITE_P(CaptureBothFamilies, CaptureTwoChannels,
                         ::testing::Values(
                             // One word per time step.
                             TTwoChannelCase{"QD320003", 2, 0},
                             // Both channels interleaved in memory, two words a step.
                             TTwoChannelCase{"QD320003", 2, 1},
                             // Uploads through the older family's burst read.
                             TTwoChannelCase{"QD375000", 1, 0}),
                         [](const ::testing::TestParamInfo<TTwoChannelCase>& info) {
                             return std::string(info.param.Model) + "Mode" + std::to_string(info.param.Mode);
                         });

// Two channels of one trace, triggered on the second: both records start at the trigger, whether the
// request caps the buffer at its own count (as the library interface asks) or not. The device's memory
// is longer than the cap, and a trace waits out its hold-off and then its trigger before the record
// begins, so the end address lies past the cap: the record is found in the ring the device wrote, not
// in one of the cap's length. The square's period is no divisor of the cap, and the sine's phase at the
// square's edges is known, so a record taken from a stretch a multiple of the cap away shows in both.
TEST_F(CaptureFromTheEmulator, TwoChannelsTriggeredOnTheSecondStartAtItsEdge) {
    TEmuConfig config;
    config.Model = "QD375000";
    config.Channels[0] = {TEmuSignal::esSine, 800, 1.0, 0, 0.5}; // at 0 V rising on every edge of the square
    config.Channels[1] = {TEmuSignal::esSquare, 400, 0.5, 0.25, 0.5};
    Serve(config, TLine::Pty);
    const TEmuSignal& square = config.Channels[1];
    constexpr double rate = 1e6;
    constexpr int32_t count = 1000;
    for (const int32_t limit : {count, 0}) {
        for (int run = 0; run < 6; ++run) {
            const int edge = run % 2;
            const std::string what = "limit " + std::to_string(limit) + ", run " + std::to_string(run) +
                                     (edge == 0 ? " rising" : " falling");
            SetUpInputs(0x3, 1, edge);
            Trigger->Channel = 1;
            Trigger->SetLevel(square.Offset / (Analog->Span(1) / 2));
            TKelCapture& capture = *Device->Capture;
            capture.SetTrigger(Trigger.get());
            capture.SetMode(0);
            capture.BufferLimit = limit;
            capture.SetRate(rate);
            capture.Size = count;
            capture.SetCount(count);
            capture.Source = 1;
            capture.SelectChannels(1u << 0);
            Run();
            const int32_t traces = capture.Time.Count;
            const std::vector<double> one = Volts(0, 1);
            capture.Source = 0;
            capture.SelectChannels(1u << 0);
            Run(false);
            ASSERT_EQ(capture.Time.Count, traces) << what << ": both channels of one trace";
            const std::vector<double> zero = Volts(0, 0);
            ASSERT_DOUBLE_EQ(DeliveredRate(), rate) << what;

            // The square holds the edge's level over the whole record (shorter than half a period), a few
            // samples for the edge aside.
            const auto half = static_cast<std::size_t>(rate / square.Frequency / 2);
            ASSERT_EQ(one.size(), static_cast<std::size_t>(count)) << what;
            const double held =
                edge == 0 ? square.Offset + square.Amplitude : square.Offset - square.Amplitude;
            for (std::size_t i = 3; i < std::min(one.size(), half - 3); ++i)
                if (std::abs(one[i] - held) > 0.1) {
                    ADD_FAILURE() << what << ": channel 1 is " << one[i] << " V at sample " << i;
                    break;
                }
            // The sine from the same trace point: within one sample's move and a few codes.
            ASSERT_GT(zero.size(), 100u) << what;
            const double omega = 2 * std::numbers::pi * config.Channels[0].Frequency;
            const double tolerance = omega / rate + 3 * Analog->Span(0) / 256;
            for (std::size_t i = 0; i < zero.size(); ++i)
                if (std::abs(zero[i] - std::sin(omega * static_cast<double>(i) / rate)) > tolerance) {
                    ADD_FAILURE() << what << ": channel 0 is " << zero[i] << " V at sample " << i;
                    break;
                }
        }
    }
}

struct TStreamCase {
    const char* Model;
    int Range;
    uint8_t Alternate; // newer family: the 16-bit streams
    int TraceMode;     // the one-channel stream the request comes to
    double RawRate;    // a rate the stream's clock divides down to; well below its top rate, so that
                       // a busy machine does not fall the device's frame buffer behind
    int Averaging;     // raw samples per delivered one
};

void PrintTo(const TStreamCase& c, std::ostream* os) {
    *os << c.Model << " trace mode " << c.TraceMode << " at " << c.RawRate << " / " << c.Averaging << " Hz";
}

class CaptureStream : public CaptureFromTheEmulator, public ::testing::WithParamInterface<TStreamCase> {};

TEST_P(CaptureStream, DeliversTheSineAtTheStreamRate) {
    const TStreamCase c = GetParam();
    Serve(c.Model);
    SetUpInputs(1u << 0, c.Range);
    TKelCapture& capture = *Device->Capture;
    capture.SetMode(5);
    capture.Alternate = c.Alternate;
    capture.RateLimit = c.RawRate;
    // The stream averages whole numbers of raw samples: other rates come back as the nearest it offers.
    capture.SetRate(c.RawRate / c.Averaging);
    capture.Size = 4000;
    capture.SetCount(4000);
    capture.Source = 0;
    capture.SelectChannels(1u << 0);
    capture.Invalidate(); // a block is due
    Run();
    const auto* stream = dynamic_cast<acquisition::TKelStream*>(capture.Acquisition);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->TraceMode, c.TraceMode);
    EXPECT_EQ(stream->RawRate, c.RawRate);
    EXPECT_FALSE(capture.Incomplete);
    // Judged through the record alone: its rate must be the rate of the values it holds.
    const TKelSample& record = RecordOf(0);
    const std::vector<double>& volts = record.Data[0].Values;
    ASSERT_EQ(volts.size(), 4000u);
    EXPECT_EQ(record.Count, 4000);
    EXPECT_DOUBLE_EQ(record.Rate, c.RawRate / c.Averaging);
    const TSignalFacts f = Measure(volts, record.Rate);
    ExpectSignal(f, Sine, Analog->Span(0), c.Model);
    ExpectSmoothSine(volts, Sine, record.Rate, Analog->Span(0), c.Model);
}

INSTANTIATE_TEST_SUITE_P(CaptureBothFamilies, CaptureStream,
                         ::testing::Values(TStreamCase{"QD320003", 2, 0, 12, 200000, 4},
                                           TStreamCase{"QD320003", 2, 1, 18, 125000, 5},
                                           TStreamCase{"QD375000", 1, 0, 12, 62500, 2}),
                         [](const ::testing::TestParamInfo<TStreamCase>& info) {
                             return std::string(info.param.Model) + "Mode" +
                                    std::to_string(info.param.TraceMode);
                         });

// A trigger that never fires: every trace of a run of them ends by the device's own auto-trigger
// (status 3), never by a host time-out, and none counts as triggered.
TEST_F(CaptureFromTheEmulator, UntriggeredNewerTracesEndOneAfterAnother) {
    Serve("QD320003");
    SetUpSine(2, 1e6, 1000);
    Trigger->SetLevel(0.9); // above the 1 V sine on the 3.5 V span
    TKelCapture& capture = *Device->Capture;
    capture.SetTrigger(Trigger.get());
    for (int i = 0; i < 6; ++i) {
        capture.Untriggered = 1;
        Device->SetState(TKelCapture::dsIdle);
        capture.Prepare(true, false);
        const auto* trace = dynamic_cast<const TKelTraceDS*>(capture.Acquisition);
        ASSERT_NE(trace, nullptr);
        EXPECT_GT(trace->AutoTriggerTicks(), 0u) << "the time-out fits the device's auto-trigger register";
        Device->SetState(TKelCapture::dsIdle);
        ASSERT_EQ(Capture(), TKelCapture::dsFinished)
            << "capture " << i << ": " << Device->GetError().Message;
        EXPECT_EQ(capture.Untriggered, 1) << "capture " << i;
        EXPECT_GE(Volts(0, 0).size(), 1000u) << "capture " << i;
    }
}

// A second Start while the worker captures is refused on the caller's thread; the capture under way
// finishes untouched.
TEST_F(CaptureFromTheEmulator, StartWhileBusyIsRefused) {
    TEmuConfig config;
    config.Channels[0] = {TEmuSignal::esSine, 10, 1.0, 0, 0.5};
    Serve(config);
    SetUpSine(2, 1000, 1000); // a second of trace
    TKelCapture& capture = *Device->Capture;
    Device->SetState(TKelCapture::dsIdle);
    capture.Prepare(true, false);
    capture.Start(false, false);
    try {
        capture.Start(true, false);
        ADD_FAILURE() << "a second capture ran beside the first";
    } catch (const EKelDevice& e) {
        EXPECT_EQ(e.Code(), 4);
    }
    ASSERT_TRUE(Device->WaitIdle(-1));
    ASSERT_EQ(Device->GetState(), TKelCapture::dsFinished) << Device->GetError().Message;
    const TKelSample& record = RecordOf(0);
    EXPECT_NEAR(Measure(record.Data[0].Values, record.Rate).Frequency, 10, 0.1);
}

// The same request assigned again after a trace is no change, though the trace quantised its delay:
// no new search and no settling hold-off on every trace. The trace leaves the driver not busy.
TEST_F(CaptureFromTheEmulator, SameDelayedRequestAgainIsNoChange) {
    Serve("QD375000");
    SetUpSine(1, 1e6, 1000);
    TKelCapture& capture = *Device->Capture;
    TKelRequest request;
    request.Assign(capture);
    request.SetDelay(100e-6);
    capture.Assign(request);
    Run();
    EXPECT_NE(capture.Delay, request.Delay) << "the trace quantises the delay";
    EXPECT_EQ(Device->Busy, 0) << "no trace runs any more";
    capture.Assign(request);
    EXPECT_EQ(capture.Changed, 0);
    request.SetDelay(200e-6);
    capture.Assign(request);
    EXPECT_EQ(capture.Changed, 1) << "another delay is a change";
}

// Without a logic input of its own the controller makes one for its model, with nothing enabled.
TEST_F(CaptureFromTheEmulator, NoLogicInputGivenMakesTheModelsOwn) {
    Serve("QD320003");
    TKelCapture& capture = *Device->Capture;
    capture.SetLogicInput(nullptr);
    ASSERT_NE(capture.LogicInput, nullptr);
    EXPECT_EQ(&capture.LogicInput->Model, Device->Model.get());
    EXPECT_FALSE(capture.LogicInput->AnyEnabled());
}

// Request mode 7 end to end: the sine the host plays back comes in on the input wired to the output,
// at the level, frequency and time axis the record gives it.
TEST_F(CaptureFromTheEmulator, PlayedBackSineComesBackInRequestMode7) {
    TEmuConfig config;
    config.Model = "QD360000"; // output from 0.8 V down to -4.2 V
    config.PlaybackInput = 0;
    Serve(config);
    SetUpSine(1, 1e6, 1000);
    TKelCapture& capture = *Device->Capture;
    capture.SetMode(7);
    const auto play = [&capture](double frequency) {
        TKelWaveParams wave = capture.WaveTable->Params();
        wave.Shape = 0;
        wave.Frequency = frequency;
        wave.Duty = 0.5;
        wave.Points = 200;
        wave.Extra[TKelWaveParams::PlaySpanWord] = 1.6; // +-0.8 V
        wave.Extra[TKelWaveParams::PlayCentreWord] = 0;
        wave.Flags |= 1u;
        capture.WaveTable->SetParams(wave);
    };
    // The output repeats what it was given: whole periods of it, so that the repeat is seamless.
    play(1000);
    Device->SetState(TKelCapture::dsIdle);
    capture.Prepare(true, false);
    const double rate = capture.Play->RawRate;
    const double frequency = 10 * rate / capture.Play->RawSize;
    play(frequency);
    Run();

    const TKelSample& record = RecordOf(0);
    const std::vector<double>& v = record.Data[0].Values;
    ASSERT_GT(v.size(), 500u);
    EXPECT_EQ(record.Count, static_cast<int32_t>(v.size()));
    EXPECT_NEAR(Measure(v, record.Rate).Frequency, frequency, frequency / 100);
    // Each value where the record puts it: the played sine rose through 0 V at t = 0. One sample of
    // its slope, two input codes and an output code.
    const double omega = 2 * std::numbers::pi * frequency;
    const double tolerance = 0.8 * omega / record.Rate + 2 * Analog->Span(0) / 256 + 5.0 / 256;
    int wrong = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i] - 0.8 * std::sin(omega * (record.Time + static_cast<double>(i) / record.Rate))) >
            tolerance)
            ++wrong;
    EXPECT_EQ(wrong, 0) << "values off the played sine";
}

struct TStreamSourceCase {
    uint32_t Enabled; // analog channels streamed
    int Logical;      // logical channel read
    const char* What;
};

void PrintTo(const TStreamSourceCase& c, std::ostream* os) {
    *os << c.What;
}

class StreamSource : public CaptureFromTheEmulator,
                     public ::testing::WithParamInterface<TStreamSourceCase> {};

// The source channel's values, whichever logical channel carries them and whichever members the
// stream has: never another channel's, never zeros made up for a channel the stream did not select.
TEST_P(StreamSource, DeliversTheSourceChannel) {
    const TStreamSourceCase c = GetParam();
    Serve("QD320003");
    SetUpInputs(c.Enabled, 2);
    TKelCapture& capture = *Device->Capture;
    capture.SetMode(5);
    capture.SetRate(10000);
    capture.Size = 2000;
    capture.SetCount(2000);
    capture.Source = 1;
    capture.SelectChannels(1u << c.Logical);
    capture.Invalidate();
    Run();
    EXPECT_FALSE(capture.Incomplete) << c.What;
    const TKelSample& record = RecordOf(1);
    const std::vector<double>& volts = record.Data[0].Values;
    ASSERT_EQ(volts.size(), 2000u) << c.What;
    // The square of channel 1, not the sine of channel 0.
    ExpectSignal(Measure(volts, record.Rate), Square, Analog->Span(1), c.What);
}

INSTANTIATE_TEST_SUITE_P(NewerFamily, StreamSource,
                         ::testing::Values(TStreamSourceCase{0x3, 0, "both channels, logical 0"},
                                           TStreamSourceCase{0x3, 1, "both channels, logical 1"},
                                           TStreamSourceCase{0x2, 0, "channel 1 alone"}),
                         [](const ::testing::TestParamInfo<TStreamSourceCase>& info) {
                             return "Channels" + std::to_string(info.param.Enabled) + "Logical" +
                                    std::to_string(info.param.Logical);
                         });

} // namespace
} // namespace quindral
