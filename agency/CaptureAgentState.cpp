/*
 * Stores and reads the agent values by index: avDevice maps to DeviceCount, and avAnalog through
 * avRange map to the selected device's entry in Devices. Writes check Selected against MaxDevices
 * but reads check it against DeviceCount, so a value written for a device beyond the count reads
 * as 0 until the count covers it.
 */
#include "agency/CaptureAgentState.h"

#include <algorithm>

namespace quindral {

void TCaptureAgentState::SetValue(int32_t index, int32_t value) {
    if (index == avDevice) {
        DeviceCount = static_cast<uint32_t>(std::clamp(value, 0, MaxDevices));
        return;
    }
    if (index < avAnalog || index > avRange || Selected < 0 || Selected >= MaxDevices) return;
    TDeviceValues& values = Devices[static_cast<std::size_t>(Selected)];
    // Negative inputs become 0 before the unsigned cast, so -5 stores 0 rather than a wrapped
    // large value.
    const auto v = static_cast<uint32_t>(std::max(value, 0));
    if (index == avAnalog) values.Analog = v;
    if (index == avLogic) values.Logic = v;
    if (index == avRange) values.Range = v;
}

int32_t TCaptureAgentState::GetValue(int32_t index) const {
    if (index == avDevice) return static_cast<int32_t>(DeviceCount);
    if (index < avAnalog || index > avRange || Selected < 0 || Selected >= static_cast<int32_t>(DeviceCount))
        return 0;
    const TDeviceValues& values = Devices[static_cast<std::size_t>(Selected)];
    if (index == avAnalog) return static_cast<int32_t>(values.Analog);
    if (index == avLogic) return static_cast<int32_t>(values.Logic);
    return static_cast<int32_t>(values.Range);
}

} // namespace quindral
