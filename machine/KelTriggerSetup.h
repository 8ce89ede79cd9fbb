// A family's trigger configurations, described by sets of configuration numbers, and each
// configuration's fields derived from them. Built once with the model and read-only afterwards; a
// trigger selector works on its own copy.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "machine/KelCapabilities.h"

namespace quindral {

using TKelConfigSet = std::bitset<256>;

// The trigger object a configuration uses.
struct TKelTriggerRecord {
    uint8_t Kind = 0; // 0 and 1 logic, 2 and 3 analog
    int32_t Type = 0;
    int32_t Channel = 0; // 0-3 analog channel, 4 logic inputs
};

struct TKelTriggerConfig {
    uint8_t Kind = 0;
    uint8_t Edge = 0;
    int32_t Type = 0;
    int32_t Source = 0;
    uint8_t Class = 0;
    uint8_t TriggerIndex = 0;
};

class TKelTriggerSetup {
public:
    static constexpr int RecordCount = 25;
    static constexpr int RequestModeCount = 8;

    TKelTriggerSetup(int family, const TKelCapabilities& capabilities);

    uint32_t Tag = 0; // differs between setups with different contents; never 0
    std::array<TKelConfigSet, 4> KindSets;
    std::array<TKelConfigSet, 4> EdgeSets;
    std::array<TKelConfigSet, 2> TypeSets;
    std::array<TKelConfigSet, 5> SourceSets; // analog channels 0-3, logic inputs 4
    std::array<TKelConfigSet, 3> ClassSets;
    std::array<uint8_t, RequestModeCount> ModeClasses{};
    int32_t ConfigCount = 0;
    int32_t DefaultConfig = 0;
    std::array<TKelTriggerRecord, RecordCount> TriggerRecords;
    std::vector<TKelTriggerConfig> Configs; // ConfigCount entries, derived from the sets

private:
    void DeriveConfigs();
    uint8_t TriggerIndexOf(int c, int32_t source) const;
};

} // namespace quindral
