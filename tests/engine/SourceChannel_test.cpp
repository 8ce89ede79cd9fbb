#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "capture/KelData.h"
#include "engine/SourceChannel.h"
#include "machine/KelModel.h"
#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

constexpr double Pi = 3.141592653589793;

// A device of the tree over hand-filled capture records, with a source channel on channel 0 (analog) and
// one on channel 4 (logic), and a probe listening to channel 0.
class SourceChannelOver : public ::testing::Test {
protected:
    void SetUp() override {
        auto records = std::make_unique<TKelDeviceCapture>(0, Model);
        Records = records.get();
        device.Source = std::move(records);
        analog = &device.Add<TSourceChannel>(&Records->Channel(0));
        logic = &device.Add<TSourceChannel>(&Records->Channel(4));
        root.Start();
        analog->AddListener(&probe);
        log.clear();
    }

    // Fills channel ch with values at rate, first sample at time, and tells its channel actor.
    void Fill(int ch, const std::vector<double>& values, double rate, double time = 0) {
        TKelChannel& c = Records->Channel(ch);
        c.Present = 1;
        c.Sample->Data[0].SetValues(values);
        c.Sample->Rate = rate;
        c.Sample->Count = static_cast<int32_t>(values.size());
        c.Sample->Time = time;
        c.Changed();
    }

    static std::vector<double> Sine(int n, double rate, double frequency, double amplitude = 1.0) {
        std::vector<double> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            v[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * Pi * frequency * i / rate);
        return v;
    }

    // The largest difference between the channel's data and the sine at the data's own times.
    static double SineError(TChannel& channel, double frequency, double amplitude = 1.0) {
        const std::vector<double> data = channel.GetData(0);
        double worst = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const double t = channel.GetTime() + static_cast<double>(i) / channel.GetRate();
            worst = std::max(worst, std::abs(data[i] - amplitude * std::sin(2 * Pi * frequency * t)));
        }
        return worst;
    }

    TKelModel Model{3};
    TEventLog log; // outlives the tree, whose teardown still raises events
    TRoot root;
    TScriptDevice& device = root.Add<TScriptDevice>(4);
    TProbe& probe = root.Add<TProbe>(&log, "probe");
    TKelDeviceCapture* Records = nullptr;
    TSourceChannel* analog = nullptr;
    TSourceChannel* logic = nullptr;
};

TEST_F(SourceChannelOver, EveryRefillRefreshesTheChannelAndDropsItsResampling) {
    EXPECT_EQ(analog->Index, 0) << "the record's index";
    EXPECT_EQ(logic->Index, 4);
    EXPECT_EQ(analog->Device, &device);
    Fill(0, Sine(1000, 1e6, 50e3), 1e6);
    EXPECT_EQ(log, (TEventLog{"probe<TSourceChannel:9"}));
    EXPECT_EQ(analog->Record->Index, 0);
    EXPECT_TRUE(analog->IsValid());
    analog->SetRate(4e6);
    ASSERT_TRUE(analog->IsResampled());
    Fill(0, Sine(1000, 1e6, 50e3), 1e6);
    EXPECT_FALSE(analog->IsResampled());
    EXPECT_EQ(analog->Record->Index, 1);
    EXPECT_EQ(analog->GetCount(), 1000);
    // An absent channel raises its initial state instead.
    Records->Channel(0).Present = 0;
    Records->Channel(0).Changed();
    EXPECT_EQ(log.back(), "probe<TSourceChannel:10");
}

TEST_F(SourceChannelOver, TheNativeRateOrNoneLeavesTheDataAsCaptured) {
    Fill(0, Sine(1000, 1e6, 50e3), 1e6);
    for (double rate : {0.0, 1e6}) {
        analog->SetRate(rate);
        EXPECT_FALSE(analog->IsResampled()) << rate;
        EXPECT_EQ(analog->GetCount(), 1000) << rate;
        EXPECT_EQ(analog->GetRatio(), 1.0) << rate;
        EXPECT_EQ(analog->GetData(0), Records->Channel(0).Sample->Data[0].Values) << rate;
    }
}

// 1000 samples of a 50 kHz sine at 1 MHz, 20 per period: cubic interpolation to 4 MHz starts at the
// second sample (one microsecond later) and stays within 0.5 % of the amplitude; linear interpolation
// (a step above 0.5, also a step above 1) within 1.5 %.
TEST_F(SourceChannelOver, InterpolationFollowsAKnownSine) {
    Fill(0, Sine(1000, 1e6, 50e3), 1e6, 2e-3);
    struct TCase {
        double Rate;
        int32_t Count;
        double Time;
        double Tolerance; // volts, of a 1 V sine
    };
    const TCase cases[] = {
        {4e6, 3988, 2e-3 + 1e-6, 0.005}, // cubic: margin 3, trunc(997 / 0.25)
        {1.6e6, 1598, 2e-3, 0.015},      // linear: margin 1, trunc(999 / 0.625)
        {0.8e6, 800, 2e-3, 0.015},       // linear below the native rate too: trunc(1000 / 1.25)
    };
    for (const TCase& c : cases) {
        analog->SetRate(c.Rate);
        EXPECT_EQ(analog->GetCount(), c.Count) << c.Rate;
        EXPECT_DOUBLE_EQ(analog->GetTime(), c.Time) << c.Rate;
        EXPECT_EQ(analog->GetData(0).size(), static_cast<std::size_t>(c.Count)) << c.Rate;
        EXPECT_LT(SineError(*analog, 50e3), c.Tolerance) << c.Rate;
    }
    // The resampled record says when its first value was taken.
    analog->SetRate(4e6);
    const TKelRecord& record = analog->GetRecord(0);
    EXPECT_DOUBLE_EQ(record.Delay, 2e-3 + 1e-6);
    EXPECT_EQ(record.Rate, 4e6);
    EXPECT_TRUE(record.IsValid());
}

TEST_F(SourceChannelOver, ALogicChannelResampledUpByFourRepeatsEachSample) {
    Fill(4, {0, 1, 1, 0, 1}, 1e6);
    logic->SetRate(4e6);
    EXPECT_EQ(logic->GetKind(), ikNearest);
    EXPECT_EQ(logic->GetData(0),
              (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(logic->GetTime(), 0) << "no shift without cubic interpolation";
}

// Reduced to a quarter: means, minima and maxima of groups of four.
TEST_F(SourceChannelOver, DecimationGivesTheMeanMinimumAndMaximumOfEachGroup) {
    std::vector<double> values(1000);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> volts(-2, 2);
    for (double& v : values)
        v = volts(random);
    Fill(0, values, 1e6);
    analog->SetRate(250e3);
    ASSERT_EQ(analog->GetCount(), 250);
    const std::vector<double> mean = analog->GetData(0);
    const std::vector<double> low = analog->GetData(1);
    const std::vector<double> high = analog->GetData(2);
    ASSERT_EQ(mean.size(), 250u);
    ASSERT_EQ(low.size(), 250u);
    ASSERT_EQ(high.size(), 250u);
    for (std::size_t j = 0; j < 250; ++j) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(4 * j);
        EXPECT_DOUBLE_EQ(low[j], *std::min_element(first, first + 4)) << j;
        EXPECT_DOUBLE_EQ(high[j], *std::max_element(first, first + 4)) << j;
        EXPECT_NEAR(mean[j], (first[0] + first[1] + first[2] + first[3]) / 4, 1e-12) << j;
    }
    EXPECT_DOUBLE_EQ(analog->GetTime(), 0);
}

// Rates that do not divide evenly: whatever the rounding, a record holds exactly its count of values,
// the envelopes contain every source value of their group, and no value reads past the source (the
// address-sanitizer build would stop here).
TEST_F(SourceChannelOver, RecordsHoldTheirCountAtAnyRate) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> factor(0.05, 8.0);
    for (int32_t n : {1, 2, 3, 4, 5, 97, 1000}) {
        const std::vector<double> values = Sine(n, 1e6, 31e3);
        for (int round = 0; round < 40; ++round) {
            Fill(0, values, 1e6);
            const double rate = 1e6 * factor(random);
            analog->SetRate(rate);
            const std::string what = std::to_string(n) + " samples to " + std::to_string(rate) + " Hz";
            const bool decimated = analog->GetRatio() <= 0.5;
            for (uint8_t k = 0; k < 3; ++k) {
                const TKelRecord& record = analog->GetRecord(k);
                EXPECT_EQ(record.Count, static_cast<int32_t>(record.Data.size())) << what << " k " << int(k);
                // Interpolated envelopes exist only for an averaged capture; decimated ones always.
                if (k == 0 || decimated) {
                    EXPECT_EQ(record.Count, analog->GetCount()) << what << " k " << int(k);
                }
            }
            if (!decimated) continue;
            const std::vector<double> low = analog->GetData(1);
            const std::vector<double> high = analog->GetData(2);
            const double ratio = analog->GetRatio();
            for (std::size_t i = 0; i < values.size(); ++i) {
                const auto j = static_cast<std::size_t>(std::trunc(static_cast<double>(i) * ratio));
                if (j >= low.size()) break;
                EXPECT_LE(low[j], values[i]) << what << " value " << i;
                EXPECT_GE(high[j], values[i]) << what << " value " << i;
            }
        }
    }
}

// A long capture reduced by four would give more values than a channel offers: every array is cut to
// the count the channel reports.
TEST_F(SourceChannelOver, ALongCaptureIsCutToMaxCount) {
    Fill(0, std::vector<double>(600000, 0.5), 1e6);
    analog->SetRate(250e3);
    EXPECT_EQ(analog->GetCount(), TDataChannel::DefaultMaxCount);
    for (uint8_t k = 0; k < 3; ++k) {
        const TKelRecord& record = analog->GetRecord(k);
        EXPECT_EQ(record.Data.size(), static_cast<std::size_t>(TDataChannel::DefaultMaxCount));
        EXPECT_TRUE(record.IsValid());
    }
}

TEST_F(SourceChannelOver, TheRecordCarriesTheChannelsScalingAndTime) {
    TKelChannel& c = Records->Channel(0);
    c.Frame->Range = 3.5;
    c.Frame->OffsetA = 0.25;
    c.Frame->OffsetB = 0.5;
    c.Sample->Factor = 4;
    Records->Time->Count = 12;
    Records->Time->Stamp = 45000.5;
    Fill(0, {1, 2, 3}, 1e3, -1e-3);
    analog->SetOffset(1.0);
    const TKelRecord& record = analog->GetRecord(0);
    EXPECT_EQ(record.Device, 4);
    EXPECT_EQ(record.Channel, 0);
    EXPECT_EQ(record.Trigger, 12);
    EXPECT_EQ(record.Stamp, 45000.5);
    EXPECT_EQ(record.Delay, -1e-3);
    EXPECT_EQ(record.Range, 3.5);
    EXPECT_EQ(record.Factor, 4);
    EXPECT_EQ(record.Offset, 0.75) << "the user offset less the input's";
    EXPECT_FALSE(analog->OffsetsEqual());
    EXPECT_EQ(record.Data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(analog->GetRecord(1).Count, 0) << "no envelope without an averaged capture";
}

} // namespace
} // namespace quindral
