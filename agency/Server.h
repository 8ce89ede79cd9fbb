// The server thread: runs the agency's gopher whenever a request is posted (Wake) and ticks the agency's
// clock every clock interval, whatever woke it. No exception ends it: a failing request or clock tick is
// answered with a failure and the loop goes on. Owned by the proxy, which stops it (Stop) before the
// agency is freed; Ended() tells callers that it has stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace quindral {

class TAgency;

class TServer : public TThread {
public:
    // agency must outlive the thread. Created suspended with a 4 MiB stack; Start runs it.
    explicit TServer(TAgency& agency);
    ~TServer() override;

    // Terminates the thread, wakes it and joins it.
    void Stop();
    // True once the thread has left its loop, for whatever reason.
    bool Gone() const { return Ended() || FGone.load(std::memory_order_acquire); }

    TAgency& Agency;
    TEvent Wake{true, false};         // manual reset: a posted request
    std::atomic<int32_t> Failures{0}; // exceptions caught in the loop

protected:
    void Execute() override;

private:
    void Step(bool tick);

    std::atomic<bool> FGone{false};
};

} // namespace quindral
