// The agency's logger: journals the tree's events, and those of the engines and triggers it listens to,
// as text lines (time-stamped while Stamping) and raises event 10 when the agent is asked for the log,
// so that the agent can take the lines. Server thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Logger.h"

namespace quindral {

class TScopeLogger : public TLogger {
public:
    static constexpr uint32_t LoggedEvents = 0x7FFFEFE; // 1-7, 9-26

    explicit TScopeLogger(TActor* owner, int32_t index = -1);

    void Update(TActor* sender, uint8_t event) override;
    // An accepted record also becomes a line: "[seconds since the logger started] title[index] event n"
    // (or the record's text), with the second actor's title when there is one.
    bool Log(uint8_t kind, const TActor* actor, uint8_t event, const TActor* other,
             const std::string& text) override;

private:
    int64_t FStart = 0; // wall-clock microseconds when the logger was made
};

} // namespace quindral
