/*
 * Tests the actor tree: starting, serials and indexes, delivery order, event masks, forwarding by
 * inactive actors, stopping, IsCue, listeners, and freeing actors while cues wait. Each probe
 * appends "receiver<sender:event" to the shared log, and the tests compare that log.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

// root
//   a: a1, a2
//   b: b1
class ActorTree : public ::testing::Test {
protected:
    // The log is cleared after starting, so each test sees only the events it raises.
    void SetUp() override {
        root.Start();
        Log.clear();
    }

    TEventLog Log; // outlives the tree, whose teardown still raises events
    TRoot root;
    // Members are initialised in declaration order, so the whole tree exists before SetUp starts
    // the root.
    TProbe& a = root.Add<TProbe>(&Log, "a");
    TProbe& a1 = a.Add<TProbe>(&Log, "a1");
    TProbe& a2 = a.Add<TProbe>(&Log, "a2");
    TProbe& b = root.Add<TProbe>(&Log, "b");
    TProbe& b1 = b.Add<TProbe>(&Log, "b1");
};

TEST_F(ActorTree, StartingTheRootStartsEveryActorThatFollowsItsParent) {
    for (TActor* actor : std::vector<TActor*>{&root, &a, &a1, &a2, &b, &b1}) {
        EXPECT_TRUE(actor->Active) << actor->Title;
        EXPECT_TRUE(actor->Registered) << actor->Title;
    }
}

TEST_F(ActorTree, OwnedActorsTakeSerialsFromTheMasterAndTheOwnersIndex) {
    EXPECT_EQ(root.Serial, 6) << "five actors took serials 1 to 5";
    EXPECT_EQ((std::vector<int32_t>{a.Serial, a1.Serial, a2.Serial, b.Serial, b1.Serial}),
              (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // The third argument gives c the index 7; c1 passes none.
    TProbe& c = root.Add<TProbe>(&Log, "c", 7);
    TProbe& c1 = c.Add<TProbe>(&Log, "c1");
    EXPECT_EQ(c.Index, 7);
    EXPECT_EQ(c1.Index, 7) << "index -1 takes the owner's";
    EXPECT_EQ(c1.State, stRoot) << "the owner's state";
    EXPECT_EQ(c1.Director, &root);
    EXPECT_EQ(c1.GetTitle(), "c1");
}

TEST_F(ActorTree, EventsReachEveryActorDepthFirstInCreationOrder) {
    a2.SignalUnmasked(20);
    // The root is no probe, so it logs nothing; the sender a2 hears its own event in its turn.
    EXPECT_EQ(Log, (TEventLog{"a<a2:20", "a1<a2:20", "a2<a2:20", "b<a2:20", "b1<a2:20"}));
    EXPECT_EQ(b1.Cue.Actor, &a2);
    EXPECT_EQ(b1.Cue.Event, 20);
}

TEST_F(ActorTree, MaskedSignalsDropEventsOutsideTheMaskUnmaskedOnesDoNot) {
    // Event 20 is not yet in a's mask.
    ASSERT_FALSE(a.EventMask & EventBit(20));
    a.SignalMasked(20);
    EXPECT_TRUE(Log.empty());
    a.SignalUnmasked(20);
    // All five probes hear it.
    EXPECT_EQ(Received(Log, 20).size(), 5u);
    Log.clear();
    a.SetState(20); // the state code joins the mask
    a.SignalMasked(20);
    EXPECT_EQ(Received(Log, 20).size(), 5u);
}

// An inactive actor still passes on the events of AlwaysForward to its children, and only those.
TEST_F(ActorTree, AnInactiveActorForwardsOnlyTheAlwaysForwardEvents) {
    b.Stop();
    ASSERT_FALSE(b.Active);
    ASSERT_FALSE(b1.Active) << "a child follows its parent";
    struct TCase {
        uint8_t Event;
        bool Forwarded;
    };
    // Each case pairs an event with whether inactive b passes it on to b1.
    const TCase cases[] = {{evRegister, true}, {evActive, true}, {10, false}, {9, false}, {11, true},
                           {12, true},         {13, false},      {16, false}, {18, true}, {19, false},
                           {20, true},         {26, true},       {27, false}, {31, false}};
    for (const TCase& c : cases) {
        Log.clear();
        a1.SignalUnmasked(c.Event);
        const bool reached =
            std::find(Log.begin(), Log.end(), "b1<a1:" + std::to_string(c.Event)) != Log.end();
        EXPECT_EQ(reached, c.Forwarded) << "event " << int(c.Event);
        EXPECT_NE(std::find(Log.begin(), Log.end(), "b<a1:" + std::to_string(c.Event)), Log.end())
            << "b itself hears event " << int(c.Event);
    }
}

TEST_F(ActorTree, StoppingAParentStopsEveryDescendantEachRaisingActive) {
    TProbe& a11 = a1.Add<TProbe>(&Log, "a11");
    a11.Start();
    Log.clear();
    a.Stop();
    for (TActor* actor : std::vector<TActor*>{&a, &a1, &a2, &a11})
        EXPECT_FALSE(actor->Active) << actor->Title;
    // b hears each one's evActive.
    const TEventLog heard = Received(Log, evActive);
    for (const char* line : {"b<a:7", "b<a1:7", "b<a2:7", "b<a11:7"})
        EXPECT_NE(std::find(heard.begin(), heard.end(), line), heard.end()) << line;
    // Starting a again starts a11 too, since a child follows its parent.
    a.Start();
    EXPECT_TRUE(a11.Active);
}

TEST_F(ActorTree, IsCueTestsClassEventsIndexAndCondition) {
    TProbe& c = root.Add<TProbe>(&Log, "c", 3);
    c.SignalUnmasked(20);
    struct TCase {
        uint32_t Events;
        int32_t Index;
        bool Condition;
        bool Expected;
    };
    // Each case gives the events mask, the index (-1 matches any) and the condition; c has index
    // 3, so index 4 does not match.
    const TCase cases[] = {{EventBit(20), -1, true, true},
                           {EventBit(20), 3, true, true},
                           {EventBit(20), 4, true, false},
                           {EventBit(21), -1, true, false},
                           {EventBit(20), -1, false, false}};
    for (const TCase& k : cases)
        EXPECT_EQ(b.IsCue<TProbe>(k.Events, k.Index, k.Condition), k.Expected)
            << k.Index << " " << k.Condition;
    EXPECT_FALSE(b.IsCue<TDirector>(EventBit(20))) << "the class must match";
}

class Listeners : public ActorTree {
protected:
    void SetUp() override {
        ActorTree::SetUp();
        a1.AddListener(&b1);
        // The second call changes nothing: the listener count stays 1.
        a1.AddListener(&b1); // once only
        Log.clear();
    }
};

TEST_F(Listeners, ASourceWithListenersReachesOnlyThem) {
    a1.SignalUnmasked(20);
    EXPECT_EQ(Log, (TEventLog{"b1<a1:20"}));
    EXPECT_EQ(a1.Listeners->size(), 1u);
    EXPECT_TRUE(b1.EventMask & EventBit(evRemove));
}

TEST_F(Listeners, DirectEventsStillGoThroughTheTree) {
    // evRegister reaches all five probes, not only the listener.
    a1.SignalUnmasked(evRegister);
    EXPECT_EQ(Received(Log, evRegister).size(), 5u);
}

TEST_F(Listeners, AnInactiveListenerHearsOnlyAlwaysForwardEvents) {
    b1.Stop();
    Log.clear();
    // Event 10 is not forwarded to an inactive listener; 20 is.
    a1.SignalUnmasked(10);
    EXPECT_TRUE(Log.empty());
    a1.SignalUnmasked(20);
    EXPECT_EQ(Log, (TEventLog{"b1<a1:20"}));
}

TEST_F(Listeners, ADestroyedListenerLeavesEverySourcesList) {
    a2.AddListener(&b1);
    // Freeing b1 takes it off both sources; their listener pointer becomes null, so a1's events go
    // to the tree again.
    b.Free(&b1);
    EXPECT_FALSE(a1.HasListeners);
    EXPECT_FALSE(a2.HasListeners);
    EXPECT_EQ(a1.Listeners, nullptr);
    Log.clear();
    a1.SignalUnmasked(20);
    EXPECT_EQ(Log.size(), 4u) << "the tree again, without b1";
}

// Cues wait in the script while another event is delivered; actors freed meanwhile are never called.
TEST_F(Listeners, AnActorFreedWhileCuesForItWaitIsNeverCalled) {
    a.OnUpdate = [&](TActor* sender, uint8_t event) {
        if (sender != &root || event != 20) return;
        a1.SignalUnmasked(21); // for its listener b1
        a2.SignalUnmasked(22); // from an actor that goes before its turn
    };
    b.OnUpdate = [&](TActor* sender, uint8_t event) {
        if (sender != &root || event != 20) return;
        b.Free(&b1);
        a.Free(&a2);
    };
    // a2's queued 22 never appears because a2 is freed first, and a1's 21 reaches the tree because
    // b1 has left its listeners.
    root.SignalUnmasked(20);
    // b1 goes first (its evRemove reaches the tree at once), then a2; a1's event goes to the tree now.
    EXPECT_EQ(Log, (TEventLog{"a<root:20", "a1<root:20", "a2<root:20", "b<root:20", "a<b1:2", "a1<b1:2",
                              "a2<b1:2", "b<b1:2", "a<a1:21", "a1<a1:21", "b<a1:21"}));
    // Delivery ends with the script empty and its depth back at 0, so no freed actor's cue is left
    // behind.
    EXPECT_EQ(root.Script->Depth, 0);
    EXPECT_TRUE(root.Script->IsEmpty());
}

} // namespace
} // namespace quindral
