/*
 * Pumps requests on the server thread. RequestStep takes one request, from Internal before
 * Requests, checks it with Accept and executes it; a request that wants a reply is parked in Work.
 * ReplyStep later takes it from Work, fills the reply and puts it into Replies. Status gates both
 * steps. Clock ticks ask the director to settle, and its settled event runs the pump.
 */
#include "agency/Gopher.h"

#include "actors/Director.h"
#include "agency/ScopeKinds.h"
#include "engine/Clock.h"

namespace quindral {

TGopher::TGopher(TActor* owner, int32_t index)
    : TRobot(owner, index), Requests(std::make_unique<TMsgQueueAsync>()), Work(std::make_unique<TMsgQueue>()),
      Replies(std::make_unique<TMsgQueueAsync>()), Internal(std::make_unique<TMsgQueue>()) {
    SetState(stGopher);
}

TGopher::~TGopher() = default;

TDatum TGopher::GetDatum(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(Table.size())) return {};
    return Table[static_cast<std::size_t>(index)];
}

void TGopher::SetDatum(int32_t index, const TDatum& datum) {
    if (index < 0 || index >= static_cast<int32_t>(Table.size())) return;
    Table[static_cast<std::size_t>(index)] = datum;
    LastIndex = index;
}

void TGopher::PutInt(int32_t index, int32_t value) {
    TDatum datum = GetDatum(index);
    // An unchanged value writes nothing, so LastIndex and the table stay as they were.
    if (datum.AsInt() == value) return;
    datum.SetInt(value);
    SetDatum(index, datum);
}

void TGopher::PutReal(int32_t index, double value) {
    TDatum datum = GetDatum(index);
    if (datum.AsReal() == value) return;
    datum.SetReal(value);
    SetDatum(index, datum);
}

bool TGopher::QueueInternal(const TMsg& msg) {
    return Internal->Put(msg);
}

void TGopher::PutReply(TMsg reply) {
    // Callers take their replies in turn: a full queue holds only replies nobody waits for any more.
    while (!Replies->PutFor(reply, 0)) {
        TMsg dropped;
        Replies->GetFor(dropped, 0);
    }
}

void TGopher::Abandon() {
    TMsg pending;
    while (!Work->IsEmpty()) {
        Work->Get(pending);
        // Only requests that asked for a reply get a failed one; the others are simply dropped.
        if (pending.Reply) PutReply(FailedReply(pending));
    }
    Status = gsIdle;
}

bool TGopher::TakeRequest(TMsg& msg) {
    if (!Internal->IsEmpty()) {
        Internal->Get(msg);
        return true;
    }
    return Requests->GetFor(msg, 0);
}

void TGopher::Run() {
    // Inside a delivery the request's events would only be queued: the server runs the gopher again
    // once the director's script has drained.
    if (Director && Director->Script->Depth > 0) return;
    for (;;) {
        if (ReplyStep()) continue;
        if (!RequestStep()) break;
    }
}

bool TGopher::RequestStep() {
    if (Status != gsIdle || Work->IsFull()) return false;
    if (!TakeRequest(Current)) return false;
    // An empty request is consumed without a reply, and the loop goes on.
    if (Current.Kind == mkNone) return true;
    if (!Accept(Current)) {
        if (Current.Reply) PutReply(FailedReply(Current));
        return true;
    }
    // Comparing the Work count afterwards tells the handler whether ExecuteCurrent already queued
    // the request, so it is answered exactly once.
    const uint32_t workBefore = Work->Count;
    try {
        ExecuteCurrent();
    } catch (...) {
        // The request fails, the server goes on: its reply (queued or not) says so.
        const bool queued = Work->Count > workBefore;
        Abandon();
        if (!queued && Current.Reply) PutReply(FailedReply(Current));
    }
    return true;
}

void TGopher::ExecuteCurrent() {
    const bool executed = Execute();
    // The request is queued for its reply before the datum store, so an exception in SetDatum or
    // Refresh still finds it in Work for Abandon.
    if (Current.Reply) Work->Put(Current);
    if (!executed) return;
    const int32_t op = Current.A.AsInt();
    const int32_t index = Current.B.AsInt();
    if (Current.Kind != mkDo || (op != doSet && op != doMod) || index < 0 ||
        index >= static_cast<int32_t>(Table.size()))
        return;
    SetDatum(index, Current.C);
    // Written and CommitSet are 32-bit masks: entries 32 and above are stored but never flagged.
    if (index < 32) Written |= 1u << index;
    // A doMod on a CommitSet entry starts a device operation: the status goes busy, so no request
    // is taken until it ends. Other writes refresh at once.
    if (op == doMod && index < 32 && (CommitSet & (1u << index))) {
        SetStatus(gsBusy, false);
        return;
    }
    Refresh();
}

bool TGopher::ReplyStep() {
    bool taken = false;
    // No reply is built while an operation runs.
    if ((Status == gsIdle || Status == gsDone) && !Work->IsEmpty()) {
        Work->Get(Completed);
        taken = true;
    }
    // Done turns back to idle once every pending reply has been taken.
    if (Work->IsEmpty() && Status == gsDone) Status = gsIdle;
    if (!taken) return false;
    TMsg reply = Completed;
    reply.Reply = rpAnswered;
    try {
        FillReply(reply);
    } catch (...) {
        reply = FailedReply(Completed);
    }
    PutReply(reply);
    return true;
}

void TGopher::Update(TActor* sender, uint8_t event) {
    TRobot::Update(sender, event);
    if (IsCue<TClock>(EventBit(evRegister), 0)) {
        Cue.Actor->AddListener(this);
    } else if (IsCue<TClock>(EventBit(9) | EventBit(10) | EventBit(11), 0)) {
        if (Director) Director->SettleRequested = true;
    } else if (Cue.Actor == Director && Cue.Event == evSettled) {
        Run();
    }
}

} // namespace quindral
