#include "link/KelLink.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "link/KelError.h"
#include "link/KelSockNIL.h"
#include "link/KelSockTTY.h"
#include "link/KelSockUDP.h"
#include "link/KelWire.h"
#include "platform/Rounding.h"
#include "platform/Trace.h"

namespace quindral {

namespace {
// A device that keeps talking must not hold Open for ever while we wait for it to fall quiet.
constexpr int MaxDrainRounds = 64;
constexpr uint32_t DrainBytes = 300;
constexpr int DrainMs = 100;

struct TKindSettings {
    int32_t ChunkSize;
    int32_t Timeout; // ms
    double Latency;  // s
};

const TKindSettings& SettingsFor(uint8_t kind) {
    static const TKindSettings serial{128, 100, 0.001};
    static const TKindSettings udp{64, 2000, 0.1};
    static const TKindSettings multicast{64, 100, 0.1};
    static const TKindSettings simulated{255, 100, 0.001};
    switch (kind) {
    case lkTTY:
    case lkUSB:
        return serial;
    case lkUDP:
        return udp;
    case lkMCAST:
        return multicast;
    default:
        return simulated;
    }
}
} // namespace

TKelLink::TKelLink(const TKelLinkSpec& spec)
    : TThread(true, LargeStack), Kind(spec.Kind), Spec(std::make_unique<TKelLinkSpec>(spec.AsText())) {
    Flash = std::make_unique<TKelLinkFlash>(*this);
    LabelString = std::make_unique<TKelLinkString>(*Flash, 8, -8);
    CodeString = std::make_unique<TKelLinkString>(*Flash, 4, -12);
    IdentString = std::make_unique<TKelLinkStringIdent>(*Flash, 8, 0, Spec->IdentDefault);
    VendorString = std::make_unique<TKelLinkStringVendor>(
        *Flash, 8, 8, Spec->VendorDefault.empty() ? "KORVANIX" : Spec->VendorDefault);
    const TKindSettings& settings = SettingsFor(Kind);
    ChunkSize = settings.ChunkSize;
    Timeout = settings.Timeout;
    Latency = settings.Latency;
    switch (Kind) {
    case lkTTY:
    case lkUSB:
        Sock = std::make_unique<TKelSockTTY>(*this);
        break;
    case lkUDP:
        Sock = std::make_unique<TKelSockUDP>(*this);
        break;
    case lkMCAST:
        Sock = std::make_unique<TKelSockMCAST>(*this);
        break;
    default:
        Sock = std::make_unique<TKelSockNIL>(*this);
        break;
    }
    Start();
}

TKelLink::~TKelLink() {
    Terminate();
    Queue.Abort();
    FWake.Wake();
    WaitFor();
    Idle.SetEvent();
    Close();
    Sock->Close();
}

std::unique_ptr<TKelLink> TKelLink::Connect(const TKelLinkSpec& spec) {
    if (!spec.Valid) return nullptr;
    auto link = std::make_unique<TKelLink>(spec);
    if (!link->Open()) return nullptr;
    return link;
}

void TKelLink::Trace(uint32_t bit, const std::string& line) const {
    if (TraceMask.load() & bit) TraceLine(line);
}

void TKelLink::Execute() {
    while (!Terminated()) {
        {
            // A write from now on sets the timer again.
            std::lock_guard lock(Queue.Lock());
            FUnclaimedArmed = false;
        }
        {
            // A client holding the lock issues what is queued itself, and wakes this thread if it
            // leaves anything behind; waiting for it here would only cost it a wake-up.
            std::unique_lock issuing(FIssueLock, std::try_to_lock);
            if (issuing) IssueQueued();
        }
        SleepUntilWoken(FWake, FUnclaimed);
    }
}

void TKelLink::Abort() {
    Queue.Abort();
    FWake.Wake();
}

void TKelLink::IssueQueued() {
    for (;;) {
        try {
            uint32_t n;
            bool repeatable = false;
            bool last = false;
            {
                // Tied to the queue's lock so that a Write between the check and the set cannot be
                // reported as sent.
                std::lock_guard lock(Queue.Lock());
                n = Queue.ScanChunkNow(static_cast<uint32_t>(ChunkSize.load()), StopChars);
                if (n == 0) {
                    Idle.SetEvent();
                    return;
                }
                // A chunk never spans two writes, so that it is known whether it may be sent again.
                if (!FWrites.empty()) {
                    TWritten& front = FWrites.front();
                    n = std::min(n, front.Left);
                    front.Left -= n;
                    repeatable = front.Repeatable;
                    last = front.Left == 0;
                    if (last) FWrites.pop_front();
                }
            }
            const std::string chunk = Queue.TakeChunk(n);
            if (repeatable) {
                FSent.push_back(chunk);
                IssueRepeatable(chunk);
                if (last) FSent.clear();
            } else {
                Issue(chunk);
            }
        } catch (const EKelLink& e) {
            FSent.clear();
            // The reader learns why its reply cannot come; protocol errors and aborts reach it as
            // aborts. A late echo is then dropped before the next chunk, never read as a reply.
            const EKelLinkErrno reason = e.Errno() == leProtocol ? leAbort : e.Errno();
            {
                std::lock_guard lock(Queue.Lock());
                Queue.Clear();
                FWrites.clear();
                FFailure = reason;
                FFailureLost = e.Errno() == leProtocol || e.Errno() == leTimeOut;
                FStartClean = true;
            }
            Sock->Reset(reason);
            Trace(tmEvents, std::string("Raised: ") + LinkErrorName(e.Errno()));
        }
    }
}

void TKelLink::Issue(const std::string& chunk) {
    if (chunk.empty()) {
        Trace(tmEvents, " Issue: Timeout Ping");
        return;
    }
    Trace(tmTraffic, "Issued: " + chunk);
    bool clean;
    {
        std::lock_guard lock(Queue.Lock());
        clean = std::exchange(FStartClean, false);
    }
    // Whatever the line still delivers from before a failure would be taken for this chunk's echo.
    if (clean) Sock->Reset(leAbort);
    // A silent device would only make every chunk wait out its time-out.
    if (FSilent) throw EKelLink(leTimeOut);
    Sock->Write(chunk);
    if (NoEcho) return;
    std::string echo;
    bool partReply = false;
    try {
        partReply = Sock->Available() > 0;
        echo = Sock->Read(static_cast<uint32_t>(chunk.size()), Timeout);
        if (chunk.back() == '|') Sock->Read(1, Timeout);
    } catch (const EKelLink& e) {
        if (e.Errno() == leTimeOut) NoteTimeOut(partReply);
        throw;
    }
    NoteAnswer();
    if (echo != chunk) {
        Trace(tmEvents, " Error: protocol " + chunk + " <> " + echo);
        throw EKelLink(leProtocol);
    }
}

void TKelLink::IssueRepeatable(const std::string& chunk) {
    for (int attempt = 1;; ++attempt) {
        try {
            // After a lost echo the whole write goes again from its start: its later chunks may lean on
            // what its first ones set up.
            if (attempt == 1) {
                Issue(chunk);
            } else {
                for (const std::string& piece : FSent)
                    Issue(piece);
            }
            return;
        } catch (const EKelLink& e) {
            const bool lost = e.Errno() == leTimeOut || e.Errno() == leProtocol;
            if (!lost || FSilent || attempt >= AskAttempts) throw;
            Trace(tmEvents, "Sent again: " + std::to_string(FSent.size()) + " chunks");
            std::lock_guard lock(Queue.Lock());
            FStartClean = true;
        }
    }
}

void TKelLink::NoteTimeOut(bool partReply) {
    // Silent: two time-outs in a row with nothing at all come since the answer before them. A lossy
    // line still delivers something, such as the packets of a reply that lost only one of them.
    const uint64_t received = Sock->Received();
    if (FReceivedAtTimeOut.exchange(received) != received || partReply) {
        FTimedOut = false;
        return;
    }
    if (!FTimedOut.exchange(true)) return;
    if (!FSilent.exchange(true))
        Trace(tmEvents, "Silent: the device answers nothing; the operation fails at once");
}

void TKelLink::NoteAnswer() {
    FTimedOut = false;
    FSilent = false;
    FReceivedAtTimeOut = Sock->Received();
}

void TKelLink::StartOperation() {
    NoteAnswer();
}

void TKelLink::Write(const std::string& text, int level) {
    if (text.empty()) return;
    if (level >= 1) {
        Trace(tmNested, "\tCommand: " + text);
        Write(NestCommand(text), level - 1);
        return;
    }
    Enqueue(text, false);
}

void TKelLink::WriteRepeatable(const std::string& text) {
    if (!text.empty()) Enqueue(text, true);
}

void TKelLink::Enqueue(const std::string& text, bool repeatable) {
    {
        std::lock_guard lock(Queue.Lock());
        // A failure nobody read belonged to a command without a reply: this command starts clean.
        FFailure = leOK;
        Idle.ResetEvent();
        if (!Queue.PutLocked(text)) {
            if (Queue.IsEmpty()) Idle.SetEvent();
            throw EKelLink(leIllegal);
        }
        FWrites.push_back({static_cast<uint32_t>(text.size()), repeatable});
        ByteCount += static_cast<int32_t>(text.size());
        // Set once per wake of the link thread, not per write.
        if (std::exchange(FUnclaimedArmed, true)) return;
    }
    if (FUnclaimed.Fd() < 0)
        FWake.Wake();
    else
        FUnclaimed.Arm(UnclaimedWriteUs);
}

std::string TKelLink::Read(uint32_t count, int timeoutMs) {
    return ReadReply(count, timeoutMs, true);
}

std::string TKelLink::ReadReply(uint32_t count, int timeoutMs, bool silenceEvidence) {
    FLastReplyLost = false;
    FPendingRaised = false;
    if (count > MaxRead) throw EKelLink(leIllegal);
    {
        // What this read waits for goes out from here: the reply then wakes this thread alone.
        std::lock_guard issuing(FIssueLock);
        IssueQueued();
    }
    // Written or aborted after this thread last looked: the link thread, which left it to us, takes over.
    if (Queue.Pending()) FWake.Wake();
    Idle.WaitFor();
    std::string text;
    bool partReply = false;
    try {
        RaisePendingFailure();
        if (FSilent) throw EKelLink(leTimeOut);
        // What came of the reply before the wait is dropped with it when the wait times out.
        partReply = Sock->Available() > 0;
        text = Sock->Read(count, WaitWithLatency(timeoutMs != 0 ? timeoutMs : Timeout));
    } catch (const EKelLink& e) {
        bool lost;
        {
            std::lock_guard lock(Queue.Lock());
            // An abort reaches a read also when the link thread found a wrong echo.
            lost = !FSilent &&
                   (e.Errno() == leTimeOut || e.Errno() == leReset || (e.Errno() == leAbort && FFailureLost));
        }
        FLastReplyLost = lost;
        Trace(tmEvents, std::string("Read failed: ") + LinkErrorName(e.Errno()) + " of " +
                            std::to_string(count) + (lost ? ", lost" : ""));
        // The link thread counted its own time-out when it happened.
        if (e.Errno() == leTimeOut && silenceEvidence && !FPendingRaised) NoteTimeOut(partReply);
        throw;
    }
    NoteAnswer();
    ByteCount += static_cast<int32_t>(count);
    if (TraceMask.load() & tmTraffic)
        Trace(tmTraffic, " Reply: " + std::to_string(count) + " -> " + ReplyTraceText(text));
    return text;
}

int TKelLink::WaitWithLatency(int timeoutMs) const {
    return ClampInt32(static_cast<int64_t>(timeoutMs) + static_cast<int64_t>(Round(1000.0 * Latency)));
}

void TKelLink::RaisePendingFailure() {
    std::lock_guard lock(Queue.Lock());
    if (FFailure == leOK) return;
    FPendingRaised = true;
    throw EKelLink(std::exchange(FFailure, leOK));
}

bool TKelLink::WaitSent(int timeoutMs) {
    // Nobody reads what this waits for: the link thread sends it now.
    if (Queue.Pending()) FWake.Wake();
    if (Idle.WaitFor(timeoutMs) != TWaitResult::wrSignaled) return false;
    RaisePendingFailure();
    return true;
}

std::string TKelLink::ReadSoft(uint32_t count, int timeoutMs) {
    if (timeoutMs < 1) timeoutMs = Timeout;
    try {
        return ReadReply(count, timeoutMs, false);
    } catch (const EKelError&) {
        Trace(tmEvents, "Reader: Timed out " + std::to_string(timeoutMs) + " ms");
        return {};
    }
}

std::string TKelLink::Ask(const std::string& command, uint32_t count, int timeoutMs) {
    for (int attempt = 1;; ++attempt) {
        Write(command);
        try {
            return Read(count, timeoutMs);
        } catch (const EKelLink& e) {
            if (!FLastReplyLost || attempt >= AskAttempts) throw;
            Trace(tmEvents, "Asked again: " + command);
            // A late part of the lost reply must not be taken for the next echo.
            std::lock_guard lock(Queue.Lock());
            FStartClean = true;
        }
    }
}

std::string TKelLink::GetModelId(int level) {
    if (level == 0 && !ModelId.empty()) return ModelId;
    std::string reply;
    if (level == 0) {
        // Asking for the identifier changes nothing on the device.
        try {
            reply = Ask("?", 10);
        } catch (const EKelError&) {
            Trace(tmEvents, "Reader: no identifier");
        }
    } else {
        Write("?", level);
        reply = ReadSoft(10, 0);
    }
    auto id = ModelIdFromReply(reply);
    if (!id) return {};
    if (level == 0) {
        ModelId = *id;
        IdentText();
        LabelText();
        CodeText();
        VendorText();
    }
    return *id;
}

bool TKelLink::Identify() {
    StartOperation();
    if (const std::string error = ModelPatternError(Spec->ModelPattern); !error.empty()) {
        Trace(tmEvents, error);
        return false;
    }
    ReadSoft(DrainBytes, DrainMs);
    for (int round = 0; round < MaxDrainRounds; ++round) {
        Write("!", 0);
        if (ReadSoft(DrainBytes, DrainMs).empty()) break;
    }
    std::string id = GetModelId(0);
    if (!ModelAccepted(id, Spec->ModelPattern)) {
        ModelId.clear();
        return false;
    }
    ModelId = id;
    if (id == "QX420000") ChunkSize = 1;
    return true;
}

bool TKelLink::Open() {
    if (IsOpen) Close();
    bool retry = false;
    bool open = false;
    do {
        if (retry) Sock->Close();
        bool opened = Sock->Open();
        if (!opened && Kind == lkUSB) opened = Sock->Open();
        if (opened) {
            IsOpen = true;
            if (Spec->ModelPattern == "-" || NoEcho)
                open = true;
            else if (Identify())
                open = true;
            else if (Kind == lkUSB)
                retry = !retry;
        }
        if (!open) Sock->Close();
    } while (retry && !open);
    if (!open) IsOpen = false;
    return IsOpen;
}

void TKelLink::Close() {
    if (!IsOpen) return;
    Sock->Close();
    // Another device, or none, may answer the next Open.
    ModelId.clear();
    Flash->Forget();
    LabelString->ClearCache();
    IdentString->ClearCache();
    CodeString->ClearCache();
    VendorString->ClearCache();
    ChunkSize = SettingsFor(Kind).ChunkSize;
    IsOpen = false;
}

bool TKelLink::Reopen() {
    if (FirstIdentity.empty() && IsOpen) FirstIdentity = IdentText();
    if (!Open()) return false;
    if (FirstIdentity.empty()) FirstIdentity = IdentText();
    if (VerifySameDevice && IdentText() != FirstIdentity) {
        Close();
        return false;
    }
    return true;
}

std::string TKelLink::IdentText() {
    return IdentString->ReadText();
}

std::string TKelLink::VendorText() {
    return VendorString->ReadText();
}

std::string TKelLink::CodeText() {
    return CodeString->ReadText();
}

std::string TKelLink::LabelText() {
    std::string label = LabelString->ReadText();
    // Only a label read back blank takes the identity: a failed read says nothing about the flash.
    if (!label.empty() || LabelString->Failed) return label;
    const std::string identity = IdentText();
    if (identity.empty()) return {};
    LabelString->WriteText(identity);
    return LabelString->ReadText();
}

void TKelLink::StartCount() {
    ByteCount = 0;
    CountStart = Now();
}

void TKelLink::ComputeRate() {
    double seconds = (Now() - CountStart) * 86400.0;
    if (seconds == 0) seconds = 1;
    ByteCount = static_cast<int32_t>(Round(ByteCount.load() / seconds));
}

} // namespace quindral
