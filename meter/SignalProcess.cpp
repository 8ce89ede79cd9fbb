/*
 * Array helpers, all static except AutoCorrelate, which chooses between the FFT correlator this
 * object owns and the direct sum. The routines fit together as a chain: PickPeaks takes an
 * autocorrelation's output, and PeriodFromPeaks takes the TIntList it fills. TriggerOffset is
 * built on FindCrossing. Routines with an output array never resize it: in and out must already
 * have equal lengths, or they return false.
 */
#include "meter/SignalProcess.h"

#include <algorithm>
#include <cmath>

namespace quindral {

bool TSignalProcess::MinMax(const std::vector<double>& a, std::size_t start, double& min, double& max) {
    if (start >= a.size()) return false;
    // Both extremes start at a[start], so a single-element range gives min == max.
    min = max = a[start];
    for (std::size_t i = start + 1; i < a.size(); ++i) {
        if (a[i] < min) min = a[i];
        if (a[i] > max) max = a[i];
    }
    return true;
}

double TSignalProcess::Rms(const std::vector<double>& a, std::size_t count) {
    // Clamping count to the size lets the SIZE_MAX default mean the whole array.
    const std::size_t n = std::min(count, a.size());
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += a[i] * a[i];
    return std::sqrt(sum / static_cast<double>(n));
}

double TSignalProcess::Mean(const std::vector<double>& a, std::size_t count) {
    const std::size_t n = std::min(count, a.size());
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += a[i];
    return sum / static_cast<double>(n);
}

double TSignalProcess::DutyPercent(double level, const std::vector<double>& a, std::size_t count) {
    const std::size_t n = std::min(count, a.size());
    if (n == 0) return 0.0;
    const auto end = a.begin() + static_cast<std::ptrdiff_t>(n);
    const auto high = std::count_if(a.begin(), end, [level](double v) { return v >= level; });
    return static_cast<double>(high) * 100.0 / static_cast<double>(n);
}

bool TSignalProcess::LowPass(const std::vector<double>& in, std::vector<double>& out) {
    if (in.size() != out.size()) return false;
    const std::size_t n = in.size();
    // The first two outputs use the same difference equation, with the missing earlier inputs and
    // outputs taken as zero. At DC the unscaled recursion settles at (2·B0 + B1)/(1 − A1 − A2) ≈
    // 1.1716/0.8284 ≈ 1.4142 times the input, which G = 1/√2 brings to 1.
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0)
            out[0] = B0 * in[0];
        else if (i == 1)
            out[1] = A1 * out[0] + B1 * in[0] + B0 * in[1];
        else
            out[i] = A2 * out[i - 2] + A1 * out[i - 1] + B0 * in[i - 2] + B1 * in[i - 1] + B0 * in[i];
    }
    // The gain goes on only after the recursion, which feeds back the unscaled outputs.
    for (double& v : out)
        v *= G;
    return true;
}

bool TSignalProcess::Subtract(double level, const std::vector<double>& in, std::vector<double>& out) {
    if (in.size() != out.size()) return false;
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = in[i] - level;
    return true;
}

bool TSignalProcess::Gate(double upper, double lower, double fill, const std::vector<double>& in,
                          std::vector<double>& out) {
    if (in.size() != out.size()) return false;
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = in[i] >= upper || in[i] <= lower ? in[i] : fill;
    return true;
}

bool TSignalProcess::AutoCorrelate(const std::vector<double>& a, std::vector<double>& out) {
    // Direct is tested before the length check because AutoCorrelateDirect makes its own.
    if (Method == TCorrelationMethod::Direct) return AutoCorrelateDirect(a, out);
    if (a.size() != out.size()) return false;
    Fft->Correlate(a, out);
    return true;
}

bool TSignalProcess::AutoCorrelateDirect(const std::vector<double>& a, std::vector<double>& out) {
    if (a.size() != out.size()) return false;
    const std::size_t n = a.size();
    // O(n²): lag k sums n − k products, so out[0] is the sum of squares and out[n − 1] is a[0]·a[n
    // − 1].
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j + k < n; ++j)
            sum += a[j] * a[j + k];
        out[k] = sum;
    }
    return true;
}

void TSignalProcess::PickPeaks(double cmin, double cmax, double fraction, const std::vector<double>& c,
                               TIntList& peaks) {
    peaks.Clear();
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Example: cmin 0, cmax 10 and fraction 0.5 give level 5.
    const double level = cmin + (cmax - cmin) * fraction;
    bool inside = false;
    double best = -1.0;
    int32_t bestIndex = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        // A peak opens only strictly above level but stays open while values are at or above it.
        // It closes on the first value below, recording the index of its largest value; ties keep
        // the earlier index.
        if (!inside) {
            if (c[i] > level) {
                inside = true;
                best = c[i];
                bestIndex = static_cast<int32_t>(i);
            }
        } else if (c[i] >= level) {
            if (c[i] > best) {
                best = c[i];
                bestIndex = static_cast<int32_t>(i);
            }
        } else {
            inside = false;
            peaks.Add(bestIndex);
        }
    }
}

bool TSignalProcess::PeriodFromPeaks(double rate, const TIntList& peaks, double& frequency, double& period) {
    frequency = period = 0.0;
    if (peaks.Count() < 2 || !(rate > 0.0)) return false;
    // d is the first spacing. Each later peak k lying within PeakTolerance of k·d from the first
    // peak counts as k periods, and the last such k sets the period.
    const double d = peaks.Get(1) - peaks.Get(0);
    for (int32_t k = 1; k < peaks.Count(); ++k) {
        const double dk = peaks.Get(k) - peaks.Get(0);
        // Example: peaks 0, 100 and 201 at rate 1000. k = 1 gives 100/1000 = 0.1 s. For k = 2,
        // 201/2 = 100.5 is off by 0.5, which exceeds 0.1, so the period stays 0.1 s.
        if (std::fabs(dk / k - d) < PeakTolerance) period = dk / (k * rate);
    }
    // k = 1 always matches, so period stays 0.0 only when the first two peaks share an index. The
    // result is then still true, with frequency 0.0.
    if (period != 0.0) frequency = 1.0 / period;
    return true;
}

int32_t TSignalProcess::FindCrossing(double level, const std::vector<double>& a, int32_t start, bool rising) {
    const int32_t n = static_cast<int32_t>(a.size());
    // A negative start is read as 0, and i stops at n − 2 so that i + 1 stays in range.
    for (int32_t i = std::max(start, 0); i + 1 < n; ++i) {
        const double here = a[static_cast<std::size_t>(i)];
        const double next = a[static_cast<std::size_t>(i + 1)];
        // Rising needs here below level and next at or above it. Falling needs here at or above
        // level and next below it. Either way, a sample exactly at level counts as on the high
        // side.
        if (rising ? here < level && level <= next : here >= level && level > next) return i;
    }
    return -1;
}

int32_t TSignalProcess::TriggerOffset(const std::vector<double>& filtered, double fmin, double fmax,
                                      double triggerLevel) {
    const int32_t n = static_cast<int32_t>(filtered.size());
    // The search never looks at the first five samples. If no later sample dips below
    // TriggerSearchFactor·fmin, it starts at index 5.
    int32_t start = 5;
    for (int32_t i = 5; i < n; ++i) {
        if (filtered[static_cast<std::size_t>(i)] < TriggerSearchFactor * fmin) {
            start = i;
            break;
        }
    }
    // Example: fmin −1, fmax 1 and triggerLevel 0.5 look for a rising crossing of 0.0.
    const int32_t k = FindCrossing(fmin + (fmax - fmin) * triggerLevel, filtered, start, true);
    // A crossing past the middle would leave less than half the frame after the start, so it falls
    // back to 0 like no crossing.
    return k < 0 || k > n / 2 ? 0 : k;
}

} // namespace quindral
