#include "actors/Director.h"

#include <algorithm>
#include <exception>

namespace quindral {

TScript::TScript(int32_t capacity)
    : Capacity(std::max(capacity, 2)), FItems(static_cast<std::size_t>(Capacity)) {}

void TScript::Push(TActor* actor, uint8_t event) {
    // Storing first would make a full ring read as empty and lose every queued cue.
    if (IsFull()) throw EActor("FUBAB");
    FItems[static_cast<std::size_t>(Head)] = {actor, event};
    Head = (Head + 1) % Capacity;
}

bool TScript::Pop(TActorCue& cue) {
    if (IsEmpty()) return false;
    cue = FItems[static_cast<std::size_t>(Tail)];
    Tail = (Tail + 1) % Capacity;
    return true;
}

void TScript::Forget(const TActor* actor) {
    for (int32_t i = Tail; i != Head; i = (i + 1) % Capacity)
        if (FItems[static_cast<std::size_t>(i)].Actor == actor)
            FItems[static_cast<std::size_t>(i)].Actor = nullptr;
}

bool TScript::Holds(const TActor* actor, uint8_t event) const {
    for (int32_t i = Tail; i != Head; i = (i + 1) % Capacity) {
        const TActorCue& cue = FItems[static_cast<std::size_t>(i)];
        if (cue.Actor == actor && cue.Event == event) return true;
    }
    return false;
}

namespace {

TDirector* DirectorOf(TActor* owner, TDirector* self) {
    if (!owner) return self;
    if (auto* director = dynamic_cast<TDirector*>(owner)) return director;
    return owner->Director;
}

// Keeps a flag or counter right when a receiver throws.
class TDepthGuard {
public:
    explicit TDepthGuard(int32_t& depth) : FDepth(depth) { ++FDepth; }
    ~TDepthGuard() { --FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
    int32_t& FDepth;
};

class TForwardingGuard {
public:
    explicit TForwardingGuard(TActor& actor) : FActor(actor) { FActor.Forwarding = true; }
    ~TForwardingGuard() { FActor.Forwarding = false; }
    TForwardingGuard(const TForwardingGuard&) = delete;
    TForwardingGuard& operator=(const TForwardingGuard&) = delete;

private:
    TActor& FActor;
};

} // namespace

TDirector::TDirector(TActor* owner, int32_t index)
    : TActor(owner, index), Script(std::make_unique<TScript>(ScriptCapacity)) {
    Director = DirectorOf(owner, this);
    EventMask |= EventBit(evTraced);
    if (!Master) Master = Director;
}

TDirector::~TDirector() {
    // The owned actors still raise their last events through this director.
    FreeComponents();
}

void TDirector::Update(TActor* sender, uint8_t event) {
    if (event == evRemove || event == evRemoveAlias) {
        TActor::Update(sender, event);
        return;
    }
    if (event == evNone || Script->IsFull()) return;
    if (Script->Depth > 0) {
        Script->Push(sender, event);
        if (Script->IsFull()) throw EActor("SNAFU | event queue overflow");
        return;
    }
    TActorCue cue{sender, event};
    TActorCue last;
    // A receiver that throws must not strand the cues behind it: a script left full would drop every
    // later event, and the tree would never hear from its actors again. The rest are delivered first.
    std::exception_ptr failure;
    {
        TDepthGuard depth(Script->Depth);
        do {
            if (!cue.Actor) continue; // its actor went away while it waited
            try {
                Deliver(cue);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
            last = cue;
        } while (Script->Pop(cue));
    }
    if (failure) std::rethrow_exception(failure);
    if (SettleRequested && !(last.Actor == this && last.Event == evSettled)) {
        SettleRequested = false;
        SignalMasked(evSettled);
    }
}

void TDirector::Deliver(const TActorCue& cue) {
    TActor* sender = cue.Actor;
    if ((DirectEvents & EventBit(cue.Event)) || !sender->HasListeners) {
        TActor::Update(sender, cue.Event);
        return;
    }
    const std::vector<TActor*> listeners = *sender->Listeners;
    TForwardingGuard forwarding(*sender);
    for (TActor* listener : listeners) {
        if (!sender->IsListener(listener)) continue; // removed by an earlier receiver
        if (listener->Active || (AlwaysForward & EventBit(cue.Event))) listener->Update(sender, cue.Event);
    }
}

} // namespace quindral
