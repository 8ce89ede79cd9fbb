#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

#include "meter/FftCorrelator.h"
#include "meter/SignalProcess.h"

namespace quindral {
namespace {

// Largest difference between the FFT sums and the direct ones, relative to the direct lag 0.
double RelativeError(const std::vector<double>& a) {
    std::vector<double> fft(a.size()), direct(a.size());
    TFftCorrelator correlator;
    correlator.Correlate(a, fft);
    TSignalProcess::AutoCorrelateDirect(a, direct);
    double worst = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        worst = std::max(worst, std::fabs(fft[k] - direct[k]));
    return worst / direct[0];
}

// Noise, a sine with an offset, and a gated square (long runs of exact zeros), all seeded.
std::vector<std::vector<double>> Signals(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> white(n), sine(n), gated(n);
    const double period = 7.3 + static_cast<double>(n) / 11.0;
    for (std::size_t i = 0; i < n; ++i) {
        white[i] = noise(random);
        sine[i] = 0.4 + std::sin(2 * M_PI * static_cast<double>(i) / period) + 0.01 * noise(random);
        gated[i] =
            std::fmod(static_cast<double>(i), period) < period / 3 ? -2.5 + 0.001 * noise(random) : 0.0;
    }
    return {white, sine, gated};
}

TEST(FftCorrelator, MatchesTheDirectSumsAtEveryFrameLength) {
    for (std::size_t n : {6, 7, 13, 200, 500, 1000, 2000, 5000}) {
        for (const auto& signal : Signals(n, static_cast<unsigned>(n)))
            EXPECT_LT(RelativeError(signal), 1e-12) << n << " samples";
    }
}

// Pulses 20 samples wide every 100: every product at lags 20 to 80 (mod 100) is zero. The direct sums
// are exactly 0.0 there and so must the FFT's be, or a search for values above 0 finds noise peaks.
TEST(FftCorrelator, LagsWhoseProductsAreAllZeroAreExactlyZero) {
    for (std::size_t n : {200, 1000, 5000}) {
        std::vector<double> a(n), fft(n), direct(n);
        for (std::size_t i = 0; i < n; ++i)
            a[i] = i % 100 < 20 ? -2.5 - 0.01 * static_cast<double>(i % 7) : 0.0;
        TFftCorrelator correlator;
        correlator.Correlate(a, fft);
        TSignalProcess::AutoCorrelateDirect(a, direct);
        std::size_t zeros = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (direct[k] != 0.0) continue;
            ++zeros;
            ASSERT_EQ(fft[k], 0.0) << n << " samples, lag " << k;
        }
        EXPECT_GT(zeros, n / 3) << "the fixture has its gaps";
    }
}

TEST(FftCorrelator, ShortAndEmptyInputs) {
    TFftCorrelator correlator;
    std::vector<double> out = {7};
    correlator.Correlate({3}, out);
    EXPECT_NEAR(out[0], 9, 1e-12);
    out = {7, 7};
    correlator.Correlate({1, 2}, out);
    EXPECT_NEAR(out[0], 5, 1e-12);
    EXPECT_NEAR(out[1], 2, 1e-12);
    std::vector<double> none;
    correlator.Correlate({}, none);
    EXPECT_TRUE(none.empty());

    TSignalProcess process;
    std::vector<double> wrong(3, -1.0);
    EXPECT_FALSE(process.AutoCorrelate({1, 2}, wrong));
    EXPECT_EQ(wrong, std::vector<double>(3, -1.0));
}

TEST(FftCorrelator, PaddedLengthsLeaveNoWrapAndStaySmooth) {
    for (std::size_t n : {1, 2, 6, 200, 500, 1000, 2000, 5000, 4099}) {
        const std::size_t length = TFftCorrelator::PaddedLength(n);
        EXPECT_GE(length, 2 * n - 1);
        std::size_t rest = length;
        for (std::size_t f : {2, 3, 5, 7})
            while (rest % f == 0)
                rest /= f;
        EXPECT_EQ(rest, 1u) << length;
    }
    EXPECT_EQ(TFftCorrelator::PaddedLength(5000), 10000u);
}

// Plans for new lengths are made from several threads at once; each result must still be right.
TEST(FftCorrelator, ThreadsPlanningAtOnceEachGetTheirSums) {
    std::vector<double> worst(4, 1.0);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < worst.size(); ++t) {
            threads.emplace_back([t, &worst] {
                double w = 0.0;
                for (std::size_t n = 300 + t; n < 340; n += 4)
                    for (const auto& s : Signals(n, static_cast<unsigned>(n)))
                        w = std::max(w, RelativeError(s));
                worst[t] = w;
            });
        }
    }
    for (double w : worst)
        EXPECT_LT(w, 1e-12);
}

} // namespace
} // namespace quindral
