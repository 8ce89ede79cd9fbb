/*
 * Copies the modes of an announcing device model and intersects its features into the scope's,
 * then clears the options tied to features that are gone.
 */
#include "engine/ScopeModel.h"

#include "engine/DeviceModel.h"

namespace quindral {

void TScopeModel::Update(TActor* sender, uint8_t event) {
    TActor::Update(sender, event);
    if (!IsCue<TDeviceModel>(EventBit(evRegister) | EventBit(10))) return;
    const auto& model = static_cast<const TDeviceModel&>(*Cue.Actor);
    Modes = model.Modes;
    Features &= model.Features;
    if (!(Features & (1u << 11))) Options &= ~((1u << 5) | (1u << 6));
    if (!(model.Features & (1u << 2))) Options &= ~1u;
    Notify(this, evNone);
}

} // namespace quindral
