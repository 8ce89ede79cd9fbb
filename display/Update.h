// A deferred call: requests between two flushes cost one call of the handler.
#pragma once

#include <functional>

namespace quindral {

class TUpdate {
public:
    // Calls the handler now; Pending stays as it is.
    void Execute() {
        if (Handler) Handler();
    }
    void Request() { Pending = true; }
    void Flush() {
        if (!Pending) return;
        Pending = false;
        Execute();
    }
    void SetHandler(std::function<void()> handler) { Handler = std::move(handler); }

    bool Pending = false;
    std::function<void()> Handler;
};

} // namespace quindral
