#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "capture/KelCapture.h"
#include "capture/KelDump.h"
#include "capture/Quindral.h"
#include "emulator/EmuServer.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"

namespace quindral {
namespace {

struct TSignalFacts {
    double Min = 0;
    double Max = 0;
    double Mean = 0;
    double Frequency = 0; // from rising zero crossings of the mean-removed signal
};

TSignalFacts Measure(const std::vector<double>& volts, double rate) {
    TSignalFacts f;
    if (volts.empty()) return f;
    f.Min = *std::min_element(volts.begin(), volts.end());
    f.Max = *std::max_element(volts.begin(), volts.end());
    double sum = 0;
    for (double v : volts)
        sum += v;
    f.Mean = sum / volts.size();
    std::vector<double> crossings;
    for (std::size_t i = 1; i < volts.size(); ++i)
        if (volts[i - 1] < f.Mean && volts[i] >= f.Mean) crossings.push_back(static_cast<double>(i));
    if (crossings.size() >= 2)
        f.Frequency = (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
    return f;
}

class CaptureFromTheEmulator : public ::testing::Test {
protected:
    void Serve(const std::string& model) {
        TEmuConfig config;
        config.Model = model;
        config.Channels[0] = {TEmuSignal::esSine, 1000, 1.0, 0, 0.5};
        config.Channels[1] = {TEmuSignal::esSquare, 250, 0.5, 0.25, 0.5};
        Server = TEmuServer::CreateUdp({}, config);
        ASSERT_TRUE(Server);
        Link = TKelLink::Connect(TKelLinkSpec(Server->Spec()));
        ASSERT_TRUE(Link);
        Device = TQuindral::Open(*Link);
        ASSERT_TRUE(Device);
    }

    std::unique_ptr<TEmuServer> Server;
    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TQuindral> Device;
};

struct TCaptureCase {
    const char* Model;
    int Range; // spans at least the 2 V of the sine
    int Edge;  // 0 rising, 1 falling
};

void PrintTo(const TCaptureCase& c, std::ostream* os) {
    *os << c.Model << (c.Edge == 0 ? " rising" : " falling");
}

class CaptureSine : public CaptureFromTheEmulator, public ::testing::WithParamInterface<TCaptureCase> {};

TEST_P(CaptureSine, ComesBackWithItsFrequencyAmplitudeAndOffset) {
    const TCaptureCase c = GetParam();
    Serve(c.Model);
    TKelModel& model = *Device->Model;
    TKelCapture& capture = *Device->Capture;
    auto analog = TKelAnalog::CreateFor(model);
    analog->SetEnabled(0, true);
    analog->SetRange(0, c.Range);
    auto trigger = TKelTrigger::CreateFor(model, 2);
    trigger->Channel = 0;
    trigger->SetEdge(c.Edge);
    trigger->SetLevel(0);
    capture.SetMode(0);
    capture.SetAnalogInput(analog.get());
    capture.SetTrigger(trigger.get());
    capture.SetRate(1e6);
    capture.Size = 10000;
    capture.SetCount(10000);
    capture.Source = 0;
    capture.SelectChannels(1u << 0);
    capture.Prepare(true, false);
    capture.Start(true, false);
    ASSERT_EQ(Device->GetState(), TKelCapture::dsFinished) << Device->GetError().Message;
    const TKelChannelSamples raw = capture.GetChannelData(0);
    ASSERT_GT(raw.size(), 1000u);
    const double span = analog->Span(0);
    std::vector<double> volts;
    for (int32_t v : raw)
        volts.push_back(v * span / 16777216.0);
    const double step = span / 256; // one code of the 8-bit converters
    const TSignalFacts f = Measure(volts, capture.Rate);
    EXPECT_NEAR(f.Max, 1.0, 2 * step);
    EXPECT_NEAR(f.Min, -1.0, 2 * step);
    EXPECT_NEAR(f.Mean, 0.0, 2 * step);
    EXPECT_NEAR(f.Frequency, 1000, 10);
    // The first sample is the trigger point: at the level, on the chosen edge.
    EXPECT_NEAR(volts[0], 0.0, 0.1) << c.Model;
    if (c.Edge == 0)
        EXPECT_GT(volts[50], volts[0] + 0.2) << c.Model << " rising";
    else
        EXPECT_LT(volts[50], volts[0] - 0.2) << c.Model << " falling";
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, CaptureSine,
                         ::testing::Values(TCaptureCase{"QD320003", 2, 0}, TCaptureCase{"QD320003", 2, 1},
                                           TCaptureCase{"QD375000", 1, 0}, TCaptureCase{"QD375000", 1, 1}),
                         [](const ::testing::TestParamInfo<TCaptureCase>& info) {
                             return std::string(info.param.Model) +
                                    (info.param.Edge == 0 ? "Rising" : "Falling");
                         });

} // namespace
} // namespace quindral
