/*
 * Implements a counted ring of messages and a locked subclass that blocks on condition variables.
 * Each async method takes the lock and then calls the plain ring's method of the same name. Get
 * and Put wake the other side after the lock is released.
 */
#include "actors/MsgQueue.h"

#include <algorithm>
#include <chrono>

namespace quindral {

TMsgQueue::TMsgQueue() {
    // The call is qualified and takes no lock: while a TMsgQueueAsync is being constructed, its
    // mutex does not exist yet.
    TMsgQueue::SetSize(DefaultSize);
}

void TMsgQueue::SetSize(uint32_t n) {
    // Sizes are clamped to the allowed range: 0 becomes 1 and 5000 becomes 1024.
    Size = std::clamp<uint32_t>(n, 1, MaxSize);
    Items.assign(Size, TMsg{});
    Count = Head = Tail = 0;
}

// Plain reads of Count: the async queue calls these under its lock, which its own IsEmpty and IsFull take.
void TMsgQueue::Get(TMsg& msg) {
    // Count, not Head == Tail, tells empty from full, so all Size slots can hold a message.
    if (Count == 0) {
        msg.Kind = 0;
        return;
    }
    msg = Items[Tail];
    Tail = (Tail + 1) % Size;
    --Count;
}

bool TMsgQueue::Put(const TMsg& msg) {
    if (Count == Size) return false;
    Items[Head] = msg;
    Head = (Head + 1) % Size;
    ++Count;
    return true;
}

uint32_t TMsgQueueAsync::GetSize() const {
    std::lock_guard lock(FLock);
    return Size;
}

void TMsgQueueAsync::SetSize(uint32_t n) {
    {
        std::lock_guard lock(FLock);
        TMsgQueue::SetSize(n);
    }
    // All putters are woken, since a resize can make room for several of them.
    FNotFull.notify_all();
}

bool TMsgQueueAsync::IsFull() const {
    std::lock_guard lock(FLock);
    return TMsgQueue::IsFull();
}

bool TMsgQueueAsync::IsEmpty() const {
    std::lock_guard lock(FLock);
    return TMsgQueue::IsEmpty();
}

// Waits on condition variables rather than auto-reset events: two puts before a waiting reader wakes
// would collapse into one signal and leave a second reader waiting beside a queued message.
void TMsgQueueAsync::Get(TMsg& msg) {
    {
        std::unique_lock lock(FLock);
        // The predicate is checked again on every wake-up, so spurious or stolen wake-ups wait
        // again.
        FNotEmpty.wait(lock, [this] { return !TMsgQueue::IsEmpty(); });
        TMsgQueue::Get(msg);
    }
    FNotFull.notify_one();
}

bool TMsgQueueAsync::Put(const TMsg& msg) {
    {
        std::unique_lock lock(FLock);
        FNotFull.wait(lock, [this] { return !TMsgQueue::IsFull(); });
        // This cannot be refused, because the wait guarantees a free slot.
        TMsgQueue::Put(msg);
    }
    FNotEmpty.notify_one();
    return true;
}

bool TMsgQueueAsync::GetFor(TMsg& msg, int ms) {
    {
        std::unique_lock lock(FLock);
        // A negative ms is treated as 0; wait_for checks the predicate before waiting, so a ready
        // queue still succeeds at once.
        if (!FNotEmpty.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                [this] { return !TMsgQueue::IsEmpty(); })) {
            msg.Kind = 0;
            return false;
        }
        TMsgQueue::Get(msg);
    }
    FNotFull.notify_one();
    return true;
}

bool TMsgQueueAsync::PutFor(const TMsg& msg, int ms) {
    {
        std::unique_lock lock(FLock);
        if (!FNotFull.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                               [this] { return !TMsgQueue::IsFull(); }))
            return false;
        TMsgQueue::Put(msg);
    }
    FNotEmpty.notify_one();
    return true;
}

std::unique_ptr<TMsgQue> NewMsgQueue(bool async, uint32_t size) {
    std::unique_ptr<TMsgQueue> queue =
        async ? std::make_unique<TMsgQueueAsync>() : std::make_unique<TMsgQueue>();
    // SetSize is virtual, so an async queue takes its lock here; size 0 becomes DefaultSize (16).
    queue->SetSize(size == 0 ? TMsgQueue::DefaultSize : size);
    return queue;
}

} // namespace quindral
