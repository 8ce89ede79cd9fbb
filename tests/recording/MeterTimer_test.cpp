/*
 * Drives the meter timer step by step against a driver on the scripted fake library, with a store
 * of charts and a recorder. The clock is a plain number that the test advances. Chart samples and
 * update requests are collected through the timer's callbacks. A cycle is two steps around the
 * driver's capture: one lets the capture thread finish a cycle and the next collects it. The tests
 * cover the chart interval, pausing while recording, the refresh count and the demonstration
 * limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "meter/KelLibDriver.h"
#include "platform/Paths.h"
#include "recording/MeterTimer.h"
#include "recording/Store.h"
#include "tests/meter/FakeKelLib.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using testing::ElementsAre;

class MeterTimerFixture : public ::testing::Test {
protected:
    MeterTimerFixture()
        : Driver(std::make_unique<test::TFakeKelLib>()), Timer(Driver, Store, [this] { return Clock; }) {
        Store.SetDriver(Driver);
        Timer.RequestUpdates = [this] { ++Requests; };
        Timer.OnChartSample = [this](const std::vector<int32_t>& s) { Samples.push_back(s); };
    }

    void Connect() {
        bool demo = false;
        // Connection uses a probe file written into the temporary folder; the recorder is reached
        // after Store.Start, and its clock is pointed at the same Clock.
        ASSERT_TRUE(Driver.Connect(Dir.WriteFile("quindral.prb", "NIL:QD375000\n"), demo));
        Store.Start();
        Store.Recorder->Clock = [this] { return Clock; };
        Timer.Connected = true;
    }

    // Ticks until the capture thread has a cycle complete, then the tick that collects it.
    void Cycle() {
        Timer.Step();
        ASSERT_TRUE(Driver.WaitCycleComplete(30000));
        Timer.Step();
    }

    test::TTempDir Dir;
    TKelLibDriver Driver;
    TStore Store;
    double Clock = 100.0;
    TMeterTimer Timer;
    int Requests = 0;
    std::vector<std::vector<int32_t>> Samples;
};

TEST_F(MeterTimerFixture, AChartSampleFollowsACollectedCycleOncePerInterval) {
    Connect();
    Cycle();
    ASSERT_EQ(Samples.size(), 1u);
    // The first collected cycle gives one sample holding channel 0 only.
    EXPECT_THAT(Samples[0], ElementsAre(0));
    EXPECT_EQ(Store.Charts[0]->Count(), 1);
    Cycle();
    EXPECT_EQ(Samples.size(), 1u) << "the chart's 20 ms have not passed on the clock";
    // 21 ms is just past the 20 ms chart interval, so the next collected cycle yields a second
    // sample.
    Clock += 0.021;
    Cycle();
    EXPECT_EQ(Samples.size(), 2u);
    EXPECT_GE(Store.Charts[0]->Time(1), Store.Charts[0]->Time(0));
}

TEST_F(MeterTimerFixture, PausingWhileRecordingKeepsTheRecordingAndResumingAppendsToTheSameFile) {
    Connect();
    const std::string path = Dir.Path() + "/pause.csv";
    ASSERT_TRUE(Store.Recorder->StartRecording(path));
    Cycle();
    Timer.SetRunning(false);
    Clock += 1.0;
    Cycle();
    // Stopping takes effect over later cycles, so the test cycles up to five more times until
    // Stopped is set.
    for (int i = 0; i < 5 && !Timer.Stopped; ++i)
        Cycle();
    ASSERT_TRUE(Timer.Stopped);
    const std::size_t whilePaused = Samples.size();
    Clock += 1.0;
    // Steps taken while stopped must produce no samples, and the recording must stay open.
    Timer.Step();
    Timer.Step();
    EXPECT_EQ(Samples.size(), whilePaused) << "no polling while stopped";
    EXPECT_TRUE(Store.Recorder->Recording);
    Timer.SetRunning(true);
    Clock += 1.0;
    for (int i = 0; i < 5 && Samples.size() == whilePaused; ++i)
        Cycle();
    ASSERT_GT(Samples.size(), whilePaused);
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadLines(path, lines));
    // Two header lines plus one line per chart sample, all in the same file.
    EXPECT_EQ(lines.size(), 2u + Samples.size()) << "one line per sample, all in the one file";
}

TEST_F(MeterTimerFixture, RefreshEveryTwentyTicksAndTheDemonstrationLimitAfterTenSeconds) {
    int limits = 0;
    Timer.DemoLimit = true;
    Timer.OnDemoLimit = [&] { ++limits; };
    for (int i = 0; i < 19; ++i) {
        // Refresh is cleared before each of the first 19 steps, so only the 20th step can set it.
        Driver.Refresh = false;
        Timer.Step();
    }
    EXPECT_FALSE(Driver.Refresh);
    Timer.Step();
    EXPECT_TRUE(Driver.Refresh);
    // The limit fires on the step after Tick reaches 999, not before.
    while (Timer.Tick < 999)
        Timer.Step();
    EXPECT_EQ(limits, 0);
    Timer.Step();
    EXPECT_EQ(limits, 1);
    while (Timer.Tick < 1500)
        Timer.Step();
    // Restarting at tick 1500 moves the next limit to the step after tick 2499.
    Timer.SetRunning(true); // RUN pressed: the ten seconds start again
    while (Timer.Tick < 2499)
        Timer.Step();
    EXPECT_EQ(limits, 1);
    Timer.Step();
    EXPECT_EQ(limits, 2);
    EXPECT_EQ(Requests, 0) << "nothing to show while not connected";
}

} // namespace
} // namespace quindral
