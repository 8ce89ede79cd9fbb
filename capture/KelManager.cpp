#include "capture/KelManager.h"

namespace quindral {

TKelManager::TKelManager() : ConMan(std::make_unique<TKelConManFile>()) {
    ConMan->SetFileName(ProbeFileName);
}

TKelManager::~TKelManager() {
    Clear();
}

int TKelManager::Scan(int maxDevices, const std::string& spec, bool replace) {
    Clear();
    // A list given last time must not hide the probe file from a scan without one.
    ConMan->SetFileName(ProbeFileName);
    const std::string usb = FirstUSBSerialDevice(USBSerialDir);
    ConMan->Fallback = usb.empty() ? "UDP:MULTICAST" : "USB:" + usb;
    if (!spec.empty()) {
        if (replace || !ConMan->Load(spec, false)) ConMan->Load(spec, true);
    }
    ConMan->OpenAll(maxDevices);
    return AddDrivers();
}

int TKelManager::OpenOnly(const std::string& spec) {
    Clear();
    // An empty list would load the default links instead.
    if (spec.empty()) return 0;
    ConMan->Fallback.clear();
    ConMan->Load(spec, true);
    ConMan->OpenAll(1);
    return AddDrivers();
}

int TKelManager::AddDrivers() {
    int added = 0;
    for (int i = 0; i < ConMan->Count(); ++i) {
        std::unique_ptr<TQuindral> device = TQuindral::Open(*ConMan->Item(i));
        if (!device) continue;
        Devices.push_back(std::move(device));
        ++added;
    }
    PublishConMan(ConMan.get());
    return added;
}

void TKelManager::Clear() {
    PublishConMan(nullptr);
    if (Devices.empty() && ConMan->Count() == 0) return;
    // Drivers first: each one stops its thread, which still uses its link.
    Devices.clear();
    ConMan->CloseAll();
    ConMan->Entries.clear();
}

TQuindral* TKelManager::Items(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return Devices[static_cast<std::size_t>(index)].get();
}

} // namespace quindral
