/*
 * Tests TLogger's line buffer, which is capped at 10000 lines, and FetchText, which hands the
 * lines out once and then empties the buffer. It also tests TJournalLog's ring of accepted
 * records: wrapping, telling full from empty, refusing records from a quiet actor, and resizing.
 */
#include <gtest/gtest.h>
#include <string>

#include "engine/Logger.h"
#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

TEST(Logger, TheLineAfterTheLastDropsOnlyTheOldest) {
    TRoot root;
    TLogger& logger = root.Add<TLogger>();
    for (int i = 1; i <= 10001; ++i)
        logger.AddLine("line " + std::to_string(i));
    ASSERT_EQ(logger.Lines.size(), 10000u);
    EXPECT_EQ(logger.Lines.front(), "line 2");
    EXPECT_EQ(logger.Lines[4999], "line 5001");
    EXPECT_EQ(logger.Lines.back(), "line 10001");
}

TEST(Logger, FetchTextHandsTheLinesOutOnce) {
    TRoot root;
    TLogger& logger = root.Add<TLogger>();
    logger.AddLine("one");
    logger.AddLine("two");
    // FetchText replaces the old content rather than appending to it.
    std::string text = "old";
    logger.FetchText(text);
    EXPECT_EQ(text, "one\ntwo\n");
    logger.FetchText(text);
    EXPECT_EQ(text, "");
}

// A small ring keeps the most recent records and tells full from empty after wrapping.
TEST(JournalLog, KeepsTheMostRecentAcceptedRecords) {
    TRoot root;
    TJournalLog& journal = root.Add<TJournalLog>();
    TProbe& actor = root.Add<TProbe>(nullptr, "actor");
    root.Start();
    // Tracing is on and only text records with event evNone are let through, so the Print calls
    // below are accepted.
    journal.Traced = true;
    journal.Kinds = EventBit(TJournal::rkText);
    journal.Events = EventBit(evNone);
    EXPECT_EQ(journal.GetSize(), 10000);
    // Shrinks the ring to three records, starting from an empty ring.
    journal.SetSize(3);
    EXPECT_EQ(journal.Count(), 0);
    for (int i = 1; i <= 3; ++i)
        journal.Print(&actor, "record " + std::to_string(i));
    EXPECT_EQ(journal.Count(), 3) << "full is not empty";
    // Records 4 and 5 overwrite the two oldest, so the ring holds records 3 to 5 in order.
    for (int i = 4; i <= 5; ++i)
        journal.Print(&actor, "record " + std::to_string(i));
    ASSERT_EQ(journal.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(journal.Item(i).Text, "record " + std::to_string(i + 3));
        EXPECT_EQ(journal.Item(i).Actor, &actor);
        EXPECT_LE(journal.Item(i).Elapsed, TJournal::MaxElapsed);
    }
    // With the journal not quiet and the actor quiet, Print refuses the record and the ring is
    // unchanged.
    journal.Quiet = false;
    actor.Quiet = true;
    journal.Print(&actor, "quiet");
    EXPECT_EQ(journal.Item(2).Text, "record 5") << "a refused record is not kept";
    // Resizing empties the ring, so Item(0) throws std::out_of_range.
    journal.SetSize(4);
    EXPECT_EQ(journal.Count(), 0);
    EXPECT_THROW(journal.Item(0), std::out_of_range);
}

} // namespace
} // namespace quindral
