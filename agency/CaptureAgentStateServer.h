// The scope agent's own agent values, with what only the server keeps: per open device the capture
// record of each of its twelve channels (as last delivered) and its datum table, the selected device's
// channel, the agent state and the log text. Server thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actors/Msg.h"
#include "agency/CaptureAgentState.h"
#include "capture/KelRecord.h"

namespace quindral {

class TCaptureAgentStateServer : public TCaptureAgentState {
public:
    using TChannelRecords = std::array<std::unique_ptr<TKelRecordData>, ChannelCount>;

    // avDevice with n also gives n devices their records and (fresh) datum tables; tables of devices
    // still open are kept.
    void SetValue(int32_t index, int32_t value) override;

    // The record of channel of the selected device; nullptr outside the devices or channels.
    TKelRecordData* Record(int32_t channel);
    // Empties the selected device's records.
    void ResetRecords();
    // A table as a newly opened device has it: mode and channel "keep" (-1), the rest 0.
    static std::vector<TDatum> FreshTable();

    std::vector<TChannelRecords> Records;
    std::vector<std::vector<TDatum>> Tables;
    int32_t Channel = 0;
    uint8_t EngineState = 0;
    std::string LogText;
};

} // namespace quindral
