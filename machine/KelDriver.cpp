/*
 * Runs the driver's worker loop, counts step requests against served steps, and turns step
 * failures into the Error record and a failure state. RequestStep raises FRequested under
 * FStepLock. Execute copies FRequested into a local before each step and reports it through
 * FinishSteps on the next pass, which wakes WaitIdle callers whose target it reaches. Link errors
 * map to codes 6, 7, 2 or 1, while device errors carry their own code. Either kind is written to
 * Error under Lock, and State then becomes 7, 8 or 9.
 */
#include "machine/KelDriver.h"

#include <chrono>

#include "link/KelLink.h"

namespace quindral {

namespace {

uint8_t CodeOfLinkError(EKelLinkErrno e) {
    switch (e) {
    case leTimeOut:
        return 6;
    case leProtocol:
        return 7;
    case leAbort:
        return 2;
    default:
        return 1;
    }
}

// Only codes 6 and 2 have their own state, so a protocol error (code 7) ends in dsFailed (9), not
// in state 7.
uint8_t StateAfterError(uint8_t code) {
    switch (code) {
    case 6:
        return TKelDriver::dsTimeOut;
    case 2:
        return TKelDriver::dsAborted;
    default:
        return TKelDriver::dsFailed;
    }
}

} // namespace

// link is dereferenced here for the flash store, so it must not be null.
TKelDriver::TKelDriver(TKelLink* link)
    : TThread(true), Link(link), Flash(std::make_unique<TKelFlash>(*link)) {
    Error.Time = Now();
    Error.State = State;
    Error.Address = link->AddressText();
    Error.Active = IsActive() ? 1 : 0;
}

TKelDriver::~TKelDriver() {
    Stop();
}

// Setting WorkSignal after Terminate wakes a thread parked in WaitFor, so it sees Terminated. The
// final FinishSteps marks the driver ended even when the thread never ran and its end guard never
// fired.
void TKelDriver::Stop() {
    Terminate();
    WorkSignal.SetEvent();
    WaitFor();
    FinishSteps(0, true);
}

std::string TKelDriver::GetModelId(int level) {
    return Link->GetModelId(level);
}

void TKelDriver::SetState(uint8_t s, uint32_t allowed) {
    std::lock_guard lock(Lock);
    // allowed is a bitmask of source states: allowed = 0b1100 accepts a change from state 2 or 3.
    // A State of 32 or more matches no bit.
    if (allowed == 0 || (State < 32 && (allowed & (1u << State)))) {
        State = s;
        return;
    }
    if (AbortFlag.exchange(false)) throw EKelDevice(2);
    throw EKelDevice(4);
}

uint8_t TKelDriver::GetState() {
    std::lock_guard lock(Lock);
    return State;
}

// dsAborted (8) counts as active; dsTimeOut (7) and dsFailed (9) do not.
bool TKelDriver::IsActive() {
    switch (GetState()) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 9:
        return false;
    default:
        return true;
    }
}

TKelError TKelDriver::GetError() {
    std::lock_guard lock(Lock);
    return Error;
}

void TKelDriver::RequestStep() {
    {
        std::lock_guard lock(FStepLock);
        ++FRequested;
    }
    StepFlag = true;
    IdleSignal.ResetEvent();
    WorkSignal.SetEvent();
}

bool TKelDriver::WaitIdle(int timeoutMs) {
    std::unique_lock lock(FStepLock);
    // The target is fixed at the call. With FRequested at 5, the wait ends once FServed reaches 5,
    // whatever is requested later.
    const uint64_t target = FRequested;
    const auto done = [&] { return FEnded || FServed >= target; };
    if (timeoutMs < 0)
        FStepDone.wait(lock, done);
    else if (!FStepDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), done))
        return false;
    return !FEnded;
}

bool TKelDriver::Step(int timeoutMs) {
    RequestStep();
    return WaitIdle(timeoutMs);
}

void TKelDriver::FinishSteps(uint64_t served, bool ended) {
    {
        std::lock_guard lock(FStepLock);
        // FServed only grows, so the 0 passed by Stop and the end guard never lowers it.
        if (served > FServed) FServed = served;
        if (ended) FEnded = true;
    }
    FStepDone.notify_all();
}

void TKelDriver::Execute() {
    // Waiters must learn that the thread is gone however it ends, an exception included.
    struct TEndGuard {
        TKelDriver& Driver;
        ~TEndGuard() {
            Driver.IdleSignal.SetEvent();
            Driver.FinishSteps(0, true);
        }
    } guard{*this};

    // Requests 3 and 4 made before the thread wakes give served = 4, so one step answers both.
    uint64_t served = 0;
    while (!Terminated()) {
        // Idle first, so that a client released by FinishSteps finds the signal already set.
        IdleSignal.SetEvent();
        FinishSteps(served, false);
        WorkSignal.WaitFor();
        if (Terminated()) break;
        {
            std::lock_guard lock(FStepLock);
            // The snapshot is taken before the step runs. A request made during the step stays
            // above served, and its waiter waits for a later step.
            served = FRequested;
        }
        IdleSignal.ResetEvent();
        RunStep();
    }
}

void TKelDriver::RunStep() {
    // Exceptions of other types leave Execute, and the end guard then marks the thread ended.
    bool failed = true;
    uint8_t code = 0;
    // A device found silent in an earlier step gets its full time-outs again.
    if (Link != nullptr) Link->StartOperation();
    try {
        Work();
        bool load;
        {
            std::lock_guard lock(Flash->Lock);
            load = Flash->NeedsLoad;
        }
        if (load) Flash->Load();
        if (Flash->IsDirty()) Flash->Save(false);
        failed = false;
    } catch (const EKelLink& e) {
        code = CodeOfLinkError(e.Errno());
        RecordError(code, e.what(), 2);
    } catch (const EKelDevice& e) {
        code = e.Code();
        RecordError(code, e.what(), IsActive() ? 1 : 0);
    }
    StepFlag = false;
    // State is forced directly under Lock. SetState could throw here.
    if (failed) {
        std::lock_guard lock(Lock);
        State = StateAfterError(code);
    }
}

void TKelDriver::RecordError(uint8_t code, const std::string& message, uint8_t active) {
    std::lock_guard lock(Lock);
    Error.Code = code;
    Error.Time = Now();
    // This is still the state before the failure, because RunStep changes State only after
    // RecordError returns.
    Error.State = State;
    Error.Address = Link->AddressText();
    Error.Active = active;
    Error.Message = message;
}

} // namespace quindral
