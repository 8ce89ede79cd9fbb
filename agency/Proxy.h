// The library's agent: a TProxy owns the server thread and the agency (the actor tree) it runs. Any
// thread may Call, Post and Receive (Agent.h); Call holds the proxy's lock for the whole exchange, so
// replies are never mixed between callers. Destroying the proxy terminates the server thread and joins
// it before the agency is freed. Not to be destroyed while another thread still calls it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "agency/Agent.h"

namespace quindral {

class TAgency;
class TGopher;
class TServer;

class TProxy : public TAgent {
public:
    // Starts the server thread on agency (not null, with its gopher).
    explicit TProxy(std::unique_ptr<TAgency> agency);
    ~TProxy() override;

    bool Call(TMsg& reply, const TMsg& msg) override;
    // As Call, waiting at most timeoutMs (NoLimit: until the reply comes or the server ends).
    bool CallFor(TMsg& reply, const TMsg& msg, int timeoutMs);
    bool Post(bool wantReply, TMsg msg) override;
    bool Receive(TMsg& reply, uint8_t kind, int timeoutMs = DefaultReplyLimitMs) override;
    bool Alive() const override;

    // The tree the server runs: the server thread's alone while it runs; tests read it only after
    // stopping the server.
    TAgency& Agency() { return *FAgency; }
    // Ends the server thread and waits for it (the destructor does this too). Later calls fail at once.
    void StopServer();
    // While on, the server ends every operation in progress at its next tick, and its caller gets a failed
    // reply: a close that must wait for a trace that waits for its trigger without limit turns it on, and
    // off again once it holds the call.
    void Cancel(bool on);
    // Exceptions the server caught and survived.
    int32_t ServerFailures() const;

private:
    bool PostRequest(TMsg& msg);

    std::unique_ptr<TAgency> FAgency;
    std::unique_ptr<TServer> FServer;
    TGopher* FGopher = nullptr;
    std::mutex FLock; // one Call at a time
    std::atomic<uint64_t> FSerial{0};
};

// A proxy on a new agency of kind (0: the capture agency, the only kind); nullptr for another kind.
std::unique_ptr<TProxy> NewProxy(int kind = 0);

} // namespace quindral
