// The scope agent: the gopher that understands the requests of the library interface (ScopeKinds.h).
// It never drives hardware: it checks and records each request and raises its state code; the manager,
// devices, engines, triggers, inputs and logger read the request from the cue and act; their events
// come back here, and the agent updates its datum table and agent values and releases the reply.
// Server thread only (Requests and Replies excepted, as for every gopher).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "agency/CaptureAgentStateServer.h"
#include "agency/Gopher.h"

namespace quindral {

class TScopeEngine;
class TScopeManager;

class TScopeAgent : public TGopher {
public:
    // A device operation that no actor ends within this long (a trace: beyond its own time-out) fails.
    static constexpr int OperationLimitMs = 30000;
    static constexpr int TraceMarginMs = 3000;
    static constexpr int SimulatedMarginMs = 500;

    explicit TScopeAgent(TActor* owner, int32_t index = -1);
    ~TScopeAgent() override;

    void Update(TActor* sender, uint8_t event) override;
    // Also copies the channel datum into the state server.
    void SetDatum(int32_t index, const TDatum& datum) override;
    // avState: the agent state; others from the state server.
    TDatum GetValue(int32_t index) override;
    bool RequestStep() override;
    bool Execute() override;
    bool Accept(const TMsg& msg) const override;
    void FillReply(TMsg& reply) override;

    // The request the tree is acting on (Current while it runs).
    const TMsg& Request() const { return Current; }
    int32_t Int(int32_t index) const { return GetDatum(index).AsInt(); }
    double Real(int32_t index) const { return GetDatum(index).AsReal(); }

    std::unique_ptr<TCaptureAgentStateServer> StateServer;
    TScopeManager* Manager = nullptr; // not owned; the agency's
    std::string OpenSpec;             // the link list of the open request, copied when it runs

private:
    // A do/set of a datum's default, executed after the current request.
    void QueueReset(int32_t index);
    void Select();
    void StartTrace();
    void StartDump();
    void StatusChanged() override;
    // Makes the gopher busy until the tree reports the operation done, or limitMs (negative: no limit).
    void Busy(int limitMs);
    TScopeEngine* SelectedEngine() const;
    void Done();
    void Overdue();
    // Ends the operation in progress with the agent state given; its caller hears a failure.
    void EndOperation(uint8_t state);
    void OnManager();
    void OnEngine(TScopeEngine& engine, uint8_t event);
    void OnChannel();
    void Reconcile(double rate, int32_t count, double channelFactor);
    void OnSettingsApplied(TScopeEngine& engine);
    void OnDevice();
    void OnInput();
    void Keep();
    void SettleWrite();
    void LoadTable();
    void SaveTable();
    int32_t CopyDump(TMsg& reply);

    bool FTracing = false;   // a trace runs: the engine's phases are the agent state
    bool FEngineRan = false; // the engine has left idle since the operation started
    bool FExecuted = false;  // Current passed Accept and ran
    int FLimitMs = OperationLimitMs;
    bool FHasDeadline = false;
    std::chrono::steady_clock::time_point FDeadline;
};

} // namespace quindral
