/*
 * Lets any thread talk to a server thread that runs an agency, through the agency's gopher and its
 * Requests and Replies queues. Post and Call put a request into Requests and wake the server. Call
 * and Receive then read Replies in slices of SliceMs until a matching reply comes, the deadline
 * passes or the server ends. Call gives each request a new serial number and matches replies by
 * kind and that number.
 */
#include "agency/Proxy.h"

#include <algorithm>
#include <chrono>

#include "agency/Agency.h"
#include "agency/Gopher.h"
#include "agency/Server.h"

namespace quindral {

namespace {

// Waits are cut into slices so that a server that ends is noticed within one.
constexpr int SliceMs = 10;

} // namespace

TProxy::TProxy(std::unique_ptr<TAgency> agency) : FAgency(std::move(agency)) {
    // With a null agency no server is made, so Alive stays false and every request fails at once.
    FGopher = FAgency ? FAgency->Agent : nullptr;
    if (!FAgency) return;
    FServer = std::make_unique<TServer>(*FAgency);
    FServer->Start();
}

TProxy::~TProxy() {
    // The thread runs the agency: it must be joined before the agency goes.
    StopServer();
    FAgency.reset();
    FServer.reset();
}

void TProxy::StopServer() {
    if (FServer) FServer->Stop();
}

void TProxy::Cancel(bool on) {
    if (!FGopher || !FServer) return;
    FGopher->CancelAsked = on;
    // Only turning cancel on wakes the server, so it sees the flag before its next tick.
    if (on) FServer->Wake.SetEvent();
}

bool TProxy::Alive() const {
    return FGopher && FServer && !FServer->Gone();
}

bool TProxy::PostRequest(TMsg& msg) {
    // While Requests is full, each failed slice wakes the server so it can drain the queue; the
    // post fails only once the server has ended.
    while (!FGopher->Requests->PutFor(msg, SliceMs)) {
        if (!Alive()) return false;
        FServer->Wake.SetEvent();
    }
    return true;
}

bool TProxy::Post(bool wantReply, TMsg msg) {
    if (!Alive()) return false;
    if (msg.Kind != mkNone) {
        msg.Reply = wantReply ? rpWanted : rpNone;
        if (!PostRequest(msg)) return false;
    }
    FServer->Wake.SetEvent();
    return true;
}

bool TProxy::Receive(TMsg& reply, uint8_t kind, int timeoutMs) {
    // Never beside a Call, whose reply it could take.
    std::lock_guard lock(FLock);
    using Clock = std::chrono::steady_clock;
    // A negative timeout waits just one slice; NoLimit skips the deadline test below.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    TMsg taken;
    while (FGopher) {
        if (FGopher->Replies->GetFor(taken, SliceMs)) {
            if (kind == mkNone || taken.Kind == kind) {
                reply = taken;
                return reply.Reply == rpAnswered;
            }
            // A reply of another kind is taken off the queue and lost.
            continue;
        }
        if (!Alive() || (timeoutMs != NoLimit && Clock::now() >= deadline)) break;
    }
    reply = FailedReply(KindMsg(kind));
    return false;
}

bool TProxy::Call(TMsg& reply, const TMsg& msg) {
    return CallFor(reply, msg, ReplyLimitMs(msg));
}

bool TProxy::CallFor(TMsg& reply, const TMsg& msg, int timeoutMs) {
    if (msg.Kind == mkNone) {
        reply = TMsg{};
        return true;
    }
    std::lock_guard lock(FLock);
    if (!Alive()) {
        reply = FailedReply(msg);
        return false;
    }
    TMsg request = msg;
    // Each Call gets a fresh tag, e.g. 1 and then 2, so that a late reply tagged 1 cannot match
    // the second Call.
    request.A.Tag = ++FSerial;
    request.Reply = rpWanted;
    if (!PostRequest(request)) {
        reply = FailedReply(msg);
        return false;
    }
    FServer->Wake.SetEvent();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    TMsg taken;
    for (;;) {
        // A reply to an earlier Call that gave up is dropped here: it carries another number.
        if (FGopher->Replies->GetFor(taken, SliceMs)) {
            if (taken.Kind == request.Kind && taken.A.Tag == request.A.Tag) {
                reply = taken;
                // The reply is copied even when the server did not answer it; only rpAnswered
                // counts as success.
                return reply.Reply == rpAnswered;
            }
            continue;
        }
        if (!Alive() || (timeoutMs != NoLimit && Clock::now() >= deadline)) break;
    }
    reply = FailedReply(msg);
    return false;
}

int32_t TProxy::ServerFailures() const {
    return FServer ? FServer->Failures.load(std::memory_order_relaxed) : 0;
}

std::unique_ptr<TProxy> NewProxy(int kind) {
    std::unique_ptr<TAgency> agency = NewAgency(kind);
    if (!agency) return nullptr;
    return std::make_unique<TProxy>(std::move(agency));
}

} // namespace quindral
