// Manual- or auto-reset event with timed waits measured on the steady clock.
#pragma once

#include <condition_variable>
#include <mutex>

namespace quindral {

enum class TWaitResult { wrSignaled, wrTimeout };

class TEvent {
public:
    static constexpr int Infinite = -1;

    TEvent(bool manualReset, bool initialState);
    void SetEvent();
    void ResetEvent();
    // timeoutMs < 0 waits without limit. An auto-reset event is cleared by the wait it releases.
    TWaitResult WaitFor(int timeoutMs = Infinite);
    bool IsSet();

private:
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FManualReset;
    bool FState;
};

} // namespace quindral
