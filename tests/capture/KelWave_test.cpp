/*
 * Exercises the wave generator's parameter handling, table synthesis and resampling through
 * TKelWaveParams, TKelWave and TKelWaveTable. Each test builds parameters with the Playback helper
 * and passes them through SetParams, then reads the change mask, the point count, the rate, the
 * validity flag or the table. A table only exists once the playback flag is on and a supported
 * shape has points. Sample, Render and Assign all work from that table and its Rate. ClearChanges
 * must run between steps so that a later mask shows only the newest difference.
 */
#include "capture/KelData.h"
#include "capture/KelRecord.h"
#include "capture/KelWave.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace quindral {
namespace {

// Flags is set to 1 because a table is built only while this flag is on; tests that need playback
// off clear it afterwards.
TKelWaveParams Playback(uint8_t shape, int32_t points, double duty, double phase = 0,
                        double frequency = 1000) {
    TKelWaveParams p;
    p.Shape = shape;
    p.Points = points;
    p.Duty = duty;
    p.Phase = phase;
    p.Frequency = frequency;
    p.Flags = 1;
    return p;
}

// The size is checked with ASSERT so that a short table stops the check before indexing past its
// end. Values use a 1e-12 tolerance because sine and triangle points come from floating-point
// arithmetic.
void ExpectTable(const TKelWaveTable& wave, const std::vector<double>& expected, const char* what) {
    ASSERT_EQ(wave.Table.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(wave.Table[i], expected[i], 1e-12) << what << ", point " << i;
}

// ---- parameters and changes ----

TEST(KelWave, ChangesSayWhatDiffers) {
    struct TCase {
        const char* Change;
        std::function<void(TKelWaveParams&)> Apply;
        uint32_t Changes;
    };
    const TCase cases[] = {
        {"nothing", [](TKelWaveParams&) {}, 0x00},
        {"frequency", [](TKelWaveParams& p) { p.Frequency = 50; }, 0x21},
        {"shape", [](TKelWaveParams& p) { p.Shape = 2; }, 0x23},
        {"points", [](TKelWaveParams& p) { p.Points = 64; }, 0x23},
        {"duty", [](TKelWaveParams& p) { p.Duty = 0.3; }, 0x23},
        {"phase", [](TKelWaveParams& p) { p.Phase = 0.5; }, 0x01},
        {"playback flag", [](TKelWaveParams& p) { p.Flags = 0; }, 0x05},
        {"other flag", [](TKelWaveParams& p) { p.Flags |= 8; }, 0x09},
        {"playback span", [](TKelWaveParams& p) { p.Extra[TKelWaveParams::PlaySpanWord] = 5; }, 0x11},
        {"playback centre", [](TKelWaveParams& p) { p.Extra[TKelWaveParams::PlayCentreWord] = -1; }, 0x11},
        {"another generator word", [](TKelWaveParams& p) { p.Extra[14] = 2; }, 0x01},
    };
    // Each case starts from a fresh table and clears the changes left by the first SetParams, so
    // the mask compared is only what the single Apply altered.
    for (const TCase& c : cases) {
        TKelWaveTable wave;
        TKelWaveParams p = Playback(0, 32, 0.5);
        wave.SetParams(p);
        wave.ClearChanges();
        c.Apply(p);
        wave.SetParams(p);
        EXPECT_EQ(wave.Changes, c.Changes) << c.Change;
    }
}

TEST(KelWave, ChangesAddUpUntilCleared) {
    TKelWave wave;
    EXPECT_EQ(wave.Changes, 0u);
    TKelWaveParams p;
    p.Flags = 1;
    wave.SetParams(p);
    p.Extra[TKelWaveParams::PlayCentreWord] = 1;
    wave.SetParams(p);
    // Masks accumulate by OR until ClearChanges: turning the playback flag on gives 0x05 and
    // changing the playback centre gives 0x11, so together they give 0x15.
    EXPECT_EQ(wave.Changes, 0x15u);
    wave.ClearChanges();
    // Setting identical parameters again after clearing adds no bits.
    wave.SetParams(p);
    EXPECT_EQ(wave.Changes, 0u);
}

TEST(KelWave, CountTakesThePointsOnceAndRateIsWhole) {
    TKelWave wave;
    TKelWaveParams p;
    p.Points = 100;
    p.Frequency = 10.125;
    wave.SetParams(p);
    EXPECT_EQ(wave.Count, 100);
    // Rate is Count times Frequency: 100 * 10.125 = 1012.5.
    EXPECT_EQ(wave.Rate, 1012.0) << "1012.5 rounds to even";
    p.Points = 200;
    p.Frequency = 1000;
    wave.SetParams(p);
    // Count stays 100 although Points is now 200, so Rate becomes 100 * 1000 = 100000; SetCount is
    // what changes an established count, as the playback test below shows.
    EXPECT_EQ(wave.Count, 100) << "a count once set stays";
    EXPECT_EQ(wave.Rate, 100000.0);
}

// ---- synthesis ----

TEST(KelWaveTable, ShapesOfOneCycle) {
    struct TCase {
        const char* Shape;
        TKelWaveParams Params;
        std::vector<double> Table;
    };
    const double h = std::numbers::sqrt2 / 2;
    // For quarter-duty triangles on 8 points the peak sits round(8 * 0.25 / 2) = 1 point in, then
    // the wave falls by 1/3 per point down to -1 at the last index.
    const TCase cases[] = {
        {"square, quarter duty", Playback(1, 8, 0.25), {1, 1, -1, -1, -1, -1, -1, -1}},
        {"square rotated by a quarter cycle", Playback(1, 8, 0.25, 0.25), {-1, -1, 1, 1, -1, -1, -1, -1}},
        {"triangle, half duty, centred on the start",
         Playback(2, 8, 0.5),
         {0, 0.5, 1, 0.5, 0, -0.5, -1, -0.5}},
        {"triangle, quarter duty", Playback(2, 8, 0.25), {0, 1, 2.0 / 3, 1.0 / 3, 0, -1.0 / 3, -2.0 / 3, -1}},
        {"sine, half duty", Playback(0, 8, 0.5), {0, h, 1, h, 0, -h, -1, -h}},
        {"sine rotated back by a quarter cycle", Playback(0, 8, 0.5, -0.25), {1, h, 0, -h, -1, -h, 0, h}},
        {"square, no duty", Playback(1, 4, 0), {-1, -1, -1, -1}},
        {"square, duty beyond 1", Playback(1, 4, 3), {1, 1, 1, 1}},
    };
    // Valid is 1 for every listed case, including duty 0 and duty 3, which give all -1 and all 1
    // squares rather than no table.
    for (const TCase& c : cases) {
        TKelWaveTable wave;
        wave.SetParams(c.Params);
        EXPECT_EQ(wave.Valid, 1) << c.Shape;
        ExpectTable(wave, c.Table, c.Shape);
    }
}

// The sine-like shape against a plain reference: with duty d the peak sits round(n d / 2) points in,
// the falling half takes n - round(n d) points and the rising half the rest.
TEST(KelWaveTable, SineHalvesFollowTheDuty) {
    for (double duty : {0.5, 0.25, 0.8}) {
        const int n = 360;
        TKelWaveTable wave;
        wave.SetParams(Playback(0, n, duty));
        ASSERT_EQ(wave.Table.size(), static_cast<std::size_t>(n));
        // m is the rising half in points: for duty 0.25, m = 90 and peak = 45, so the falling half
        // after the peak covers 270 points.
        const int m = static_cast<int>(std::lround(n * duty));
        const int peak = static_cast<int>(std::lround(n * duty / 2));
        for (int i = 0; i < n; ++i) {
            // Adding n before the second modulo keeps j in 0..n-1 for points before the peak,
            // where i - peak is negative.
            const int j = ((i - peak) % n + n) % n; // points after the peak
            const double reference = j < n - m ? std::cos(std::numbers::pi * j / (n - m))
                                               : -std::cos(std::numbers::pi * (j - (n - m)) / m);
            EXPECT_NEAR(wave.Table[static_cast<std::size_t>(i)], reference, 1e-9) << duty << " " << i;
        }
    }
}

TEST(KelWaveTable, TableFollowsPlaybackAndWhatItDependsOn) {
    TKelWaveTable wave;
    TKelWaveParams p = Playback(1, 8, 0.25);
    p.Flags = 0;
    wave.SetParams(p);
    EXPECT_EQ(wave.Valid, 0) << "no table without playback";
    EXPECT_TRUE(wave.Table.empty());

    p.Flags = 1;
    wave.SetParams(p);
    ExpectTable(wave, {1, 1, -1, -1, -1, -1, -1, -1}, "playback selected");

    p.Phase = 0.5;
    wave.SetParams(p);
    ExpectTable(wave, {-1, -1, -1, -1, 1, 1, -1, -1}, "a new phase turns the table");

    // SetCount(4) rebuilds the cycle with 4 points: the quarter-duty square {1, -1, -1, -1},
    // turned by half a cycle, gives {-1, -1, 1, -1}.
    wave.SetCount(4);
    ExpectTable(wave, {-1, -1, 1, -1}, "a new count rebuilds the cycle");

    // With playback off, a change that leaves the table's content alone (here the flag itself)
    // keeps the table; changing Duty, which the content depends on, clears Table and Valid.
    p.Flags = 0;
    wave.SetParams(p);
    EXPECT_EQ(wave.Valid, 1) << "switching playback off keeps a table that still fits";
    p.Duty = 0.5;
    wave.SetParams(p);
    EXPECT_EQ(wave.Valid, 0) << "a table that no longer fits is dropped";
    EXPECT_TRUE(wave.Table.empty());
}

TEST(KelWaveTable, NoTableForOtherShapesOrNoPoints) {
    // Shape 3 and zero points both give no table, and Sample then returns an empty vector.
    for (const TKelWaveParams& p : {Playback(3, 8, 0.5), Playback(0, 0, 0.5)}) {
        TKelWaveTable wave;
        wave.SetParams(p);
        EXPECT_EQ(wave.Valid, 0) << static_cast<int>(p.Shape) << " " << p.Points;
        EXPECT_TRUE(wave.Table.empty());
        EXPECT_TRUE(wave.Sample(1000, 8).empty());
    }
}

// ---- sampling ----

TEST(KelWaveTable, SamplingWalksTheCycle) {
    TKelWaveTable wave;
    wave.SetParams(Playback(2, 8, 0.5, 0, 1000)); // Rate 8000
    ASSERT_EQ(wave.Rate, 8000.0);
    const std::vector<double>& t = wave.Table;
    struct TCase {
        const char* Rule;
        double Rate;
        int32_t Count;
        std::vector<std::size_t> Points;
    };
    // Value k reads point round(k * 8000 / rate) modulo 8: at 16000 the positions 0, 0.5, 1, 1.5,
    // 2, 2.5, 3, 3.5 round half to even to 0, 0, 1, 2, 2, 2, 3, 4, and 11 values at 8000 wrap back
    // to 0 after point 7.
    const TCase cases[] = {
        {"own rate and count: the table", 8000, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"half the rate: every second point", 4000, 4, {0, 2, 4, 6}},
        {"twice the rate: halves round to even", 16000, 8, {0, 0, 1, 2, 2, 2, 3, 4}},
        {"more points than a cycle wrap around", 8000, 11, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2}},
    };
    for (const TCase& c : cases) {
        const std::vector<double> values = wave.Sample(c.Rate, c.Count);
        ASSERT_EQ(values.size(), c.Points.size()) << c.Rule;
        for (std::size_t k = 0; k < values.size(); ++k)
            EXPECT_EQ(values[k], t[c.Points[k]]) << c.Rule << ", value " << k;
    }
    // A zero or negative rate, or a zero count, yields an empty result.
    EXPECT_TRUE(wave.Sample(0, 8).empty());
    EXPECT_TRUE(wave.Sample(-8000, 8).empty());
    EXPECT_TRUE(wave.Sample(8000, 0).empty());
}

// Sampling at the wave's own rate gives the same signal whether it copies the table or walks it.
TEST(KelWaveTable, SamplingKeepsThePhaseOnBothPaths) {
    TKelWaveTable wave;
    // The 0.3 phase is applied when the table is built, so both the 16-value copy and the 20-value
    // walk at the same rate start at table point 0 without shifting again.
    wave.SetParams(Playback(0, 16, 0.5, 0.3));
    const std::vector<double> copied = wave.Sample(wave.Rate, 16);
    const std::vector<double> walked = wave.Sample(wave.Rate, 20);
    ASSERT_EQ(copied, wave.Table);
    ASSERT_EQ(walked.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k)
        EXPECT_EQ(walked[k], copied[k % 16]) << k;
}

TEST(KelWaveTable, RendersIntoDataAndRecord) {
    TKelWaveTable wave;
    // The half-duty square is {1, 1, 1, 1, -1, -1, -1, -1} at rate 8000; rendering at 4000 takes
    // points 0, 2, 4, 6, 0, 2, giving 1, 1, -1, -1, 1, 1.
    wave.SetParams(Playback(1, 8, 0.5, 0, 1000));

    TKelData data(0);
    wave.Render(data, 4000, 6);
    EXPECT_EQ(data.Rate, 4000.0);
    EXPECT_EQ(data.Count, 6);
    EXPECT_EQ(data.Values, (std::vector<double>{1, 1, -1, -1, 1, 1}));

    TKelRecordData record;
    wave.Render(record, 8000, 8);
    EXPECT_EQ(record.Rate, 8000.0);
    EXPECT_EQ(record.Count, 8);
    EXPECT_EQ(record.Data, wave.Table);
    EXPECT_TRUE(record.IsValid());

    // A table that never got parameters renders an empty result into the same data, replacing the
    // six values written before.
    TKelWaveTable silent;
    silent.Render(data, 4000, 6);
    EXPECT_EQ(data.Count, 0);
    EXPECT_TRUE(data.Values.empty());
}

TEST(KelWaveTable, AssignCopiesParametersAndTable) {
    TKelWaveTable source;
    TKelWaveParams p = Playback(2, 8, 0.5, 0.25, 500);
    p.Extra[TKelWaveParams::PlaySpanWord] = 4;
    source.SetParams(p);

    TKelWaveTable copy;
    // Assign carries over the parameters, Count, Valid, the table and Rate, which is 8 * 500 =
    // 4000 in the source; the copy's mask must include at least the bits 0x37.
    copy.Assign(source);
    EXPECT_EQ(copy.Params().Shape, 2);
    EXPECT_EQ(copy.Params().Extra[TKelWaveParams::PlaySpanWord], 4.0);
    EXPECT_EQ(copy.Count, 8);
    EXPECT_EQ(copy.Rate, 4000.0);
    EXPECT_EQ(copy.Valid, 1);
    EXPECT_EQ(copy.Table, source.Table);
    EXPECT_EQ(copy.Changes & 0x37u, 0x37u) << "everything differs from a new wave";
}

} // namespace
} // namespace quindral
