// Bounded queues of messages (Msg.h) between threads. TMsgQueue is a plain ring for one thread: a full
// queue refuses a Put, an empty one answers Kind 0. TMsgQueueAsync is the only thread-safe piece of the
// actor framework: Put waits while it is full and Get while it is empty, without time limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "actors/Msg.h"

namespace quindral {

class TMsgQue {
public:
    virtual ~TMsgQue() = default;

    virtual uint32_t GetSize() const = 0;
    // Discards what is queued.
    virtual void SetSize(uint32_t n) = 0;
    virtual bool IsFull() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Get(TMsg& msg) = 0;
    virtual bool Put(const TMsg& msg) = 0;
};

class TMsgQueue : public TMsgQue {
public:
    static constexpr uint32_t MaxSize = 1024;
    static constexpr uint32_t DefaultSize = 16;

    TMsgQueue();

    uint32_t GetSize() const override { return Size; }
    // n within 1 .. MaxSize; every slot is usable.
    void SetSize(uint32_t n) override;
    bool IsFull() const override { return Count == Size; }
    bool IsEmpty() const override { return Count == 0; }
    // The oldest message, or one with Kind 0 when empty.
    void Get(TMsg& msg) override;
    // False when full.
    bool Put(const TMsg& msg) override;

    uint32_t Head = 0;
    uint32_t Tail = 0;
    uint32_t Count = 0;
    uint32_t Size = 0;
    TMsgs Items;
};

class TMsgQueueAsync : public TMsgQueue {
public:
    uint32_t GetSize() const override;
    void SetSize(uint32_t n) override;
    bool IsFull() const override;
    bool IsEmpty() const override;
    // Blocks until a message arrives.
    void Get(TMsg& msg) override;
    // Blocks until there is room; always true.
    bool Put(const TMsg& msg) override;
    // As Get and Put, waiting at most ms milliseconds (0: not at all); false when the time passed first
    // (Get then leaves Kind 0).
    bool GetFor(TMsg& msg, int ms);
    bool PutFor(const TMsg& msg, int ms);

private:
    mutable std::mutex FLock;
    std::condition_variable FNotEmpty;
    std::condition_variable FNotFull;
};

// A thread-safe queue when async, else a plain one, of size messages (0: DefaultSize).
std::unique_ptr<TMsgQue> NewMsgQueue(bool async, uint32_t size = 0);

} // namespace quindral
