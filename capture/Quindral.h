// The device driver: identifies the device on an open link, builds the model of its family and the
// objects that capture with it, and owns the worker thread those captures run on. Created and
// destroyed on the caller's thread; identification talks to the link directly and is only used while
// no capture runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/KelAcquire.h"
#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "capture/KelGen.h"
#include "machine/KelClock.h"
#include "machine/KelDriver.h"
#include "machine/KelModel.h"

namespace quindral {

class TKelLink;

class TQuindral : public TKelDriver {
public:
    // Auxiliary identifiers of the separate generators.
    static constexpr const char* GeneratorIds[] = {"GX510000", "GX510001", "GX520000"};
    static constexpr int TraceModeCount = 24;

    // A driver for the device on link (not owned; must outlive the driver), or nothing when the device
    // gives no identifier. An identifier missing from the model table gives family 0.
    static std::unique_ptr<TQuindral> Open(TKelLink& link);
    TQuindral(TKelLink& link, int family);
    ~TQuindral() override;

    // 0: the model identifier; 1 .. AuxCount: the auxiliary parts; empty above AuxCount.
    std::string GetIdent(int index);
    // Detects the generator again; the number of auxiliary parts found.
    int IdentifyAux();

    // The controller takes request, keeping the source channel it walked to (a source below 4 becomes the
    // analog input's selected channel when that channel is enabled). Driver states 0, 1 and 6 only.
    void AssignRequest(const TKelRequest& request);
    // New data are due: the device drops what it was doing and the controller forgets its data. Stops a
    // capture still running on the worker first.
    void Invalidate();
    // After a failed capture: forgets what the device was told, makes sure after a device error (state
    // 9) that the same device still answers, and drains the line. Stops a capture still running on the
    // worker first. False when the device is gone or the line keeps talking; the state is left as it is.
    bool Recover(bool afterDeviceError);
    // Back to idle whatever the state; only while the worker is idle.
    void ResetState() { SetState(TKelCapture::dsIdle); }
    // Aborts a capture the worker still runs and waits up to timeoutMs for it to end; false when it
    // did not end.
    bool StopWorker(int timeoutMs = 5000);

    int32_t AuxCount = 0;
    std::unique_ptr<TKelModel> Model;
    std::unique_ptr<TKelClock> Clock;
    // One acquisition per supported trace mode, indexed by the mode.
    std::array<std::unique_ptr<TKelAcquire>, TraceModeCount> Acquire;
    std::unique_ptr<TKelCapture> Capture;
    std::unique_ptr<TKelAction> Action; // over the controller's registers
    std::unique_ptr<TKelGen> Generator;
    std::atomic<uint8_t> Busy{0}; // a trace is running on the device

protected:
    // One wake-up of the worker thread: the capture controller's run.
    void Work() override;

private:
    // Whether a capture that failed with a lost reply may run again from its current state.
    bool MayRunAgain(int attempt);
    // Set while StopWorker aborts the line: a capture stopped on purpose is not run again.
    std::atomic<bool> Stopping{false};
    // Stops what the device still does and drops what it still says, before a capture runs again after
    // attempt runs.
    void Quieten(int attempt);

    std::string AskAux(int index);
};

} // namespace quindral
