// The capture engine of one device: TCaptureEngine sequences request, trace, dumps and delivery on every
// clock tick, with one request per engine mode; TCaptureDevice is the device actor that takes each
// delivered capture into its records; TCaptureNotify, its child, passes the device's events on to the
// engine. Server thread only; the device work runs on the driver's worker thread, and the two meet
// through the driver's state and the controller's Start.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "actors/Robot.h"
#include "capture/KelRequest.h"
#include "capture/KelTrigger.h"
#include "engine/Device.h"

namespace quindral {

class TQuindral;
class TCaptureNotify;

// Events of the engine, its device and the notify actor.
enum : uint8_t {
    evCaptureFailed = 5,
    evCaptureTimedOut = 6,
    evCaptureDelivered = 8,
    evDataTaken = 10,
    evDeviceSelected = 11,
    evRequestMode = 15,
    evPhase = 17, // also: the device's restart-pending flag changed
    evDataReady = 18,
    evStepRequest = 19,
};

class TCaptureEngine : public TRobot {
public:
    static constexpr int EntryCount = 8;
    static constexpr int32_t NoLimit = 2147483647; // ms

    // Sequencing phases.
    enum : uint8_t {
        phIdle = 0,
        phHaltStarted = 1,
        phTracing = 2,
        phDumping = 3,
        phDataReady = 4,
        phFailed = 5,
        phTimedOut = 6,
        phDataTaken = 8,
    };

    struct TEntry {
        double Rate = TKelRequest::MaxRate; // Hz
        bool Dirty = false;
        bool Rearm = false;
        int32_t Offset = 0;
        std::unique_ptr<TKelResult> Result;
        std::unique_ptr<TKelRequest> Request;
        uint32_t ChannelSet = 0; // logical channels to dump
    };

    explicit TCaptureEngine(TActor* owner, int32_t index = -1);
    ~TCaptureEngine() override;

    void Update(TActor* sender, uint8_t event) override;
    // Refuses engine modes the driver's model cannot serve, keeping the current one.
    void SetStatus(int32_t value, bool force = false) override;
    virtual bool SetPhase(uint8_t phase);
    // Once: the driver (not owned; must outlive the engine) and one request per engine mode.
    virtual void Attach(TQuindral& driver);

    TKelRequest& Request() { return *Entries[Entry()].Request; }
    TKelResult& Result() { return *Entries[Entry()].Result; }
    uint8_t GetPhase() const { return Phase; }
    // One sequencing step; halt stops the device. Never raises: a failure becomes phase 5 and event 5.
    void Step(bool halt);
    void SetArmed(bool b);
    void SetAutoTrigger(bool b) { AutoTrigger = b; }
    void SetWaitLimit(int32_t ms) { WaitLimit = ms; }
    void SetEntryRate(double hz) { Entries[Entry()].Rate = hz; }
    double GetEntryRate() const { return Entries[Entry()].Rate; }
    void SetEntryOffset(int32_t n) { Entries[Entry()].Offset = n; }
    int32_t GetEntryOffset() const { return Entries[Entry()].Offset; }
    void SetDirty(bool b) { Entries[Entry()].Dirty = b; }
    void Rearm(bool b);
    void ResetSumCount() { Request().SumCount = 1; }
    bool IsRestartPending() const { return RestartPending || Status != LastStatus; }
    // Milliseconds the next trace may wait.
    int32_t Timeout() const;

    TQuindral* Driver = nullptr;
    int32_t WaitLimit = 1000; // ms
    uint8_t Phase = phIdle;
    std::unique_ptr<TKelTrigger> DefaultTrigger;
    TKelTrigger* Trigger = nullptr; // the user's trigger from the selector, else DefaultTrigger
    bool Armed = false;
    bool AutoTrigger = false;
    bool Continue = false;
    bool RestartPending = false;
    uint32_t FreeModes = (1u << 5) | (1u << 6) | (1u << 7); // request modes that run with DefaultTrigger
    bool Owned = false;
    int32_t LastStatus = 0;
    std::array<TEntry, EntryCount> Entries;
    // The armed capture already timed out once and was started again with DefaultTrigger.
    bool Retried = false;
    // A fault left the line unsure (a step failed, or a drain found it still talking): the next selection
    // of this device drains it even when the device was selected already.
    bool LineSuspect = false;

private:
    std::size_t Entry() const { return static_cast<std::size_t>(Status & 7); }
    void Sequence(bool halt);
    void Finish(uint8_t state);
    void FollowUp(bool& delivered);
    // Request mode 2 with the channel chosen automatically runs a pair of traces that ends on the
    // selected channel: whether the pair's other trace is due after the one just taken, and the first
    // channel of a new pair.
    bool PairFollowUpDue() const;
    void BeginPair();
    bool SettingsChanged();
    bool Simulated() const;
    void Raise(uint8_t event) { SignalUnmasked(event); }
};

// The device actor of a driver: its records (Source) take every capture the engine delivers.
class TCaptureDevice : public TScriptDevice {
public:
    // driver is not owned and must outlive the device.
    TCaptureDevice(TActor* owner, int32_t index, TQuindral& driver);
    ~TCaptureDevice() override;

    void Update(TActor* sender, uint8_t event) override;
    // The model identifier of the driver's link.
    std::string GetTitle() const override;
    uint8_t IsPending() const override { return Pending; }

    TQuindral* Driver = nullptr;
    TCaptureNotify* Notify = nullptr; // owned as a child
    uint8_t Mode = 0;
    uint8_t Pending = 0;
    std::unique_ptr<TKelResultData> ResultData;
};

// Re-raises its device's events, so that the engine, which listens to it, hears them.
class TCaptureNotify : public TActor {
public:
    using TActor::TActor;

    void Update(TActor* sender, uint8_t event) override;
};

} // namespace quindral
