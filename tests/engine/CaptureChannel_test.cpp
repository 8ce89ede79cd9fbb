#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "capture/KelRequest.h"
#include "engine/SourceChannel.h"
#include "tests/actors/Probe.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;

// A 50 kHz sine from the emulator captured at 1 MHz (20 samples per period, so that a time axis off by
// one sample is off by up to a third of the amplitude), taken into a device actor's records as the
// engine does.
class ChannelOfAnEmulatorCapture : public CaptureFromTheEmulator {
protected:
    void SetUp() override {
        TEmuConfig config;
        config.Model = "QD320003";
        config.Channels[0] = Fast;
        Serve(config);
        SetUpSine(2, 1e6, 1000);
        Run();
        device.Source = std::make_unique<TKelDeviceCapture>(0, *Device->Model);
        channel = &device.Add<TSourceChannel>(&device.Source->Channel(0));
        root.Start();
        channel->AddListener(&probe);
        log.clear();
        TKelResultData result;
        result.AssignCapture(*Device->Capture);
        static_cast<TKelDeviceCapture&>(*device.Source).Assign(result);
    }

    // Least-squares fit of a + b sin(wt) + c cos(wt) to the native samples at their times (the sine's
    // frequency is known, its phase is wherever the trigger put it).
    void FitSine() {
        const TKelSample& s = *device.Source->Channel(0).Sample;
        double m[3][4] = {};
        for (std::size_t i = 0; i < s.Data[0].Values.size(); ++i) {
            const double t = s.Time + static_cast<double>(i) / s.Rate;
            const double row[3] = {1, std::sin(W * t), std::cos(W * t)};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m[r][c] += row[r] * row[c];
                m[r][3] += row[r] * s.Data[0].Values[i];
            }
        }
        for (int p = 0; p < 3; ++p)
            for (int r = 0; r < 3; ++r) {
                if (r == p) continue;
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c)
                    m[r][c] -= f * m[p][c];
            }
        for (int r = 0; r < 3; ++r)
            Fit[r] = m[r][3] / m[r][r];
    }

    double Model(double t) const { return Fit[0] + Fit[1] * std::sin(W * t) + Fit[2] * std::cos(W * t); }

    const TEmuSignal Fast{TEmuSignal::esSine, 50e3, 1.0, 0, 0.5};
    const double W = 2 * 3.141592653589793 * Fast.Frequency;
    double Fit[3] = {};
    TEventLog log; // outlives the tree, whose teardown still raises events
    TRoot root;
    TScriptDevice& device = root.Add<TScriptDevice>(4);
    TProbe& probe = root.Add<TProbe>(&log, "probe");
    TSourceChannel* channel = nullptr;
};

TEST_F(ChannelOfAnEmulatorCapture, TheRefilledChannelPresentsTheSineInVolts) {
    EXPECT_EQ(log, (TEventLog{"probe<TSourceChannel:9"})) << "the refill refreshed the channel";
    ASSERT_TRUE(channel->IsValid());
    const TKelRecord& record = channel->GetRecord(0);
    ASSERT_GT(record.Count, 900);
    EXPECT_EQ(record.Count, static_cast<int32_t>(record.Data.size()));
    ExpectSignal(Measure(record.Data, record.Rate), Fast, Analog->Span(0), "native");
    EXPECT_NEAR(record.Data[0], 0.0, 0.1) << "the trigger point";
}

// Four times the rate: cubic values at their own times lie on the sine fitted to the native samples,
// within two converter codes plus the interpolation's own error.
TEST_F(ChannelOfAnEmulatorCapture, ResampledUpTheValuesLieOnTheSine) {
    FitSine();
    EXPECT_NEAR(std::hypot(Fit[1], Fit[2]), Fast.Amplitude, 2 * Analog->Span(0) / 256);
    const double native = channel->GetNativeRate();
    channel->SetRate(4 * native);
    const TKelRecord& record = channel->GetRecord(0);
    ASSERT_GT(record.Count, 1000);
    EXPECT_DOUBLE_EQ(record.Delay, device.Source->Channel(0).Sample->Time + 1 / native);
    const double tolerance = 2 * Analog->Span(0) / 256 + 0.01;
    double worst = 0;
    for (int32_t i = 0; i < record.Count; ++i)
        worst = std::max(worst, std::abs(record.Data[static_cast<std::size_t>(i)] -
                                         Model(record.Delay + i / record.Rate)));
    EXPECT_LT(worst, tolerance);
}

// A fifth of the rate: means, and envelopes that hold every native sample of
// their group.
TEST_F(ChannelOfAnEmulatorCapture, ResampledDownTheEnvelopesHoldEverySample) {
    const std::vector<double> native = channel->GetData(0);
    channel->SetRate(channel->GetNativeRate() / 5);
    const std::vector<double> mean = channel->GetRecord(0).Data;
    const std::vector<double> low = channel->GetRecord(1).Data;
    const std::vector<double> high = channel->GetRecord(2).Data;
    ASSERT_EQ(mean.size(), native.size() / 5);
    ASSERT_EQ(low.size(), mean.size());
    ASSERT_EQ(high.size(), mean.size());
    for (std::size_t i = 0; i < 5 * mean.size(); ++i) {
        EXPECT_LE(low[i / 5], native[i]) << i;
        EXPECT_GE(high[i / 5], native[i]) << i;
    }
    for (std::size_t j = 0; j < mean.size(); ++j) {
        EXPECT_LE(low[j], mean[j]) << j;
        EXPECT_GE(high[j], mean[j]) << j;
    }
    // The envelopes still reach the sine's peaks.
    EXPECT_NEAR(*std::max_element(high.begin(), high.end()), Fast.Amplitude, 2 * Analog->Span(0) / 256);
    EXPECT_NEAR(*std::min_element(low.begin(), low.end()), -Fast.Amplitude, 2 * Analog->Span(0) / 256);
}

} // namespace
} // namespace quindral
