/*
 * Holds calls made during a capture cycle for a later Flush, and runs them at once otherwise.
 */
#include "meter/LibCallQueue.h"

#include <utility>

namespace quindral {

void TLibCallQueue::Run(std::function<void()> call) {
    if (Busy && Busy())
        Pending.push_back(std::move(call));
    else
        call();
}

void TLibCallQueue::Flush() {
    std::vector<std::function<void()>> calls;
    // Swapping out first leaves Pending empty, so a call that queues more during the flush waits
    // for the next Flush.
    calls.swap(Pending);
    for (auto& call : calls)
        call();
}

} // namespace quindral
