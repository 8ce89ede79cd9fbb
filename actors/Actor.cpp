/*
 * Creates, owns, frees and links actors, and raises and passes on their events. The constructor
 * copies the director, master, handler, initial state, state and index from the owner, while a
 * root gets serial 1 and stRoot. A raised event goes through Notify, which calls Changed for
 * change events and then hands the event to the source's OnEvent handler, or for removals to the
 * master. Update passes an event down to the owned actors in order and records it as the cue. The
 * destructor frees the children first, then unhooks the actor from its listener lists and from the
 * directors' queued cues.
 */
#include "actors/Actor.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "actors/Director.h"

namespace quindral {

TActor::TActor(TActor* owner, int32_t index) : Owner(owner) {
    if (!owner) {
        Serial = 1;
        InitialState = stRoot;
        SetState(stRoot);
        return;
    }
    Director = owner->Director;
    Master = owner->Master;
    // The master's own Serial is the counter: a root director holding 1 hands 1 to its first
    // descendant and 2 to the next.
    if (Master) Serial = Master->Serial++;
    OnEvent = owner->OnEvent;
    InitialState = owner->InitialState;
    // SetState also adds the inherited state's bit to EventMask.
    SetState(owner->State);
    // Inside a constructor this virtual call runs TActor::SetIndex, not a subclass override.
    SetIndex(index == -1 ? owner->Index : index);
}

TActor::~TActor() {
    FreeComponents();
    // A listener leaves every source's list, whether or not it has a handler.
    if ((EventMask & EventBit(evRemove)) && Master && Master != this) Master->Update(this, evRemove);
    // Queued cues naming this actor are blanked, and the director's delivery loop skips them
    // instead of using a freed sender.
    for (TDirector* director : {Director, Master})
        if (director && director != this) director->Script->Forget(this);
    if (auto* handler = dynamic_cast<TDirector*>(OnEvent); handler && handler != this)
        handler->Script->Forget(this);
}

bool TActor::Free(TActor* actor) {
    auto it = std::find_if(Components.begin(), Components.end(),
                           [actor](const std::unique_ptr<TActor>& c) { return c.get() == actor; });
    if (it == Components.end()) return false;
    // Out of the tree before it dies, so that nothing delivers to it while it goes.
    std::unique_ptr<TActor> dying = std::move(*it);
    Components.erase(it);
    dying.reset();
    return true;
}

void TActor::FreeComponents() {
    while (!Components.empty()) {
        // Each child leaves Components before it dies, so while it is destroyed, Update no longer
        // delivers to it.
        std::unique_ptr<TActor> dying = std::move(Components.back());
        Components.pop_back();
        dying.reset();
    }
}

void TActor::SetTraced(bool value) {
    Traced = value;
    SignalMasked(evTraced);
}

std::string TActor::GetTitle() const {
    if (!Title.empty()) return Title;
    int status = 0;
    const char* mangled = typeid(*this).name();
    // On failure status is nonzero and the mangled name is used; std::free accepts the null
    // result.
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    const auto colon = name.rfind("::");
    // Only the last scope is kept: "quindral::TRobot" gives "TRobot".
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TActor::Start() {
    if (Active) return;
    Active = true;
    // Registration happens on the first Start only, so a Stop and a later Start announce nothing
    // to the director again.
    if (!Registered) Register();
    SignalMasked(evActive);
}

void TActor::Stop() {
    if (!Active) return;
    Active = false;
    SignalMasked(evActive);
}

void TActor::Register() {
    if (Registered) return;
    Registered = true;
    if (Director) Director->Update(this, evRegister);
}

void TActor::Refresh() {
    SignalMasked(State);
}

void TActor::Notify(TActor* source, uint8_t event) {
    // If InitialState is also evNone, the event is dropped at the check below after Changed has
    // had its chance.
    if (event == evNone) event = source->InitialState;
    if (source->ChangeEvents() & EventBit(event)) source->Changed();
    if (!source->OnEvent || event == evNone) return;
    // Delivery can overwrite the source's Cue when it is also a receiver, so the cue it last
    // received is restored.
    const TActorCue saved = source->Cue;
    if (event == evRemove || event == evRemoveAlias) {
        if (source->Master) source->Master->Update(source, event);
    } else {
        source->OnEvent->Update(source, event);
    }
    source->Cue = saved;
}

void TActor::Update(TActor* sender, uint8_t event) {
    if (event == evRemove) RemoveListener(sender);
    // A child follows its owner's activity: the owner's evActive starts or stops it instead of
    // being passed further down.
    if (event == evActive && sender && sender == ParentActor()) {
        if (sender->Active)
            Start();
        else
            Stop();
    } else if ((Active || (AlwaysForward & EventBit(event))) && !(sender && sender->Forwarding)) {
        // A receiver may free actors of this list: deliver to those still owned, in the original order.
        std::vector<TActor*> children;
        children.reserve(Components.size());
        for (const auto& c : Components)
            children.push_back(c.get());
        for (TActor* child : children) {
            const bool owned =
                std::any_of(Components.begin(), Components.end(),
                            [child](const std::unique_ptr<TActor>& c) { return c.get() == child; });
            if (!owned) continue;
            // The child's Cue is set before its Update, so that an override can test it with IsCue
            // while handling the event.
            child->Cue = {sender, event};
            child->Update(sender, event);
        }
    }
    Cue = {sender, event};
}

void TActor::SignalMasked(uint8_t event) {
    if (!(EventMask & EventBit(event))) return;
    Notify(this, event);
}

void TActor::SignalUnmasked(uint8_t event) {
    Notify(this, event);
}

void TActor::SetState(uint8_t code) {
    State = code;
    // Bits of earlier states stay set, so the mask only grows.
    EventMask |= EventBit(code);
}

uint32_t TActor::ChangeEvents() const {
    return EventBit(State) | EventBit(InitialState) | EventBit(evActive) | EventBit(19);
}

void TActor::AddListener(TActor* listener) {
    if (!Listeners) Listeners = std::make_unique<std::vector<TActor*>>();
    // With listeners, the source's events go through its director, whose Deliver hands them to the
    // listeners.
    OnEvent = Director;
    if (!IsListener(listener)) {
        // The listener's destructor then raises evRemove to the master, which removes it from this
        // list.
        listener->EventMask |= EventBit(evRemove);
        Listeners->push_back(listener);
    }
    HasListeners = true;
}

void TActor::RemoveListener(TActor* listener) {
    if (!Listeners) return;
    std::erase(*Listeners, listener);
    if (!Listeners->empty()) return;
    // An empty list is dropped so that HasListeners is false and the director goes back to plain
    // tree delivery.
    Listeners.reset();
    HasListeners = false;
}

bool TActor::IsListener(const TActor* listener) const {
    return Listeners && std::find(Listeners->begin(), Listeners->end(), listener) != Listeners->end();
}

} // namespace quindral
