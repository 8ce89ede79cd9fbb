#include "meter/CaptureStore.h"

#include <algorithm>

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

bool TCaptureStore::Compute() {
    const std::size_t n = FSamples.size();
    if (n < static_cast<std::size_t>(MinFrameLength)) return false;
    using P = TSignalProcess;

    double min = 0.0, max = 0.0;
    P::MinMax(FSamples, 0, min, max);
    Put(StatMin, min);
    Put(StatMax, max);
    Put(StatRms, P::Rms(FSamples));
    Put(StatMean, P::Mean(FSamples));
    Put(StatPeakToPeak, Last(StatMax) - Last(StatMin));

    P::LowPass(FSamples, FFiltered);
    double fmin = 0.0, fmax = 0.0;
    P::MinMax(FFiltered, 5, fmin, fmax);
    Put(StatFilteredMin, fmin);
    Put(StatFilteredMax, fmax);
    const double mid = (fmin + fmax) / 2.0;
    const double span = fmax - fmin;

    P::Subtract(Last(StatMean), FFiltered, FWork);
    // The band sits on the middle of the filtered signal, not on the mean just removed.
    const double halfBand = span / 2.0 * Focus;
    P::Gate(mid + halfBand, mid - halfBand, 0.0, FWork, FWork);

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
    Put(StatDuty, P::DutyPercent((Avg(StatFilteredMin) + Avg(StatFilteredMax)) / 2.0, FSamples));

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
