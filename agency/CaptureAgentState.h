// The agent values every side keeps: the number of open devices, the selected one, and per device its
// analog channel count, logic channel count (x 8) and range count. The library keeps a mirror of the
// server's values (guarded by the library's own lock); the scope agent's copy is the server thread's.
// Not locked.
#pragma once

#include <array>
#include <cstdint>

#include "agency/ScopeKinds.h"

namespace quindral {

class TCaptureAgentState {
public:
    struct TDeviceValues {
        uint32_t Analog = 0;
        uint32_t Logic = 0;
        uint32_t Range = 0;
    };

    virtual ~TCaptureAgentState() = default;

    // avDevice stores the count exactly (0 after a close), clamped to 0..MaxDevices; avAnalog, avLogic
    // and avRange store into the selected device's values (negative values as 0); others are ignored.
    virtual void SetValue(int32_t index, int32_t value);
    // avDevice: DeviceCount; avAnalog..avRange: the selected device's values (0 without a selection
    // inside the count); others 0.
    virtual int32_t GetValue(int32_t index) const;

    uint32_t DeviceCount = 0;
    int32_t Selected = 0;
    std::array<TDeviceValues, MaxDevices> Devices{};
};

} // namespace quindral
