// The trigger selector of a scope device: maps the agent's filter, channel and level writes and its
// trigger requests, the inputs' scaling and the engine's request mode onto the selector. Every device's
// trigger follows the agent's requests, selected or not. Server thread only.
#pragma once

#include <cstdint>

#include "engine/CaptureTrigger.h"

namespace quindral {

class TScopeAgent;

class TScopeTrigger : public TCaptureTrigger {
public:
    using TCaptureTrigger::TCaptureTrigger;

    void Update(TActor* sender, uint8_t event) override;

    int32_t LogicBit = 0; // the logic line a logic trigger watches

private:
    void Follow(const TScopeAgent& agent);
};

} // namespace quindral
