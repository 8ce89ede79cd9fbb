/*
 * Builds an event from a mutex, a condition variable and a state flag; SetEvent sets the flag and
 * wakes waiters, and WaitFor blocks until the flag is set.
 */
#include "platform/Event.h"

#include <chrono>

namespace quindral {

TEvent::TEvent(bool manualReset, bool initialState) : FManualReset(manualReset), FState(initialState) {}

void TEvent::SetEvent() {
    {
        std::lock_guard lock(FMutex);
        FState = true;
    }
    // Manual reset wakes every waiter; auto reset wakes one, since only one wait will take the
    // state.
    if (FManualReset)
        FCond.notify_all();
    else
        FCond.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard lock(FMutex);
    FState = false;
}

bool TEvent::IsSet() {
    std::lock_guard lock(FMutex);
    return FState;
}

TWaitResult TEvent::WaitFor(int timeoutMs) {
    std::unique_lock lock(FMutex);
    if (timeoutMs < 0) {
        FCond.wait(lock, [this] { return FState; });
    } else if (!FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FState; })) {
        return TWaitResult::wrTimeout;
    }
    if (!FManualReset) FState = false;
    return TWaitResult::wrSignaled;
}

} // namespace quindral
