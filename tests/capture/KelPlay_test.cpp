#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "capture/KelPlay.h"
#include "capture/KelTrace.h"
#include "capture/Quindral.h"
#include "link/KelVM.h"
#include "tests/capture/AcquireDevice.h"
#include "tests/capture/ScriptedDevice.h"

namespace quindral {
namespace {

// Playback in request mode 7 on a model with its own output (QD360000: top 0.8 V, bottom -4.2 V).
class KelPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        Device.With([this](test::TScriptVM& vm) {
            vm.Add('D', "\r000400\r");
            for (int i = 0; i < MaxPoints; ++i)
                vm.Add('W', [this](const test::TScriptVM& v) {
                    Played.push_back(v.Register(TKelVM::regValue));
                    return std::string();
                });
            return 0;
        });
        d = test::OpenAcquireDevice(Device.Spec());
        ASSERT_TRUE(d.Driver);
        TKelCapture& c = d.Capture();
        Analog = TKelAnalog::CreateFor(*d.Driver->Model);
        Analog->SetEnabled(0, true);
        c.SetAnalogInput(Analog.get());
        c.SetMode(7);
        c.SetRate(1e6);
        c.Size = 500;
        c.SetCount(500);
        c.SelectChannels(0); // the trace alone: no uploads to script
        // A 10 kHz sine of 2 V about -1.7 V: from -0.7 V to -2.7 V on the output.
        TKelWaveParams wave = c.WaveTable->Params();
        wave.Shape = 0;
        wave.Frequency = 10000;
        wave.Duty = 0.5;
        wave.Points = 100;
        wave.Extra[TKelWaveParams::PlaySpanWord] = 2;
        wave.Extra[TKelWaveParams::PlayCentreWord] = -1.7;
        wave.Flags |= 1u;
        c.WaveTable->SetParams(wave);
    }

    static constexpr int MaxPoints = 4096;
    test::TScriptedDevice Device{"QD360000"};
    test::TAcquireDevice d;
    std::unique_ptr<TKelAnalog> Analog;
    std::vector<uint8_t> Played; // the value of each "W", in order
};

// Prepare decides playback before the trace reads it, and uploads nothing on the caller's thread;
// the worker uploads every point, on the output's own levels, before the trace.
TEST_F(KelPlayback, UploadsOnTheWorkerAtTheOutputsLevels) {
    TKelCapture& c = d.Capture();
    d.Driver->SetState(TKelCapture::dsIdle);
    c.Prepare(true, false);
    const auto* trace = dynamic_cast<const TKelTraceLegacy*>(c.Acquisition);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->PlayActive, 1) << "the first prepare already plays back";
    EXPECT_EQ(Device.With([](test::TScriptVM& vm) { return vm.Seen('W'); }), 0)
        << "nothing uploaded in Prepare";

    c.Start(true, false);
    ASSERT_EQ(d.Driver->GetState(), TKelCapture::dsFinished) << d.Driver->GetError().Message;
    const int points = c.Play->RawSize;
    EXPECT_EQ(points, trace->RawSize + c.Play->Lead);
    EXPECT_EQ(Device.With([](test::TScriptVM& vm) { return vm.Seen('W'); }), points);
    ASSERT_EQ(static_cast<int>(Played.size()), std::min(points, MaxPoints));
    // Code 0 is the top level, 255 the bottom: -0.7 V is 0.3 of the way down, -2.7 V 0.7.
    EXPECT_NEAR(*std::min_element(Played.begin(), Played.end()), 0.3 * 256, 1.5);
    EXPECT_NEAR(*std::max_element(Played.begin(), Played.end()), 0.7 * 256, 1.5);
}

} // namespace
} // namespace quindral
