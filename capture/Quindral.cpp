#include "capture/Quindral.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "capture/KelAcquireSearch.h"
#include "capture/KelPlay.h"
#include "capture/KelTrace.h"
#include "link/KelLink.h"
#include "machine/KelOffsetCodec.h"

namespace quindral {

namespace {

// Logical register that powers the separate generator, and its "on" value.
constexpr uint32_t RegGeneratorPower = 87;
constexpr uint32_t GeneratorPowerOn = 3;

// Variants of the separate generators, by position in GeneratorIds.
constexpr int GeneratorVariants[] = {0, 1, 3};

// Flash items holding the offset calibration of analog input i.
constexpr int FirstCalibrationItem = 4;

// Runs of one capture after replies lost on the way, the first included.
constexpr int RunAttempts = 5;

} // namespace

std::unique_ptr<TQuindral> TQuindral::Open(TKelLink& link) {
    const std::string id = link.GetModelId(0);
    if (id.empty()) return nullptr;
    return std::make_unique<TQuindral>(link, FamilyFromModelId(id));
}

TQuindral::TQuindral(TKelLink& link, int family) : TKelDriver(&link) {
    Model = std::make_unique<TKelModel>(family);
    Clock = std::make_unique<TKelClock>(*Model->Clocks, 0);
    for (int m = 0; m < TraceModeCount; ++m)
        Acquire[static_cast<std::size_t>(m)] = CreateAcquisition(*this, m);
    Capture = TKelCapture::CreateFor(*this);
    Action = std::make_unique<TKelAction>(*this, *Capture->Registers);
    Start();
    link.VerifySameDevice = Model->ReconnectCheck;
    const TKelInputSetup& inputs = *Model->InputSetup;
    const int32_t blockLength = TKelOffsetCodec::Length(inputs);
    for (int i = 0; i < inputs.Analog.Count && FirstCalibrationItem + i < TKelFlash::MaxItems; ++i)
        Flash->AddItem(FirstCalibrationItem + i, blockLength);
    if (AuxCount == 0 && (Model->Has(12) || Model->Has(14))) AuxCount = 1;
    IdentifyAux();
}

TQuindral::~TQuindral() {
    Link->Abort();
    Stop();
    if (Model) Model->AttachGenerator(nullptr);
    if (Capture) Capture->SetGenManager(nullptr);
    Generator.reset();
    Capture.reset();
    Action.reset();
    for (auto& acquire : Acquire)
        acquire.reset();
    Clock.reset();
    Model.reset();
}

void TQuindral::Work() {
    // A trace capture programs every register it needs, arms the device afresh and only reads back what
    // the device measured, so after a reply lost on the way it runs again from a quiet device, its
    // registers written in full, rather than failing on one packet.
    for (int attempt = 1;; ++attempt) {
        try {
            Capture->Run();
            return;
        } catch (const EKelLink&) {
            if (!MayRunAgain(attempt)) throw;
        }
        Quieten(attempt);
    }
}

bool TQuindral::MayRunAgain(int attempt) {
    if (attempt >= RunAttempts || Stopping.load() || !Link->LastReplyLost()) return false;
    // A wave played out during the trace was uploaded once, for one trace.
    if (Capture->Play && Capture->Play->Active) return false;
    const uint8_t state = GetState();
    return dynamic_cast<TKelTrace*>(Capture->Acquisition) != nullptr &&
           (state == TKelCapture::dsTraceDue || state == TKelCapture::dsDumpsDue);
}

void TQuindral::Quieten(int attempt) {
    constexpr int MaxRounds = 16;
    constexpr uint32_t DrainBytes = 300;
    constexpr int DrainMs = 100;
    // A trace whose register writes were all echoed before its command lost only a reply: the device
    // still holds those registers, and the run again is only its command and its reply. Otherwise
    // part of a write may never have arrived, and every register is written again.
    if (!Action->Confirmed) Capture->Registers->ResetKnown();
    // Each further run waits a little longer first (one quiet round more), so that a run does not meet
    // the line's losses at the same places as the run before.
    for (int round = 0; round < MaxRounds; ++round) {
        Action->Issue(TKelAction::acDrain);
        if (Link->ReadSoft(DrainBytes, DrainMs).empty() && round + 1 >= attempt) break;
    }
}

std::string TQuindral::GetIdent(int index) {
    if (index < 0 || index > AuxCount) return {};
    if (index == 0) return Link->GetModelId(0);
    std::string id = AskAux(index);
    // The separate generator only answers while powered: power it for the question, and leave it off
    // when it still says nothing.
    if (index == 1 && id.empty() && Model->Has(12)) {
        Capture->Registers->SetField(RegGeneratorPower, 0, 3, GeneratorPowerOn);
        Action->Issue(TKelAction::acFlush);
        id = AskAux(index);
        if (id.empty()) {
            Capture->Registers->SetField(RegGeneratorPower, 0, 3, 0);
            Action->Issue(TKelAction::acFlush);
        }
    }
    return id;
}

std::string TQuindral::AskAux(int index) {
    const std::string reply = Link->GetModelId(index);
    // Anything but an identifier is no answer.
    return reply.size() == 8 ? reply : std::string();
}

int TQuindral::IdentifyAux() {
    Model->AttachGenerator(nullptr);
    Capture->SetGenManager(nullptr);
    Generator.reset();
    if (!Model->Has(12) && !Model->Has(13) && !Model->Has(14)) return 0;
    if (Model->Has(13)) {
        Generator = std::make_unique<TKelGen_DS>(*this, 2);
    } else {
        const std::string id = GetIdent(1);
        for (std::size_t i = 0; i < std::size(GeneratorIds); ++i)
            if (id == GeneratorIds[i]) Generator = std::make_unique<TKelGenDWG>(*this, GeneratorVariants[i]);
    }
    if (!Generator) {
        for (int c : {12, 13, 14})
            Model->Capabilities.reset(static_cast<std::size_t>(c));
        return 0;
    }
    Capture->SetGenManager(Generator->Manager.get());
    Model->AttachGenerator(Generator.get());
    return 1;
}

bool TQuindral::StopWorker(int timeoutMs) {
    if (WaitIdle(0)) return true;
    // Only a capture under way is aborted; a worker finishing its step is let finish.
    const uint8_t state = GetState();
    if (state != TKelCapture::dsCancelled && state != TKelCapture::dsTraceDue &&
        state != TKelCapture::dsDumpsDue)
        return WaitIdle(timeoutMs);
    // An abort that comes while the worker is between two reads reaches no reader; it is given again
    // until the worker has stopped or the time is up.
    constexpr int AbortEveryMs = 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Stopping = true;
    bool idle = false;
    do {
        Link->Abort();
        idle = WaitIdle(AbortEveryMs);
    } while (!idle && std::chrono::steady_clock::now() < deadline);
    Stopping = false;
    return idle;
}

void TQuindral::AssignRequest(const TKelRequest& request) {
    TKelCapture& capture = *Capture;
    const int32_t source = capture.SourceChannel();
    capture.Assign(request);
    TKelAnalog* analog = capture.AnalogInput;
    if (source >= 4 || !analog) {
        capture.Source = source;
        return;
    }
    if (analog->IsEnabled(source)) analog->SelectedChannel = source;
    capture.Source = analog->SelectedChannel;
}

void TQuindral::Invalidate() {
    if (!StopWorker()) throw EKelDevice(2);
    Action->Issue(TKelAction::acDrain);
    Capture->Invalidate();
}

bool TQuindral::Recover(bool afterDeviceError) {
    // A line that keeps delivering would otherwise hold the caller for ever.
    constexpr int MaxRounds = 16;
    constexpr auto MaxTime = std::chrono::seconds(3);
    if (!StopWorker()) return false;
    if (Generator) Generator->Machine.Reset();
    Capture->ResetData();
    if (afterDeviceError && !Link->Reopen()) return false;
    const auto deadline = std::chrono::steady_clock::now() + MaxTime;
    for (int round = 0; round < MaxRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        const uint32_t pending = Link->Available();
        if (pending > 0) Link->ReadSoft(std::min(pending, Link->MaxRead), 1);
        Action->Issue(TKelAction::acDrain);
        if (Link->ReadSoft(300, 100).empty()) return true;
    }
    return false;
}

} // namespace quindral
