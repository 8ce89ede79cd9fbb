/*
 * Runs the device manager for scope devices. Update serves the agent's open, close and select
 * requests. Open scans through a new device manager and adds a started device actor per device
 * found, then a device model. Close frees the model, then the device actors, then the drivers.
 */
#include "agency/ScopeManager.h"

#include "agency/ScopeAgent.h"
#include "agency/ScopeDevice.h"
#include "capture/KelManager.h"
#include "engine/DeviceModel.h"

namespace quindral {

TScopeManager::~TScopeManager() {
    // The device actors use the drivers the device manager owns.
    FreeComponents();
    // Clears in order: the child actors, then the device list, then the manager that holds the
    // drivers they reference.
    Devices.clear();
    Kel.reset();
}

void TScopeManager::Open(int32_t count, const std::string& linkList, bool replace) {
    Opened = 0;
    // An open while devices are already open changes nothing and reports 0 opened.
    if (Kel) return;
    Kel = std::make_unique<TKelManager>();
    Opened = Kel->Scan(count, linkList, replace);
    for (int i = 0; i < Kel->Count(); ++i) {
        TDevice& device = AddDevice(std::make_unique<TScopeDevice>(this, 4 + i, *Kel->Items(i)));
        device.Start();
    }
    Model = &Add<TDeviceModel>(Kel.get());
    Model->Start();
}

void TScopeManager::Close() {
    if (!Kel) return;
    // The model is freed before the base Close frees the device actors, and the drivers are
    // cleared only after both.
    if (Model) Free(Model);
    Model = nullptr;
    TDeviceManager::Close();
    Kel->Clear();
    Kel.reset();
}

void TScopeManager::SelectDevice(int32_t index) {
    if (index < 0 || index >= Count()) return;
    Select(index);
    Notify(Current(), evSelected);
}

void TScopeManager::Update(TActor* sender, uint8_t event) {
    TDeviceManager::Update(sender, event);
    if (!IsCue<TScopeAgent>(EventBit(TGopher::stGopher))) return;
    const auto& agent = static_cast<const TScopeAgent&>(*Cue.Actor);
    const TMsg& request = agent.Request();
    switch (request.Kind) {
    case mkOpen:
        Open(request.A.AsInt(), agent.OpenSpec, request.B.AsInt() != 0);
        SignalUnmasked(evDevices);
        // Device 0 is selected after every open; when none opened, SelectDevice ignores the index.
        SelectDevice(0);
        break;
    case mkClose:
        Close();
        SignalUnmasked(evDevices);
        break;
    case mkSelect:
        SelectDevice(request.A.AsInt());
        break;
    default:
        break;
    }
}

} // namespace quindral
