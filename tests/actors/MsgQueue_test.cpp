#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "actors/MsgQueue.h"

namespace quindral {
namespace {

TMsg Numbered(int32_t n) {
    TMsg msg;
    msg.Kind = 2;
    msg.A.SetInt(n);
    msg.B.SetReal(n / 4.0);
    return msg;
}

TEST(MsgQueue, SizeIsKeptWithinOneTo1024) {
    struct TCase {
        uint32_t Asked;
        uint32_t Size;
    };
    for (const TCase c : {TCase{0, 1}, TCase{1, 1}, TCase{16, 16}, TCase{1024, 1024}, TCase{5000, 1024}}) {
        TMsgQueue queue;
        queue.SetSize(c.Asked);
        EXPECT_EQ(queue.GetSize(), c.Size) << c.Asked;
    }
    EXPECT_EQ(NewMsgQueue(false)->GetSize(), 16u);
    EXPECT_EQ(NewMsgQueue(true, 3)->GetSize(), 3u);
    EXPECT_NE(dynamic_cast<TMsgQueueAsync*>(NewMsgQueue(true).get()), nullptr);
}

TEST(MsgQueue, APlainQueueUsesEverySlotRefusesTheNextAndKeepsOrderAroundTheRing) {
    TMsgQueue queue;
    TMsg msg;
    queue.Get(msg);
    EXPECT_EQ(msg.Kind, 0) << "empty";
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 16; ++i)
            ASSERT_TRUE(queue.Put(Numbered(round * 100 + i)));
        EXPECT_TRUE(queue.IsFull());
        EXPECT_FALSE(queue.Put(Numbered(-1))) << "the 17th";
        for (int32_t i = 0; i < 10; ++i) {
            queue.Get(msg);
            ASSERT_EQ(msg.A.AsInt(), round * 100 + i);
        }
        // The rest of this round, then fill again from a moved head.
        for (int32_t i = 10; i < 16; ++i) {
            queue.Get(msg);
            ASSERT_EQ(msg.A.AsInt(), round * 100 + i);
            EXPECT_DOUBLE_EQ(msg.B.AsReal(), (round * 100 + i) / 4.0);
        }
        EXPECT_TRUE(queue.IsEmpty());
        queue.Put(Numbered(7));
        queue.Get(msg);
    }
    queue.Put(Numbered(1));
    queue.SetSize(8);
    EXPECT_TRUE(queue.IsEmpty()) << "a new size discards what was queued";
}

// The 17th put waits for a get instead of failing: it is in the queue afterwards, behind the others.
TEST(MsgQueueAsync, AFullQueueMakesThePutWaitForAGet) {
    TMsgQueueAsync queue;
    std::atomic<int> puts{0};
    std::thread producer([&] {
        for (int32_t i = 1; i <= 17; ++i) {
            queue.Put(Numbered(i));
            ++puts;
        }
    });
    while (!queue.IsFull())
        std::this_thread::yield();
    EXPECT_LE(puts.load(), 16);
    TMsg msg;
    queue.Get(msg);
    producer.join();
    EXPECT_EQ(msg.A.AsInt(), 1);
    EXPECT_EQ(puts.load(), 17);
    for (int32_t i = 2; i <= 17; ++i) {
        queue.Get(msg);
        EXPECT_EQ(msg.A.AsInt(), i);
    }
}

TEST(MsgQueueAsync, MessagesCrossThreadsInOrderThroughASmallQueue) {
    std::unique_ptr<TMsgQue> queue = NewMsgQueue(true, 4);
    constexpr int32_t Count = 2000;
    std::thread producer([&] {
        for (int32_t i = 0; i < Count; ++i)
            queue->Put(Numbered(i));
    });
    std::vector<int32_t> got;
    TMsg msg;
    for (int32_t i = 0; i < Count; ++i) {
        queue->Get(msg);
        got.push_back(msg.A.AsInt());
    }
    producer.join();
    for (int32_t i = 0; i < Count; ++i)
        ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
}

// Two readers wait on an empty queue; two puts in a row must wake both (one collapsed wake-up would
// leave a reader waiting beside a queued message, and this test would hang).
TEST(MsgQueueAsync, TwoWaitingReadersBothGetTheirMessage) {
    TMsgQueueAsync queue;
    std::atomic<int> waiting{0};
    std::atomic<int32_t> sum{0};
    auto reader = [&] {
        ++waiting;
        TMsg msg;
        queue.Get(msg);
        sum += msg.A.AsInt();
    };
    std::thread first(reader);
    std::thread second(reader);
    while (waiting.load() < 2)
        std::this_thread::yield();
    queue.Put(Numbered(5));
    queue.Put(Numbered(7));
    first.join();
    second.join();
    EXPECT_EQ(sum.load(), 12);
}

// The timed forms give up instead of waiting for ever, and take or give what is there at once.
TEST(MsgQueueAsync, TimedGetAndPutGiveUpAtTheirLimit) {
    TMsgQueueAsync queue;
    queue.SetSize(1);
    TMsg msg = Numbered(5);
    EXPECT_FALSE(queue.GetFor(msg, 20));
    EXPECT_EQ(msg.Kind, 0) << "an empty queue answers Kind 0";
    EXPECT_TRUE(queue.PutFor(Numbered(1), 0));
    EXPECT_FALSE(queue.PutFor(Numbered(2), 20)) << "full";
    ASSERT_TRUE(queue.GetFor(msg, 0));
    EXPECT_EQ(msg.A.AsInt(), 1);
    EXPECT_TRUE(queue.IsEmpty());
}

} // namespace
} // namespace quindral
