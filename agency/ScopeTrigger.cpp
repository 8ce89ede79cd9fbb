/*
 * The trigger selector of a scope device. It is driven by the agent's trigger and do requests, by
 * its device's input actors, and by its engine. Follow turns the trigger bytes into a kind, an
 * edge and a logic state, and the filter, channel and level datums into settings of the current
 * trigger. Update also copies an input's offset and half-span into the per-source trigger
 * settings.
 */
#include "agency/ScopeTrigger.h"

#include <algorithm>

#include "agency/ScopeAgent.h"
#include "agency/ScopeEngine.h"
#include "agency/ScopeInput.h"
#include "capture/KelRequest.h"

namespace quindral {

void TScopeTrigger::Follow(const TScopeAgent& agent) {
    const TMsg& r = agent.Request();
    if (r.Kind == mkTrigger) {
        const int32_t a = r.A.AsInt();
        const int32_t b = r.B.AsInt();
        SelectKind(a);
        if (Kind < 2) {
            // For kinds 0 and 1, B encodes the edge and the logic state together. The edge is 0
            // for 0, 1 and 4, else 2. The state is 1 for 0 and 2, 0 for 1 and 3, else 2.
            SelectEdge(b == 0 || b == 1 || b == 4 ? 0 : 2);
            if (TKelTrigger* current = Current())
                current->SetState(LogicBit, b == 0 || b == 2 ? 1 : b == 1 || b == 3 ? 0 : 2);
        } else {
            // Other kinds take B as the edge, with 4 mapped to 0.
            SelectEdge(b == 4 ? 0 : b);
        }
        SignalUnmasked(10);
        return;
    }
    const int32_t op = r.A.AsInt();
    if (r.Kind != mkDo || (op != doSet && op != doMod)) return;
    const int32_t index = r.B.AsInt();
    TKelTrigger* current = Current();
    if (index == dtFilter && current) {
        const double x = r.C.AsReal();
        // A hold-off of 0 gives mode 0, up to 1e-6 gives mode 1, and larger values give mode 2;
        // e.g. 5e-7 gives 1.
        current->Mode = x == 0.0 ? 0 : x <= 1e-6 ? 1 : 2;
        current->HoldOff = x;
        SignalUnmasked(10);
    } else if (index == dtChannel) {
        const int32_t x = r.C.AsInt();
        if (x < 0) return;
        // Channels 0-3 are trigger sources directly. Channels from 4 upward all use source 4, with
        // the line in LogicBit, e.g. channel 7 gives LogicBit 3.
        if (x < 4) {
            SelectSource(x);
        } else {
            LogicBit = x - 4;
            SelectSource(4);
        }
    } else if (index == dtLevel && current) {
        current->SetVolts(r.C.AsReal());
        SignalUnmasked(10);
    }
}

void TScopeTrigger::Update(TActor* sender, uint8_t event) {
    TCaptureTrigger::Update(sender, event);
    if (event == evRegister && sender && sender->Index == Index && dynamic_cast<TScopeEngine*>(sender)) {
        sender->AddListener(this); // the engine's request mode
    } else if (IsCue<TScopeAgent>(EventBit(9) | EventBit(10) | EventBit(11) | EventBit(16))) {
        Follow(*static_cast<TScopeAgent*>(Cue.Actor));
    } else if (IsCue<TScopeInput>(EventBit(9) | EventBit(10) | EventBit(11), Index)) {
        const auto* input = static_cast<const TScopeInput*>(Cue.Actor);
        const int32_t source = input->GetSource();
        // With a 4-source selector, a source of 9 clamps to slot 3 for the offset and scale
        // writes.
        const int32_t j = std::clamp<int32_t>(source, 0, SourceCount - 1);
        const int32_t t = input->SourceCode() > 0 ? 1 : 0;
        if (!input->Assigned) return;
        // A type change to the current source is applied at once; for another source it is only
        // stored.
        if (Source == source)
            SelectType(t);
        else if (source >= 0 && source < SourceCount)
            SourceType[static_cast<std::size_t>(source)] = t;
        SetOffset(input->Offset(), j, t);
        // The scale datum is the range's whole span; a trigger level of +-1 reaches its two edges.
        SetScale(input->Scale() / 2, j, t);
    } else if (IsCue<TScopeEngine>(EventBit(evStatus), Index)) {
        auto* engine = static_cast<TScopeEngine*>(Cue.Actor);
        if (engine->Driver) SelectMode(engine->Request().Mode);
    } else if (Cue.Actor == this && Cue.Event == evRegister) {
        // On its own registration the selector sets mode 3, source 4, type 0, kind 0 and edge 0,
        // then announces them with evStatus.
        SelectMode(3);
        SelectSource(4);
        SelectType(0);
        SelectKind(0);
        SelectEdge(0);
        SignalUnmasked(evStatus);
    }
}

} // namespace quindral
