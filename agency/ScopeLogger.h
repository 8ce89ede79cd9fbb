// The agency's logger: journals the tree's events (time-stamped while Stamping) and raises event 10 when
// the agent is asked for the log, so that the agent can take the text. Server thread only.
#pragma once

#include "engine/Logger.h"

namespace quindral {

class TScopeLogger : public TLogger {
public:
    static constexpr uint32_t LoggedEvents = 0x7FFFEFE; // 1-7, 9-26

    explicit TScopeLogger(TActor* owner, int32_t index = -1);

    void Update(TActor* sender, uint8_t event) override;
};

} // namespace quindral
