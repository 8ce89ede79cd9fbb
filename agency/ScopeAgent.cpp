#include "agency/ScopeAgent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "agency/ScopeChannel.h"
#include "agency/ScopeDevice.h"
#include "agency/ScopeEngine.h"
#include "agency/ScopeInput.h"
#include "agency/ScopeLogger.h"
#include "agency/ScopeManager.h"
#include "agency/ScopeTrigger.h"
#include "capture/Quindral.h"
#include "engine/Clock.h"
#include "link/KelLink.h"
#include "machine/KelModel.h"

namespace quindral {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t Bit(int32_t n) {
    return n >= 0 && n < 32 ? 1u << n : 0u;
}

constexpr uint32_t EngineEvents =
    Bit(1) | Bit(5) | Bit(6) | Bit(9) | Bit(10) | Bit(11) | Bit(13) | Bit(16) | Bit(17) | Bit(18) | Bit(19);
constexpr uint32_t StateEvents = Bit(9) | Bit(10) | Bit(11);
constexpr uint32_t Settings = Bit(dtTime) | Bit(dtRate) | Bit(dtCount);

bool Finite(double x) {
    return std::isfinite(x);
}

// Whether a stored value of datum index is one a device can take; "keep" (-1) counts as valid.
bool ValidValue(int32_t index, const TDatum& value) {
    if (DatumIsReal(index)) {
        const double x = value.AsReal();
        if (!Finite(x)) return false;
        if (index == dtRate) return x >= 0 || x == -1.0;
        if (index == dtFactor) return x >= 0;
        return true;
    }
    const int32_t v = value.AsInt();
    switch (index) {
    case dtMode:
    case dtRange:
    case dtCoupling:
        return v >= -1;
    case dtChannel:
        return v >= -1 && v < ChannelCount;
    case dtSource:
        return v >= -1 && v < SourceCodeCount;
    case dtCount:
    case dtSize:
        return v >= 0;
    default:
        return true;
    }
}

// x rounded into 0 .. the largest 32-bit integer.
int32_t Saturated(double x) {
    if (!(x > 0)) return 0;
    return x >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(std::nearbyint(x));
}

bool Failed(uint8_t state) {
    return state == asError || state == asAbort || state == asTimeout;
}

int32_t TraceClass(double seconds) {
    return seconds > 0 ? tcPositive : seconds == 0 ? tcZero : tcNegative;
}

} // namespace

TScopeAgent::TScopeAgent(TActor* owner, int32_t index)
    : TGopher(owner, index), StateServer(std::make_unique<TCaptureAgentStateServer>()) {
    Table = TCaptureAgentStateServer::FreshTable();
    CommitSet = Settings | Bit(dtMode);
}

TScopeAgent::~TScopeAgent() = default;

void TScopeAgent::SetDatum(int32_t index, const TDatum& datum) {
    TGopher::SetDatum(index, datum);
    if (index == dtChannel) StateServer->Channel = datum.AsInt();
}

TDatum TScopeAgent::GetValue(int32_t index) {
    TDatum value;
    value.SetInt(index == avState ? StateServer->EngineState : StateServer->GetValue(index));
    return value;
}

bool TScopeAgent::Accept(const TMsg& msg) const {
    const bool devices = StateServer->DeviceCount > 0;
    switch (msg.Kind) {
    case mkDo: {
        const int32_t op = msg.A.AsInt();
        const int32_t index = msg.B.AsInt();
        if (op < doSet || op > doMod) return false;
        if (op == doGet || index < 0 || index >= DatumCount) return true;
        // A commit with no device would wait for a device that is not there.
        if (op == doMod && (Bit(index) & CommitSet) && !devices) return false;
        return ValidValue(index, msg.C);
    }
    case mkOpen:
        return msg.A.AsInt() >= 1 && msg.A.AsInt() <= MaxDevices && msg.C.AsText() != nullptr;
    case mkSelect:
        return msg.A.AsInt() >= -1;
    case mkStatus:
        return msg.A.AsInt() >= 0 && msg.A.AsInt() < AgentValueCount;
    case mkTrigger:
        return devices && msg.A.AsInt() >= 0 && msg.A.AsInt() <= 255 && msg.B.AsInt() >= 0 &&
               msg.B.AsInt() <= 255;
    case mkTrace: {
        const double seconds = msg.B.AsReal();
        return devices && Finite(seconds) && std::abs(seconds) <= MaxTraceSeconds &&
               msg.C.AsInt() == TraceClass(seconds);
    }
    case mkDump:
        // The buffer is written before the reply: only a caller that waits for it may lend one.
        return devices && msg.Reply && msg.B.AsInt() >= 0 && (msg.B.AsInt() == 0 || msg.A.Value != 0);
    case mkLog:
        return msg.B.AsInt() >= 0 && (msg.B.AsInt() == 0 || (msg.C.Value != 0 && msg.Reply));
    default:
        return true;
    }
}

void TScopeAgent::QueueReset(int32_t index) {
    TMsg reset = DatumIsReal(index) ? DoMsg(doSet, index, 0.0)
                                    : DoMsg(doSet, index, index == dtMode || index == dtChannel ? -1 : 0);
    QueueInternal(reset);
}

void TScopeAgent::Keep() {
    const int32_t index = Current.B.AsInt();
    switch (index) {
    case dtMode: {
        int32_t mode = Current.C.AsInt();
        if (mode == -1) mode = Int(dtMode);
        if (mode != Int(dtMode)) {
            QueueReset(dtRate);
            QueueReset(dtCount);
        } else {
            if (Real(dtRate) == 0.0) QueueReset(dtRate);
            if (Int(dtCount) == 0) QueueReset(dtCount);
        }
        Current.C.SetInt(mode);
        break;
    }
    case dtTime: {
        const double seconds = Current.C.AsReal();
        Current.C.SetReal(seconds <= 0 ? 0.0 : std::max(seconds, 1e-10));
        break;
    }
    case dtFactor:
        if (Current.C.AsReal() == 0.0) Current.C.SetReal(Real(dtFactor));
        break;
    case dtChannel:
    case dtSource:
    case dtRange:
    case dtCoupling:
        if (Current.C.AsInt() == -1) Current.C.SetInt(Int(index));
        break;
    default:
        break;
    }
}

bool TScopeAgent::Execute() {
    FExecuted = true;
    switch (Current.Kind) {
    case mkDo:
        if (Current.A.AsInt() == doSet || Current.A.AsInt() == doMod) Keep();
        break;
    case mkOpen:
        OpenSpec = Current.C.AsText();
        Refresh();
        break;
    case mkClose:
    case mkTrigger:
    case mkLog:
        Refresh();
        break;
    case mkSelect:
        Select();
        break;
    case mkTrace:
        StartTrace();
        break;
    case mkDump:
        StartDump();
        break;
    case mkHalt:
        StateServer->EngineState = asIdle;
        FTracing = false;
        Refresh();
        break;
    default:
        break;
    }
    return true;
}

bool TScopeAgent::RequestStep() {
    FExecuted = false;
    if (!TGopher::RequestStep()) return false;
    if (FExecuted && Current.Kind == mkDo) SettleWrite();
    return true;
}

// time = count / rate holds after every write of one of them; the rate and count in effect follow when
// the device's channels report them.
void TScopeAgent::SettleWrite() {
    const int32_t op = Current.A.AsInt();
    const int32_t index = Current.B.AsInt();
    if ((op != doSet && op != doMod) || !(Bit(index) & Settings)) return;
    const double rate = Real(dtRate);
    if (rate > 0) {
        if (index == dtTime) PutInt(dtCount, Saturated(Real(dtTime) * rate));
        PutReal(dtTime, Int(dtCount) / rate);
    }
    // The engine applies the settings on this thread: once it is idle again the write is done.
    TScopeEngine* engine = SelectedEngine();
    const uint8_t phase = engine ? engine->GetPhase() : uint8_t{TCaptureEngine::phIdle};
    if (Status == gsBusy && index != dtMode &&
        (phase == TCaptureEngine::phIdle || phase == TCaptureEngine::phDataTaken || Failed(phase)))
        Done();
}

void TScopeAgent::SaveTable() {
    const int32_t s = StateServer->Selected;
    if (s >= 0 && s < static_cast<int32_t>(StateServer->Tables.size()))
        StateServer->Tables[static_cast<std::size_t>(s)] = Table;
}

void TScopeAgent::LoadTable() {
    const int32_t s = StateServer->Selected;
    if (s >= 0 && s < static_cast<int32_t>(StateServer->Tables.size()))
        Table = StateServer->Tables[static_cast<std::size_t>(s)];
    StateServer->Channel = Int(dtChannel);
}

void TScopeAgent::Select() {
    int32_t index = Current.A.AsInt();
    if (index == -1) index = StateServer->Selected;
    Current.A.SetInt(index);
    if (index < 0 || index >= static_cast<int32_t>(StateServer->DeviceCount)) return;
    if (index != StateServer->Selected) {
        SaveTable();
        StateServer->Selected = index;
        LoadTable();
    }
    if (Int(dtMode) == -1) PutInt(dtMode, 0);
    if (Int(dtChannel) == -1) PutInt(dtChannel, 0);
    if (Real(dtFactor) == 0.0) PutReal(dtFactor, 1.0);
    QueueReset(dtMode);
    QueueReset(dtChannel);
    QueueReset(dtFactor);
    Refresh();
}

void TScopeAgent::StartTrace() {
    StateServer->EngineState = asIdle;
    FTracing = true;
    StateServer->ResetRecords();
    const double seconds = Current.B.AsReal();
    const int cls = Current.C.AsInt();
    // The engine waits for a trigger within the time-out, once more with the trigger that fires at once;
    // starting the trace and the line add their own time. A simulated device delivers neither: once the
    // time-out has passed nothing more can come, however long its link goes on waiting.
    const int waitMs = cls == tcPositive ? static_cast<int>(std::min(seconds * 1000, 1e9)) : 1000;
    const TScopeEngine* engine = SelectedEngine();
    const bool simulated = engine && engine->Driver && engine->Driver->Link->IsSimulated();
    Busy(cls == tcNegative ? -1 : simulated ? waitMs + SimulatedMarginMs : 2 * waitMs + TraceMarginMs);
}

void TScopeAgent::StartDump() {
    if (StateServer->EngineState != asDone) {
        PutInt(dtSize, 0);
        return;
    }
    const TKelRecordData* record = StateServer->Record(StateServer->Channel);
    if (record && record->IsValid()) return;
    Busy(OperationLimitMs);
}

void TScopeAgent::Busy(int limitMs) {
    FLimitMs = limitMs;
    FEngineRan = false;
    SetStatus(gsBusy);
}

void TScopeAgent::StatusChanged() {
    if (Status != gsBusy) return;
    FHasDeadline = FLimitMs >= 0;
    FDeadline = SteadyClock::now() + std::chrono::milliseconds(std::max(FLimitMs, 0));
    FLimitMs = OperationLimitMs;
}

void TScopeAgent::Done() {
    if (Status == gsBusy) Status = gsDone;
    FHasDeadline = false;
}

TScopeEngine* TScopeAgent::SelectedEngine() const {
    if (!Manager || Manager->Count() == 0) return nullptr;
    auto* device = dynamic_cast<TScopeDevice*>(Manager->Current());
    return device ? device->Engine : nullptr;
}

void TScopeAgent::OnManager() {
    const int32_t count = Manager ? Manager->Count() : 0;
    SaveTable();
    StateServer->SetValue(avDevice, count);
    if (StateServer->Selected >= count) StateServer->Selected = 0;
    if (count == 0) {
        StateServer->EngineState = asIdle;
        FTracing = false;
    }
    LoadTable();
    if (count > 0) QueueInternal(KindMsg(mkSelect, -1));
}

void TScopeAgent::OnEngine(TScopeEngine& engine, uint8_t event) {
    if (!engine.Traced) return;
    if (event == evDataReady) {
        OnSettingsApplied(engine);
        return;
    }
    if (event == evStatus) {
        PutInt(dtMode, engine.Status);
        if (Current.Kind == mkDo && Current.B.AsInt() == dtMode) Done();
        return;
    }
    if (event != evPhase && event != evStepRequest) return;
    const uint8_t phase = engine.GetPhase();
    if (phase != TCaptureEngine::phIdle) FEngineRan = true;
    uint8_t& state = StateServer->EngineState;
    // Only a trace moves the agent state: the steps that apply settings leave it as it was.
    if (FTracing) {
        // While a follow-up is due the capture has not ended, whether it reached done or idle.
        const bool ending = phase == asDone || phase == asIdle;
        if (state != asDone && phase != state && (!ending || !engine.Continue)) state = phase;
        if (state == asDone || Failed(state) || (state == asIdle && FEngineRan)) FTracing = false;
    }
    if (Status != gsBusy) return;
    if (Current.Kind == mkTrace) {
        const bool postedTrace = !Current.Reply && state == asTracing;
        // A failure ends the trace at once: the engine goes idle afterwards and would hide it.
        if (postedTrace || !FTracing) Done();
    } else if (Failed(phase) || (phase == TCaptureEngine::phIdle && FEngineRan) || phase == asDone) {
        Done();
    }
}

void TScopeAgent::OnChannel() {
    auto* channel = static_cast<TScopeChannel*>(Cue.Actor);
    if (!channel->Device || channel->Device->Index - 4 != StateServer->Selected) return;
    TKelRecordData* record = StateServer->Record(channel->Index);
    if (!record) return;
    record->Assign(channel->GetRecord(0));
    if (!record->IsValid()) return;
    const double rate = record->Rate;
    if (Written & Bit(dtIntro)) PutInt(dtIntro, record->Delay >= 0 ? 0 : Saturated(-record->Delay * rate));
    Written &= ~Bit(dtIntro);
    Reconcile(rate, record->Count, channel->GetFactor());
}

// The settings written take the rate and count the device reports in effect (rate and count as a channel
// holds them, factor the channel's averaging factor).
// A count of 0 is in effect too: a device left at its default length still has a clock.
void TScopeAgent::Reconcile(double rate, int32_t count, double channelFactor) {
    if (!(rate > 0) || count < 0) return;
    const double factor = Real(dtFactor) != 0 ? Real(dtFactor) : 1.0;
    if (Written & Bit(dtTime)) {
        PutReal(dtRate, rate);
        PutInt(dtCount, count);
    }
    if (Written & Bit(dtRate)) PutReal(dtRate, rate * channelFactor / factor);
    if (Written & Bit(dtCount)) PutInt(dtCount, count);
    if ((Written & Settings) && Real(dtRate) > 0) PutReal(dtTime, Int(dtCount) / Real(dtRate));
    Written &= ~Settings;
}

// The step that applies a write of time, rate or count to the device delivers no samples, so no channel
// record becomes valid: the rate and count in effect come from the engine's result, reduced to what the
// source channel would hold (every raw sample of a host-made average counts).
void TScopeAgent::OnSettingsApplied(TScopeEngine& engine) {
    if (Current.Kind != mkDo || !(Written & Settings)) return;
    const int32_t op = Current.A.AsInt();
    if ((op != doSet && op != doMod) || !(Bit(Current.B.AsInt()) & Settings)) return;
    // A new count can move the device to another clock, a new rate to another length: both follow.
    if (!(Written & Bit(dtTime))) Written |= Bit(dtRate) | Bit(dtCount);
    const TKelResult& result = engine.Result();
    // Neither a rate nor a count asked for: the device's default stands, as 0.
    if (result.Size <= 0 && Real(dtRate) == 0.0) return;
    // With no samples asked for any averaging fits, and the one picked is not the caller's: the rate is
    // then the one the samples would come at.
    const double averaging = result.Size > 0 ? std::max(result.Averaging, 1) : 1;
    const double rate = result.Rate * result.Factor * averaging;
    const double count = std::nearbyint(std::max(result.Size - result.LeadIn, 0) * averaging);
    Reconcile(rate, count >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                  : static_cast<int32_t>(count),
              1.0);
}

void TScopeAgent::OnDevice() {
    auto* device = static_cast<TScopeDevice*>(Cue.Actor);
    StateServer->Selected = device->Index - 4;
    const TKelModel& model = *device->Driver->Model;
    const int32_t mode = Int(dtMode);
    const bool many = model.Has(3) || model.Has(7) || mode == -3 || mode == -4;
    StateServer->SetValue(avAnalog, many ? model.InputSetup->Analog.Count : 1);
    StateServer->SetValue(avLogic, model.InputSetup->Logic.Count * 8);
}

void TScopeAgent::OnInput() {
    const auto* input = static_cast<const TScopeInput*>(Cue.Actor);
    if (input->Index - 4 != StateServer->Selected) return;
    PutInt(dtSource, input->SourceCode());
    StateServer->SetValue(avRange, input->RangeCount());
    PutReal(dtOffset, input->Offset());
    PutReal(dtScale, input->Scale());
}

void TScopeAgent::Update(TActor* sender, uint8_t event) {
    TGopher::Update(sender, event);
    if (event == evRegister && sender &&
        (dynamic_cast<TScopeEngine*>(sender) || dynamic_cast<TCaptureTrigger*>(sender) ||
         dynamic_cast<TScopeLogger*>(sender))) {
        sender->AddListener(this);
    } else if (IsCue<TScopeManager>(Bit(TScopeManager::evDevices))) {
        OnManager();
    } else if (IsCue<TScopeEngine>(EngineEvents)) {
        OnEngine(*static_cast<TScopeEngine*>(Cue.Actor), Cue.Event);
    } else if (IsCue<TScopeChannel>(StateEvents)) {
        OnChannel();
    } else if (IsCue<TScopeDevice>(Bit(evDeviceSelected)) && Cue.Actor->Index > 3) {
        OnDevice();
    } else if (IsCue<TScopeInput>(StateEvents) && Cue.Actor->Assigned) {
        OnInput();
    } else if (IsCue<TScopeTrigger>(Bit(10))) {
        if (Cue.Actor->Index - 4 == StateServer->Selected)
            PutReal(dtLevel, static_cast<TScopeTrigger*>(Cue.Actor)->CurrentVolts());
        if (Current.Kind == mkTrigger || Current.Kind == mkDo) Done();
    } else if (IsCue<TScopeLogger>(Bit(10))) {
        static_cast<TScopeLogger*>(Cue.Actor)->FetchText(StateServer->LogText);
        Done();
    } else if (IsCue<TClock>(StateEvents, 0)) {
        if (Status != gsBusy) return;
        if (CancelAsked)
            EndOperation(asAbort);
        else if (FHasDeadline && SteadyClock::now() >= FDeadline)
            Overdue();
    }
}

// Nothing ended the operation in its time: its caller hears a failure instead of waiting on.
void TScopeAgent::Overdue() {
    TScopeEngine* engine = SelectedEngine();
    const uint8_t phase = engine ? engine->GetPhase() : uint8_t{TCaptureEngine::phIdle};
    if (phase == TCaptureEngine::phDumping || phase == TCaptureEngine::phDataReady) {
        // The samples are on their way: an upload takes as long as the line needs.
        FDeadline = SteadyClock::now() + std::chrono::milliseconds(OperationLimitMs);
        return;
    }
    EndOperation(Current.Kind == mkTrace ? asTimeout : asError);
}

void TScopeAgent::EndOperation(uint8_t state) {
    // A trace no trigger ended (a simulated device never delivers one): the engine aborts it at its next
    // step.
    TScopeEngine* engine = SelectedEngine();
    if (engine && engine->GetPhase() == TCaptureEngine::phTracing) {
        engine->SetArmed(false);
        engine->SetPhase(TCaptureEngine::phTimedOut);
    }
    StateServer->EngineState = state;
    FTracing = false;
    Done();
}

int32_t TScopeAgent::CopyDump(TMsg& reply) {
    const int32_t wanted = reply.B.AsInt();
    auto* buffer = reinterpret_cast<double*>(static_cast<uintptr_t>(reply.A.Value));
    if (StateServer->EngineState != asDone || wanted <= 0 || !buffer) return 0;
    const TKelRecordData* record = StateServer->Record(StateServer->Channel);
    if (!record || !record->IsValid()) return 0;
    const auto n =
        static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(wanted), record->Data.size()));
    std::copy_n(record->Data.begin(), n, buffer);
    return n;
}

void TScopeAgent::FillReply(TMsg& reply) {
    switch (reply.Kind) {
    case mkDo: {
        const int32_t op = reply.A.AsInt();
        const int32_t index = reply.B.AsInt();
        if ((op == doGet || op == doMod) && index >= 0 && index < DatumCount)
            reply.C.Value = GetDatum(index).Value;
        break;
    }
    case mkSelect:
        reply.A.SetInt(StateServer->Selected);
        break;
    case mkStatus:
        reply.B.SetInt(GetValue(reply.A.AsInt()).AsInt());
        break;
    case mkTrace:
        reply.B.SetInt(StateServer->EngineState);
        break;
    case mkDump: {
        const int32_t copied = CopyDump(reply);
        reply.B.SetInt(copied);
        PutInt(dtSize, copied);
        break;
    }
    case mkLog: {
        const std::string& text = StateServer->LogText;
        const int32_t capacity = reply.B.AsInt();
        auto* buffer = reinterpret_cast<char*>(static_cast<uintptr_t>(reply.C.Value));
        if (buffer && capacity > 0) {
            const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity) - 1);
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        reply.B.SetInt(static_cast<int32_t>(text.size()));
        break;
    }
    default:
        break;
    }
}

} // namespace quindral
