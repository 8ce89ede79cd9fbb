/*
 * Turns every record the base logger accepts into a text line, optionally prefixed with a time
 * stamp. The logger also subscribes itself to each engine and trigger as it registers, because
 * those signal only their listeners. When the agent's gopher event carries a log request with A =
 * 1, it raises 10.
 */
#include "agency/ScopeLogger.h"

#include <cstdio>

#include "agency/ScopeAgent.h"
#include "agency/ScopeEngine.h"
#include "agency/ScopeKinds.h"
#include "agency/ScopeTrigger.h"

namespace quindral {

// FStart is taken from Stamp at construction, so stamps count from the logger's start.
TScopeLogger::TScopeLogger(TActor* owner, int32_t index) : TLogger(owner, index), FStart(Stamp) {
    Events = LoggedEvents;
    Kinds = EventBit(rkEvent) | EventBit(rkText);
    Stamping = 1;
    SetTraced(true);
}

bool TScopeLogger::Log(uint8_t kind, const TActor* actor, uint8_t event, const TActor* other,
                       const std::string& text) {
    if (!TLogger::Log(kind, actor, event, other, text)) return false;
    std::string line;
    if (Stamping) {
        char stamp[32];
        // Stamp differences are microseconds, so 1500000 prints as "1.500000 ".
        std::snprintf(stamp, sizeof stamp, "%.6f ", static_cast<double>(Stamp - FStart) / 1e6);
        line = stamp;
    }
    line += actor->GetTitle() + "[" + std::to_string(actor->Index) + "] ";
    // Text records carry their own text, and other records show their event number.
    line += kind == rkText ? text : "event " + std::to_string(event);
    if (other) line += " " + other->GetTitle();
    AddLine(line);
    return true;
}

void TScopeLogger::Update(TActor* sender, uint8_t event) {
    TLogger::Update(sender, event);
    // The engines and triggers tell only their listeners what they do.
    if (event == evRegister && sender &&
        (dynamic_cast<TScopeEngine*>(sender) || dynamic_cast<TScopeTrigger*>(sender)))
        sender->AddListener(this);
    if (!IsCue<TScopeAgent>(EventBit(TGopher::stGopher))) return;
    const TMsg& request = static_cast<TScopeAgent*>(Cue.Actor)->Request();
    if (request.Kind == mkLog && request.A.AsInt() == 1) SignalUnmasked(10);
}

} // namespace quindral
