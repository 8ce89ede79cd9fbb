/*
 * The logic input actor. Channel datums from 4 upward map to logic lines, and Bind creates the
 * logic input from the driver's model only once.
 */
#include "agency/ScopeLogic.h"

#include "agency/ScopeDevice.h"
#include "capture/Quindral.h"

namespace quindral {

TScopeLogic::~TScopeLogic() = default;

void TScopeLogic::SelectSource(int32_t channel) {
    const int32_t line = channel - 4;
    if (Logic && channel >= 4 && line < Logic->ChannelCount()) {
        Source = line;
        SetAssigned(true);
    } else {
        SetAssigned(false);
    }
}

bool TScopeLogic::Bind(TScopeDevice& device) {
    if (Logic || !device.Driver) return false;
    Logic = TKelLogic::CreateFor(*device.Driver->Model);
    FillCodeMap();
    return true;
}

} // namespace quindral
