// Library calls of the user-interface thread (channel enable, range lists) would change the selected
// channel and source under a running capture; they are made at once while the capture cycle is idle and
// held until it is idle otherwise. User-interface thread only.
#pragma once

#include <functional>
#include <vector>

namespace quindral {

class TLibCallQueue {
public:
    // Busy tells whether a capture cycle is under way; without it every call runs at once.
    std::function<bool()> Busy;

    void Run(std::function<void()> call);
    // Makes the held calls in the order they came; call it only while the cycle is idle.
    void Flush();
    void Clear() { Pending.clear(); }
    bool Empty() const { return Pending.empty(); }

private:
    std::vector<std::function<void()>> Pending;
};

} // namespace quindral
