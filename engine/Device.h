// The device side of the actor tree: TDevice (a robot that stands for one device; not TKelDevice, the
// capture records it may hold), TSourceDevice over a set of capture records, and TDeviceActor, the base
// of actors that belong to one device. Server thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "actors/Robot.h"
#include "capture/KelData.h"

namespace quindral {

class TDevice : public TRobot {
public:
    using TRobot::TRobot;

    // The capture counter and stamp of the device's last capture.
    virtual const TKelTime& GetTime() const = 0;
    virtual uint8_t IsPending() const { return 0; }
    virtual int32_t GetChannelCount() const = 0;
};

// A device whose channel records (Source, owned) are refilled by each capture.
class TSourceDevice : public TDevice {
public:
    using TDevice::TDevice;
    ~TSourceDevice() override;

    // Source's time record; a zero record while there is no source.
    const TKelTime& GetTime() const override;
    int32_t GetChannelCount() const override { return Source ? Source->GetChannelCount() : 0; }

    std::unique_ptr<TKelDevice> Source;

private:
    TKelTime FNoTime;
};

class TScriptDevice : public TSourceDevice {
public:
    using TSourceDevice::TSourceDevice;
};

// An actor that belongs to one device: the owner when it is a TDevice, else the owner's device.
class TDeviceActor : public TActor {
public:
    explicit TDeviceActor(TActor* owner, int32_t index = -1);

    TDevice* Device = nullptr; // not owned
};

} // namespace quindral
