/*
 * Tests the meter's list types: the growable double and integer lists, the fixed ring buffer, the
 * ring that grows up to a limit, and the frame-based moving average. Values copies any of the
 * double lists through Count and Get, so whole contents compare in one check. OutOfBoundsMessage
 * turns a thrown out_of_range into its text. The checks cover growth on insert, bounds messages,
 * running sums kept through delete and shrink, and which values survive when a ring overflows or
 * advances.
 */
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "meter/DblList.h"
#include "meter/DblRingBuf.h"
#include "meter/ExpandRingBuf.h"
#include "meter/IntList.h"
#include "meter/ListAverage.h"

namespace quindral {
namespace {

// Reads only through Count and Get, so the ring buffers pass through it as well; a ring comes back
// oldest first, as the ring tests show.
std::vector<double> Values(const TDblList& list) {
    std::vector<double> v;
    for (int32_t i = 0; i < list.Count(); ++i)
        v.push_back(list.Get(i));
    return v;
}

// Returns the message of the out_of_range thrown by f, or "no exception" when f returns normally;
// an exception of any other type is not caught here.
template <typename F>
std::string OutOfBoundsMessage(F&& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no exception";
}

TEST(DblList, InsertIntoAFullListGrowsInsteadOfWritingPastTheEnd) {
    TDblList list;
    for (int i = 0; i < 10; ++i)
        list.Add(i);
    // Ten adds leave no spare slot, so each Insert that follows has to grow the storage.
    ASSERT_EQ(list.Count(), list.Capacity()) << "Add filled the list to its capacity";
    list.Insert(-1, 0);
    list.Insert(99, list.Count());
    list.Insert(50, 5);
    // Traced: -1 goes in front, 99 at index Count() appends, and 50 at index 5 lands before the 4
    // that sat there after the first two inserts.
    EXPECT_EQ(Values(list), (std::vector<double>{-1, 0, 1, 2, 3, 50, 4, 5, 6, 7, 8, 9, 99}));
    // The running sum includes every inserted value: 0 to 9 add up to 45, then -1, 99 and 50.
    EXPECT_DOUBLE_EQ(list.Sum(), 45 - 1 + 99 + 50);
    EXPECT_GE(list.Capacity(), 13);
}

TEST(DblList, IndexesOutsideTheListRaiseTheOutOfBoundsMessage) {
    TDblList list;
    list.Add(1);
    list.Add(2);
    EXPECT_EQ(OutOfBoundsMessage([&] { list.Get(-1); }), "Index -1 is out of bounds.");
    EXPECT_EQ(OutOfBoundsMessage([&] { list.Get(2); }), "Index 2 is out of bounds.");
    EXPECT_EQ(OutOfBoundsMessage([&] { list.Delete(2); }), "Index 2 is out of bounds.");
    // Insert accepts index Count() (2 here) as an append, so 3 is the first index it refuses.
    EXPECT_EQ(OutOfBoundsMessage([&] { list.Insert(5, 3); }), "Index 3 is out of bounds.");
    EXPECT_EQ(OutOfBoundsMessage([&] { list.Insert(5, -1); }), "Index -1 is out of bounds.");
    EXPECT_EQ(Values(list), (std::vector<double>{1, 2})) << "a refused call changes nothing";
    EXPECT_DOUBLE_EQ(list.Sum(), 3);

    TIntList ints;
    EXPECT_EQ(OutOfBoundsMessage([&] { ints.Get(-1); }), "Index -1 is out of bounds.");
    TDblRingBuf ring;
    EXPECT_EQ(OutOfBoundsMessage([&] { ring.Get(-1); }), "Index -1 is out of bounds.");
    ring.Add(1);
    EXPECT_EQ(OutOfBoundsMessage([&] { ring.Get(1); }), "Index 1 is out of bounds.");
}

TEST(DblList, DeleteKeepsTheSumAndOrderAndShrinkingDropsTheTail) {
    TDblList list;
    for (double v : {1.0, 2.0, 4.0, 8.0})
        list.Add(v);
    list.Delete(1);
    EXPECT_EQ(Values(list), (std::vector<double>{1, 4, 8}));
    EXPECT_DOUBLE_EQ(list.Sum(), 13);
    EXPECT_DOUBLE_EQ(list.LastValue(), 8);
    // Shrinking the capacity below Count drops the last values and takes them out of the sum,
    // leaving 1 + 4 = 5.
    list.SetCapacity(2);
    EXPECT_EQ(Values(list), (std::vector<double>{1, 4}));
    EXPECT_DOUBLE_EQ(list.Sum(), 5);
    list.Clear();
    // After Clear, LastValue gives 0 rather than the 4 held before.
    EXPECT_DOUBLE_EQ(list.LastValue(), 0.0);
    EXPECT_DOUBLE_EQ(list.Sum(), 0.0);
}

TEST(IntList, GrowsPastItsCapacityInOrder) {
    TIntList list;
    for (int i = 0; i < 25; ++i)
        list.Add(i * 3);
    ASSERT_EQ(list.Count(), 25);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(list.Get(i), i * 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(DblRingBuf, HoldsOneLessThanItsCapacityDroppingTheOldest) {
    TDblRingBuf ring;
    for (int i = 1; i <= 12; ++i)
        ring.Add(i);
    // Twelve adds leave only the newest nine, 4 to 12; each add past that limit drops the oldest
    // value.
    EXPECT_EQ(Values(ring), (std::vector<double>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_DOUBLE_EQ(ring.LastValue(), 12);
    ring.Delete(0);
    // The second Delete counts from the ring as the first left it, 5 6 7 8 ..., so its index 3 is
    // the 8.
    ring.Delete(3);
    EXPECT_EQ(Values(ring), (std::vector<double>{5, 6, 7, 9, 10, 11, 12}));
    ring.Add(13);
    EXPECT_DOUBLE_EQ(ring.LastValue(), 13);
    // The seven values left after the deletes, plus 13, make 8, still under the nine-value limit,
    // so nothing is dropped.
    EXPECT_EQ(ring.Count(), 8);
}

TEST(DblRingBuf, AdvanceAlwaysKeepsTheNewestValue) {
    // Each case adds 1 to held, advances and lists what remains. Advance drops from the oldest end
    // but keeps the newest value. A step of the whole count or more leaves just 5, and a zero or
    // negative step leaves everything.
    struct {
        int held, advance;
        std::vector<double> left;
    } cases[] = {
        {5, 2, {3, 4, 5}},
        {5, 20, {5}}, // drops 4 of 5
        {5, 5, {5}},
        {5, 0, {1, 2, 3, 4, 5}},
        {5, -3, {1, 2, 3, 4, 5}},
        {0, 3, {}},
    };
    for (const auto& c : cases) {
        TDblRingBuf ring;
        for (int i = 1; i <= c.held; ++i)
            ring.Add(i);
        ring.Advance(c.advance);
        EXPECT_EQ(Values(ring), c.left) << c.held << " values, Advance(" << c.advance << ")";
    }
}

TEST(DblRingBuf, AnEmptiedRingHasNoLastValueAndRefusesInsert) {
    TDblRingBuf ring;
    for (int i = 1; i <= 4; ++i)
        ring.Add(i);
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_DOUBLE_EQ(ring.LastValue(), 0.0) << "no stale value from before the clearing";
    // An empty ring refuses Insert even at index 0, with a logic_error instead of the out_of_range
    // of the bounds checks.
    EXPECT_THROW(ring.Insert(1, 0), std::logic_error);
    ring.SetCapacity(3);
    for (int i = 1; i <= 5; ++i)
        ring.Add(i);
    // With capacity 3 only two values are held, so five adds leave 4 and 5.
    EXPECT_EQ(Values(ring), (std::vector<double>{4, 5}));
}

TEST(ExpandRingBuf, GrowsInOrderUpToItsLimitThenDropsTheOldest) {
    TExpandRingBuf ring;
    for (int i = 1; i <= 9; ++i)
        ring.Add(i);
    // Nine values fit in ten slots; the tenth Add doubles the capacity to 20.
    EXPECT_EQ(ring.Capacity(), 10) << "nine values fit before it grows";
    ring.Add(10);
    EXPECT_EQ(ring.Capacity(), 20);
    EXPECT_EQ(Values(ring), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // Growing from a ring whose values wrap around the end of its slots.
    TExpandRingBuf wrapped;
    wrapped.SetMaxCapacity(40);
    for (int i = 1; i <= 9; ++i)
        wrapped.Add(i);
    // After Advance(5) only 5 to 9 remain at the back of the slots, so the adds from 10 on wrap to
    // the front before the ring grows.
    wrapped.Advance(5);
    for (int i = 10; i <= 60; ++i)
        wrapped.Add(i);
    EXPECT_EQ(wrapped.Capacity(), 40);
    std::vector<double> expected;
    for (int i = 22; i <= 60; ++i)
        expected.push_back(i);
    // At its limit of 40 the ring keeps 39 values, so of 5 to 60 only 22 to 60 remain.
    EXPECT_EQ(Values(wrapped), expected) << "full at its limit: the newest 39 values in order";
}

TEST(ListAverage, EveryFrameWeighsTheSameOverTheDepth) {
    TListAverage avg(3);
    avg.Add(1);
    avg.Add(3);
    // Add collects into the frame being filled, and NextFrame closes that frame. Value averages
    // the closed frames, each by its own mean, so the frame {1, 3} gives 2.
    avg.NextFrame();
    EXPECT_DOUBLE_EQ(avg.Value(), 2);
    avg.Add(10);
    EXPECT_DOUBLE_EQ(avg.Value(), 2) << "the frame being filled counts from the next NextFrame on";
    EXPECT_DOUBLE_EQ(avg.Last(), 10);
    avg.NextFrame();
    // Two frames with means 2 and 10 give 6; a frame is not weighted by how many values it had.
    EXPECT_DOUBLE_EQ(avg.Value(), 6);
    avg.Add(4);
    avg.NextFrame();
    EXPECT_DOUBLE_EQ(avg.Value(), (2 + 10 + 4) / 3.0);
    avg.Add(7);
    avg.NextFrame();
    // With depth 3, the fourth frame pushes out the first one, whose mean was 2.
    EXPECT_DOUBLE_EQ(avg.Value(), (10 + 4 + 7) / 3.0) << "the oldest frame is gone after a full turn";
    avg.Reset();
    EXPECT_DOUBLE_EQ(avg.Value(), 0.0);
    EXPECT_DOUBLE_EQ(avg.Last(), 0.0);
}

TEST(ListAverage, DepthBelowOneIsRefusedAndANewDepthStartsEmpty) {
    TListAverage avg(2);
    avg.Add(5);
    avg.NextFrame();
    // SetDepth refuses zero and negative depths and leaves both the depth and the held frames as
    // they were.
    EXPECT_FALSE(avg.SetDepth(0));
    EXPECT_FALSE(avg.SetDepth(-4));
    EXPECT_EQ(avg.Depth(), 2);
    EXPECT_DOUBLE_EQ(avg.Value(), 5);
    EXPECT_TRUE(avg.SetDepth(4));
    EXPECT_EQ(avg.Depth(), 4);
    // An accepted new depth drops the frames held before, so Value falls back to 0.
    EXPECT_DOUBLE_EQ(avg.Value(), 0.0);
}

TEST(ListAverage, TheNoneMarkerIsKeptOutOfTheAverage) {
    // The second argument marks "no value". Value returns it while no frame holds a real value,
    // and frames whose value equals it are left out of the average.
    TListAverage avg(4, -1.0);
    EXPECT_DOUBLE_EQ(avg.Value(), -1.0) << "no frame had a value";
    avg.Add(-1);
    avg.NextFrame();
    EXPECT_DOUBLE_EQ(avg.Value(), -1.0);
    EXPECT_DOUBLE_EQ(avg.Last(), -1.0);
    avg.Add(0.5);
    avg.NextFrame();
    avg.Add(-1);
    avg.NextFrame();
    avg.Add(1.5);
    avg.NextFrame();
    // Of the four frames, the two holding -1 are skipped, and the remaining 0.5 and 1.5 average to
    // 1.
    EXPECT_DOUBLE_EQ(avg.Value(), 1.0) << "frames without a value do not pull the average toward -1";
    avg.Reset();
    EXPECT_DOUBLE_EQ(avg.Value(), -1.0);
    // Reset returns Value and Last to the marker rather than to 0.
    EXPECT_DOUBLE_EQ(avg.Last(), -1.0);
}

} // namespace
} // namespace quindral
