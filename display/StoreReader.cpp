/*
 * Reads a channel's capture store through the driver, only while connected and for a channel the
 * driver has; otherwise each reader returns its neutral value. Value chooses per statistic between
 * a list's average and its latest entry, using a bit mask indexed by statistic number.
 */
#include "display/StoreReader.h"

namespace quindral {

namespace {
// Statistics read as their frame average; the others as their most recent value.
constexpr uint32_t AveragedReads = 1u << StatPeakToPeak | 1u << StatRms | 1u << StatMean | 1u << StatMin |
                                   1u << StatMax | 1u << StatLocked | 1u << StatDuty | 1u << StatFrequency |
                                   1u << StatPeriod;
// A shared empty vector, so that the reference getters have something to return when there is no
// store.
const std::vector<double> NoSamples;
} // namespace

const TCaptureStore* TStoreReader::Store(int32_t channel) const {
    if (!Connected() || channel < 0 || channel >= Driver->ChannelCount()) return nullptr;
    return Driver->Channel(channel).Store.get();
}

double TStoreReader::Value(int32_t channel, int32_t stat) const {
    const TCaptureStore* s = Store(channel);
    if (!s || stat < 0 || stat >= StatCount) return 0.0;
    const TListAverage& a = s->Average(stat);
    // Bit stat of the mask set means the averaged value, clear the last one; the range check above
    // keeps stat within the statistics.
    return (AveragedReads >> stat) & 1u ? a.Value() : a.Last();
}

double TStoreReader::Error(int32_t channel, int32_t stat) const {
    const TCaptureStore* s = Store(channel);
    if (!s || stat < 0 || stat >= StatCount) return -1.0;
    return s->Error(stat).Value();
}

bool TStoreReader::IsContinuous(int32_t stat) const {
    // Asks about the current channel, or channel 0 without a driver; with no store or an
    // out-of-range stat it reports true.
    const TCaptureStore* s = Store(Driver ? Driver->CurrentChannel : 0);
    return !s || stat < 0 || stat >= StatCount || s->Continuous(stat);
}

const std::vector<double>& TStoreReader::FrameSamples(int32_t channel) const {
    const TCaptureStore* s = Store(channel);
    return s ? s->Samples() : NoSamples;
}

const std::vector<double>& TStoreReader::CorrelationSamples(int32_t channel) const {
    const TCaptureStore* s = Store(channel);
    return s ? s->Correlation() : NoSamples;
}

std::vector<int32_t> TStoreReader::MarkerPositions(int32_t channel) const {
    // A copy of the peak positions, empty when there is no store.
    std::vector<int32_t> out;
    const TCaptureStore* s = Store(channel);
    if (!s) return out;
    for (int32_t i = 0; i < s->Peaks().Count(); ++i)
        out.push_back(s->Peaks().Get(i));
    return out;
}

} // namespace quindral
