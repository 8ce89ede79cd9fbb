// The open devices of the tree (owned through it, in Devices' order) and which one is selected.
// Opening is the scope manager's; this class selects and closes. Server thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actors/Actor.h"
#include "engine/Device.h"

namespace quindral {

class TDeviceManager : public TActor {
public:
    static constexpr uint8_t evSelected = 11;

    using TActor::TActor;

    // Selects the first device, raising evSelected for it, when the manager registers.
    void Update(TActor* sender, uint8_t event) override;
    virtual void Open(int32_t /*count*/, const std::string& /*linkList*/, bool /*replace*/) {}
    // Frees every device; no selection.
    virtual void Close();
    // True when index is another device than the selected one and now selected.
    virtual bool Select(int32_t index);

    // Takes device into the tree, last.
    TDevice& AddDevice(std::unique_ptr<TDevice> device);
    int32_t Count() const { return static_cast<int32_t>(Devices.size()); }
    // The selected device, clamped into the list; nullptr without devices.
    TDevice* Current() const;

    int32_t Selected = -1;
    std::vector<TDevice*> Devices; // owned as children
};

} // namespace quindral
