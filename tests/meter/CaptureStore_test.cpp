#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "meter/CaptureStore.h"
#include "meter/FrequencyDetector.h"
#include "meter/MeasObj.h"
#include "meter/Palette.h"

namespace quindral {
namespace {

constexpr double Rate = 100000; // Hz

std::vector<double> Frame(std::size_t n, const std::function<double(double)>& at) {
    std::vector<double> f(n);
    for (std::size_t i = 0; i < n; ++i)
        f[i] = at(static_cast<double>(i));
    return f;
}

// Square between low and high, high for the first `duty` of each period (in samples).
std::function<double(double)> Square(double period, double duty, double low, double high) {
    return [=](double i) { return std::fmod(i, period) < duty * period ? high : low; };
}

std::function<double(double)> Sine(double period, double amplitude) {
    return [=](double i) { return amplitude * std::sin(2 * M_PI * i / period); };
}

// One collected frame as the meter loads it, computed, then advanced as the chart does.
void Feed(TCaptureStore& store, const std::vector<double>& frame, int32_t depth, double rate = Rate) {
    const auto n = static_cast<int32_t>(frame.size());
    store.SetLength(n);
    store.SetSamples(frame);
    store.SetSampleRate(rate);
    store.SetTime(1.5);
    store.SetAveraging(depth);
    store.SetCount(n / 2);
    ASSERT_TRUE(store.Compute());
    store.NextFrame();
}

// The uncertainty of duty, frequency and period: one sample over the periods between the peaks.
double PeriodUncertainty(double rate, double peaks, double frequency) {
    return (1 / rate) * 300 / ((peaks - 1) * (1 / frequency));
}

struct TFrameCase {
    const char* Name;
    std::vector<double> Samples;
    double PeakToPeak, Rms, Mean, Min, Max;
    double Duty, DutyTolerance;
    double Frequency; // 0: no period found
    int32_t Peaks;
    bool Locked;
    TTimeBaseStep Step;
};

// Only the first frame after a reset reads without earlier averages (peak bounds, duty level), and the
// next `depth` frames read its frequency in their averages; once the averagers have turned past all of
// them, a steady signal gives the statistics of one frame at any depth.
TEST(CaptureStore, StatisticsOfExactFrames) {
    const double r = std::sqrt(0.5);
    const TFrameCase cases[] = {
        {"1 V DC", Frame(1000, [](double) { return 1.0; }), 0, 1, 1, 1, 1, 100, 0, 0, 1, false,
         TTimeBaseStep::Slower},
        {"0/5 V square, 50 %, 1 kHz, 10 periods", Frame(1000, Square(100, 0.5, 0, 5)), 5, std::sqrt(12.5),
         2.5, 0, 5, 50, 0, 1000, 10, false, TTimeBaseStep::Faster},
        {"0/5 V square, 50 %, 1 kHz, 7 periods", Frame(700, Square(100, 0.5, 0, 5)), 5, std::sqrt(12.5), 2.5,
         0, 5, 50, 0, 1000, 7, true, TTimeBaseStep::None},
        {"-1/1 V square, 25 %, 1 kHz", Frame(1000, Square(100, 0.25, -1, 1)), 2, 1, -0.5, -1, 1, 25, 0, 1000,
         7, true, TTimeBaseStep::None},
        {"1 V sine, 400 Hz, 4 periods", Frame(1000, Sine(250, 1)), 2 * std::sin(2 * M_PI * 62 / 250), r, 0,
         -std::sin(2 * M_PI * 62 / 250), std::sin(2 * M_PI * 62 / 250), 50, 0.2, 400, 4, true,
         TTimeBaseStep::None},
        // Duty 48: the filtered extremes put the level a little above 0 V, over the samples at 0 and at
        // half a period.
        {"1 V sine, 2 kHz, 20 periods", Frame(1000, Sine(50, 1)), 2 * std::sin(2 * M_PI * 12 / 50), r, 0,
         -std::sin(2 * M_PI * 12 / 50), std::sin(2 * M_PI * 12 / 50), 48, 0, 2000, 20, false,
         TTimeBaseStep::Faster},
    };
    for (const TFrameCase& c : cases) {
        for (int32_t depth : {1, 8}) {
            SCOPED_TRACE(std::string(c.Name) + ", averaging " + std::to_string(depth));
            TCaptureStore store;
            for (int frame = 0; frame < 2 * depth + 2; ++frame)
                Feed(store, c.Samples, depth);
            auto value = [&](int32_t s) { return store.Average(s).Value(); };
            auto error = [&](int32_t s) { return store.Error(s).Value(); };
            EXPECT_NEAR(value(StatPeakToPeak), c.PeakToPeak, 1e-12);
            EXPECT_NEAR(value(StatRms), c.Rms, 1e-12);
            EXPECT_NEAR(value(StatMean), c.Mean, 1e-12);
            EXPECT_NEAR(value(StatMin), c.Min, 1e-12);
            EXPECT_NEAR(value(StatMax), c.Max, 1e-12);
            EXPECT_NEAR(value(StatDuty), c.Duty, c.DutyTolerance);
            EXPECT_DOUBLE_EQ(value(StatFrequency), c.Frequency);
            EXPECT_DOUBLE_EQ(value(StatPeriod), c.Frequency ? 1 / c.Frequency : 0.0);
            EXPECT_DOUBLE_EQ(value(StatSamplesPerPeriod), c.Frequency ? Rate / c.Frequency : 0.0);
            EXPECT_EQ(value(StatCrossings), c.Peaks);
            EXPECT_EQ(value(StatSampleRate), Rate);
            EXPECT_DOUBLE_EQ(value(StatTimebase), static_cast<double>(c.Samples.size() / 2) / Rate);
            EXPECT_EQ(value(StatSize), static_cast<double>(c.Samples.size() / 2));
            EXPECT_EQ(value(StatTime), 1.5);

            for (int32_t s = StatPeakToPeak; s <= StatFilteredMax; ++s)
                EXPECT_EQ(error(s), 0.78125) << s;
            const double e = c.Peaks > 1 && c.Frequency ? PeriodUncertainty(Rate, c.Peaks, c.Frequency) : -1;
            for (int32_t s : {StatDuty, StatFrequency, StatPeriod})
                EXPECT_DOUBLE_EQ(error(s), e) << s;
            for (int32_t s : {StatLocked, StatTimebase, StatCorrelationMin, StatCorrelationMax})
                EXPECT_EQ(error(s), 0.0) << s;
            for (int32_t s : {StatSampleRate, StatSamplesPerPeriod, StatCrossings, StatSize, StatTime})
                EXPECT_EQ(error(s), -1.0) << s;

            TFrequencyDetector detector;
            EXPECT_EQ(detector.Update(store.Average(StatCrossings).Last()), c.Step);
            EXPECT_EQ(detector.Locked, c.Locked);
        }
    }
}

// A frame that ends inside a period: V rms, V mean and duty are the signal's, not weighed by where the
// frame ends. Each row says what the whole frame would read.
TEST(CaptureStore, RmsMeanAndDutyAreReadOverTheWholePeriodsOfAFrame) {
    const struct {
        const char* Name;
        std::vector<double> Samples;
        double Rms, Mean, Duty, DutyTolerance;
    } cases[] = {
        // Whole frame: 120 of 350 samples high; 34.3 %, mean 1.71 V, rms 2.93 V.
        {"0/5 V square, 30 %, 3.5 periods", Frame(350, Square(100, 0.3, 0, 5)), std::sqrt(0.3 * 25), 1.5, 30,
         0},
        // Whole frame: 260 of 425 high; 61.2 %, mean 0.22 V.
        {"-1/1 V square, 60 %, 4.25 periods", Frame(425, Square(100, 0.6, -1, 1)), 1, 0.2, 60, 0},
        // Whole frame: 54.5 %, mean 0.06 V, rms 0.729 V.
        {"1 V sine, 4.4 periods", Frame(1100, Sine(250, 1)), std::sqrt(0.5), 0, 50, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCaptureStore store;
        for (int frame = 0; frame < 10; ++frame)
            Feed(store, c.Samples, 8);
        ASSERT_GT(store.Average(StatFrequency).Value(), 0.0) << "a period was found";
        EXPECT_NEAR(store.Average(StatRms).Value(), c.Rms, 1e-9);
        EXPECT_NEAR(store.Average(StatMean).Value(), c.Mean, 1e-9);
        EXPECT_NEAR(store.Average(StatDuty).Value(), c.Duty, c.DutyTolerance);
    }
}

std::vector<int32_t> PeakList(const TCaptureStore& store) {
    std::vector<int32_t> peaks;
    for (int32_t k = 0; k < store.Peaks().Count(); ++k)
        peaks.push_back(store.Peaks().Get(k));
    return peaks;
}

// The fault seen on the emulator's 300 Hz, 30 % square between 0 and 3 V (171 samples a period at
// 51.28 kHz, frames of 1017 samples): captures start at any phase, and a frame's peak level comes from
// the correlation bounds of the frames before it. After a frame shifted by 9 samples, one shifted by 90
// lost the peak at one period (peaks 0, 342, 513) and read half the frequency, locked. Every pair of
// phases must give the peaks at whole periods.
TEST(CaptureStore, AnOffsetSquareOfLowDutyReadsItsPeriodAfterAFrameOfAnyPhase) {
    constexpr int32_t Period = 171;
    const auto shifted = [](double shift) {
        return Frame(1017, [=](double i) { return std::fmod(i + shift, Period) < 0.3 * Period ? 3.0 : 0.0; });
    };
    for (int32_t before = 0; before < Period; before += 9) {
        for (int32_t shift = 0; shift < Period; shift += 9) {
            SCOPED_TRACE("frame shifted by " + std::to_string(shift) + " after one shifted by " +
                         std::to_string(before));
            TCaptureStore store;
            Feed(store, shifted(before), 1);
            Feed(store, shifted(shift), 1);
            const std::vector<int32_t> peaks = PeakList(store);
            ASSERT_GE(peaks.size(), 3u);
            for (std::size_t k = 0; k < peaks.size(); ++k)
                EXPECT_EQ(peaks[k], static_cast<int32_t>(k) * Period) << k;
            EXPECT_DOUBLE_EQ(store.Average(StatFrequency).Value(), Rate / Period);
        }
    }
}

// The mean is taken out before the gate, so a DC offset must not change which samples the gate keeps:
// the same signal on an offset gives the same peaks and period. A peak of an exact square sits on a tie
// of two lags, which the rounding of the offset may break either way.
TEST(CaptureStore, AnOffsetChangesNeitherPeaksNorPeriod) {
    const struct {
        const char* Name;
        std::function<double(double)> Signal;
        double Frequency;
    } cases[] = {
        {"square, 30 %", Square(125, 0.3, -1.5, 1.5), 800},
        {"square, 50 %", Square(100, 0.5, -2.5, 2.5), 1000},
        {"square, 80 %", Square(200, 0.8, -1, 1), 500},
        {"sine", Sine(250, 1), 400},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> centred;
        for (double offset : {0.0, 1.5, 5.0, -4.0}) {
            SCOPED_TRACE(std::string(c.Name) + " on " + std::to_string(offset) + " V");
            TCaptureStore store;
            for (int frame = 0; frame < 4; ++frame)
                Feed(store, Frame(1000, [&](double i) { return c.Signal(i) + offset; }), 1);
            const std::vector<int32_t> peaks = PeakList(store);
            if (offset == 0.0) centred = peaks;
            ASSERT_EQ(peaks.size(), centred.size());
            for (std::size_t k = 0; k < peaks.size(); ++k)
                EXPECT_NEAR(peaks[k], centred[k], 1) << k;
            EXPECT_DOUBLE_EQ(store.Average(StatFrequency).Value(), c.Frequency);
        }
    }
}

TEST(CaptureStore, FrequencyUncertaintyOfOnePercent) {
    // 100 kHz, 1 kHz averaged, 4 peaks averaged: 0.00001 * 300 / (3 * 0.001) = 1 %.
    TCaptureStore store;
    for (int frame = 0; frame < 3; ++frame)
        Feed(store, Frame(400, Square(100, 0.5, 0, 5)), 8);
    ASSERT_EQ(store.Average(StatCrossings).Value(), 4);
    ASSERT_EQ(store.Average(StatFrequency).Value(), 1000);
    EXPECT_DOUBLE_EQ(store.Error(StatFrequency).Last(), 1.0);
}

TEST(CaptureStore, TheFirstFramesReadDifferentlyAndFramesWithoutAnUncertaintyAreSkipped) {
    TCaptureStore store;
    const auto square = Frame(1000, Square(100, 0.5, 0, 5));
    Feed(store, square, 8);
    // No earlier bounds: every correlation value above 0 is part of a peak; no peaks averaged yet.
    EXPECT_EQ(store.Average(StatCrossings).Last(), 10);
    EXPECT_EQ(store.Error(StatFrequency).Last(), -1.0);
    EXPECT_EQ(store.Average(StatDuty).Last(), 100.0) << "the duty level of no earlier frame is 0 V";
    Feed(store, square, 8);
    Feed(store, square, 8);
    // The second frame saw the first one's 10 peaks; the third saw the 10 of the second.
    EXPECT_DOUBLE_EQ(store.Error(StatFrequency).Value(), PeriodUncertainty(Rate, 10, 1000))
        << "the first frame's -1 is not part of the average";
}

TEST(CaptureStore, AveragingFollowsTheDepthOnlyForTheAveragedStatistics) {
    for (int32_t depth : {1, 8}) {
        TCaptureStore store;
        for (int frame = 0; frame < 8; ++frame) {
            const double level = frame % 2 ? 3.0 : 1.0;
            Feed(store, Frame(200, [=](double) { return level; }), depth, frame % 2 ? 2e5 : 1e5);
        }
        // The last frame was 3 V at 200 kHz.
        EXPECT_DOUBLE_EQ(store.Average(StatMean).Value(), depth == 1 ? 3.0 : 2.0) << depth;
        EXPECT_DOUBLE_EQ(store.Average(StatMax).Value(), depth == 1 ? 3.0 : 2.0) << depth;
        EXPECT_EQ(store.Average(StatSampleRate).Value(), 2e5) << "the sample rate keeps the latest frame";
        EXPECT_EQ(store.Average(StatTimebase).Value(), 100 / 2e5);
        for (int32_t s = 0; s < StatCount; ++s) {
            const bool averaged = (TCaptureStore::AveragedStats >> s) & 1;
            EXPECT_EQ(store.Average(s).Depth(), averaged ? depth : 1) << s;
            EXPECT_EQ(store.Error(s).Depth(), averaged ? depth : 1) << s;
        }
    }
}

TEST(CaptureStore, ResetAveragesStartsAgainFromNothing) {
    TCaptureStore store;
    for (int frame = 0; frame < 3; ++frame)
        Feed(store, Frame(1000, Square(100, 0.5, 0, 5)), 8);
    store.ResetAverages();
    for (int32_t s = 0; s < StatCount; ++s) {
        EXPECT_EQ(store.Average(s).Value(), 0.0) << s;
        EXPECT_EQ(store.Error(s).Value(), -1.0) << s;
    }
    Feed(store, Frame(1000, Square(100, 0.5, 0, 5)), 8);
    EXPECT_EQ(store.Average(StatCrossings).Value(), 10) << "reads like a first frame again";
}

TEST(CaptureStore, FramesShorterThanSixSamplesAreNotComputed) {
    for (int32_t n = 0; n <= 6; ++n) {
        TCaptureStore store;
        store.SetLength(n);
        store.SetSamples(std::vector<double>(static_cast<std::size_t>(n), 2.0));
        store.SetSampleRate(Rate);
        EXPECT_EQ(store.Compute(), n == 6) << n;
        store.NextFrame();
        EXPECT_EQ(store.Average(StatMean).Value(), n == 6 ? 2.0 : 0.0) << n;
        EXPECT_EQ(store.Error(StatMean).Value(), n == 6 ? 0.78125 : -1.0) << n;
    }
}

TEST(CaptureStore, ProbeScalesSamplesAndFramesOfAnotherLengthAreIgnored) {
    TCaptureStore store;
    store.SetProbe(10);
    store.SetLength(8);
    store.SetSamples(std::vector<double>(8, 0.5));
    EXPECT_EQ(store.Samples(), std::vector<double>(8, 5.0));
    store.SetSamples(std::vector<double>(7, 1.0));
    EXPECT_EQ(store.Samples(), std::vector<double>(8, 5.0));
    store.SetLength(4);
    EXPECT_EQ(store.Samples().size(), 4u);
    EXPECT_EQ(store.Filtered().size(), 4u);
    EXPECT_EQ(store.Correlation().size(), 4u);
    EXPECT_EQ(store.Work().size(), 4u);
}

TEST(CaptureStore, DisplayAlignmentStartsTheFrameAtARisingEdge) {
    // High from 30 to 79 of every 100: the filtered frame rises through its middle between 30 and 31.
    const auto frame =
        Frame(1000, [](double i) { return std::fmod(i, 100) >= 30 && std::fmod(i, 100) < 80 ? 5.0 : 0.0; });
    TCaptureStore store;
    Feed(store, frame, 1);
    const auto& s = store.Samples();
    for (std::size_t i = 0; i < 970; ++i)
        ASSERT_EQ(s[i], frame[i + 30]) << i;
    for (std::size_t i = 970; i < 1000; ++i)
        ASSERT_EQ(s[i], 0.0) << i;
    for (std::size_t i = 970; i < 1000; ++i)
        ASSERT_EQ(store.Filtered()[i], 0.0) << i;
}

TEST(CaptureStore, FftAndDirectCorrelationGiveTheSameStatistics) {
    const std::vector<std::vector<double>> frames = {
        Frame(1000, Square(100, 0.5, 0, 5)), Frame(2000, Sine(333.3, 0.7)), Frame(5000, Sine(731, 2))};
    for (const auto& f : frames) {
        TCaptureStore fft, direct;
        direct.Process().SetCorrelationMethod(TCorrelationMethod::Direct);
        for (int frame = 0; frame < 3; ++frame) {
            Feed(fft, f, 8);
            Feed(direct, f, 8);
        }
        const double lag0 = direct.Average(StatCorrelationMax).Value();
        for (int32_t s = 0; s < StatCount; ++s) {
            const double expected = direct.Average(s).Value();
            const bool correlation = s == StatCorrelationMin || s == StatCorrelationMax;
            const double tolerance = 1e-12 * (correlation ? lag0 : std::max(1.0, std::fabs(expected)));
            EXPECT_NEAR(fft.Average(s).Value(), expected, tolerance) << f.size() << " " << s;
            EXPECT_DOUBLE_EQ(fft.Error(s).Value(), direct.Error(s).Value()) << f.size() << " " << s;
        }
    }
}

TEST(MeasObj, TheTableByIndex) {
    TMeasObj m;
    EXPECT_EQ(m.Stats[0].Name, "V p-p");
    EXPECT_EQ(m.Stats[7].Unit, "");
    EXPECT_EQ(m.Stats[10].Unit, "s");
    EXPECT_EQ(m.Stats[11].Unit, "S");
    EXPECT_EQ(m.Stats[13].Unit, " ");
    EXPECT_EQ(m.Stats[18].Name, "Correlation Max");
    EXPECT_EQ(m.Stats[8].Short, "mk/sp");
    EXPECT_FALSE(m.Stats[5].Visible);
    EXPECT_TRUE(m.Stats[12].Visible);
    EXPECT_EQ(m.Stats[0].Colour, 0x00FFFFu);
    EXPECT_EQ(m.Stats[7].Colour, 0xB1C9E8u);
    EXPECT_EQ(m.Stats[9].Colour, 0x3E6EFFu);
    EXPECT_EQ(m.FocusStat, 2);
    EXPECT_EQ(m.ChartStat, 2);
    EXPECT_EQ(PaletteColour(40), 0xFC30FFu);
    EXPECT_EQ(PaletteColour(43), 0x66C7FFu);
    EXPECT_EQ(PaletteColour(47), 0xBB24BEu);
    EXPECT_EQ(PaletteColour(75), 0x851987u);
    EXPECT_THROW(PaletteColour(97), std::out_of_range);

    TCaptureStore store;
    for (int32_t s = 0; s < StatCount; ++s)
        EXPECT_EQ(store.Continuous(s),
                  s != StatLocked && s != StatSamplesPerPeriod && s != StatCrossings && s != StatSize)
            << s;
}

} // namespace
} // namespace quindral
