// The caller's side of the library's server thread: a TAgent takes request messages (TMsg, see
// ScopeKinds.h for each kind's fields) from any thread and hands back replies. Call is one whole
// exchange and may be used from several threads at once; each caller gets the reply to its own
// request. Post queues a request; Receive takes a reply.
//
// Failure: none of these raise. A refused or failed request, a server thread that has ended and a
// reply that did not come within its time limit all give a reply with Reply = rpFailed and the failure
// values of FailedReply (ScopeKinds.h); Call and Receive then return false. Once the server thread has
// ended, Alive() is false and every Call, Post and Receive returns false at once.
//
// A.Tag of a called request belongs to the agent: it numbers the exchange so that a late reply to an
// earlier, abandoned Call is never taken for the reply to a later one.
#pragma once

#include <cstdint>

#include "actors/Msg.h"
#include "agency/ScopeKinds.h"

namespace quindral {

class TAgent {
public:
    // No request ever waits longer for its reply, unless it asks for more itself (ReplyLimitMs).
    static constexpr int DefaultReplyLimitMs = 60000;
    static constexpr int NoLimit = -1;

    virtual ~TAgent() = default;

    // Posts msg wanting a reply and waits for the reply of the same kind, within ReplyLimitMs(msg). True
    // when the request was answered (reply.Reply == rpAnswered). Kind 0 returns an empty reply (Kind 0)
    // at once, true.
    virtual bool Call(TMsg& reply, const TMsg& msg) = 0;
    // Queues msg (its Reply byte := wantReply) and wakes the server; waits while the request queue is
    // full. Kind 0 queues nothing and only wakes the server. False when the server has ended.
    virtual bool Post(bool wantReply, TMsg msg) = 0;
    // Takes replies until one of kind arrives (kind 0: the first one), within timeoutMs (NoLimit: until it
    // comes or the server ends). False, with reply a failed one of kind, when none came. Waits while
    // another thread's Call runs.
    virtual bool Receive(TMsg& reply, uint8_t kind, int timeoutMs = DefaultReplyLimitMs) = 0;
    // False once the server thread has ended.
    virtual bool Alive() const = 0;

    // How long Call waits for the reply to msg, in milliseconds: DefaultReplyLimitMs, plus twice a trace's
    // own time-out (a trace of class tcNegative waits for its trigger without limit: NoLimit; it still
    // ends when the server does). A long upload can outlast it: the caller then gets a failed reply.
    static int ReplyLimitMs(const TMsg& msg);
};

} // namespace quindral
