// A pthread with an explicit owner. The owner stops it: Terminate(), wake whatever it waits on, then
// WaitFor(). Execute() runs on the thread; no exception escapes it (it is reported and ends the thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <pthread.h>
#include <string>

#include "platform/Event.h"

namespace quindral {

class TThread {
public:
    static constexpr std::size_t LargeStack = 4u << 20;

    // createSuspended: the thread starts at Start(); stackSize 0 keeps the system default.
    explicit TThread(bool createSuspended = true, std::size_t stackSize = 0);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    // Joins the thread; safe to call more than once and from the owner only.
    void WaitFor();
    bool Ended() const { return FFinished.load(std::memory_order_acquire); }
    // Message of an exception that ended Execute, or empty.
    std::string FatalException() const;

protected:
    virtual void Execute() = 0;
    // Waits up to ms milliseconds or until Terminate(); true when terminated. Used in place of sleep.
    bool WaitTerminate(int ms);

private:
    static void* Trampoline(void* self);

    pthread_t FHandle{};
    std::size_t FStackSize;
    bool FStarted = false;
    bool FJoined = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    TEvent FTerminateEvent{true, false};
    std::string FFatal;
};

} // namespace quindral
