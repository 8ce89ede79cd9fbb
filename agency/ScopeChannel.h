// One channel actor per capture channel of a scope device (0-3 analog, 4-11 logic): it presents the
// device's records of that channel to the agent, which copies each delivery. Server thread only.
#pragma once

#include "engine/SourceChannel.h"

namespace quindral {

class TScopeChannel : public TSourceChannel {
public:
    // Traced from the start: the agent takes every delivery of the selected device.
    TScopeChannel(TActor* owner, TKelChannel* source);
};

} // namespace quindral
