// The base of every device driver: a worker thread that runs one Work step each time a client asks,
// then brings the device's flash store up to date. Link and device failures in a step become the
// Error record and a failure state; the thread goes on. The owner starts and stops the thread; any
// thread may request steps, wait for idle and change State (under Lock). Time-outs are in milliseconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/KelError.h"
#include "machine/KelFlash.h"
#include "platform/CriticalSection.h"
#include "platform/DateTime.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace quindral {

class TKelLink;

// A driver-level failure, for example a refused state change (code 2 after an abort request, else 4).
class EKelDevice : public EKelError {
public:
    explicit EKelDevice(uint8_t code) : EKelError(code) {}
};

// The driver's last error, or its situation when created (Code 0).
struct TKelError {
    uint8_t Code = 0;
    TDateTime Time = 0;
    uint8_t State = 0;   // driver state when recorded
    std::string Address; // the link's short address
    // 0 or 1: whether the driver was active (IsActive) when recorded; 2: the link failed during a step.
    uint8_t Active = 0;
    std::string Message;
};

class TKelDriver : public TThread {
public:
    // Driver states whose failures a step forces.
    static constexpr uint8_t dsTimeOut = 7;
    static constexpr uint8_t dsAborted = 8;
    static constexpr uint8_t dsFailed = 9;

    // link is not owned and must outlive the driver. The thread is created suspended: Start() it.
    explicit TKelDriver(TKelLink* link);
    // Stops the thread. A derived driver must call Stop() in its own destructor: by the time this one
    // runs, the derived Work is gone and a step still in progress would call into freed code.
    ~TKelDriver() override;

    // Ends the thread after the step in progress, if any, and joins it. Idempotent; owner thread only.
    void Stop();

    std::string GetModelId(int level = 0);
    // Under Lock: State = s when allowed is 0 or has the bit of the current State, otherwise raises
    // EKelDevice(2) when AbortFlag was set (clearing it) or EKelDevice(4).
    void SetState(uint8_t s, uint32_t allowed = 0);
    uint8_t GetState();
    bool IsActive();
    TKelError GetError();

    // Asks for one step; several requests before the thread wakes are served by one step.
    void RequestStep();
    // Waits until every step requested so far has run and the thread waits for work again. False on
    // time-out, or when the thread has ended (never started, stopped, or ended by an exception).
    // A negative time-out waits without limit.
    bool WaitIdle(int timeoutMs);
    // RequestStep, then WaitIdle.
    bool Step(int timeoutMs);

    TKelLink* Link;
    std::unique_ptr<TKelFlash> Flash;
    uint8_t State = 0; // guarded by Lock
    TCriticalSection Lock;
    TEvent WorkSignal{false, false};
    TEvent IdleSignal{true, false};
    std::atomic<bool> AbortFlag{false};
    TKelError Error;                   // guarded by Lock
    std::atomic<bool> StepFlag{false}; // set by RequestStep, cleared after each step

protected:
    // One step of device work, on the driver's thread.
    virtual void Work() = 0;
    void Execute() override;

private:
    void RunStep();
    void RecordError(uint8_t code, const std::string& message, uint8_t active);
    void FinishSteps(uint64_t served, bool ended);

    std::mutex FStepLock;
    std::condition_variable FStepDone;
    uint64_t FRequested = 0;
    uint64_t FServed = 0;
    bool FEnded = false;
};

} // namespace quindral
