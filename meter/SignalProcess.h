// The array routines of the frequency detector: extremes, RMS, mean, duty, a second-order low-pass
// filter, gating, the autocorrelation, correlation peaks and the period they give, crossings and the
// display's trigger offset. Each store owns one (it carries the FFT work arrays); one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "meter/FftCorrelator.h"
#include "meter/IntList.h"

namespace quindral {

enum class TCorrelationMethod { Fft, Direct };

class TSignalProcess {
public:
    // The filter's stored coefficients; with G its gain at DC is 1.
    static constexpr double B0 = 0.2928932;
    static constexpr double B1 = 0.5857864;
    static constexpr double A1 = -1.3007072e-16;
    static constexpr double A2 = 0.17157288;
    static constexpr double G = 0.7071067811865476;
    static constexpr double PeakTolerance = 0.1; // samples
    static constexpr double TriggerSearchFactor = 0.9;

    // Extremes of a[start..]: false, and min and max unchanged, when a has no element at start.
    static bool MinMax(const std::vector<double>& a, std::size_t start, double& min, double& max);
    // Of the first count values (all when count is larger); 0.0 for none.
    static double Rms(const std::vector<double>& a, std::size_t count = SIZE_MAX);
    static double Mean(const std::vector<double>& a, std::size_t count = SIZE_MAX);
    // Percentage of the first count values (all when count is larger) at or above level.
    static double DutyPercent(double level, const std::vector<double>& a, std::size_t count = SIZE_MAX);
    // out may not be in; false, doing nothing, when the lengths differ.
    static bool LowPass(const std::vector<double>& in, std::vector<double>& out);
    static bool Subtract(double level, const std::vector<double>& in, std::vector<double>& out);
    // Keeps in[i] at or above upper or at or below lower, else writes fill; in and out may be the same.
    static bool Gate(double upper, double lower, double fill, const std::vector<double>& in,
                     std::vector<double>& out);
    // out[k] = sum over j + k < n of a[j] * a[j + k], by the method chosen (FFT unless told).
    bool AutoCorrelate(const std::vector<double>& a, std::vector<double>& out);
    // The same sums added up one by one (the reference for the FFT).
    static bool AutoCorrelateDirect(const std::vector<double>& a, std::vector<double>& out);
    void SetCorrelationMethod(TCorrelationMethod m) { Method = m; }
    TCorrelationMethod CorrelationMethod() const { return Method; }

    // Peaks of c above cmin + (cmax - cmin) * fraction (fraction clamped to 0..1): the index of each
    // peak's largest value; a peak still open at the end is left out.
    static void PickPeaks(double cmin, double cmax, double fraction, const std::vector<double>& c,
                          TIntList& peaks);
    // Period and frequency from the spacing of the peaks; false, both 0.0, with fewer than two peaks
    // or no sample rate.
    static bool PeriodFromPeaks(double rate, const TIntList& peaks, double& frequency, double& period);
    // The first i from start to n - 2 where a crosses level between i and i + 1; -1 when none.
    static int32_t FindCrossing(double level, const std::vector<double>& a, int32_t start, bool rising);
    // Where the display starts the frame: a rising crossing of fmin + (fmax - fmin) * triggerLevel in
    // the filtered frame, searched from its first dip below 0.9 * fmin; 0 when none in the first half.
    static int32_t TriggerOffset(const std::vector<double>& filtered, double fmin, double fmax,
                                 double triggerLevel);

private:
    TCorrelationMethod Method = TCorrelationMethod::Fft;
    std::unique_ptr<TFftCorrelator> Fft = std::make_unique<TFftCorrelator>();
};

} // namespace quindral
