/*
 * Checks which entries the journal records, how it reports elapsed time, and when a robot raises
 * its status. The fixture starts a root holding a journal and two probes. Each refused Log call
 * changes one condition from an accepted one, so every filter must pass.
 */
#include <gtest/gtest.h>

#include "actors/Journal.h"
#include "actors/Robot.h"
#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

class JournalFilter : public ::testing::Test {
protected:
    void SetUp() override {
        root.Start();
        journal.Traced = true;
        // Only rkEvent and kind 2 pass the kind mask, so rkText is refused, and only event 20
        // passes the event mask.
        journal.Kinds = EventBit(TJournal::rkEvent) | EventBit(2);
        journal.Events = EventBit(20);
    }

    TRoot root;
    TJournal& journal = root.Add<TJournal>();
    TProbe& actor = root.Add<TProbe>(nullptr, "actor");
    TProbe& quiet = root.Add<TProbe>(nullptr, "quiet");
};

TEST_F(JournalFilter, AcceptsOnlyWhatEveryFilterLetsThrough) {
    EXPECT_EQ(root.Journal, &journal);
    quiet.Quiet = true;
    EXPECT_TRUE(journal.Log(TJournal::rkEvent, &actor, 20, nullptr, {}));
    EXPECT_FALSE(journal.Log(TJournal::rkText, &actor, 20, nullptr, {})) << "kind not recorded";
    EXPECT_FALSE(journal.Log(TJournal::rkEvent, &actor, 21, nullptr, {})) << "event not recorded";
    EXPECT_FALSE(journal.Log(TJournal::rkEvent, &quiet, 20, nullptr, {})) << "a quiet actor";
    // The second actor is filtered like the first, so a quiet one refuses the entry.
    EXPECT_FALSE(journal.Log(2, &actor, 20, &quiet, {})) << "a quiet second actor";
    EXPECT_TRUE(journal.Log(2, &actor, 20, &actor, {}));
    journal.TracedOnly = true;
    EXPECT_FALSE(journal.Log(TJournal::rkEvent, &actor, 20, nullptr, {})) << "untraced actor";
    actor.Traced = true;
    EXPECT_TRUE(journal.Log(TJournal::rkEvent, &actor, 20, nullptr, {}));
    // The stopped actor is refused until ActiveOnly is cleared, so that filter starts switched on.
    actor.Stop();
    EXPECT_FALSE(journal.Log(TJournal::rkEvent, &actor, 20, nullptr, {})) << "inactive actor";
    journal.ActiveOnly = false;
    EXPECT_TRUE(journal.Log(TJournal::rkEvent, &actor, 20, nullptr, {}));
    journal.Traced = false;
    EXPECT_FALSE(journal.Log(TJournal::rkEvent, &actor, 20, nullptr, {})) << "the journal itself is off";
}

TEST_F(JournalFilter, ElapsedTimeIsCappedAtTenSeconds) {
    // After the stamp is moved back 20,000,000, Elapsed keeps the full amount while GetElapsed
    // caps it at 10,000,000.
    journal.Stamp -= 20000000;
    journal.Tick();
    EXPECT_GE(journal.Elapsed, 20000000);
    EXPECT_EQ(journal.GetElapsed(), 10000000);
}

TEST(Robot, RaisesStatusOnlyOnAChangeOrWhenForced) {
    TEventLog log; // outlives the tree, whose teardown still raises events
    TRoot root;
    TRobot& robot = root.Add<TRobot>();
    TProbe& probe = root.Add<TProbe>(&log, "probe");
    root.Start();
    log.clear();
    // No event here shows the status already is 0. Setting 3 raises one event, and forcing 3
    // raises a second, giving two.
    robot.SetStatus(0);
    EXPECT_TRUE(Received(log, evStatus).empty());
    robot.SetStatus(3);
    robot.SetStatus(3, true);
    EXPECT_EQ(Received(log, evStatus).size(), 2u);
    EXPECT_EQ(robot.GetStatus(), 3);
    EXPECT_EQ(probe.Cue.Actor, &robot);
}

} // namespace
} // namespace quindral
