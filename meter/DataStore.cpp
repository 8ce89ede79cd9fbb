/*
 * Reads one channel's statistics through the driver on every call. For each statistic, the
 * selector chooses between the latest frame's value and the running average. Each value read is
 * kept in Held, so a frozen store, or a channel index outside the driver's channels, keeps
 * returning the last value. The other reads fall back to empty or neutral results when there is no
 * channel.
 */
#include "meter/DataStore.h"

#include "meter/KelLibDriver.h"

namespace quindral {

namespace {
// Filtered extremes, rates, time base and the counts follow the latest frame; the rest is averaged.
constexpr uint32_t MostRecentStats = 0x7EC60;
} // namespace

TDataStore::TDataStore(TKelLibDriver& driver, int32_t channel) : Driver(driver), FChannel(channel) {
    // Bit s of the mask selects MostRecent for statistic s, and a clear bit selects Averaged.
    for (int32_t s = 0; s < StatCount; ++s)
        Selectors[static_cast<std::size_t>(s)] = (MostRecentStats >> s) & 1u ? MostRecent : Averaged;
}

const TCaptureStore* TDataStore::Store() const {
    if (FChannel < 0 || FChannel >= Driver.ChannelCount()) return nullptr;
    return Driver.Channel(FChannel).Store.get();
}

double TDataStore::Value(int32_t stat) const {
    if (stat < 0 || stat >= StatCount) return 0.0;
    const auto i = static_cast<std::size_t>(stat);
    const TCaptureStore* store = Store();
    // Held changes only on reads that are not frozen and have a store. A statistic never read this
    // way returns 0.0.
    if (Frozen || !store) return Held[i];
    const TListAverage& a = store->Average(stat);
    Held[i] = Selectors[i] == MostRecent ? a.Last() : a.Value();
    return Held[i];
}

double TDataStore::Error(int32_t stat) const {
    const TCaptureStore* store = Store();
    if (!store || stat < 0 || stat >= StatCount) return TCaptureStore::NoUncertainty;
    return store->Error(stat).Value();
}

bool TDataStore::IsContinuous(int32_t stat) const {
    const TCaptureStore* store = Store();
    // No store, or a statistic out of range, counts as continuous.
    return !store || stat < 0 || stat >= StatCount || store->Continuous(stat);
}

int32_t TDataStore::FrameCount() const {
    const TCaptureStore* store = Store();
    return store ? static_cast<int32_t>(store->Captured().size()) : 0;
}

std::vector<double> TDataStore::FrameSamples() const {
    const TCaptureStore* store = Store();
    return store ? store->Captured() : std::vector<double>{};
}

std::vector<double> TDataStore::CorrelationSamples() const {
    const TCaptureStore* store = Store();
    return store ? store->Correlation() : std::vector<double>{};
}

std::vector<int32_t> TDataStore::MarkerPositions() const {
    std::vector<int32_t> out;
    const TCaptureStore* store = Store();
    if (!store) return out;
    for (int32_t i = 0; i < store->Peaks().Count(); ++i)
        out.push_back(store->Peaks().Get(i));
    return out;
}

void TDataStore::Clear() {
    // The held values are zeroed even when the channel index has no channel behind it.
    Held.fill(0.0);
    if (FChannel >= 0 && FChannel < Driver.ChannelCount()) Driver.Channel(FChannel).Store->ResetAverages();
}

} // namespace quindral
