#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

class DirectorDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        root.Start();
        Log.clear();
    }

    std::size_t Position(const std::string& line) const {
        return static_cast<std::size_t>(std::find(Log.begin(), Log.end(), line) - Log.begin());
    }

    TEventLog Log; // outlives the tree, whose teardown still raises events
    TRoot root;
    TProbe& a = root.Add<TProbe>(&Log, "a");
    TProbe& b = root.Add<TProbe>(&Log, "b");
    TProbe& c = root.Add<TProbe>(&Log, "c");
};

// Events raised while one is delivered wait for it to reach everybody, then follow in arrival order.
TEST_F(DirectorDelivery, EventsRaisedDuringDeliveryFollowItInOrder) {
    a.OnUpdate = [&](TActor* sender, uint8_t event) {
        if (sender == &root && event == 20) b.SignalUnmasked(21);
    };
    b.OnUpdate = [&](TActor* sender, uint8_t event) {
        if (sender == &root && event == 20) c.SignalUnmasked(22);
        if (sender == &b && event == 21) a.SignalUnmasked(23); // raised while a queued event is delivered
    };
    root.SignalUnmasked(20);
    EXPECT_EQ(Log, (TEventLog{"a<root:20", "b<root:20", "c<root:20", "a<b:21", "b<b:21", "c<b:21", "a<c:22",
                              "b<c:22", "c<c:22", "a<a:23", "b<a:23", "c<a:23"}));
    EXPECT_EQ(root.Script->Depth, 0);
}

TEST_F(DirectorDelivery, ASettleRequestEndsInOneSettledEvent) {
    root.SettleRequested = true;
    a.SignalUnmasked(20);
    EXPECT_EQ(Log, (TEventLog{"a<a:20", "b<a:20", "c<a:20", "a<root:8", "b<root:8", "c<root:8"}));
    EXPECT_FALSE(root.SettleRequested);
    Log.clear();
    a.SignalUnmasked(20);
    EXPECT_TRUE(Received(Log, evSettled).empty()) << "one request, one settle";
}

TEST_F(DirectorDelivery, AReceiverThatThrowsLeavesTheDirectorDelivering) {
    a.OnUpdate = [&](TActor*, uint8_t event) {
        if (event == 20) throw std::runtime_error("receiver failed");
    };
    EXPECT_THROW(root.SignalUnmasked(20), std::runtime_error);
    EXPECT_EQ(root.Script->Depth, 0);
    Log.clear();
    b.SignalUnmasked(21);
    EXPECT_EQ(Received(Log, 21).size(), 3u) << "delivered at once, not queued";
}

// A script that fills up: the event that fills it raises the overflow to its raiser and stays queued;
// the next one is dropped; the director then delivers what it holds and goes on working.
TEST_F(DirectorDelivery, OverflowIsReportedAndDeliveryGoesOn) {
    const int room = TDirector::ScriptCapacity - 1;
    int raised = 0;
    std::string overflow;
    a.OnUpdate = [&](TActor* sender, uint8_t event) {
        if (sender != &root || event != 20) return;
        try {
            for (; raised < room + 1; ++raised)
                b.SignalUnmasked(21);
        } catch (const EActor& e) {
            overflow = e.what();
        }
        c.SignalUnmasked(22); // dropped: the script is full
    };
    root.SignalUnmasked(20);
    EXPECT_EQ(overflow, "SNAFU | event queue overflow");
    EXPECT_EQ(raised, room - 1) << "the raise that filled the script reported it";
    EXPECT_EQ(Received(Log, 21).size(), static_cast<std::size_t>(3 * room)) << "every queued cue delivered";
    EXPECT_TRUE(Received(Log, 22).empty());
    EXPECT_EQ(root.Script->Depth, 0);
    Log.clear();
    c.SignalUnmasked(22);
    EXPECT_EQ(Log, (TEventLog{"a<c:22", "b<c:22", "c<c:22"}));
}

// The overflow left to run out of the delivery (nobody catches it): the cues queued behind it are still
// delivered, so the script is not left full, dropping every later event.
TEST_F(DirectorDelivery, AnUncaughtOverflowLeavesNoFullScriptBehind) {
    const int room = TDirector::ScriptCapacity - 1;
    a.OnUpdate = [&](TActor* sender, uint8_t event) {
        if (sender != &root || event != 20) return;
        for (int i = 0; i < room + 1; ++i)
            b.SignalUnmasked(21);
    };
    EXPECT_THROW(root.SignalUnmasked(20), EActor);
    EXPECT_TRUE(root.Script->IsEmpty());
    EXPECT_EQ(Received(Log, 21).size(), static_cast<std::size_t>(3 * room)) << "every queued cue delivered";
    EXPECT_EQ(root.Script->Depth, 0);
    Log.clear();
    c.SignalUnmasked(22);
    EXPECT_EQ(Log, (TEventLog{"a<c:22", "b<c:22", "c<c:22"}));
}

TEST(Script, HoldsOneCueLessThanItsCapacityAndAFullPushChangesNothing) {
    TScript script(4);
    TRoot actor;
    EXPECT_TRUE(script.IsEmpty());
    for (uint8_t e = 1; e <= 3; ++e)
        script.Push(&actor, e);
    EXPECT_TRUE(script.IsFull());
    EXPECT_THROW(script.Push(&actor, 9), EActor);
    EXPECT_EQ(script.Count(), 3) << "nothing lost, nothing added";
    TActorCue cue;
    for (uint8_t e = 1; e <= 3; ++e) {
        ASSERT_TRUE(script.Pop(cue));
        EXPECT_EQ(cue.Event, e);
    }
    EXPECT_FALSE(script.Pop(cue));
    // Around the ring.
    for (uint8_t e = 4; e <= 6; ++e)
        script.Push(&actor, e);
    ASSERT_TRUE(script.Pop(cue));
    EXPECT_EQ(cue.Event, 4);
}

TEST(Script, TheFullRingRaisesTheFixedMessage) {
    TScript script(2);
    TRoot actor;
    script.Push(&actor, 1);
    try {
        script.Push(&actor, 2);
        FAIL() << "a full ring takes no cue";
    } catch (const EActor& e) {
        EXPECT_STREQ(e.what(), "FUBAB");
    }
}

} // namespace
} // namespace quindral
