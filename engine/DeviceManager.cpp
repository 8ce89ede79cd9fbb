/*
 * Keeps the manager's devices as owned children in a list with a selected index, selects the first
 * device once the manager itself registers, and frees every device on Close.
 */
#include "engine/DeviceManager.h"

#include <algorithm>

namespace quindral {

void TDeviceManager::Update(TActor* sender, uint8_t event) {
    TActor::Update(sender, event);
    // Select(0) fails when index 0 is already selected, so evSelected is raised only when the
    // first device newly becomes the selection.
    if (Cue.Actor == this && Cue.Event == evRegister && Count() > 0 && Select(0))
        Notify(Current(), evSelected);
}

void TDeviceManager::Close() {
    std::vector<TDevice*> devices;
    // Devices is emptied before any device is freed, so Count() and Current() report none while
    // the frees run.
    devices.swap(Devices);
    for (TDevice* device : devices)
        Free(device);
    Selected = -1;
}

bool TDeviceManager::Select(int32_t index) {
    if (index == Selected || index < 0 || index >= Count()) return false;
    Selected = index;
    return Current() != nullptr;
}

TDevice& TDeviceManager::AddDevice(std::unique_ptr<TDevice> device) {
    TDevice& added = Adopt(std::move(device));
    Devices.push_back(&added);
    return added;
}

TDevice* TDeviceManager::Current() const {
    if (Devices.empty()) return nullptr;
    // Clamping maps the -1 of no selection to the first device, e.g. Selected -1 with three
    // devices reads Devices[0].
    return Devices[static_cast<std::size_t>(std::clamp(Selected, 0, Count() - 1))];
}

} // namespace quindral
