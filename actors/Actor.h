// The event-driven actor of the server thread's tree (TActor; not TKelActor, the capture records'
// numbered data object). An actor owns the actors created under it, raises one-byte events and receives
// those of others through Update; a director (Director.h) queues and delivers them. Not locked: one
// tree belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quindral {

class TActor;
class TDirector;

// Event codes this layer assigns; the engine and the agency assign the others.
enum : uint8_t {
    evNone = 0,     // Notify substitutes the source's initial state
    evRegister = 1, // first start: the actor announces itself to its director
    evRemove = 2,   // a listener is being destroyed
    evRemoveAlias = 3,
    evActive = 7,
    evSettled = 8,
    evTraced = 12,
    evStatus = 16,
};

// State code of an actor without owner.
constexpr uint8_t stRoot = 10;

constexpr uint32_t EventBit(uint8_t event) {
    return event < 32 ? 1u << event : 0u;
}
constexpr uint32_t DefaultEventMask = 0x107BA;
// Events an inactive actor still passes down to its children.
constexpr uint32_t AlwaysForward = 0x7F4D9FE;

// The actor framework's failures ("SNAFU | event queue overflow", "FUBAB").
class EActor : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TActorCue {
    TActor* Actor = nullptr; // the actor that raised the event
    uint8_t Event = evNone;
};
static_assert(sizeof(TActorCue) == 16);

class TActor {
public:
    // owner: the actor that will own this one (it must adopt it, see Add), or none for a root. index -1
    // takes the owner's Index.
    explicit TActor(TActor* owner, int32_t index = -1);
    virtual ~TActor();
    TActor(const TActor&) = delete;
    TActor& operator=(const TActor&) = delete;

    // Creates a T owned by this actor, last in delivery order: T(this, args...).
    template <class T, class... Args>
    T& Add(Args&&... args) {
        return Adopt(std::make_unique<T>(this, std::forward<Args>(args)...));
    }
    template <class T>
    T& Adopt(std::unique_ptr<T> actor) {
        T& ref = *actor;
        Components.push_back(std::move(actor));
        return ref;
    }
    // Frees an owned actor; false when it is not owned by this one.
    bool Free(TActor* actor);
    const std::vector<std::unique_ptr<TActor>>& Children() const { return Components; }

    virtual void SetIndex(int32_t value) { Index = value; }
    virtual void SetAssigned(bool value) { Assigned = value; }
    virtual bool GetTraced() const { return Traced; }
    virtual void SetTraced(bool value);
    // The class name unless a title was set.
    virtual std::string GetTitle() const;
    virtual void SetTitle(const std::string& value) { Title = value; }
    virtual void Start();
    virtual void Stop();
    virtual void Register();
    // Raises the state code (masked).
    virtual void Refresh();
    // Raises event on behalf of source: event 0 becomes the source's initial state; evRemove and its
    // alias go to the master, everything else to the source's OnEvent handler.
    virtual void Notify(TActor* source, uint8_t event);
    virtual void Changed() {}
    // Tree delivery: to every owned actor in order while active (or for AlwaysForward events).
    virtual void Update(TActor* sender, uint8_t event);

    // The two ways to raise an event: SignalMasked drops events outside EventMask, SignalUnmasked never
    // does. Events a receiver must not miss use the second.
    void SignalMasked(uint8_t event);
    void SignalUnmasked(uint8_t event);

    void SetState(uint8_t code);
    // State, InitialState, evActive and 19: the events for which Notify first calls Changed.
    uint32_t ChangeEvents() const;
    TActor* ParentActor() const { return Owner; }
    void AddListener(TActor* listener);
    void RemoveListener(TActor* listener);
    bool IsListener(const TActor* listener) const;
    // The last cue came from a T raising one of events (with Index index unless -1) and condition holds.
    template <class T>
    bool IsCue(uint32_t events, int32_t index = -1, bool condition = true) const {
        const auto* actor = dynamic_cast<const T*>(Cue.Actor);
        return actor && (events & EventBit(Cue.Event)) != 0 && (index == -1 || index == actor->Index) &&
               condition;
    }

    int32_t Serial = 0;
    int32_t Index = 0;
    uint8_t InitialState = 0;
    uint8_t State = 0;
    uint32_t EventMask = DefaultEventMask;
    TActorCue Cue;
    bool Assigned = false;
    bool Traced = false;
    bool Active = false;
    TActor* OnEvent = nullptr; // whose Update receives this actor's events; normally its director
    bool Registered = false;
    TDirector* Director = nullptr; // nearest director
    TDirector* Master = nullptr;   // root director
    bool HasListeners = false;
    std::unique_ptr<std::vector<TActor*>> Listeners; // not owned
    bool Forwarding = false;
    bool Quiet = false; // never journaled
    std::string Title;

protected:
    // Frees the owned actors, last first. Subclasses whose members those actors use call it first in
    // their destructor.
    void FreeComponents();

private:
    TActor* Owner = nullptr;
    std::vector<std::unique_ptr<TActor>> Components;
};

} // namespace quindral
