// What the open devices have in common: channel totals, and the engine modes and features every one of
// them supports (a mode or feature any device lacks is narrowed away). Built once the devices are open;
// announcing itself (evRegister) tells the scope model. Server thread only.
#pragma once

#include <cstdint>

#include "actors/Actor.h"

namespace quindral {

class TKelManager;
class TKelModel;

class TDeviceModel : public TActor {
public:
    static constexpr uint32_t AllModes = 0xFF;      // engine modes 0..7
    static constexpr uint32_t AllFeatures = 0x1FFF; // features 0..12

    // manager: the driver-level devices (none: no devices, nothing narrowed).
    TDeviceModel(TActor* owner, const TKelManager* manager);

    // Removes from modes and features what a device of model reached over a public demonstration link
    // (or not) cannot do.
    static void Narrow(const TKelModel& model, bool publicLink, uint32_t& modes, uint32_t& features);

    int32_t DeviceCount = 0;
    int32_t AnalogTotal = 0;
    int32_t LogicTotal = 0; // logic groups x 8
    int32_t MaxAnalog = 0;
    uint32_t Modes = AllModes;
    uint32_t Features = AllFeatures;
};

} // namespace quindral
