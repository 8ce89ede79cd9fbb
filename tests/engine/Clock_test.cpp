#include <gtest/gtest.h>

#include "engine/Clock.h"
#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

// A clock in a started tree with one listener that counts its ticks.
class ClockTicks : public ::testing::Test {
protected:
    void SetUp() override {
        root.Start();
        clock.AddListener(&listener);
        log.clear();
    }

    size_t Ticks() const { return Received(log, stRoot).size(); }

    TEventLog log; // outlives the tree, whose teardown still raises events
    TRoot root;
    TClock& clock = root.Add<TClock>(0);
    TProbe& listener = root.Add<TProbe>(&log, "listener");
    TProbe& other = root.Add<TProbe>(&log, "other");
};

TEST_F(ClockTicks, EachRefreshOfARunningClockIsOneTickToItsListenersOnly) {
    EXPECT_TRUE(clock.Traced) << "running";
    EXPECT_TRUE(clock.Quiet);
    EXPECT_EQ(clock.GetInterval(), 20);
    for (int i = 0; i < 3; ++i)
        clock.Refresh();
    EXPECT_EQ(log, (TEventLog{"listener<TClock:10", "listener<TClock:10", "listener<TClock:10"}));
    EXPECT_EQ(clock.Refreshes, 0);
}

TEST_F(ClockTicks, AStoppedClockCountsButRaisesNothing) {
    clock.Stop();
    log.clear();
    clock.Refresh();
    clock.Refresh();
    EXPECT_EQ(Ticks(), 0u);
    EXPECT_EQ(clock.Refreshes, 2);
    clock.Start();
    clock.Refresh();
    EXPECT_EQ(Ticks(), 1u) << "starting counts afresh";
}

// Refreshes while a tick waits in the script are counted; one tick is delivered, and the clock goes on.
TEST_F(ClockTicks, RefreshesWhileATickWaitsRaiseOneTick) {
    other.OnUpdate = [&](TActor*, uint8_t event) {
        if (event != 20) return;
        for (int i = 0; i < 3; ++i)
            clock.Refresh();
        EXPECT_EQ(clock.Refreshes, 3);
    };
    other.SignalUnmasked(20);
    EXPECT_EQ(Ticks(), 1u);
    EXPECT_EQ(clock.Refreshes, 0);
    clock.Refresh();
    EXPECT_EQ(Ticks(), 2u);
}

// A tick that finds the script full is lost; the clock must not wait for its delivery for ever.
TEST_F(ClockTicks, ATickLostToAFullScriptDoesNotStopTheClock) {
    while (!root.Script->IsFull())
        root.Script->Push(&other, 21);
    clock.Refresh();
    EXPECT_EQ(Ticks(), 0u);
    TActorCue cue;
    while (root.Script->Pop(cue)) {
    }
    clock.Refresh();
    EXPECT_EQ(Ticks(), 1u);
}

} // namespace
} // namespace quindral
