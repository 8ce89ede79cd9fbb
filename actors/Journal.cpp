/*
 * Filters trace records and time-stamps those it accepts, and logs each event before the base
 * class passes it down the tree. The journal attaches itself to its master director for as long as
 * it lives.
 */
#include "actors/Journal.h"

#include "actors/Director.h"
#include "platform/DateTime.h"

namespace quindral {

TJournal::TJournal(TActor* owner, int32_t index) : TActor(owner, index) {
    if (Master) Master->Journal = this;
    Tick();
}

TJournal::~TJournal() {
    // The pointer is cleared only if no later journal has taken the slot.
    if (Master && Master->Journal == this) Master->Journal = nullptr;
}

void TJournal::Update(TActor* sender, uint8_t event) {
    Log(rkEvent, sender, event, nullptr, {});
    TActor::Update(sender, event);
}

int64_t TJournal::Tick() {
    const int64_t now = MicroTime();
    Elapsed = now - Stamp;
    Stamp = now;
    return Stamp;
}

bool TJournal::Log(uint8_t kind, const TActor* actor, uint8_t event, const TActor* other,
                   const std::string& /*text*/) {
    // Events at or above 32 never pass, because EventBit gives 0 for them.
    if (!Traced || !(Kinds & EventBit(kind)) || !(Events & EventBit(event))) return false;
    if (!actor || (ActiveOnly && !actor->Active) || (TracedOnly && !actor->Traced) || actor->Quiet)
        return false;
    if ((kind == 2 || kind == 3) && other && other->Quiet) return false;
    // Elapsed measures the time between accepted records only.
    Tick();
    return true;
}

void TJournal::Print(const TActor* actor, const std::string& text) {
    Log(rkText, actor, evNone, nullptr, text);
}

} // namespace quindral
