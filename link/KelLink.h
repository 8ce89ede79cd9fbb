// One open connection to one device: a copy of its link specification, a transport, a write queue
// and the thread that sends queued command text in chunks and checks the device's echo of each.
// Any thread may Write; one client thread at a time reads (Read waits until every queued command was
// sent and echoed). A reading client sends what it waits for itself; the link thread sends what no
// read claimed within UnclaimedWriteUs of its Write. Time-outs are in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/KelLinkData.h"
#include "link/KelLinkFlash.h"
#include "link/KelLinkSpec.h"
#include "link/KelQueue.h"
#include "link/KelSock.h"
#include "platform/DateTime.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/WakeFd.h"

namespace quindral {

class TKelLink : public TThread {
public:
    // Trace mask bits: lines on standard output.
    static constexpr uint32_t tmEvents = 0x04;
    static constexpr uint32_t tmTraffic = 0x80;
    static constexpr uint32_t tmNested = 0x100;

    explicit TKelLink(const TKelLinkSpec& spec);
    ~TKelLink() override;

    // A link opened to the device spec names, or nothing when spec is invalid or no device answers.
    static std::unique_ptr<TKelLink> Connect(const TKelLinkSpec& spec);

    // Opens the transport and identifies the device (unless the pattern is "-" or NoEcho is set).
    bool Open();
    // Closes the transport and forgets what was learnt from the device, so that Open asks again.
    void Close();
    // Opens again, failing when another device (another identity) answers now.
    bool Reopen();

    // Queues command text; level >= 1 wraps it for a device reached through this one. Raises
    // leIllegal when the write queue cannot take it.
    void Write(const std::string& text, int level = 0);
    // As Write at level 0, for text the caller vouches leaves the device as it found it when sent twice
    // (register writes from an absolute address, commits): when an echo of it is lost, the link sends
    // the text again from its start, up to AskAttempts times in all, instead of failing.
    void WriteRepeatable(const std::string& text);
    // Exactly count bytes of reply; raises EKelLink. timeoutMs 0 means the link's Timeout. A command
    // that failed to go out (no echo, a wrong one, an abort) fails the next read once, at once; a
    // command written before that read starts clean instead.
    std::string Read(uint32_t count, int timeoutMs = 0);
    // Waits until every queued command was sent and echoed, then raises the failure Read would
    // report. Returns false, raising nothing, when timeoutMs (negative: no limit) passed first.
    bool WaitSent(int timeoutMs);
    // As Read, but any failure gives the empty text. timeoutMs below 1 means the link's Timeout. A
    // time-out here is no sign of a silent device: the caller did not know whether anything would come.
    std::string ReadSoft(uint32_t count, int timeoutMs = 0);
    // Writes command and reads count bytes of its reply, as Write then Read. The caller vouches that
    // command has no side effect on the device and carries everything its reply depends on: a reply
    // lost on the way (no echo, a wrong one, too few bytes in time) asks again, up to AskAttempts
    // times in all. Aborts, a broken line and a silent device fail at once.
    std::string Ask(const std::string& command, uint32_t count, int timeoutMs = 0);
    // Whether the last failed Read (or Ask) lost its reply on the way, so that asking again may help.
    bool LastReplyLost() const { return FLastReplyLost; }
    // Starts one operation of the link's user (an identification, a capture). Within an operation, a
    // time-out followed by another with no answer between marks the device silent: from then on every
    // read and echo of the operation fails at once with leTimeOut.
    void StartOperation();
    bool Silent() const { return FSilent; }
    static constexpr int AskAttempts = 3;
    // How long a write waits for a reading client to send it before the link thread does. Waking the
    // link thread at each Write cost a command round trip a context switch or two more than the line.
    static constexpr int UnclaimedWriteUs = 1000;
    // The 8-character model identifier, asked with "?"; level 0 caches it and reads the identity
    // strings. Empty when the device gives no framed identifier.
    std::string GetModelId(int level = 0);

    std::string IdentText();
    std::string VendorText();
    std::string LabelText();
    std::string CodeText();
    std::string SpecText() const { return Spec->AsText(); }
    std::string AddressText() const { return Spec->AsAddress(); }
    bool IsSimulated() const { return Kind == lkNIL; }
    bool IsPublic() const { return Spec->PublicHost; }
    uint32_t Available() { return Sock->Available(); }
    // Wakes the link thread; the pending commands are dropped and a blocked reader fails with leAbort.
    void Abort();
    void StartCount();
    void ComputeRate();

    const uint8_t Kind;
    std::unique_ptr<TKelLinkSpec> Spec;
    std::unique_ptr<IKelSock> Sock;
    TKelQueue Queue{32768};
    TEvent Idle{true, true};
    std::atomic<int32_t> ChunkSize{128};
    int32_t Timeout = 100;
    std::atomic<int32_t> ByteCount{0};
    TDateTime CountStart = 0;
    double Latency = 0.001;
    // A read's wait with the line's latency added; the longest time-out a caller can pass stays the
    // longest wait instead of wrapping round to a negative one.
    int WaitWithLatency(int timeoutMs) const;
    std::unique_ptr<TKelLinkFlash> Flash;
    std::unique_ptr<TKelLinkString> LabelString;
    std::unique_ptr<TKelLinkStringIdent> IdentString;
    std::unique_ptr<TKelLinkString> CodeString;
    std::unique_ptr<TKelLinkStringVendor> VendorString;
    std::string ModelId;
    std::atomic<bool> NoEcho{false};
    std::atomic<uint32_t> TraceMask{0};
    const uint32_t MaxRead = 131072;
    bool VerifySameDevice = true;
    std::string FirstIdentity;
    std::atomic<bool> IsOpen{false};
    const std::string StopChars = ">U|!rw";

protected:
    void Execute() override;

private:
    // Sends every chunk queued now and checks its echo, recording a failure for the next Read; sets
    // Idle once the queue is empty. The caller holds FIssueLock.
    void IssueQueued();
    void Issue(const std::string& chunk);
    void IssueRepeatable(const std::string& chunk);
    void Enqueue(const std::string& text, bool repeatable);
    void RaisePendingFailure();
    std::string ReadReply(uint32_t count, int timeoutMs, bool silenceEvidence);
    // A wait timed out; partReply: part of what it waited for had come (a lossy line, not a silent one).
    void NoteTimeOut(bool partReply);
    void NoteAnswer();
    bool Identify();
    void Trace(uint32_t bit, const std::string& line) const;

    // Guarded by Queue's lock: the failure the next Read reports, and whether stale reply bytes must
    // be dropped before the next chunk goes out.
    EKelLinkErrno FFailure = leOK;
    bool FStartClean = false;
    // Whether the last failure of the link thread lost an echo (time-out, wrong echo) rather than
    // being an abort.
    bool FFailureLost = false;
    // Guarded by Queue's lock: the writes queued, in order, with the bytes of each not yet taken.
    struct TWritten {
        uint32_t Left;
        bool Repeatable;
    };
    std::deque<TWritten> FWrites;
    // Held by the thread issuing chunks: the link thread, or a client that reads and so issues what it
    // waits for itself instead of waking the link thread and waiting for it.
    std::mutex FIssueLock;
    // Guarded by FIssueLock: the chunks of the repeatable write being sent.
    std::vector<std::string> FSent;
    // Wakes the link thread now (an abort, a write left behind by a reader, a wait for the queue).
    TWakeFd FWake;
    // Wakes the link thread for writes no reader claimed in time; guarded by Queue's lock: whether set.
    TWakeTimer FUnclaimed;
    bool FUnclaimedArmed = false;
    bool FLastReplyLost = false; // client thread only
    bool FPendingRaised = false; // client thread only: the failure came from the link thread
    std::atomic<bool> FTimedOut{false};
    std::atomic<bool> FSilent{false};
    // Bytes the line had delivered at the last answer or time-out.
    std::atomic<uint64_t> FReceivedAtTimeOut{0};
};

} // namespace quindral
