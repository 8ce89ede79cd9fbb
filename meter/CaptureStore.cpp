#include "meter/CaptureStore.h"

#include <algorithm>
#include <cmath>

namespace quindral {

TCaptureStore::TCaptureStore() {
    for (int32_t s : {StatLocked, StatSamplesPerPeriod, StatCrossings, StatSize})
        Stats[static_cast<std::size_t>(s)].Continuous = false;
}

void TCaptureStore::SetLength(int32_t n) {
    const auto size = static_cast<std::size_t>(std::max(n, 0));
    for (auto* a : {&FSamples, &FWork, &FCorrelation, &FFiltered, &FCaptured})
        if (a->size() != size) a->resize(size);
}

void TCaptureStore::SetSamples(const std::vector<double>& raw) {
    if (raw.size() != FSamples.size()) return;
    for (std::size_t i = 0; i < raw.size(); ++i)
        FSamples[i] = Probe * raw[i];
    FCaptured = FSamples;
}

void TCaptureStore::SetAveraging(int32_t depth) {
    if (depth < 1) return;
    for (int32_t s = 0; s < StatCount; ++s) {
        if (!(AveragedStats & (1u << s))) continue;
        TStatAverages& a = Stats[static_cast<std::size_t>(s)];
        if (a.Average.Depth() != depth) a.Average.SetDepth(depth);
        if (a.Error.Depth() != depth) a.Error.SetDepth(depth);
    }
}

namespace {

// A frame seldom ends on a period boundary, and the part of a period after the last boundary would weigh
// V rms, V mean and the duty towards whatever it holds, the more so as a triggered frame always starts at
// the same phase: they are read over the whole periods at the frame's start, over the whole frame when no
// period is known.
std::size_t WholePeriods(std::size_t n, double samplesPerPeriod) {
    if (!(samplesPerPeriod >= 1.0)) return n;
    const double periods = std::floor(static_cast<double>(n) / samplesPerPeriod);
    if (periods < 1.0) return n;
    return std::min(n, static_cast<std::size_t>(std::llround(periods * samplesPerPeriod)));
}

} // namespace

bool TCaptureStore::Compute() {
    const std::size_t n = FSamples.size();
    if (n < static_cast<std::size_t>(MinFrameLength)) return false;
    using P = TSignalProcess;

    double min = 0.0, max = 0.0;
    P::MinMax(FSamples, 0, min, max);
    Put(StatMin, min);
    Put(StatMax, max);
    Put(StatPeakToPeak, Last(StatMax) - Last(StatMin));

    P::LowPass(FSamples, FFiltered);
    double fmin = 0.0, fmax = 0.0;
    P::MinMax(FFiltered, 5, fmin, fmax);
    Put(StatFilteredMin, fmin);
    Put(StatFilteredMax, fmax);
    const double mid = (fmin + fmax) / 2.0;
    const double span = fmax - fmin;

    const double mean = P::Mean(FSamples);
    P::Subtract(mean, FFiltered, FWork);
    // The band sits on the middle of the filtered signal, which removing the mean moved to mid - mean.
    // Left at mid, the signal's offset would decide what the gate keeps: a 0/3 V square of 30 % duty lost
    // its high level, and the correlation of the low level alone hardly dips between its peaks, so that
    // neighbouring peaks merged in some frames.
    const double halfBand = span / 2.0 * Focus;
    P::Gate(mid - mean + halfBand, mid - mean - halfBand, 0.0, FWork, FWork);

    FProcess->AutoCorrelate(FWork, FCorrelation);
    double cmin = 0.0, cmax = 0.0;
    P::MinMax(FCorrelation, 0, cmin, cmax);
    Put(StatCorrelationMin, cmin);
    Put(StatCorrelationMax, cmax);
    Put(StatLocked, Locked);

    // The peak bounds and the duty level are the averages of earlier frames.
    P::PickPeaks(Avg(StatCorrelationMin), Avg(StatCorrelationMax), Threshold, FCorrelation, FPeaks);
    double frequency = 0.0, period = 0.0;
    P::PeriodFromPeaks(SampleRate, FPeaks, frequency, period);
    Put(StatFrequency, frequency);
    Put(StatPeriod, period);
    const std::size_t whole = WholePeriods(n, period * SampleRate);
    Put(StatRms, P::Rms(FSamples, whole));
    Put(StatMean, P::Mean(FSamples, whole));
    Put(StatDuty, P::DutyPercent((Avg(StatFilteredMin) + Avg(StatFilteredMax)) / 2.0, FSamples, whole));

    Put(StatSampleRate, SampleRate);
    Put(StatTimebase, SampleRate != 0.0 ? Count / SampleRate : 0.0);
    Put(StatSamplesPerPeriod, Avg(StatPeriod) * SampleRate);
    Put(StatCrossings, FPeaks.Count());

    const int32_t k = P::TriggerOffset(FFiltered, fmin, fmax, TriggerLevel);
    for (auto* a : {&FSamples, &FFiltered}) {
        std::move(a->begin() + k, a->end(), a->begin());
        std::fill(a->end() - k, a->end(), 0.0);
    }

    Put(StatTime, Time);
    Put(StatSize, Count);
    AddUncertainties();
    return true;
}

void TCaptureStore::AddUncertainties() {
    const double peaks = Avg(StatCrossings);
    const double frequency = Avg(StatFrequency);
    double e = NoUncertainty;
    // The spread of one sample over the span of the periods seen, in percent.
    if (peaks > 1 && frequency != 0.0 && SampleRate != 0.0)
        e = (1.0 / SampleRate) * 300.0 / ((peaks - 1.0) * (1.0 / frequency));
    const double table[StatCount] = {VoltageUncertainty,
                                     VoltageUncertainty,
                                     VoltageUncertainty,
                                     VoltageUncertainty,
                                     VoltageUncertainty,
                                     VoltageUncertainty,
                                     VoltageUncertainty,
                                     0.0,
                                     e,
                                     e,
                                     NoUncertainty,
                                     0.0,
                                     e,
                                     NoUncertainty,
                                     NoUncertainty,
                                     NoUncertainty,
                                     NoUncertainty,
                                     0.0,
                                     0.0};
    for (int32_t s = 0; s < StatCount; ++s)
        Stats[static_cast<std::size_t>(s)].Error.Add(table[s]);
}

void TCaptureStore::NextFrame() {
    for (TStatAverages& a : Stats) {
        a.Average.NextFrame();
        a.Error.NextFrame();
    }
}

void TCaptureStore::ResetAverages() {
    for (TStatAverages& a : Stats) {
        a.Average.Reset();
        a.Error.Reset();
    }
}

} // namespace quindral
