/*
 * Sums channel counts over the driver-level devices and clears any mode or feature bit that some
 * device's model does not support. Clearing only removes bits, so Modes and Features end as the
 * bits every device shares.
 */
#include "engine/DeviceModel.h"

#include <algorithm>

#include "capture/KelManager.h"
#include "link/KelLink.h"
#include "machine/KelModel.h"

namespace quindral {

TDeviceModel::TDeviceModel(TActor* owner, const TKelManager* manager) : TActor(owner, -1) {
    if (!manager) return;
    DeviceCount = manager->Count();
    for (int i = 0; i < manager->Count(); ++i) {
        const TQuindral* device = manager->Items(i);
        const TKelModel& model = *device->Model;
        const int32_t analog = model.InputSetup->Analog.Count;
        // Each logic group counts as 8 channels, e.g. 2 groups add 16.
        LogicTotal += model.InputSetup->Logic.Count * 8;
        AnalogTotal += analog;
        MaxAnalog = std::max(MaxAnalog, analog);
        // A device without a link counts as not public.
        Narrow(model, device->Link && device->Link->IsPublic(), Modes, Features);
    }
}

void TDeviceModel::Narrow(const TKelModel& model, bool publicLink, uint32_t& modes, uint32_t& features) {
    // Clears one bit, e.g. bit 4 takes 0x10 out of the set.
    const auto drop = [](uint32_t& set, int bit) { set &= ~(1u << bit); };
    if (!model.Has(4)) drop(modes, 1);
    if (!model.Has(25) && !model.Has(33)) drop(modes, 3);
    // A public link removes feature 5 and mode 4 even when the model has 11.
    if (!model.Has(11) || publicLink) {
        drop(features, 5);
        drop(modes, 4);
    }
    if (!model.Has(32)) {
        drop(features, 12);
        drop(modes, 7);
    }
    if (!FamilyIn(model.Family, {2, 3, 5, 7, 8, 15, 16, 17})) drop(features, 10);
    if (!FamilyIn(model.Family, {7, 8}) && !model.Has(12) && !model.Has(13)) drop(features, 11);
    if (!model.Has(37)) drop(features, 2);
}

} // namespace quindral
