/*
 * Bytes sit in a ring buffer of FCapacity bytes guarded by FLock, with FSignal waking waiting
 * threads. Writers append at FHead and readers remove from FTail; one slot always stays unused, so
 * FHead == FTail means empty. Blocking reads go through WaitCount, which lets go of the lock while
 * it sleeps. The timed queue adds a per-read deadline, a count of waiting readers and overflow and
 * broken states, which ReadTimed turns into EKelLink exceptions.
 */
#include "link/KelQueue.h"

#include <algorithm>
#include <mutex>

#include "platform/DateTime.h"

namespace quindral {

// The minimum of 2 exists because one slot is never filled, so a capacity of 1 could hold nothing;
// FBuffer is sized from the already clamped FCapacity.
TKelQueue::TKelQueue(uint32_t capacity) : FCapacity(capacity < 2 ? 2 : capacity), FBuffer(FCapacity) {}

bool TKelQueue::Put(std::string_view text, int n) {
    if (n >= 0 && static_cast<std::size_t>(n) < text.size())
        text = text.substr(0, static_cast<std::size_t>(n));
    {
        std::lock_guard lock(FLock);
        if (!PutLocked(text)) return false;
    }
    Wake();
    return true;
}

bool TKelQueue::PutLocked(std::string_view text) {
    std::lock_guard lock(FLock);
    // Free room is capacity - 1 - count; for example, with capacity 8 and 3 bytes queued, at most
    // 4 more fit.
    if (text.size() > FCapacity - 1 - CountLocked()) return false;
    // The copy is split at the end of the buffer: with capacity 8, FHead 6 and 5 bytes, 2 go to
    // slots 6 and 7 and 3 go to slots 0 to 2, leaving FHead at 3.
    std::size_t first = std::min<std::size_t>(text.size(), FCapacity - FHead);
    std::copy_n(text.data(), first, FBuffer.data() + FHead);
    std::copy_n(text.data() + first, text.size() - first, FBuffer.data());
    FHead = static_cast<uint32_t>((FHead + text.size()) % FCapacity);
    return true;
}

std::string TKelQueue::Take(uint32_t n) {
    // n is clipped to the bytes queued, and the copy wraps the same way as in PutLocked.
    n = std::min(n, CountLocked());
    std::string out(n, '\0');
    uint32_t first = std::min(n, FCapacity - FTail);
    std::copy_n(FBuffer.data() + FTail, first, out.data());
    std::copy_n(FBuffer.data(), n - first, out.data() + first);
    FTail = (FTail + n) % FCapacity;
    return out;
}

uint32_t TKelQueue::WaitCount(uint32_t max) {
    // An abort is reported once: the flag is cleared before raising, so the next wait proceeds
    // normally.
    if (FClosed) {
        FClosed = false;
        throw EKelLink(leAbort);
    }
    if (CountLocked() == 0) {
        // The lock is let go so that writers can Put while this thread sleeps. After a single wake
        // the count may still be 0, and 0 is returned.
        FLock.Leave();
        FSignal.WaitFor();
        FLock.Enter();
        // An Abort that woke us is reported by the next wait; callers loop.
    }
    return std::min(CountLocked(), max);
}

uint32_t TKelQueue::ScanChunk(uint32_t max, std::string_view stopChars) {
    std::lock_guard lock(FLock);
    uint32_t n = WaitCount(max);
    for (uint32_t i = 0; i < n; ++i) {
        char c = FBuffer[(FTail + i) % FCapacity];
        // The returned length includes the stop byte; for example, queued "ab\ncd" with stop "\n"
        // gives 3.
        if (stopChars.find(c) != std::string_view::npos) return i + 1;
    }
    return n;
}

uint32_t TKelQueue::ScanChunkNow(uint32_t max, std::string_view stopChars) {
    std::lock_guard lock(FLock);
    if (FClosed) {
        FClosed = false;
        throw EKelLink(leAbort);
    }
    const uint32_t n = std::min(CountLocked(), max);
    for (uint32_t i = 0; i < n; ++i) {
        char c = FBuffer[(FTail + i) % FCapacity];
        if (stopChars.find(c) != std::string_view::npos) return i + 1;
    }
    return n;
}

bool TKelQueue::Pending() {
    std::lock_guard lock(FLock);
    return FClosed || CountLocked() > 0;
}

std::string TKelQueue::TakeChunk(uint32_t n) {
    std::lock_guard lock(FLock);
    return Take(WaitCount(n));
}

void TKelQueue::Clear() {
    std::lock_guard lock(FLock);
    // A pending abort (FClosed) survives Clear.
    FHead = FTail = 0;
}

bool TKelQueue::IsEmpty() {
    std::lock_guard lock(FLock);
    return FHead == FTail;
}

uint32_t TKelQueue::Count() {
    std::lock_guard lock(FLock);
    return CountLocked();
}

void TKelQueue::Abort(EKelLinkErrno reason) {
    {
        std::lock_guard lock(FLock);
        FClosed = true;
        FAbortReason = reason;
    }
    Wake();
}

void TKelQueueTimed::PutReceived(std::string_view bytes) {
    {
        std::lock_guard lock(FLock);
        FReceived += bytes.size();
        // Dropped bytes still count in FReceived; only the overflow flag records the loss.
        if (!PutLocked(bytes)) FOverflow = true;
    }
    Wake();
}

std::string TKelQueueTimed::ReadTimed(uint32_t count, int timeoutMs) {
    std::unique_lock lock(FLock);
    // More than capacity - 1 bytes can never be queued at once, so such a read could never finish.
    if (count > FCapacity - 1) throw EKelLink(leIllegal);
    FStatus = FClosed ? FAbortReason : leOK;
    while (FStatus == leOK && !FOverflow && CountLocked() < count) {
        if (FBroken != leOK) {
            FStatus = FBroken;
            break;
        }
        // Poll on the reader thread compares the clock against this deadline.
        FDeadline = SteadyMs() + timeoutMs;
        ++FWaiters;
        lock.unlock();
        // The reader thread's Poll also raises the time-out; the timed wait makes it hold without one.
        bool timedOut = FSignal.WaitFor(timeoutMs) == TWaitResult::wrTimeout;
        lock.lock();
        --FWaiters;
        // After waking, an abort takes precedence, and a time-out counts only if the bytes are
        // still short.
        if (FClosed)
            FStatus = FAbortReason;
        else if (timedOut && FStatus == leOK && CountLocked() < count)
            FStatus = leTimeOut;
    }
    if (FOverflow && FStatus == leOK) FStatus = leReset;
    if (FStatus != leOK) {
        EKelLinkErrno status = FStatus;
        // Only the last reader to fail clears the flags and the bytes, so readers still waiting
        // also see the abort.
        if (FWaiters == 0) {
            FClosed = false;
            FOverflow = false;
            FHead = FTail = 0;
        }
        throw EKelLink(status);
    }
    return Take(count);
}

void TKelQueueTimed::Reset(EKelLinkErrno reason) {
    {
        std::lock_guard lock(FLock);
        // With nobody waiting, the bytes are dropped at once and FClosed stays false, so a later
        // read is not failed.
        if (FWaiters == 0) {
            FHead = FTail = 0;
            FOverflow = false;
            return;
        }
        // The last waiter to leave empties the queue.
        FClosed = true;
        FAbortReason = reason;
    }
    Wake();
}

void TKelQueueTimed::Break(EKelLinkErrno reason) {
    {
        std::lock_guard lock(FLock);
        // FBroken is never cleared here; a read whose bytes are already queued still succeeds,
        // because the loop never runs.
        FBroken = reason;
    }
    Wake();
}

void TKelQueueTimed::Poll(EKelLinkErrno reason) {
    {
        std::lock_guard lock(FLock);
        // With leOK, a time-out is raised only when someone waits and that reader's deadline has
        // passed.
        if (reason == leOK) {
            if (FClosed)
                FStatus = FAbortReason;
            else if (FWaiters > 0 && SteadyMs() > FDeadline)
                FStatus = leTimeOut;
        } else {
            FStatus = reason;
        }
        // With no status to report, nobody is woken.
        if (FStatus == leOK) return;
    }
    Wake();
}

} // namespace quindral
