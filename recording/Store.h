// The measurement history of every channel: one data store and one chart per device channel (entry k
// belongs to channel k), appended on every chart sample, and the recorder that writes them. The driver
// outlives the store. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "meter/Chart.h"
#include "meter/DataStore.h"
#include "recording/Recorder.h"

namespace quindral {

class TKelLibDriver;

class TStore {
public:
    void SetDriver(TKelLibDriver& driver) { Driver = &driver; }
    // After a successful connection: new data stores and charts, the recorder set up again. With
    // keepHistory (a reconnection after a lost link) the charts, the recorder's choices and a recording
    // under way stay when the device has as many channels as before.
    void Start(bool keepHistory = false);
    void Stop() { Active = false; }
    // One chart sample: appends the charts of the enabled channels that have a new frame, then, while
    // recording, one live line for each of them. Returns those channels in order.
    std::vector<int32_t> Sample();
    // Drops the chart entries older than the cursor: of the current channel, or of every enabled channel
    // while the chart shows them all.
    void ClearOlderThanCursor();
    // Empties every chart and data store (while active).
    void Clear();
    TDataStore* CurrentDataStore();

    std::vector<std::unique_ptr<TDataStore>> DataStores;
    std::vector<std::unique_ptr<TChart>> Charts;
    std::unique_ptr<TRecorder> Recorder = std::make_unique<TRecorder>();
    bool Active = false;

private:
    TKelLibDriver* Driver = nullptr;
};

} // namespace quindral
