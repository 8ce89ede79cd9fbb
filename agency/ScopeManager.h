// The device manager of the agency: opens the devices an open request names (a scope device actor per
// device that answers, indices 4, 5, ...), closes them all on a close request and selects the one a
// select request names. While devices are open their connection list is published process-wide
// (LinkList.h). Raises 14 after every open or close. Server thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/KelManager.h"
#include "engine/DeviceManager.h"

namespace quindral {

class TDeviceModel;

class TScopeManager : public TDeviceManager {
public:
    static constexpr uint8_t evDevices = 14;

    using TDeviceManager::TDeviceManager;
    ~TScopeManager() override;

    void Update(TActor* sender, uint8_t event) override;
    // Only while no devices are open; the number opened.
    void Open(int32_t count, const std::string& linkList, bool replace) override;
    // Frees the device actors, then their drivers and links.
    void Close() override;
    // Selects the device and raises its evSelected again, also when it was selected already.
    void SelectDevice(int32_t index);

    int32_t Opened = 0;
    std::unique_ptr<TKelManager> Kel;
    TDeviceModel* Model = nullptr; // owned as a child while devices are open
};

} // namespace quindral
