/*
 * Tests the static signal routines of TSignalProcess, used here as P, and the frequency detector
 * that steers the time base. Peaks builds an integer list from literals and Values reads one back,
 * so peak lists compare as vectors. The cases cover the period from peak positions, peak picking
 * above a level, the low-pass filter's DC gain, min and max from a start index, crossings, gating,
 * duty, mean and RMS, and the trigger offset. The detector cases check when it locks and which way
 * it asks the time base to step.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "meter/FrequencyDetector.h"
#include "meter/SignalProcess.h"

namespace quindral {
namespace {

using P = TSignalProcess;

TIntList Peaks(std::initializer_list<int32_t> values) {
    TIntList list;
    for (int32_t v : values)
        list.Add(v);
    return list;
}

std::vector<int32_t> Values(const TIntList& list) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < list.Count(); ++i)
        v.push_back(list.Get(i));
    return v;
}

TEST(SignalProcess, PeriodComesFromTheLastPeakThatKeepsTheSpacing) {
    // Each case gives peak sample positions and a sample rate. The period comes from the last peak
    // whose average gap stays close to the first gap: in the first case 300 / 3 = 100 samples, 0.1
    // s at 1000 per second. In the second case neither 200 / 2 nor 300 / 3 stays close enough to
    // 99, so the first gap alone gives 0.099 s. Fewer than two peaks, or no rate, fail and set
    // both outputs to 0.
    struct {
        std::vector<int32_t> peaks;
        double rate, frequency, period;
        bool ok;
    } cases[] = {
        {{0, 100, 201, 300}, 1000, 10, 0.1, true},         // 201 / 2 is off by 0.5, 300 / 3 fits
        {{0, 99, 200, 300}, 1000, 1 / 0.099, 0.099, true}, // spacing judged against the first gap
        {{0, 50}, 100000, 2000, 0.0005, true},
        {{0}, 1000, 0, 0, false},
        {{}, 1000, 0, 0, false},
        {{0, 100}, 0, 0, 0, false}, // no sample rate: no period rather than an infinite one
    };
    for (const auto& c : cases) {
        TIntList peaks;
        for (int32_t p : c.peaks)
            peaks.Add(p);
        double frequency = -1, period = -1;
        EXPECT_EQ(P::PeriodFromPeaks(c.rate, peaks, frequency, period), c.ok);
        EXPECT_DOUBLE_EQ(frequency, c.frequency) << testing::PrintToString(c.peaks);
        EXPECT_DOUBLE_EQ(period, c.period) << testing::PrintToString(c.peaks);
    }
}

TEST(SignalProcess, PeaksAreTheHighestPointsOfEachExcursionAboveTheLevel) {
    const std::vector<double> c = {10, 6, 2, 4, 7, 9, 9, 5, 1, 8, 9};
    TIntList peaks = Peaks({99});
    // The list's old entry, 99, is replaced. The excursion over indexes 4 to 6 peaks at 5, the
    // first of the equal 9s, and the sample at index 0 already counts as a peak.
    P::PickPeaks(0, 10, 0.5, c, peaks); // level 5
    EXPECT_EQ(Values(peaks), (std::vector<int32_t>{0, 5})) << "equal highs keep the first; the open peak at "
                                                              "the end is left out";
    P::PickPeaks(0, 10, 7.0, c, peaks); // clamped to 1: nothing is above 10
    EXPECT_EQ(Values(peaks), (std::vector<int32_t>{}));
    P::PickPeaks(0, 10, -2.0, c, peaks); // clamped to 0: every value above 0, one open peak
    EXPECT_EQ(Values(peaks), (std::vector<int32_t>{}));
}

TEST(SignalProcess, LowPassHasUnitGainAtDcAndRefusesMismatchedLengths) {
    const std::vector<double> in(200, 3.0);
    std::vector<double> out(200);
    // A constant 3 settles to within a millionth of 3 after 200 samples, while the first output is
    // only 3 * B0 * G.
    ASSERT_TRUE(P::LowPass(in, out));
    EXPECT_NEAR(out.back(), 3.0, 3.0 * 1e-6);
    EXPECT_NEAR(out[0], 3.0 * P::B0 * P::G, 1e-15);
    std::vector<double> shorter(199, -7.0);
    EXPECT_FALSE(P::LowPass(in, shorter));
    // A length mismatch returns false without writing to the output.
    EXPECT_EQ(shorter, std::vector<double>(199, -7.0));
    std::vector<double> one = {2.0}, oneOut(1);
    ASSERT_TRUE(P::LowPass(one, oneOut));
    EXPECT_DOUBLE_EQ(oneOut[0], 2.0 * P::B0 * P::G);
}

TEST(SignalProcess, MinMaxFromAStartAndNothingPastTheEnd) {
    const std::vector<double> a = {-9, 9, 1, 2, 3, 4, 5, -2};
    double lo = 100, hi = 100;
    // From index 2 the search skips -9 and 9, giving -2 and 5.
    ASSERT_TRUE(P::MinMax(a, 0, lo, hi));
    EXPECT_EQ(lo, -9);
    EXPECT_EQ(hi, 9);
    ASSERT_TRUE(P::MinMax(a, 2, lo, hi));
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 5);
    lo = hi = 100;
    // A start at the end or an empty input returns false and leaves lo and hi as they were.
    EXPECT_FALSE(P::MinMax(a, 8, lo, hi));
    EXPECT_FALSE(P::MinMax({}, 0, lo, hi));
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 100);
}

TEST(SignalProcess, CrossingsGatingDutyAndMoments) {
    const std::vector<double> a = {0, 1, 2, 3, 2, 1, 0, 1, 2};
    // The result is the index of the sample just before the crossing. Rising through 1.5 happens
    // between a[1]=1 and a[2]=2, giving 1. From start 2 the next rise is a[7]=1 to a[8]=2, giving
    // 7.
    EXPECT_EQ(P::FindCrossing(1.5, a, 0, true), 1);
    EXPECT_EQ(P::FindCrossing(1.5, a, 2, true), 7);
    EXPECT_EQ(P::FindCrossing(1.5, a, 0, false), 4);
    EXPECT_EQ(P::FindCrossing(2.0, a, 0, true), 1) << "rising: below, then at or above";
    EXPECT_EQ(P::FindCrossing(2.0, a, 0, false), 4) << "falling: at or above, then below";
    // A level that is never reached, or a start on the last sample with nothing after it, gives
    // -1.
    EXPECT_EQ(P::FindCrossing(5, a, 0, true), -1);
    EXPECT_EQ(P::FindCrossing(1.5, a, 8, true), -1);

    std::vector<double> gated(a.size());
    ASSERT_TRUE(P::Gate(2, 1, -5, a, gated));
    EXPECT_EQ(gated, (std::vector<double>{0, 1, 2, 3, 2, 1, 0, 1, 2})) << "band ends are kept";
    // Values strictly between the second and first arguments become the fill value: 1 and 2 lie
    // inside 0.5 to 2.5 and turn to -5, while 0 and 3 stay. In the first call, 1 to 2 holds
    // nothing strictly inside.
    ASSERT_TRUE(P::Gate(2.5, 0.5, -5, a, gated));
    EXPECT_EQ(gated, (std::vector<double>{0, -5, -5, 3, -5, -5, 0, -5, -5}));

    // Duty counts samples at or above the level: four of the nine samples are at least 2, which
    // gives 400 / 9 percent.
    EXPECT_DOUBLE_EQ(P::DutyPercent(2, a), 400.0 / 9);
    EXPECT_DOUBLE_EQ(P::Mean({1, 2, 3, 6}), 3);
    EXPECT_DOUBLE_EQ(P::Rms({3, -3, 3, -3}), 3);
    // Empty inputs give 0 for the mean, the RMS and the duty.
    EXPECT_EQ(P::Mean({}), 0.0);
    EXPECT_EQ(P::Rms({}), 0.0);
    EXPECT_EQ(P::DutyPercent(0, {}), 0.0);
}

TEST(SignalProcess, TriggerOffsetIsARisingCrossingInTheFirstHalf) {
    std::vector<double> f(100, -1.0);
    for (int i = 30; i < 60; ++i)
        f[static_cast<std::size_t>(i)] = 1.0;
    // The signal rises from -1 to 1 between samples 29 and 30, so the offset is 29, the sample
    // before that crossing.
    EXPECT_EQ(P::TriggerOffset(f, -1, 1, 0.5), 29);
    for (int i = 30; i < 60; ++i)
        f[static_cast<std::size_t>(i)] = -1.0;
    for (int i = 70; i < 80; ++i)
        f[static_cast<std::size_t>(i)] = 1.0;
    EXPECT_EQ(P::TriggerOffset(f, -1, 1, 0.5), 0) << "a crossing past the middle is not used";
    // A flat signal has no crossing, and the offset is 0.
    EXPECT_EQ(P::TriggerOffset(std::vector<double>(100, 0.0), 0, 0, 0.5), 0);
}

TEST(FrequencyDetector, LocksOnThreeToEightPeaksAndStepsTowardThem) {
    // Update rounds the peak count half to even and locks for 3 to 8 peaks; fewer ask for a slower
    // time base and more for a faster one. Locked starts opposite to the expected state, so each
    // case shows Update setting it.
    struct {
        double peaks;
        bool locked;
        TTimeBaseStep step;
    } cases[] = {
        {0, false, TTimeBaseStep::Slower},    {1, false, TTimeBaseStep::Slower},
        {2, false, TTimeBaseStep::Slower},    {2.5, false, TTimeBaseStep::Slower}, // half to even: 2
        {3, true, TTimeBaseStep::None},       {3.5, true, TTimeBaseStep::None},
        {8, true, TTimeBaseStep::None},       {8.5, true, TTimeBaseStep::None}, // 8
        {8.51, false, TTimeBaseStep::Faster}, {9, false, TTimeBaseStep::Faster},
        {40, false, TTimeBaseStep::Faster},
    };
    for (const auto& c : cases) {
        TFrequencyDetector d;
        d.Locked = !c.locked;
        EXPECT_EQ(d.Update(c.peaks), c.step) << c.peaks << " peaks";
        EXPECT_EQ(d.Locked, c.locked) << c.peaks << " peaks";
    }
}

TEST(FrequencyDetector, ManualSuspendsTheSearch) {
    TFrequencyDetector d;
    d.Update(5);
    ASSERT_TRUE(d.Locked);
    // SetManual(true) drops the lock. While manual, Update asks for no step and does not lock,
    // whatever the count.
    d.SetManual(true);
    EXPECT_FALSE(d.Locked);
    EXPECT_EQ(d.Update(1), TTimeBaseStep::None);
    EXPECT_EQ(d.Update(5), TTimeBaseStep::None);
    EXPECT_FALSE(d.Locked);
    d.SetManual(false);
    // Leaving manual resumes the search, and 20 peaks ask for a faster time base.
    EXPECT_EQ(d.Update(20), TTimeBaseStep::Faster);
}

} // namespace
} // namespace quindral
