// Byte queues between a link's threads. TKelQueue is the link's write queue; TKelQueueTimed is a reader
// thread's reply queue, read with a time-out. Any thread may call any operation; a queue never
// overwrites unread bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/KelError.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"

namespace quindral {

class TKelQueue {
public:
    explicit TKelQueue(uint32_t capacity);
    virtual ~TKelQueue() = default;

    // Appends the first n bytes of text (n < 0: all) and wakes a waiter. Returns false, writing
    // nothing, when they do not fit: at most Capacity - 1 bytes are held.
    bool Put(std::string_view text, int n = -1);
    // As Put, without waking anyone: for a caller that holds the lock around more than the Put and
    // wakes whom it must once it let go, so that the woken thread does not run only to block on it.
    bool PutLocked(std::string_view text);
    void Wake() { FSignal.SetEvent(); }
    // Waits for bytes (without limit) and returns how many of the next ones, at most max, form one
    // chunk ending after the first byte found in stopChars. Removes nothing. Raises leAbort if aborted.
    uint32_t ScanChunk(uint32_t max, std::string_view stopChars);
    // As ScanChunk, without waiting: 0 when nothing is queued.
    uint32_t ScanChunkNow(uint32_t max, std::string_view stopChars);
    // Bytes are queued or an abort waits to be seen.
    bool Pending();
    // Waits for bytes and removes up to n of them. Raises leAbort if aborted.
    std::string TakeChunk(uint32_t n);
    void Clear();
    bool IsEmpty();
    uint32_t Count();
    uint32_t Capacity() const { return FCapacity; }
    // Makes the next (or current) wait raise leAbort; a timed read raises reason instead.
    void Abort(EKelLinkErrno reason = leAbort);

    // The lock, for callers that must tie a check of the queue to another action.
    TCriticalSection& Lock() { return FLock; }

protected:
    uint32_t CountLocked() const { return (FHead + FCapacity - FTail) % FCapacity; }
    std::string Take(uint32_t n);     // caller holds the lock
    uint32_t WaitCount(uint32_t max); // caller holds the lock (once)

    const uint32_t FCapacity;
    uint32_t FHead = 0;
    uint32_t FTail = 0;
    std::vector<char> FBuffer;
    TCriticalSection FLock;
    TEvent FSignal{false, false};
    bool FClosed = false;
    EKelLinkErrno FAbortReason = leAbort;
};

class TKelQueueTimed : public TKelQueue {
public:
    using TKelQueue::TKelQueue;

    // Bytes that do not fit are dropped and the stream is marked damaged: the next read fails with
    // leReset and empties the queue rather than hand out bytes with a hole in them.
    void PutReceived(std::string_view bytes);
    // Waits until count bytes are queued and removes them; raises EKelLink with leTimeOut when no
    // byte arrived for timeoutMs, leAbort after Abort, leReset after an overflow, or the status a
    // reader thread raised with Poll. A failed read that no other reader waits on empties the queue.
    std::string ReadTimed(uint32_t count, int timeoutMs);
    // Called by the reader thread after an idle receive (leOK) or with a failure to pass on to readers.
    void Poll(EKelLinkErrno reason);
    // Fails the reads waiting now with reason and drops what was received. Unlike Abort, nothing stays
    // pending for a read that starts later.
    void Reset(EKelLinkErrno reason);
    // Nothing more will be received: from now on a read that the queued bytes cannot serve fails at
    // once with reason, and so does the read waiting now.
    void Break(EKelLinkErrno reason);
    // Bytes received so far, kept or not.
    uint64_t Received() {
        std::lock_guard lock(FLock);
        return FReceived;
    }

private:
    int64_t FDeadline = 0; // steady-clock milliseconds
    int32_t FWaiters = 0;
    EKelLinkErrno FStatus = leOK;
    EKelLinkErrno FBroken = leOK;
    bool FOverflow = false;
    uint64_t FReceived = 0;
};

} // namespace quindral
