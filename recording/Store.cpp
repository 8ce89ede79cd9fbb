/*
 * Keeps one data store and one chart per driver channel, rebuilt by Start and fed by Sample, which
 * also passes the sampled channels to the recorder while it records. Clearing works on the charts
 * and stores in place, so the recorder's pointers to these vectors stay valid.
 */
#include "recording/Store.h"

#include "meter/KelLibDriver.h"

namespace quindral {

void TStore::Start(bool keepHistory) {
    if (!Driver) return;
    Active = true;
    const auto channels = static_cast<std::size_t>(Driver->ChannelCount());
    // A reconnection with the same channel count keeps the charts, the recorder and its recording.
    if (keepHistory && Charts.size() == channels) return;
    // The recording ends before the charts it writes from are replaced.
    Recorder->StopRecording();
    Charts.clear();
    DataStores.clear();
    for (std::size_t k = 0; k < channels; ++k) {
        DataStores.push_back(std::make_unique<TDataStore>(*Driver, static_cast<int32_t>(k)));
        // Each chart is built on its channel's data store; unique_ptr keeps that store at one
        // address while the vector grows.
        Charts.push_back(std::make_unique<TChart>(*DataStores.back()));
    }
    Recorder->Setup(*Driver, DataStores, Charts);
}

std::vector<int32_t> TStore::Sample() {
    std::vector<int32_t> sampled;
    if (!Driver) return sampled;
    for (std::size_t k = 0; k < Charts.size(); ++k) {
        const auto i = static_cast<int32_t>(k);
        // Charts beyond the driver's current channel count are not sampled.
        if (i >= Driver->ChannelCount()) break;
        const meter::TChannel& c = Driver->Channel(i);
        if (!c.Enabled || !c.HasNewData) continue;
        Charts[k]->Append();
        sampled.push_back(i);
    }
    // The result is not checked here; a failed write reaches the recorder's LastError and
    // OnFailure.
    if (Recorder->Recording) Recorder->WriteLatest(sampled);
    return sampled;
}

void TStore::ClearOlderThanCursor() {
    if (!Driver) return;
    for (std::size_t k = 0; k < Charts.size(); ++k) {
        const auto i = static_cast<int32_t>(k);
        if (i >= Driver->ChannelCount()) break;
        const bool wanted =
            Driver->ShowsAllChannels() ? Driver->Channel(i).Enabled : i == Driver->CurrentChannel;
        if (!wanted) continue;
        TChart& chart = *Charts[k];
        const int32_t n = chart.IndexBeforeNewest(Driver->CursorTime);
        // A count of zero or below leaves the chart as it is.
        if (n > 0) chart.DiscardOldest(n);
    }
}

void TStore::Clear() {
    // Before Start or after Stop nothing is cleared.
    if (!Active) return;
    for (auto& chart : Charts)
        chart->Clear();
    for (auto& store : DataStores)
        store->Clear();
}

TDataStore* TStore::CurrentDataStore() {
    if (!Driver || Driver->CurrentChannel < 0 ||
        Driver->CurrentChannel >= static_cast<int32_t>(DataStores.size()))
        return nullptr;
    return DataStores[static_cast<std::size_t>(Driver->CurrentChannel)].get();
}

} // namespace quindral
