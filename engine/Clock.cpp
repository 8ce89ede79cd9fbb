#include "engine/Clock.h"

#include "actors/Director.h"

namespace quindral {

TClock::TClock(TActor* owner, int32_t index) : TActor(owner, index) {
    Quiet = true;
    SetInterval(DefaultInterval);
}

void TClock::Start() {
    TActor::Start();
    Refreshes = 0;
    SetTraced(true);
}

void TClock::Stop() {
    SetTraced(false);
    TActor::Stop();
}

void TClock::Refresh() {
    ++Refreshes;
    if (!Traced || Refreshes >= 2) return;
    TActor::Refresh();
    if (Refreshes == 0) return; // delivered at once
    // A tick the director neither delivered nor queued (its script was full) is lost: count afresh, or
    // the clock would wait for its delivery for ever.
    auto* director = dynamic_cast<TDirector*>(OnEvent);
    if (!director || !director->Script->Holds(this, State)) Refreshes = 0;
}

void TClock::Update(TActor* sender, uint8_t event) {
    TActor::Update(sender, event);
    if (Cue.Actor != this) return;
    if (IsCue<TClock>(EventBit(State), Index))
        Refreshes = 0;
    else if (Cue.Event == evRegister)
        AddListener(this);
}

} // namespace quindral
