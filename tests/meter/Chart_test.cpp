/*
 * Tests a chart that keeps a bounded history of each statistic against time, and the data store
 * beneath it. A scripted library stands behind a driver that is never connected. Frames go
 * straight into channel 0 through CollectFrame and NextFrame, the store reads that channel, and
 * the chart reads the store. Most tests feed the chart with AppendValues; the Append, frame and
 * freezing tests go through driver and store instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "meter/Chart.h"
#include "meter/DataStore.h"
#include "meter/KelLibDriver.h"
#include "tests/meter/FakeKelLib.h"

namespace quindral {
namespace {

// A driver that is never connected: frames are loaded into its one channel as a collected capture is.
class ChartFixture : public ::testing::Test {
protected:
    // Members are built in declaration order, so Driver exists before Store takes it, and Store
    // exists before Chart takes it.
    ChartFixture() : Driver(std::make_unique<test::TFakeKelLib>()), Store(Driver, 0), Chart(Store) {
        Driver.Channel(0).Enabled = true;
        // One frame per average unless a test raises it, as the Append test does with 8.
        Driver.AverageFrames = 1;
    }

    void AddTimes(std::initializer_list<double> times) {
        for (double t : times) {
            std::array<double, StatCount> v{};
            v[StatTime] = t;
            // V rms is ten times the time, so a test can see that values stayed with their times:
            // the entry at time 906 must read 9060.
            v[StatRms] = t * 10.0;
            Chart.AppendValues(v);
        }
    }

    // Fifty samples per period, so 500 samples are ten whole periods; phase moves where the frame
    // starts.
    static std::vector<double> Sine(int n, double phase) {
        std::vector<double> frame(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            frame[static_cast<std::size_t>(i)] = std::sin(2.0 * std::numbers::pi * i / 50.0 + phase);
        return frame;
    }

    TKelLibDriver Driver;
    TDataStore Store;
    TChart Chart;
};

TEST_F(ChartFixture, NearestIndexFindsTheNearestTimeAndKeepsTheEarlierOnATie) {
    EXPECT_EQ(Chart.NearestIndex(1.0), -1) << "an empty chart has no entry";
    AddTimes({0.0, 1.0, 2.0, 3.0, 10.0});
    const struct {
        double T;
        int32_t Index;
    } rows[] = {
        {-5.0, 0}, {0.0, 0}, {0.4, 0},  {0.5, 0}, // a tie between 0 and 1 keeps 0
        {1.5, 1},  {2.5, 2}, {2.6, 3},  {3.0, 3}, // exact hits and a tie inside the list
        {6.5, 3},  {6.6, 4}, {99.0, 4},           // a wide gap, its tie and beyond the newest
    };
    for (const auto& row : rows)
        EXPECT_EQ(Chart.NearestIndex(row.T), row.Index) << "t = " << row.T;
}

// The target is the newest time minus the span. Span 1.5 from 3 gives 1.5, a tie kept at index 1;
// span -4 gives 7, past the newest, so index 3; span 100 gives -97, so index 0.
TEST_F(ChartFixture, IndexBeforeNewestCountsBackFromTheNewestTime) {
    EXPECT_EQ(Chart.IndexBeforeNewest(1.0), -1);
    AddTimes({0.0, 1.0, 2.0, 3.0});
    EXPECT_EQ(Chart.IndexBeforeNewest(1.5), 1) << "times 1 and 2 are equally near 1.5";
    EXPECT_EQ(Chart.IndexBeforeNewest(0.0), 3);
    EXPECT_EQ(Chart.IndexBeforeNewest(-4.0), 3) << "a span after the newest stays at the newest";
    EXPECT_EQ(Chart.IndexBeforeNewest(100.0), 0);
}

TEST_F(ChartFixture, HoldsTheNewest4095SamplesOfEveryStatistic) {
    // Times 1 to 5000; the newest 4095 run from 906 to 5000.
    for (int k = 1; k <= 5000; ++k)
        AddTimes({static_cast<double>(k)});
    ASSERT_EQ(Chart.Count(), 4095);
    EXPECT_EQ(Chart.Time(0), 906.0);
    EXPECT_EQ(Chart.Value(StatRms, 0), 9060.0) << "every buffer drops the same entries";
    EXPECT_EQ(Chart.Time(4094), 5000.0);
    EXPECT_THROW(Chart.Value(StatRms, 4095), std::out_of_range);
}

TEST_F(ChartFixture, DiscardOldestAlwaysKeepsTheNewestEntry) {
    AddTimes({0.0, 1.0, 2.0, 3.0});
    Chart.DiscardOldest(2);
    ASSERT_EQ(Chart.Count(), 2);
    EXPECT_EQ(Chart.Time(0), 2.0);
    EXPECT_EQ(Chart.Value(StatRms, 0), 20.0);
    // Asking for more than there are still leaves the newest entry, and an empty chart stays
    // empty.
    Chart.DiscardOldest(10);
    ASSERT_EQ(Chart.Count(), 1);
    EXPECT_EQ(Chart.Time(0), 3.0);
    Chart.Clear();
    EXPECT_EQ(Chart.Count(), 0);
    Chart.DiscardOldest(1);
    EXPECT_EQ(Chart.Count(), 0);
}

// RMS values by index are 40, 10, 70, 30. Bounds outside the chart are clamped, so -5..1 covers 10
// and 40, and a first bound past the last gives 0 for both.
TEST_F(ChartFixture, MinAndMaxCoverTheEntriesAskedForWithinTheChart) {
    AddTimes({4.0, 1.0, 7.0, 3.0});
    const struct {
        int32_t First, Last;
        double Min, Max;
    } rows[] = {{0, 3, 10.0, 70.0},  {1, 1, 10.0, 10.0},  {3, 3, 30.0, 30.0},
                {-5, 1, 10.0, 40.0}, {2, 99, 30.0, 70.0}, {3, 2, 0.0, 0.0}};
    for (const auto& r : rows) {
        EXPECT_EQ(Chart.Min(StatRms, r.First, r.Last), r.Min) << r.First << ".." << r.Last;
        EXPECT_EQ(Chart.Max(StatRms, r.First, r.Last), r.Max) << r.First << ".." << r.Last;
    }
}

TEST_F(ChartFixture, AppendTakesEachStatisticAsItsSelectorReadsIt) {
    meter::TChannel& c = Driver.Channel(0);
    Driver.AverageFrames = 8;
    // The fourth argument is the frame's time; the chart reports the newest frame's.
    Driver.CollectFrame(c, Sine(500, 0.0), 1000.0, 1.0, 0.0);
    Driver.NextFrame();
    std::vector<double> louder = Sine(500, 0.0);
    for (double& v : louder)
        v *= 3.0;
    Driver.CollectFrame(c, louder, 1000.0, 2.0, 0.0);
    Driver.NextFrame();
    Chart.Append();
    ASSERT_EQ(Chart.Count(), 1);
    EXPECT_EQ(Chart.Time(0), 2.0) << "Time is the most recent frame's";
    const TCaptureStore& s = *c.Store;
    EXPECT_EQ(Chart.Value(StatRms, 0), s.Average(StatRms).Value()) << "V rms is averaged";
    // The frames' rms are 1/√2 and 3/√2, about 0.707 and 2.121; their mean is about 1.414.
    EXPECT_NEAR(Chart.Value(StatRms, 0), (1.0 + 3.0) / std::sqrt(2.0) / 2.0, 1e-3);
    EXPECT_EQ(Chart.Value(StatFilteredMax, 0), s.Average(StatFilteredMax).Last()) << "FV max is the latest";
    // Only the louder frame, peaking near 3, can give more than 2.5.
    EXPECT_GT(Chart.Value(StatFilteredMax, 0), 2.5);
}

TEST_F(ChartFixture, DataStoreGivesTheFrameAsCapturedNotAsAlignedForDisplay) {
    meter::TChannel& c = Driver.Channel(0);
    c.Probe = 10;
    Driver.SetTriggerLevel(50.0);
    // Starting past the trigger crossing, the display alignment shifts this frame.
    const std::vector<double> frame = Sine(400, 2.0);
    Driver.CollectFrame(c, frame, 1000.0, 0.5, 0.0);
    // Guards the fixture: unless the channel's own samples were shifted, the check below could not
    // tell aligned samples from captured ones.
    ASSERT_NE(c.Store->Samples().front(), 10.0 * frame.front()) << "the fixture's frame must be shifted";
    const std::vector<double> got = Store.FrameSamples();
    ASSERT_EQ(Store.FrameCount(), 400);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], 10.0 * frame[i]) << "sample " << i;
}

TEST_F(ChartFixture, AFrozenDataStoreKeepsItsLastValues) {
    meter::TChannel& c = Driver.Channel(0);
    Driver.CollectFrame(c, Sine(500, 0.0), 1000.0, 1.0, 0.0);
    Driver.NextFrame();
    const double before = Store.Value(StatTime);
    Store.Frozen = true;
    Driver.CollectFrame(c, Sine(500, 0.0), 1000.0, 7.0, 0.0);
    Driver.NextFrame();
    // Frozen, the store still reads time 1.0 though a frame at 7.0 came; thawed, it reads the
    // newest.
    EXPECT_EQ(Store.Value(StatTime), before);
    Store.Frozen = false;
    EXPECT_EQ(Store.Value(StatTime), 7.0);
}

} // namespace
} // namespace quindral
