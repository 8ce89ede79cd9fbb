// A director serialises event delivery beneath it: an event raised while another is being delivered
// waits in its script (a bounded ring of cues) and is delivered afterwards, in arrival order, never
// recursively. Server thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "actors/Actor.h"

namespace quindral {

class TJournal;

// A ring of cues that holds Capacity - 1 of them; Depth counts the director's delivery nesting.
class TScript {
public:
    explicit TScript(int32_t capacity);

    bool IsEmpty() const { return Head == Tail; }
    bool IsFull() const { return (Head + 1) % Capacity == Tail; }
    int32_t Count() const { return (Head - Tail + Capacity) % Capacity; }
    // Raises EActor "FUBAB" on a full ring, which it leaves as it was.
    void Push(TActor* actor, uint8_t event);
    // False when empty.
    bool Pop(TActorCue& cue);
    // Cues raised by actor are skipped from now on (the actor is going away).
    void Forget(const TActor* actor);
    bool Holds(const TActor* actor, uint8_t event) const;

    int32_t Head = 0;
    int32_t Tail = 0;
    int32_t Capacity;
    int32_t Depth = 0;

private:
    std::vector<TActorCue> FItems;
};

class TDirector : public TActor {
public:
    // Opening the most devices the library takes (32) queues about 1300 cues as their actors register.
    static constexpr int32_t ScriptCapacity = 4096;

    explicit TDirector(TActor* owner, int32_t index = -1);
    ~TDirector() override;

    // Events 2 and 3 go through the tree at once; others are delivered in order, one at a time. An event
    // that finds the script full is dropped; one that fills it is kept and raises EActor
    // "SNAFU | event queue overflow" to the raiser, after which delivery goes on normally. A receiver's
    // exception reaches the caller once the script has been delivered to the end.
    void Update(TActor* sender, uint8_t event) override;

    std::unique_ptr<TScript> Script;
    TJournal* Journal = nullptr;  // not owned
    uint32_t DirectEvents = 0x8E; // delivered through the tree even when the sender has listeners
    bool SettleRequested = false; // evSettled follows the next delivery run

private:
    void Deliver(const TActorCue& cue);
};

} // namespace quindral
