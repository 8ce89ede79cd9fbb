// Actors for tests: a probe records every event it receives ("receiver<sender:event") before passing
// it on, and may react through OnUpdate.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "actors/Director.h"

namespace quindral::test {

using TEventLog = std::vector<std::string>;

class TProbe : public TActor {
public:
    TProbe(TActor* owner, TEventLog* log, const std::string& name, int32_t index = -1)
        : TActor(owner, index), Log(log) {
        Title = name;
    }

    void Update(TActor* sender, uint8_t event) override {
        if (Log)
            Log->push_back(Title + "<" + (sender ? sender->GetTitle() : "?") + ":" + std::to_string(event));
        if (OnUpdate) OnUpdate(sender, event);
        TActor::Update(sender, event);
    }

    TEventLog* Log;
    std::function<void(TActor* sender, uint8_t event)> OnUpdate;
};

// A root director whose events go to itself, as the agency sets it up.
class TRoot : public TDirector {
public:
    TRoot() : TDirector(nullptr, 0) {
        OnEvent = this;
        Title = "root";
    }
};

// Entries of log that a receiver got from sender with event.
inline TEventLog Received(const TEventLog& log, int event) {
    TEventLog out;
    const std::string tail = ":" + std::to_string(event);
    for (const std::string& line : log)
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            out.push_back(line);
    return out;
}

} // namespace quindral::test
