/*
 * Exercises the platform thread base class and event object. Test threads derive from TThread,
 * override Execute and are created suspended, so Start runs Execute only after the derived object
 * is built. Each destructor waits for its thread, so the thread cannot outlive its object. The
 * event tests cover auto and manual reset, a set from another thread and the minimum length of a
 * timed wait.
 */
#include "platform/Thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

#include "platform/DateTime.h"
#include "platform/Event.h"

namespace quindral {
namespace {

class TWaitingThread : public TThread {
public:
    explicit TWaitingThread(bool suspended) : TThread(suspended, LargeStack) {}
    // Terminate then WaitFor, so Execute has returned before members such as Rounds are destroyed.
    ~TWaitingThread() override {
        Terminate();
        WaitFor();
    }
    std::atomic<int> Rounds{0};

protected:
    // Each one-second timeout of WaitTerminate counts a round; a return of true ends the loop.
    void Execute() override {
        while (!WaitTerminate(1000))
            ++Rounds;
    }
};

TEST(Thread, SuspendedThreadRunsOnlyAfterStartAndStopsPromptlyOnTerminate) {
    TWaitingThread thread(true);
    EXPECT_FALSE(thread.Ended());
    thread.Start();
    int64_t before = SteadyMs();
    thread.Terminate();
    thread.WaitFor();
    // Terminate wakes WaitTerminate at once; 1000 ms would mean the wake was lost.
    EXPECT_LT(SteadyMs() - before, 900);
    EXPECT_TRUE(thread.Ended());
    // No round means the wait was ended by Terminate, not by a timeout.
    EXPECT_EQ(thread.Rounds.load(), 0);
}

class TThrowingThread : public TThread {
public:
    TThrowingThread() : TThread(true) { Start(); }
    ~TThrowingThread() override { WaitFor(); }

protected:
    // The exception leaves Execute; the test expects the thread to end and FatalException to hold
    // the message.
    void Execute() override { throw std::runtime_error("device gone"); }
};

TEST(Thread, ExceptionEndsTheThreadAndIsReported) {
    TThrowingThread thread;
    thread.WaitFor();
    EXPECT_TRUE(thread.Ended());
    EXPECT_EQ(thread.FatalException(), "device gone");
}

TEST(Event, AutoResetReleasesOneWaitAndManualResetStaysSet) {
    // The first argument chooses manual reset and the second the initial state, as the waits below
    // show: this event starts set and clears itself after one wait.
    TEvent autoEvent(false, true);
    EXPECT_EQ(autoEvent.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(autoEvent.WaitFor(10), TWaitResult::wrTimeout);

    TEvent manual(true, false);
    EXPECT_EQ(manual.WaitFor(10), TWaitResult::wrTimeout);
    manual.SetEvent();
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrTimeout);
}

class TSetterThread : public TThread {
public:
    // Created suspended and started in the body after FEvent is bound, so Execute never sees an
    // unbound reference.
    explicit TSetterThread(TEvent& event) : TThread(true), FEvent(event) { Start(); }
    ~TSetterThread() override { WaitFor(); }

protected:
    void Execute() override { FEvent.SetEvent(); }

private:
    TEvent& FEvent;
};

TEST(Event, TimedWaitIsReleasedBySetFromAnotherThread) {
    TEvent event(false, false);
    TSetterThread setter(event);
    EXPECT_EQ(event.WaitFor(10000), TWaitResult::wrSignaled);
}

TEST(Event, TimedWaitLastsAtLeastItsTimeOut) {
    TEvent event(true, false);
    int64_t before = SteadyMs();
    EXPECT_EQ(event.WaitFor(50), TWaitResult::wrTimeout);
    EXPECT_GE(SteadyMs() - before, 50);
}

} // namespace
} // namespace quindral
