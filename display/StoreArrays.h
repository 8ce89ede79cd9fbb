// The per-channel data stores and charts the display reads: the recorder store's two arrays, entry k
// belonging to channel k. The store owns them and outlives the display; a channel outside an array reads
// as no store. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "meter/Chart.h"
#include "meter/DataStore.h"

namespace quindral {

using TDataStores = std::vector<std::unique_ptr<TDataStore>>;
using TCharts = std::vector<std::unique_ptr<TChart>>;

struct TStoreArrays {
    TDataStore* DataStore(int32_t channel) const {
        if (!DataStores || channel < 0 || channel >= static_cast<int32_t>(DataStores->size())) return nullptr;
        return (*DataStores)[static_cast<std::size_t>(channel)].get();
    }
    TChart* Chart(int32_t channel) const {
        if (!Charts || channel < 0 || channel >= static_cast<int32_t>(Charts->size())) return nullptr;
        return (*Charts)[static_cast<std::size_t>(channel)].get();
    }

    TDataStores* DataStores = nullptr;
    TCharts* Charts = nullptr;
};

} // namespace quindral
