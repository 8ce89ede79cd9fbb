/*
 * Drives captures on one Quindral driver and passes their results on to listeners. TCaptureEngine
 * keeps one entry per engine mode, holding a request, a result, a channel set and the wanted rate
 * and offset, and does nothing until Attach has bound it to a driver. Clock ticks, trigger
 * changes, device selection, a notify's "data taken" and the engine's own step requests all reach
 * Update, which calls Step and then Sequence. Sequence reads the driver's state, finishes or
 * follows up the last trace (the second trace of a two-channel pair), and starts the next one.
 * TCaptureDevice listens to the engine with its own index, copies finished data into its own
 * result and source, and forwards events through its TCaptureNotify child, which re-signals them
 * to its listeners.
 */
#include "engine/CaptureEngine.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "capture/KelAcquire.h"
#include "capture/KelCapture.h"
#include "capture/KelData.h"
#include "capture/Quindral.h"
#include "engine/CaptureTrigger.h"
#include "engine/Clock.h"
#include "link/KelLink.h"

namespace quindral {

namespace {

// One-bit mask; channel sets, event sets and the FreeModes test on a request mode are all built
// from it, so n must stay below 32.
constexpr uint32_t Bit(int n) {
    return 1u << n;
}

// Engine modes in the order Attach builds them, and each one's request mode (mode 1: see Attach) and
// logical channels.
constexpr int BuildOrder[] = {0, 2, 3, 1, 4, 5, 6, 7};
// Indexed by engine mode; for example, engine mode 4 sends request mode 7. The value for mode 1 is
// only a placeholder, because Attach replaces it.
constexpr uint8_t RequestModes[] = {0, 1, 3, 4, 7, 0, 0, 5};
// Logical channels passed to SelectChannels for each engine mode; mode 2, for example, selects
// channels 0 and 5 (mask 0x21).
constexpr uint32_t ChannelSets[] = {Bit(0), Bit(0), Bit(0) | Bit(5), Bit(5),
                                    Bit(0), Bit(0), Bit(0),          Bit(0) | Bit(5)};

// Events from the trigger selector after which the engine reads its current trigger again.
constexpr uint32_t TriggerEvents =
    Bit(1) | Bit(9) | Bit(10) | Bit(11) | Bit(13) | Bit(16) | Bit(17) | Bit(19);

} // namespace

// ---- TCaptureEngine ----

TCaptureEngine::TCaptureEngine(TActor* owner, int32_t index) : TRobot(owner, index) {}

TCaptureEngine::~TCaptureEngine() = default;

// Only the first call binds a driver. Every request starts out on the default trigger, which fires
// at once; this also replaces any trigger taken before the call. SetPhase inside the loop raises
// evPhase at most once, since it does nothing when the phase is unchanged.
void TCaptureEngine::Attach(TQuindral& driver) {
    if (Driver) return;
    Driver = &driver;
    TKelModel& model = *driver.Model;
    DefaultTrigger = TKelTrigger::CreateFor(model, 0);
    Trigger = DefaultTrigger.get();
    for (int mode : BuildOrder) {
        TEntry& entry = Entries[static_cast<std::size_t>(mode)];
        uint8_t requestMode = RequestModes[mode];
        if (mode == 1) requestMode = model.Has(5) || model.Has(6) ? 1 : 2;
        entry.Result = std::make_unique<TKelResult>(requestMode);
        entry.Request = std::make_unique<TKelRequest>(requestMode);
        entry.Request->SetTrigger(Trigger);
        entry.ChannelSet = ChannelSets[mode];
        SetPhase(phIdle);
    }
}

// The status picks the entry. A value the model cannot serve, or one outside 0..EntryCount-1,
// keeps the current status but still reaches TRobot::SetStatus; before Attach no value is checked.
void TCaptureEngine::SetStatus(int32_t value, bool force) {
    if (Driver) {
        const TKelModel& model = *Driver->Model;
        const bool refused = (value == 1 && !model.Has(4)) || (value == 7 && !model.Has(32)) ||
                             (value == 3 && !model.Has(25) && !model.Has(33));
        if (refused || value < 0 || value >= EntryCount) value = Status;
    }
    TRobot::SetStatus(value, force);
}

bool TCaptureEngine::SetPhase(uint8_t phase) {
    if (phase == Phase) return false;
    Phase = phase;
    Raise(evPhase);
    return true;
}

// Arming anew allows one more retry with the default trigger.
void TCaptureEngine::SetArmed(bool b) {
    Armed = b;
    if (b) Retried = false;
}

// Rearm(true) disarms and marks the current entry both dirty and to be rearmed, so SettingsChanged
// can end a trace that waits without a limit.
void TCaptureEngine::Rearm(bool b) {
    if (!b) return;
    Armed = false;
    Entries[Entry()].Dirty = true;
    Entries[Entry()].Rearm = true;
}

bool TCaptureEngine::Simulated() const {
    return Driver && Driver->Link->IsSimulated();
}

// Outside tracing the answer is 1000. While tracing, free modes and auto-trigger wait up to
// WaitLimit, and any other capture waits for NoLimit.
int32_t TCaptureEngine::Timeout() const {
    if (Phase != phTracing) return 1000;
    const TKelRequest* request = Entries[Entry()].Request.get();
    const bool free = request && (FreeModes & Bit(request->Mode));
    return free || AutoTrigger ? WaitLimit : NoLimit;
}

// True only in driver states 3 or 4, with a dirty entry, and either no time limit or a pending
// rearm; it uses up the rearm flag, and Sequence then times the trace out.
bool TCaptureEngine::SettingsChanged() {
    const uint8_t state = Driver->GetState();
    TEntry& entry = Entries[Entry()];
    if ((state != 3 && state != 4) || !entry.Dirty || (Timeout() != NoLimit && !entry.Rearm)) return false;
    entry.Rearm = false;
    return true;
}

// On registration the engine subscribes to clock 0, to triggers, to engines and to notifies; then
// it acts on whichever cue arrived.
void TCaptureEngine::Update(TActor* sender, uint8_t event) {
    if (event == evRegister && sender &&
        ((dynamic_cast<TClock*>(sender) && sender->Index == 0) || dynamic_cast<TCaptureTrigger*>(sender) ||
         dynamic_cast<TCaptureEngine*>(sender) || dynamic_cast<TCaptureNotify*>(sender)))
        sender->AddListener(this);
    TActor::Update(sender, event);
    if (IsCue<TClock>(EventBit(Cue.Actor ? Cue.Actor->State : 0), 0) && event != evRegister) {
        if (Traced) Step(false);
    } else if (IsCue<TCaptureTrigger>(TriggerEvents, Index)) {
        TKelTrigger* current = static_cast<TCaptureTrigger*>(Cue.Actor)->Current();
        // Until the selector knows its device there is no user trigger: keep the one that fires at once.
        Trigger = current ? current : DefaultTrigger.get();
        // Before Attach only Trigger is kept. Other entries pick it up when Sequence delivers from
        // them.
        if (Driver) {
            Request().SetTrigger(Trigger);
            Entries[Entry()].Dirty = true;
        }
    } else if (IsCue<TCaptureDevice>(EventBit(evDeviceSelected))) {
        const bool wasTraced = Traced;
        SetTraced(Cue.Actor->Index == Index);
        // Selecting the device already traced again is what a library caller does before every capture:
        // only a device just taken over, or a line a fault left unsure, is drained and read afresh.
        if (Traced && Driver && (!wasTraced || LineSuspect)) {
            // Recover returning false, or throwing, leaves the line suspect, so the next selection
            // drains it again.
            try {
                LineSuspect = !Driver->Recover(false);
            } catch (const std::exception&) {
                // The first capture finds out whether the device answers.
                LineSuspect = true;
            }
            // The flash is marked for reloading under its lock, since other threads share it.
            std::lock_guard lock(Driver->Flash->Lock);
            Driver->Flash->NeedsLoad = true;
        }
    } else if (IsCue<TCaptureNotify>(EventBit(5) | EventBit(6) | EventBit(10), Index, Phase == phDataReady)) {
        SetPhase(phDataTaken);
    } else if (Cue.Actor == this && Cue.Event == evStepRequest) {
        Step(false);
    }
}

void TCaptureEngine::Step(bool halt) {
    if (!Driver) return;
    try {
        Sequence(halt);
    } catch (const std::exception&) {
        // Nothing may leave the server thread: the capture fails and the next step starts afresh.
        Continue = false;
        LineSuspect = true;
        // The driver state is reset only when the worker was actually stopped.
        if (Driver->StopWorker()) Driver->ResetState();
        SetPhase(phFailed);
        Raise(evCaptureFailed);
    }
}

// Called for every driver state from dsFinished to dsFailed. Success publishes the result;
// dsFailed recovers hard; any other state, such as a time-out, recovers softly and may retry once.
// ResetState always runs last.
void TCaptureEngine::Finish(uint8_t state) {
    TEntry& entry = Entries[Entry()];
    if (state == TKelCapture::dsFinished) {
        // Whoever hears of the data must know now whether the pair's other trace is still to come.
        if (Driver->Capture->Mode == 2) Continue = PairFollowUpDue();
        SetPhase(phDataReady);
        entry.Result->AssignCapture(*Driver->Capture);
        RestartPending = false;
        Retried = false;
        if (Armed) {
            Armed = false;
            Driver->Invalidate();
        }
        Raise(evDataReady);
    } else if (state == TKelDriver::dsFailed) {
        LineSuspect = !Driver->Recover(true);
        // A real link gets a restart pending; a simulated one never does.
        if (Armed) RestartPending = !Simulated();
        SetPhase(phFailed);
        Raise(evCaptureFailed);
    } else {
        const bool recovered = Driver->Recover(false);
        LineSuspect = !recovered;
        if (Phase != phTimedOut && Armed) {
            RestartPending = !Simulated();
            const bool retry = AutoTrigger && state == TKelDriver::dsTimeOut && !Retried &&
                               entry.Request->Trigger != DefaultTrigger.get() && recovered;
            if (retry) {
                // Once with the trigger that fires at once; the controller must take it.
                Retried = true;
                entry.Request->SetTrigger(DefaultTrigger.get());
                entry.Dirty = true;
                Continue = true;
                SetPhase(phIdle);
            } else {
                // The capture ends here: whoever waits for it hears the failure.
                Armed = false;
                Continue = false;
                SetPhase(phTimedOut);
            }
        } else if (!recovered) {
            SetPhase(phTimedOut);
        }
        // Raised for every state that is neither finished nor failed, including when a retry was
        // just set up.
        Raise(evCaptureTimedOut);
    }
    Driver->ResetState();
}

// In pair mode the requested and selected channels differ. After channel 0 with channel 1 selected
// and enabled, the result is true.
bool TCaptureEngine::PairFollowUpDue() const {
    const TKelRequest& request = *Entries[Entry()].Request;
    const TKelAnalog* analog = request.AnalogInput;
    if (!analog || analog->RequestedChannel == analog->SelectedChannel) return false;
    const int32_t next = (request.Channel + 1) % 2;
    return next == analog->SelectedChannel && analog->IsEnabled(next);
}

void TCaptureEngine::BeginPair() {
    TEntry& entry = Entries[Entry()];
    TKelRequest& request = *entry.Request;
    const TKelAnalog* analog = request.AnalogInput;
    if (request.Mode != 2 || !analog || analog->RequestedChannel == analog->SelectedChannel) return;
    const int32_t selected = analog->SelectedChannel;
    // With channel 1 selected, the pair starts on channel 0 if it is enabled, and on channel 1
    // otherwise.
    if (selected < 0 || selected > 1) return;
    // The pair ends on the selected channel, so a new capture starts with the other one.
    const int32_t other = (selected + 1) % 2;
    const int32_t first = analog->IsEnabled(other) ? other : selected;
    if (request.Channel == first) return;
    request.Channel = first;
    entry.Dirty = true;
}

// On one channel the engine stays put unless that channel is disabled. In a pair it flips to the
// other channel: if that is the selected, enabled one, a second trace follows and
// evCaptureDelivered is held back; otherwise the pair ends there.
void TCaptureEngine::FollowUp(bool& delivered) {
    TKelCapture& capture = *Driver->Capture;
    TEntry& entry = Entries[Entry()];
    TKelRequest& request = *entry.Request;
    TKelAnalog* analog = request.AnalogInput;
    if (capture.Mode == 2 && analog) {
        const int32_t ch = request.Channel;
        if (analog->RequestedChannel == analog->SelectedChannel) {
            if (!analog->IsEnabled(ch)) request.Channel = (ch + 1) % 2;
            capture.Channel = request.Channel;
        } else {
            request.Channel = (ch + 1) % 2;
            if (request.Channel == analog->SelectedChannel && analog->IsEnabled(request.Channel)) {
                entry.Dirty = true;
                Continue = true;
                delivered = false;
            } else {
                capture.Channel = request.Channel;
                Continue = false;
            }
        }
    }
    if (delivered) Raise(evCaptureDelivered);
    SetPhase(phIdle);
}

void TCaptureEngine::Sequence(bool halt) {
    TKelCapture& capture = *Driver->Capture;
    bool delivered = true;
    uint8_t state = Driver->GetState();
    switch (Phase) {
    case phFailed:
        SetPhase(phIdle);
        break;
    case phTimedOut:
        // A trace still due is aborted so that the worker fails, and the next step then sees the
        // failure.
        if (state == TKelCapture::dsTraceDue)
            Driver->Link->Abort(); // the worker then fails with state 8
        else
            SetPhase(phIdle);
        break;
    case phTracing:
        if (state == TKelCapture::dsDumpsDue)
            SetPhase(phDumping);
        else if (SettingsChanged())
            SetPhase(phTimedOut);
        break;
    default:
        break;
    }
    // Read again, because Abort or SetPhase above may have changed the state.
    state = Driver->GetState();
    // The worker went idle in the middle of a capture, so the capture counts as failed.
    if ((Phase == phHaltStarted || Phase == phTracing || Phase == phDumping) && state == TKelCapture::dsIdle)
        SetPhase(phFailed);
    if (state >= TKelCapture::dsFinished && state <= TKelDriver::dsFailed) Finish(state);
    if (Phase == phDataTaken) FollowUp(delivered);
    // A new step starts only when both the engine and the driver are idle.
    if (Phase != phIdle) return;
    if (Driver->GetState() != TKelCapture::dsIdle) return;

    TEntry& entry = Entries[Entry()];
    TKelRequest& request = *entry.Request;
    const bool start = halt || Armed;
    bool apply = false;
    if (start) {
        // A new capture: a follow-up still due from the last one must not outlive its start.
        if (!halt) {
            delivered = true;
            BeginPair();
        }
        LastStatus = Status;
        // The entry holds the wanted rate and offset; the request is updated only on change and
        // marked dirty, and AssignRequest is sent only when the entry is dirty.
        if (entry.Rate != request.Rate) {
            request.SetRate(entry.Rate);
            entry.Dirty = true;
        }
        // Free modes always use the default trigger, and mode 7 asks its analog input for channel
        // 4.
        if (FreeModes & Bit(request.Mode)) {
            request.SetTrigger(DefaultTrigger.get());
            if (request.Mode == 7 && request.AnalogInput) request.AnalogInput->SetRequestedChannel(4);
        }
    }
    // Without a start, only a continuation with no restart pending goes on.
    if (!(start || (Continue && !IsRestartPending()))) return;
    // A changed offset needs one more trace: Continue is set and delivery is held back.
    if (delivered && entry.Offset != request.Offset) {
        request.Offset = entry.Offset;
        entry.Dirty = true;
        Continue = true;
        delivered = false;
    }
    if (entry.Dirty) {
        Driver->AssignRequest(request);
        entry.Dirty = false;
    }
    if (!halt) {
        capture.SelectChannels(entry.ChannelSet);
        // Analog mode 2 moves to the next source only on a start. Elsewhere, AdvanceSource
        // returning true means more remains to fetch, so the engine continues.
        if (capture.AnalogInput && capture.AnalogInput->Mode == 2) {
            if (start) capture.AdvanceSource();
        } else if (capture.AdvanceSource()) {
            Continue = true;
            delivered = false;
        }
    } else {
        capture.SelectChannels(0);
    }
    // Only a start with fresh data traces anew; anything else dumps what the device already holds.
    apply = start && capture.DataFresh;
    capture.Prepare(apply, halt);
    SetPhase(apply ? (halt ? phHaltStarted : phTracing) : phDumping);
    // Once delivered, a non-free request that a retry left on the default trigger gets the user's
    // trigger back.
    if (delivered) {
        if (!(FreeModes & Bit(request.Mode)) && request.Trigger == DefaultTrigger.get() &&
            Trigger != DefaultTrigger.get()) {
            request.SetTrigger(Trigger);
            entry.Dirty = true;
        }
        Continue = false;
    }
    if (Driver->GetState() != TKelCapture::dsPrepared) return;
    capture.Untriggered = AutoTrigger ? 1 : 0;
    // "No limit" stays clear of the largest time-out: the trace and the link add their own margins.
    constexpr int32_t LongestWait = NoLimit - 3600000;
    if (auto* acquisition = dynamic_cast<TKelRaw*>(capture.Acquisition))
        acquisition->MinTimeout = std::min(Timeout(), LongestWait);
    // An unowned or tracing start runs without waiting. The other starts are followed at once by
    // Sequence again, with halt false, to act on the state Start left.
    if ((!Owned || apply) && !halt) {
        capture.Start(false, false);
        return;
    }
    capture.Start(true, halt);
    Sequence(false);
}

// ---- TCaptureDevice ----

TCaptureDevice::TCaptureDevice(TActor* owner, int32_t index, TQuindral& driver)
    : TScriptDevice(owner, index), Driver(&driver) {
    Source = std::make_unique<TKelDeviceCapture>(Index, *driver.Model);
    ResultData = std::make_unique<TKelResultData>();
    // Notify is a child component; FreeComponents in the destructor releases it.
    Notify = &Add<TCaptureNotify>(-1);
}

TCaptureDevice::~TCaptureDevice() {
    FreeComponents();
}

std::string TCaptureDevice::GetTitle() const {
    return Driver ? Driver->Link->ModelId : TScriptDevice::GetTitle();
}

void TCaptureDevice::Update(TActor* sender, uint8_t event) {
    if (event == evRegister && sender && sender->Index == Index && dynamic_cast<TCaptureEngine*>(sender))
        sender->AddListener(this);
    TActor::Update(sender, event);
    if (IsCue<TCaptureEngine>(EventBit(5) | EventBit(6) | EventBit(15) | EventBit(18))) {
        auto* engine = static_cast<TCaptureEngine*>(Cue.Actor);
        const uint8_t what = Cue.Event;
        // The capture is copied into ResultData and then into Source before Notify hears
        // evDataTaken.
        if (what == evDataReady && engine->Driver) {
            ResultData->AssignCapture(*engine->Driver->Capture);
            static_cast<TKelDeviceCapture&>(*Source).Assign(*ResultData);
            Notify->Update(this, evDataTaken);
        } else if (what == evRequestMode) {
            if (engine->Driver) Mode = engine->Request().Mode;
            SignalUnmasked(evRequestMode);
        } else if (what != evDataReady) {
            SignalUnmasked(what);
        }
        // Pending mirrors the engine's restart-pending flag, and each change tells Notify evPhase.
        if ((Pending != 0) != engine->IsRestartPending()) {
            Pending = Pending ? 0 : 1;
            Notify->Update(this, evPhase);
        }
    } else if (IsCue<TCaptureDevice>(EventBit(evDeviceSelected))) {
        SetTraced(Cue.Actor->Index == Index);
    }
}

// ---- TCaptureNotify ----

void TCaptureNotify::Update(TActor* sender, uint8_t event) {
    TActor::Update(sender, event);
    // Events 1..26 from the device with this index go on to this notify's listeners.
    if (event >= 1 && event <= 26 && IsCue<TCaptureDevice>(0xFFFFFFFFu, Index)) SignalUnmasked(event);
}

} // namespace quindral
