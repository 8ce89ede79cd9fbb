/*
 * Extends the agent values with capture records and datum tables that follow the device count:
 * setting avDevice resizes both vectors, and Record and ResetRecords act only on the Selected
 * device. Both return quietly when Selected lies outside Records.
 */
#include "agency/CaptureAgentStateServer.h"

namespace quindral {

void TCaptureAgentStateServer::SetValue(int32_t index, int32_t value) {
    TCaptureAgentState::SetValue(index, value);
    if (index != avDevice) return;
    const auto n = static_cast<std::size_t>(DeviceCount);
    // Shrinking drops the records of devices beyond the new count.
    Records.resize(n);
    // Only empty slots get a new record, so devices that stay open keep their last captures across
    // a count change.
    for (TChannelRecords& records : Records)
        for (auto& record : records)
            if (!record) record = std::make_unique<TKelRecordData>();
    // resize copies FreshTable only into added entries; existing tables keep their values.
    Tables.resize(n, FreshTable());
}

TKelRecordData* TCaptureAgentStateServer::Record(int32_t channel) {
    if (Selected < 0 || Selected >= static_cast<int32_t>(Records.size()) || channel < 0 ||
        channel >= ChannelCount)
        return nullptr;
    return Records[static_cast<std::size_t>(Selected)][static_cast<std::size_t>(channel)].get();
}

void TCaptureAgentStateServer::ResetRecords() {
    if (Selected < 0 || Selected >= static_cast<int32_t>(Records.size())) return;
    for (auto& record : Records[static_cast<std::size_t>(Selected)])
        record = std::make_unique<TKelRecordData>();
}

std::vector<TDatum> TCaptureAgentStateServer::FreshTable() {
    std::vector<TDatum> table(DatumCount);
    table[dtMode].SetInt(-1);
    table[dtChannel].SetInt(-1);
    return table;
}

} // namespace quindral
