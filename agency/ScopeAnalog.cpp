#include "agency/ScopeAnalog.h"

#include "agency/ScopeDevice.h"
#include "capture/Quindral.h"

namespace quindral {

TScopeAnalog::~TScopeAnalog() = default;

void TScopeAnalog::SelectSource(int32_t channel) {
    if (Analog && channel >= 0 && channel < Analog->ChannelCount()) {
        Source = channel;
        SetAssigned(true);
    } else {
        SetAssigned(false);
    }
}

bool TScopeAnalog::Bind(TScopeDevice& device) {
    if (Analog || !device.Driver) return false;
    Analog = TKelAnalog::CreateFor(*device.Driver->Model);
    FillCodeMap();
    return true;
}

} // namespace quindral
