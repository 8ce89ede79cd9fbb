/*
 * Tests range selection, the sampling time base, the time lists and the per-channel scale limits.
 * RangeSelector tables run Load against the fake library with several range sets per source, and
 * drive AutoRange with a peak from a fixed start. The TimeBase fixture supplies four rates and
 * starts at the fastest; its tests walk the rate index and capture length through Slower, Faster
 * and the pending size change. The last tests check list translations and how a manual scale limit
 * takes over from the automatic one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "meter/ChannelScale.h"
#include "meter/RangeSelector.h"
#include "meter/TimeBaseObj.h"
#include "meter/TimeList.h"
#include "tests/meter/FakeKelLib.h"

namespace quindral {
namespace {

using test::TFakeKelLib;

// Lists the full scales in selector order, so a whole range table compares in one check.
std::vector<double> FullScales(const TRangeSelector& r) {
    std::vector<double> out;
    for (const TRangeInfo& i : r.Ranges)
        out.push_back(i.FullScale);
    return out;
}

TEST(RangeSelector, LoadKeepsTheChannelsOwnInputOrderedBySpanAndStartsAtTheLargestNormalRange) {
    struct TRow {
        const char* Why;
        std::map<int, std::vector<double>> Ranges;
        int Connector;
        std::vector<double> FullScales;
        int Current;
    };
    // Each row gives the fake library's ranges per source, the connector passed to Load, the
    // expected full scales and the starting index. Each full scale is half the listed value, so 2,
    // 8 and 20 give 1, 4 and 10. Ranges from sources 2 and 3 sort in among the connector's own
    // ranges by size. With no ranges at all, Load falls back to one 5 V range.
    const TRow rows[] = {
        {"attenuated ranges sort in among the normal ones by span",
         {{0, {2, 20}}, {1, {2, 8, 20}}, {2, {200, 80}}},
         1,
         {1, 4, 10, 40, 100},
         2},
        {"the pod gets its own source, never the connector's",
         {{0, {2, 20}}, {1, {2, 8, 20}}, {2, {80}}},
         0,
         {1, 10},
         1},
        {"source 3 stands in for the attenuated source", {{1, {2, 8}}, {3, {40}}}, 1, {1, 4, 20}, 1},
        {"equal spans keep the normal range first", {{1, {2, 8}}, {2, {8, 40}}}, 1, {1, 4, 4, 20}, 1},
        {"no ranges give one 5 V range", {}, 1, {5}, 0},
        {"only attenuated ranges start at the largest", {{2, {80, 200}}}, 1, {40, 100}, 1},
    };
    for (const TRow& row : rows) {
        TFakeKelLib lib;
        lib.Ranges = row.Ranges;
        lib.LibOpen("NIL:QD375000", 1);
        TRangeSelector selector;
        selector.Load(lib, 1, row.Connector);
        EXPECT_EQ(FullScales(selector), row.FullScales) << row.Why;
        EXPECT_EQ(selector.Current, row.Current) << row.Why;
        // Load selects in the library the channel it was given, 1 here.
        EXPECT_EQ(lib.Channel, 1) << row.Why;
    }
}

TEST(RangeSelector, EachRangeCarriesTheSourceAndIndexThatSelectIt) {
    TFakeKelLib lib;
    lib.Ranges = {{1, {2, 8}}, {2, {80}}};
    lib.LibOpen("NIL:QD375000", 1);
    TRangeSelector selector;
    // Source 1 gives full scales 1 and 4 and source 2 gives 40, so the source-2 range sorts last,
    // at index 2.
    selector.Load(lib, 0, 1);
    ASSERT_EQ(selector.Ranges.size(), 3u);
    const TRangeInfo& high = selector.Ranges[2];
    EXPECT_EQ(high.Source, 2);
    EXPECT_EQ(high.RangeIndex, 0);
    // RangeIndex counts within the range's own source, so the lone source-2 range is index 0
    // there, and HighRange flags it.
    EXPECT_EQ(high.HighRange, 1);
    const TRangeInfo& normal = selector.Ranges[1];
    EXPECT_EQ(normal.Source, 1);
    EXPECT_EQ(normal.RangeIndex, 1);
    EXPECT_EQ(normal.HighRange, 0);
}

TEST(RangeSelector, AutoRangeStepsOnceAndNeverFlipsBetweenDistantRanges) {
    struct TRow {
        const char* Why;
        std::vector<double> FullScales;
        int Start;
        double Peak;
        int Expected;
    };
    // Rows set the ranges directly and call AutoRange once from Start. From 2 V, the rows show a
    // step up above 0.8 of full scale (1.7 > 1.6) and a step down below 0.2 (0.3 < 0.4). With {1,
    // 10} a peak of 0.9 stays on 10, because it would exceed 0.8 of the 1 V range at once.
    const TRow rows[] = {
        {"above 0.8 of 2 V steps up", {1, 2, 5}, 1, 1.7, 2},
        {"below 0.2 of 2 V steps down", {1, 2, 5}, 1, 0.3, 0},
        {"between the fractions stays", {1, 2, 5}, 1, 1.0, 1},
        {"the last range is the limit", {1, 2, 5}, 2, 50.0, 2},
        {"the first range is the limit", {1, 2, 5}, 0, 0.0, 0},
        {"a negative peak counts by magnitude", {1, 2, 5}, 1, -1.7, 2},
        {"no step down into a range the value would leave again", {1, 10}, 1, 0.9, 1},
        {"a step down across a wide gap when the value fits", {1, 10}, 1, 0.5, 0},
        {"NaN keeps the range", {1, 2, 5}, 1, std::nan(""), 1},
    };
    for (const TRow& row : rows) {
        TRangeSelector selector;
        selector.Ranges.clear();
        for (double fs : row.FullScales)
            selector.Ranges.push_back({fs, 1, 0, 0});
        selector.Current = row.Start;
        // The minimum is minus half the peak's magnitude, so the peak decides; for NaN the minimum
        // is NaN too.
        const TRangeInfo& r = selector.AutoRange(-std::fabs(row.Peak) / 2, row.Peak);
        EXPECT_EQ(selector.Current, row.Expected) << row.Why;
        EXPECT_EQ(r.FullScale, row.FullScales[static_cast<std::size_t>(row.Expected)]) << row.Why;
    }
}

TEST(RangeSelector, AutoRangeSettlesOnASteadySignal) {
    TRangeSelector selector;
    // Each peak starts on the 50 V range and gets six calls; 0.01 has to walk down two ranges.
    selector.Ranges = {{0.5, 1, 0, 0}, {5, 1, 1, 0}, {50, 1, 2, 0}};
    for (double peak : {0.45, 3.0, 30.0, 0.01}) {
        selector.Current = 2;
        int previous = -1;
        for (int frame = 0; frame < 6; ++frame) {
            previous = selector.Current;
            selector.AutoRange(-peak, peak);
        }
        // previous holds Current from before the sixth call, so equality means the last call made
        // no step.
        EXPECT_EQ(selector.Current, previous) << "peak " << peak << " keeps stepping";
        EXPECT_LE(peak, selector.UpFraction * selector.CurrentRange().FullScale) << "peak " << peak;
    }
}

class TimeBase : public ::testing::Test {
protected:
    // Rates are added in rising order, and Fastest puts the rate index on the last of them, 3.
    void SetUp() override {
        for (double r : {1000.0, 2000.0, 5000.0, 10000.0})
            Rates.Add(r);
        Base.Fastest();
    }
    TDblList Rates;
    // Base is given a pointer to Rates, which is declared first so that it is constructed before
    // Base.
    TTimeBaseObj Base{&Rates};
};

TEST_F(TimeBase, SizeCodesGiveTheirSampleCounts) {
    // Codes 0 to 4 give 200 to 5000 samples, and code 7 gives 5000, the same as code 4.
    const std::pair<uint8_t, int32_t> rows[] = {{0, 200},  {1, 500},  {2, 1000},
                                                {3, 2000}, {4, 5000}, {7, 5000}};
    for (auto [code, samples] : rows) {
        Base.SetSize(code);
        EXPECT_EQ(Base.Samples, samples) << "code " << int(code);
    }
    Base.SetSize(2);
    // Code 2 gives 1000 samples at the fastest rate of 10000 per second, so the capture lasts 0.1
    // s.
    EXPECT_DOUBLE_EQ(Base.Duration(), 0.1);
    Base.SetSize(4);
    Base.SizeUp();
    EXPECT_EQ(Base.SizeCode, 4);
}

TEST_F(TimeBase, UserStepsStayInsideTheRatesAndNeverReachTheSlowestByHand) {
    Base.StepRateUp();
    // Already at the fastest rate, StepRateUp stays at index 3.
    EXPECT_EQ(Base.RateIndex, 3);
    Base.SetRateIndex(1);
    Base.StepRateDown();
    // Index 1 is as low as a user step goes: StepRateDown from 1 does not reach 0, the slowest
    // rate.
    EXPECT_EQ(Base.RateIndex, 1);
    Base.SetRateIndex(4);
    // SetRateIndex refuses 4, which is past the list, and -1, and keeps index 1.
    EXPECT_EQ(Base.RateIndex, 1);
    Base.SetRateIndex(-1);
    EXPECT_EQ(Base.RateIndex, 1);
}

TEST_F(TimeBase, SlowerWalksDownTheRatesThenLengthensTheCaptureThenWrapsToTheFastest) {
    std::vector<std::pair<int32_t, int32_t>> seen; // rate index, samples
    for (int i = 0; i < 6; ++i) {
        Base.Slower();
        seen.emplace_back(Base.RateIndex, Base.Samples);
    }
    // From index 3 with 1000 samples, three Slower calls reach index 0. The next two lengthen the
    // capture to 2000 and 5000. The sixth wraps to the fastest rate with 1000 samples again.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 1000}, {1, 1000}, {0, 1000},
                                                               {0, 2000}, {0, 5000}, {3, 1000}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(Base.SizePending);
}

TEST_F(TimeBase, FasterAtTheFastestRateShortensTheCaptureOnce) {
    Base.Faster();
    // With no faster rate left, Faster shortens the capture from 1000 to 500 samples and marks
    // that change as pending.
    EXPECT_EQ(Base.Samples, 500);
    EXPECT_TRUE(Base.SizePending);
    Base.Faster();
    // A second Faster neither shortens the capture again nor raises the rate.
    EXPECT_EQ(Base.Samples, 500);
    EXPECT_EQ(Base.RateIndex, 3);
    Base.RestoreSize();
    // RestoreSize brings back the 1000 samples that were in use before the shortening.
    EXPECT_EQ(Base.Samples, 1000);
    EXPECT_FALSE(Base.SizePending);
}

TEST_F(TimeBase, FasterFromALengthenedSlowestCaptureShortensItBackBeforeRaisingTheRate) {
    Base.Slowest();
    Base.Slower(); // 2000 samples, pending from 1000
    Base.Faster();
    // Faster first undoes the lengthening, back to 1000 samples, and leaves the rate at index 0.
    EXPECT_EQ(Base.Samples, 1000);
    EXPECT_EQ(Base.RateIndex, 0);
    Base.Faster(); // back at the saved size: the pending change ends
    EXPECT_FALSE(Base.SizePending);
    EXPECT_EQ(Base.RateIndex, 0);
    Base.Faster();
    EXPECT_EQ(Base.RateIndex, 1);
}

TEST(TimeBaseWithoutRates, HasNoRateAndNoDuration) {
    // A base built without a rate list reports 0 for both its rate and its duration.
    TTimeBaseObj base;
    base.Fastest();
    EXPECT_EQ(base.Rate(), 0.0);
    EXPECT_EQ(base.Duration(), 0.0);
}

TEST(TimeLists, ValuesAndTranslations) {
    TCaptureRate frame;
    // The default capture rate translates to 0.01 and index 3 to 0.5 / 2.2; SetIndex(5) is refused
    // and index 3 is kept.
    EXPECT_DOUBLE_EQ(frame.TranslatedValue(), 0.01);
    frame.SetIndex(3);
    EXPECT_DOUBLE_EQ(frame.TranslatedValue(), 0.5 / 2.2);
    frame.SetIndex(5);
    EXPECT_EQ(frame.Index, 3);

    TTimeBuffer buffer;
    EXPECT_DOUBLE_EQ(buffer.TranslatedValue(), 0.02);
    buffer.SetIndex(buffer.Count() - 1);
    // Buffer values translate by dividing by 16384, so the last value, 86400, gives 86400 / 16384;
    // Next on the last index stays there.
    EXPECT_DOUBLE_EQ(buffer.TranslatedValue(), 86400.0 / 16384.0);
    buffer.Next();
    EXPECT_EQ(buffer.Value(), 86400.0);
    buffer.SetIndex(1);
    EXPECT_DOUBLE_EQ(buffer.TranslatedValue(), 1200.0 / 16384.0);

    TTimeScale scale;
    EXPECT_EQ(scale.Count(), 12);
    scale.Prev();
    EXPECT_EQ(scale.Value(), 10.0);
    scale.SetIndex(2);
    EXPECT_EQ(scale.Value(), 60.0);
}

TEST(ScaleObj, ManualLimitStartsAtTheAutomaticValueAndKeepsIt) {
    TScaleObj s;
    s.AutoValue = 3.0;
    // While Auto is set, Effective follows AutoValue.
    EXPECT_EQ(s.Effective(), 3.0);
    s.Auto = false;
    // Turning Auto off fixes the limit at the AutoValue of that moment, 3, and later changes to
    // AutoValue do not move it.
    EXPECT_EQ(s.Effective(), 3.0);
    s.AutoValue = 9.0;
    EXPECT_EQ(s.Effective(), 3.0);
    s.SetManual(4.5);
    EXPECT_EQ(s.Effective(), 4.5);
    s.Auto = true;
    // Back on Auto, Effective follows the latest AutoValue, 9, not the manual 4.5.
    EXPECT_EQ(s.Effective(), 9.0);

    TChannelScale scales;
    // Upper and lower limits are kept apart: a manual upper limit on the last statistic leaves its
    // lower limit without one, and index StatCount throws out_of_range.
    scales.Upper(StatCount - 1).SetManual(1.0);
    EXPECT_FALSE(scales.Lower(StatCount - 1).HasManual);
    EXPECT_THROW(scales.Lower(StatCount), std::out_of_range);
}

} // namespace
} // namespace quindral
