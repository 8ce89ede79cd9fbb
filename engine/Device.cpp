/*
 * Source devices report their records' time and free their components first on teardown. Device
 * actors find their device through their owner.
 */
#include "engine/Device.h"

namespace quindral {

TSourceDevice::~TSourceDevice() {
    // Channels refer to Source until they go.
    FreeComponents();
}

const TKelTime& TSourceDevice::GetTime() const {
    if (Source && Source->Time) return *Source->Time;
    return FNoTime;
}

// A chain of device actors shares the device at its root; any other owner leaves Device null.
TDeviceActor::TDeviceActor(TActor* owner, int32_t index) : TActor(owner, index) {
    if (auto* device = dynamic_cast<TDevice*>(owner))
        Device = device;
    else if (auto* actor = dynamic_cast<TDeviceActor*>(owner))
        Device = actor->Device;
}

} // namespace quindral
