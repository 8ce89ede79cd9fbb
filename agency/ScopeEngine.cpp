/*
 * Maps the scope agent's requests onto the capture engine of one device. Update dispatches by cue.
 * Agent requests go to Follow only while this engine is traced and has a driver. Logic or analog
 * input events with the engine's own Index install that input object in every entry's request and
 * mark the engine dirty. Follow sends do requests for datums mode through intro to Settings and
 * handles trace, dump and halt by setting the trigger, wait limit and arming before asking for a
 * step.
 */
#include "agency/ScopeEngine.h"

#include <cmath>
#include <limits>

#include "agency/ScopeAgent.h"
#include "agency/ScopeAnalog.h"
#include "agency/ScopeLogic.h"

namespace quindral {

namespace {

constexpr int32_t MaxBuffer = std::numeric_limits<int32_t>::max();

// Turns a double into a buffer size. Zero, negatives and NaN give 0, since NaN fails x > 0. Values
// at or past the int32 maximum give MaxBuffer, and anything else is rounded, e.g. 12.6 gives 13.
int32_t Bounded(double x) {
    if (!(x > 0)) return 0;
    return x >= MaxBuffer ? MaxBuffer : static_cast<int32_t>(std::nearbyint(x));
}

} // namespace

void TScopeEngine::Update(TActor* sender, uint8_t event) {
    TCaptureEngine::Update(sender, event);
    // These are the events the input actors raise: 10 after a change, 11 after a channel
    // selection, 14 when first bound and 15 on a mode change, plus 9.
    constexpr uint32_t inputEvents = EventBit(9) | EventBit(10) | EventBit(11) | EventBit(14) | EventBit(15);
    if (IsCue<TScopeAgent>(EventBit(9) | EventBit(10) | EventBit(11) | EventBit(16))) {
        if (Traced && Driver) Follow(*static_cast<TScopeAgent*>(Cue.Actor));
    } else if (IsCue<TScopeLogic>(inputEvents, Index)) {
        auto* input = static_cast<TScopeLogic*>(Cue.Actor);
        for (TEntry& entry : Entries)
            if (entry.Request) entry.Request->SetLogicInput(input->Logic.get());
        SetDirty(true);
    } else if (IsCue<TScopeAnalog>(inputEvents, Index)) {
        auto* input = static_cast<TScopeAnalog*>(Cue.Actor);
        for (TEntry& entry : Entries)
            if (entry.Request) entry.Request->SetAnalogInput(input->Analog.get());
        SetDirty(true);
    }
}

void TScopeEngine::Settings(const TScopeAgent& agent, int32_t index, double x) {
    TKelRequest& request = Request();
    switch (index) {
    case dtMode:
        SetStatus(static_cast<int32_t>(x), true);
        ResetSumCount();
        break;
    case dtTime:
    case dtRate:
    // Time, rate and count are tied together. Each starts from the agent's stored count and rate,
    // and the written datum then overrides. Time derives the buffer from time × the entry rate in
    // effect, e.g. 0.01 at a rate of 100000 gives 1000. Rate replaces the entry rate and clears
    // RateLimit. Count sets the buffer directly. Size and Count then follow the buffer limit.
    case dtCount: {
        request.BufferLimit = agent.Int(dtCount);
        SetEntryRate(agent.Real(dtRate));
        request.RateLimit = TKelRequest::MaxRate;
        if (index == dtTime) request.BufferLimit = Bounded(x * GetEntryRate());
        if (index == dtRate) {
            SetEntryRate(x);
            request.RateLimit = 0.0;
        }
        if (index == dtCount) request.BufferLimit = Bounded(x);
        request.Size = request.BufferLimit;
        request.Count = request.BufferLimit;
        request.Rate = GetEntryRate();
        break;
    }
    case dtIndex:
        SetEntryOffset(static_cast<int32_t>(x));
        break;
    case dtSize:
        request.Count = static_cast<int32_t>(x);
        break;
    case dtIntro:
        request.SetPreTrigger(x);
        break;
    default:
        return;
    }
    SetDirty(true);
    // Mode, index, size and intro stop here once the engine is dirty; only time, rate and count go
    // on to the restart below.
    if (index < dtTime || index > dtCount) return;
    // The device takes the new settings at once and its channels report what is in effect.
    SetArmed(false);
    Request().SetTrigger(DefaultTrigger.get());
    SetWaitLimit(1000);
    SetAutoTrigger(true);
    Step(true);
}

void TScopeEngine::Follow(const TScopeAgent& agent) {
    const TMsg& r = agent.Request();
    switch (r.Kind) {
    case mkDo: {
        const int32_t op = r.A.AsInt();
        const int32_t index = r.B.AsInt();
        // Factor is excluded. The value is read as the datum's type (DatumIsReal) and widened to
        // double.
        if ((op == doSet || op == doMod) && index >= dtMode && index <= dtIntro && index != dtFactor)
            Settings(agent, index, DatumIsReal(index) ? r.C.AsReal() : r.C.AsInt());
        break;
    }
    case mkTrace: {
        const double seconds = r.B.AsReal();
        // The time-out class picks the trigger. Positive uses the device trigger with the seconds
        // as a millisecond wait (2.5 gives 2500) and auto-trigger. Zero uses the default trigger
        // with a 1000 ms wait. Any other class waits on the device trigger with no limit and no
        // auto-trigger.
        switch (r.C.AsInt()) {
        case tcPositive:
            Request().SetTrigger(Trigger);
            SetWaitLimit(static_cast<int32_t>(std::nearbyint(1000 * seconds)));
            SetAutoTrigger(true);
            break;
        case tcZero:
            Request().SetTrigger(DefaultTrigger.get());
            SetWaitLimit(1000);
            SetAutoTrigger(true);
            break;
        default:
            Request().SetTrigger(Trigger);
            SetWaitLimit(0);
            SetAutoTrigger(false);
            break;
        }
        SetDirty(true);
        // The offset stored by the index datum goes into the request before arming.
        Request().Offset = GetEntryOffset();
        SetArmed(true);
        SignalUnmasked(evStepRequest);
        break;
    }
    case mkDump:
        // A dump disarms and sets Continue, so the step delivers what is held instead of starting
        // a new trace.
        Request().Offset = GetEntryOffset();
        SetArmed(false);
        Continue = true;
        SignalUnmasked(evStepRequest);
        break;
    case mkHalt:
        Rearm(true);
        break;
    default:
        break;
    }
}

} // namespace quindral
