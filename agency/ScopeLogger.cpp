#include "agency/ScopeLogger.h"

#include "agency/ScopeAgent.h"
#include "agency/ScopeKinds.h"

namespace quindral {

TScopeLogger::TScopeLogger(TActor* owner, int32_t index) : TLogger(owner, index) {
    Events = LoggedEvents;
    Stamping = 1;
    SetTraced(true);
}

void TScopeLogger::Update(TActor* sender, uint8_t event) {
    TLogger::Update(sender, event);
    if (!IsCue<TScopeAgent>(EventBit(TGopher::stGopher))) return;
    const TMsg& request = static_cast<TScopeAgent*>(Cue.Actor)->Request();
    if (request.Kind == mkLog && request.A.AsInt() == 1) SignalUnmasked(10);
}

} // namespace quindral
