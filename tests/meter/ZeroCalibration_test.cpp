#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "meter/KelLibDriver.h"
#include "tests/meter/FakeKelLib.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using test::TFakeKelLib;
using testing::EndsWith;
using testing::HasSubstr;

// A zero error that differs by input, source and range, so a correction applied to the wrong range shows.
double ZeroOf(int channel, int source, int range) {
    return 0.01 * (channel + 1) + 0.002 * source + 0.0005 * range;
}

class ZeroCalibration : public ::testing::Test {
protected:
    ZeroCalibration() {
        auto lib = std::make_unique<TFakeKelLib>();
        Fake = lib.get();
        Driver = std::make_unique<TKelLibDriver>(std::move(lib));
        Fake->Signal = [this](int channel, double) {
            CheckOnlyOneInputOn(channel);
            return ZeroOf(channel, Fake->Source, Fake->RangeIndex);
        };
    }

    bool Connect() {
        bool demo = false;
        return Driver->Connect(Dir.WriteFile("quindral.prb", "NIL:QD375000\n"), demo);
    }

    bool Cycle() {
        Driver->Poll();
        if (!Driver->WaitCycleComplete(30000)) return false;
        Driver->Poll();
        return Driver->IsCapturing() == TCaptureThread::Idle;
    }

    // Cycles whose frames go into the averages, as the chart takes them.
    bool Frames(int n) {
        for (int i = 0; i < n; ++i) {
            if (!Cycle()) return false;
            Driver->NextFrame();
        }
        return true;
    }

    double MeanOf(int32_t channel) { return Driver->Channel(channel).Store->Average(StatMean).Value(); }

    // A frame of a channel taken with other inputs on would mix their levels into its zero.
    void CheckOnlyOneInputOn(int channel) {
        int on = 0;
        for (const auto& [input, enabled] : Fake->Enabled)
            on += enabled && input != channel ? 1 : 0;
        if (on != 0 || !Fake->Enabled[channel]) MixedFrames = true;
    }

    test::TTempDir Dir;
    TFakeKelLib* Fake = nullptr;
    std::unique_ptr<TKelLibDriver> Driver;
    bool MixedFrames = false;
};

TEST_F(ZeroCalibration, MeasuresEveryAnalogInputOnEveryRangeAndZeroesItsFrames) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Frames(3));
    EXPECT_GT(MeanOf(0), 0.01) << "uncalibrated, the zero error shows";

    // However slow the channel's own frames, the calibration takes short ones at the fastest rate.
    Driver->Channel(0).TimeBase->Slowest();
    Driver->Channel(0).TimeBase->SetSize(TTimeBaseObj::LargestSizeCode);
    Fake->ClearLog();
    const int traces = Fake->Traces;
    ASSERT_TRUE(Driver->Calibrate()) << Driver->Calibration.Error;
    EXPECT_EQ(Driver->Calibration.Error, "");
    // Two connectors with two attenuated and three normal ranges each, two pods with two ranges each;
    // logic lines have no zero point.
    EXPECT_EQ(Fake->Traces - traces, 14);
    EXPECT_EQ(Fake->CountCalls("Dump 1000"), 14);
    EXPECT_EQ(Fake->Rate, Fake->MaxRate);
    std::set<int> traced;
    for (const auto& call : Fake->Calls())
        if (call.Text.rfind("Trace ", 0) == 0) traced.insert(std::stoi(call.Text.substr(6)));
    EXPECT_EQ(traced, (std::set<int>{0, 1}));
    EXPECT_FALSE(MixedFrames);
    for (int channel : {0, 1}) {
        for (int range : {0, 1, 2})
            EXPECT_NEAR(Driver->Calibration.ZeroError(channel, 1, range), ZeroOf(channel, 1, range), 1e-9);
        for (int range : {0, 1}) {
            EXPECT_NEAR(Driver->Calibration.ZeroError(channel, 0, range), ZeroOf(channel, 0, range), 1e-9);
            EXPECT_NEAR(Driver->Calibration.ZeroError(channel, 2, range), ZeroOf(channel, 2, range), 1e-9);
        }
    }

    // The readings that follow are the calibrated ones, on whichever range and input they come from.
    Driver->EnableChannel(3, true);
    ASSERT_TRUE(Frames(3));
    EXPECT_NEAR(MeanOf(0), 0.0, 1e-9);
    EXPECT_NEAR(MeanOf(3), 0.0, 1e-9) << "POD Ch B";
}

TEST_F(ZeroCalibration, AFailureSaysWhyInWordsAndCodeAndKeepsThePreviousCalibration) {
    struct {
        const char* fault;
        std::function<void(TFakeKelLib&)> make;
        int code;
        const char* words;
    } cases[] = {
        {"a trace fails",
         [](TFakeKelLib& f) {
             f.TraceOutcomes = {true, true, false};
         },
         3, "The trace of BNC Ch A on its 20 V range failed"},
        {"a dump comes back short",
         [](TFakeKelLib& f) {
             f.DumpCounts = {-1, 10};
         },
         4, "The device sent 10 of 1000 samples of BNC Ch A on its 8 V range"},
        {"an input carries a signal",
         [](TFakeKelLib& f) { f.Signal = [](int, double t) { return std::sin(2000.0 * t); }; }, 5,
         "BNC Ch A reads up to 1 V on its 2 V range, too far from 0 V to be a zero error. Connect every "
         "analog input to ground (0 V)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(Driver->Calibrate()) << Driver->Calibration.Error;
        const auto healthy = Fake->Signal;
        c.make(*Fake);
        EXPECT_FALSE(Driver->Calibrate());
        EXPECT_EQ(Driver->Calibration.Fault, c.code);
        EXPECT_THAT(Driver->Calibration.Error, HasSubstr(c.words));
        EXPECT_THAT(Driver->Calibration.Error, EndsWith("(code " + std::to_string(c.code) + ")"));
        EXPECT_NEAR(Driver->Calibration.ZeroError(0, 1, 2), ZeroOf(0, 1, 2), 1e-9) << "still in force";

        // Healthy traffic after the fault: the meter goes on, calibrated as before.
        Fake->Signal = healthy;
        Fake->TraceOutcomes.clear();
        Fake->DumpCounts.clear();
        ASSERT_TRUE(Frames(3));
        EXPECT_TRUE(Driver->Channel(0).HasNewData);
        EXPECT_NEAR(MeanOf(0), 0.0, 1e-9);
        Driver->Disconnect();
    }
}

TEST_F(ZeroCalibration, NeedsAConnection) {
    EXPECT_FALSE(Driver->Calibrate());
    EXPECT_EQ(Driver->Calibration.Fault, TZeroCalibration::zcNotConnected);
    EXPECT_THAT(Driver->Calibration.Error, EndsWith("Connect first, then calibrate. (code 1)"));
    EXPECT_EQ(Fake->Traces, 0);
}

// Another device's zero errors are not this one's; a reconnection to the same device keeps them.
TEST_F(ZeroCalibration, BelongsToTheDeviceItWasMeasuredOn) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Driver->Calibrate());
    Driver->Disconnect();
    ASSERT_TRUE(Connect());
    EXPECT_NEAR(Driver->Calibration.ZeroError(1, 2, 1), ZeroOf(1, 2, 1), 1e-9);
    Driver->Disconnect();
    Fake->LinkText = "UDP:127.0.0.9";
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Driver->Calibration.ZeroError(1, 2, 1), 0.0);
}

// The capture thread and the calibration never use the library at once: a cycle under way completes
// before the calibration's first call, is collected by the next Poll, and the capture after the
// calibration sets up its timing again, since the calibration changed it.
TEST_F(ZeroCalibration, WaitsForACaptureUnderWayAndLeavesTheNextOneToSetItsTimingAgain) {
    const auto ui = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(Cycle());
        Fake->ClearLog();
        Driver->Poll(); // the thread may be anywhere in its capture when the calibration comes
        ASSERT_TRUE(Driver->Calibrate()) << Driver->Calibration.Error;
        ASSERT_EQ(Fake->OtherThreadCallAfter(ui), "")
            << "the capture thread called it after the calibration began";
        EXPECT_EQ(Driver->IsCapturing(), TCaptureThread::Complete);
        Driver->Poll();
        EXPECT_TRUE(Driver->Channel(0).HasNewData) << "the cycle's frame is collected";
        Fake->ClearLog();
        ASSERT_TRUE(Cycle());
        EXPECT_EQ(Fake->CountCalls("Time"), 1);
        ASSERT_TRUE(Frames(3));
        EXPECT_NEAR(MeanOf(0), 0.0, 1e-9);
        Driver->Disconnect();
    }
}

} // namespace
} // namespace quindral
