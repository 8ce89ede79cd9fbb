#include "link/KelQueue.h"

#include <functional>
#include <gtest/gtest.h>

#include "platform/DateTime.h"
#include "platform/Thread.h"

namespace quindral {
namespace {

EKelLinkErrno ReadError(TKelQueueTimed& queue, uint32_t count, int timeoutMs) {
    try {
        queue.ReadTimed(count, timeoutMs);
    } catch (const EKelLink& e) {
        return e.Errno();
    }
    return leOK;
}

// Runs one action on another thread after a delay, like a reader thread or a second client.
class TLater : public TThread {
public:
    TLater(int delayMs, std::function<void()> action)
        : TThread(true), FDelay(delayMs), FAction(std::move(action)) {
        Start();
    }
    ~TLater() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override {
        if (!WaitTerminate(FDelay)) FAction();
    }

private:
    int FDelay;
    std::function<void()> FAction;
};

TEST(KelQueue, WrapsAroundWithoutLosingOrReorderingBytes) {
    TKelQueue queue(8);
    std::string got;
    for (int round = 0; round < 10; ++round) {
        std::string text = std::to_string(10000 + round).substr(0, 5); // 5 of the 7 usable bytes
        ASSERT_TRUE(queue.Put(text));
        got = queue.TakeChunk(5);
        EXPECT_EQ(got, text) << "round " << round;
    }
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(KelQueue, RefusesWhatDoesNotFitInsteadOfOverwriting) {
    TKelQueue queue(8);
    EXPECT_TRUE(queue.Put("abcdef"));
    EXPECT_FALSE(queue.Put("gh")); // would make 8; at most capacity - 1 are held
    EXPECT_TRUE(queue.Put("g"));
    EXPECT_EQ(queue.TakeChunk(100), "abcdefg");
    EXPECT_TRUE(queue.Put("xyz", 2));
    EXPECT_EQ(queue.TakeChunk(100), "xy");
}

TEST(KelQueue, ChunkEndsAfterTheFirstStopCharacter) {
    struct Row {
        const char* queued;
        uint32_t max;
        uint32_t chunk;
    } rows[] = {
        {"[11]@[05]sr[11]@", 64, 11}, // "r" ends the flash read
        {"!?", 64, 1},                // "!" alone
        {"[3f]|[3f]|", 64, 5},        // nested command end
        {"[0a]@[12]s", 64, 10},       // no stop character: all
        {"[0a]@[12]s", 4, 4},         // no stop character: at most max
        {">", 64, 1},
        {"aUb", 64, 2},
        {"aub", 64, 3}, // stop characters are case-sensitive
    };
    for (const Row& row : rows) {
        TKelQueue queue(64);
        queue.Put(row.queued);
        EXPECT_EQ(queue.ScanChunk(row.max, ">U|!rw"), row.chunk) << row.queued;
        EXPECT_EQ(queue.Count(), std::string(row.queued).size()) << "scan must not remove";
    }
}

TEST(KelQueue, AbortWakesAWaitingTakeWithLeAbortOnce) {
    TKelQueue queue(64);
    TLater abort(20, [&] { queue.Abort(); });
    EXPECT_THROW(
        {
            while (true)
                queue.TakeChunk(queue.ScanChunk(10, ""));
        },
        EKelLink);
    queue.Put("x");
    EXPECT_EQ(queue.TakeChunk(10), "x");
}

TEST(KelQueueTimed, ShortReadTimesOutAndEmptiesTheQueue) {
    TKelQueueTimed queue(1024);
    queue.PutReceived("ab");
    int64_t before = SteadyMs();
    EXPECT_EQ(ReadError(queue, 4, 50), leTimeOut);
    EXPECT_GE(SteadyMs() - before, 50);
    // A failed read drops the partial reply so that the next command's reply is not misaligned.
    EXPECT_EQ(queue.Count(), 0u);
    queue.PutReceived("abcd");
    EXPECT_EQ(queue.ReadTimed(4, 50), "abcd");
}

TEST(KelQueueTimed, ReadCompletesWhenTheLastBytesArriveLater) {
    TKelQueueTimed queue(1024);
    queue.PutReceived("ab");
    TLater more(20, [&] { queue.PutReceived("cdef"); });
    EXPECT_EQ(queue.ReadTimed(4, 5000), "abcd");
    EXPECT_EQ(queue.ReadTimed(2, 5000), "ef");
}

TEST(KelQueueTimed, FailuresReachWaitingAndLaterReaders) {
    struct Row {
        const char* name;
        std::function<void(TKelQueueTimed&)> fail;
        EKelLinkErrno expected;
        bool remembered; // also fails a read that starts later (a broken line is polled again and again
                         // instead)
    } rows[] = {
        {"abort", [](TKelQueueTimed& q) { q.Abort(); }, leAbort, true},
        {"broken line", [](TKelQueueTimed& q) { q.Poll(leBroken); }, leBroken, false},
        // More arrives than the queue can hold: the stream has a hole.
        {"overflow", [](TKelQueueTimed& q) { q.PutReceived(std::string(1024, 'x')); }, leReset, true},
    };
    for (const Row& row : rows) {
        TKelQueueTimed queue(1024);
        {
            TLater fail(20, [&] { row.fail(queue); });
            EXPECT_EQ(ReadError(queue, 1000, 10000), row.expected) << row.name << " while waiting";
        }
        EXPECT_EQ(queue.Count(), 0u) << row.name;
        if (!row.remembered) continue;
        row.fail(queue);
        EXPECT_EQ(ReadError(queue, 1, 10000), row.expected) << row.name << " before reading";
        queue.PutReceived("ok");
        EXPECT_EQ(queue.ReadTimed(2, 1000), "ok") << row.name << " recovers";
    }
}

// A line that broke: the bytes it delivered are still served, every read they cannot serve fails at
// once (also one already waiting), and nothing brings the queue back but a new reader.
TEST(KelQueueTimed, BrokenLineServesWhatCameAndFailsEveryOtherReadAtOnce) {
    TKelQueueTimed queue(1024);
    queue.PutReceived("abc");
    {
        TLater breaks(20, [&] { queue.Break(leBroken); });
        EXPECT_EQ(ReadError(queue, 10, 60000), leBroken) << "a waiting read";
    }
    queue.PutReceived("ab");
    EXPECT_EQ(queue.ReadTimed(2, 60000), "ab");
    const int64_t before = SteadyMs();
    EXPECT_EQ(ReadError(queue, 1, 60000), leBroken);
    queue.Reset(leAbort);
    EXPECT_EQ(ReadError(queue, 1, 60000), leBroken) << "after a reset";
    EXPECT_LT(SteadyMs() - before, 30000) << "later reads wait for nothing";
}

// What the link does when a command failed: a read waiting for its reply learns why, and a read that
// starts later is not failed by it.
TEST(KelQueueTimed, ResetFailsWaitingReadsOnlyAndDropsWhatCame) {
    TKelQueueTimed queue(1024);
    queue.PutReceived("stale");
    queue.Reset(leAbort);
    EXPECT_EQ(queue.Count(), 0u);
    queue.PutReceived("fresh");
    EXPECT_EQ(queue.ReadTimed(5, 1000), "fresh") << "nothing pending after a reset nobody waited for";

    // Reset again and again until the read that waits has seen one.
    class TResetter : public TThread {
    public:
        explicit TResetter(TKelQueueTimed& queue) : TThread(true), FQueue(queue) { Start(); }
        ~TResetter() override {
            Terminate();
            WaitFor();
        }

    protected:
        void Execute() override {
            while (!WaitTerminate(2))
                FQueue.Reset(leBroken);
        }

    private:
        TKelQueueTimed& FQueue;
    };
    {
        TResetter resetter(queue);
        EXPECT_EQ(ReadError(queue, 4, 20000), leBroken);
    }
    queue.PutReceived("ok");
    EXPECT_EQ(queue.ReadTimed(2, 1000), "ok");
}

TEST(KelQueueTimed, ReadLargerThanTheQueueCanHoldIsIllegal) {
    TKelQueueTimed queue(16);
    EXPECT_EQ(ReadError(queue, 16, 10), leIllegal);
}

} // namespace
} // namespace quindral
