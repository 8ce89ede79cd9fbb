/*
 * Runs a device trace from planning to the stored end position. Configure fixes the delay, then
 * ConfigureCounts derives the averaging, the request's Ratio, the sample count and PreCount.
 * Program writes these into logical registers, and Run issues the trace command, holds the
 * driver's busy flag and reads the device's replies. TakeEnd turns the end address those replies
 * carry into Position. The newer family reads hexadecimal status lines and may stop an untriggered
 * trace with "K"; the older family reads one framed end address. Configure must come first,
 * because Program, Run and TakeEnd all read Request and the counts it set.
 */
#include "capture/KelTrace.h"

#include <algorithm>
#include <limits>

#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "capture/KelPlay.h"
#include "capture/Quindral.h"
#include "link/KelError.h"
#include "link/KelLink.h"
#include "machine/KelDriver.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

// Used as a clamp top, as the divisor ceiling of variable-rate mode 9, and to recognise a time-out
// that was clamped to the limit.
constexpr int32_t MaxInt32 = std::numeric_limits<int32_t>::max();

// Logical registers of a trace.
constexpr uint32_t RegBase = 0;
constexpr uint32_t RegControl = 5;
constexpr uint32_t RegMode = 20;
constexpr uint32_t RegDelay = 21;
constexpr uint32_t RegPostTicks = 22;
constexpr uint32_t RegPreCount = 23;
constexpr uint32_t RegPostCount = 24;
constexpr uint32_t RegRoundedSize = 25;
constexpr uint32_t RegAutoTrigger = 26;
constexpr uint32_t RegLayout = 29;
constexpr uint32_t RegChannels = 41;
constexpr uint32_t RegLogic = 42;
constexpr uint32_t RegHoldOff = 44;
constexpr uint32_t RegAux = 87;

// Trace status of the newer family.
constexpr int stTriggered = 0;
[[maybe_unused]] constexpr int stStopped = 1; // ends the trace like the other final states
constexpr int stRunning = 2;
constexpr int stAutoTriggered = 3;
constexpr int stProgress = 4;
constexpr int stTimedOut = 5; // made up by the host when the device stays silent

// Ends every status line of the newer family and frames both ends of an older family reply.
constexpr char CR = '\r';

// The driver's busy flag while a trace runs on the device, cleared however the trace ends.
struct TBusy {
    explicit TBusy(TQuindral& driver) : Driver(driver) { Driver.Busy = 1; }
    ~TBusy() { Driver.Busy = 0; }
    // Copying is deleted so that only one guard exists, and it clears Busy once.
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
    TQuindral& Driver;
};

// Fewest pre-trigger samples the newer family is asked for.
constexpr int32_t MinPreCount = 128;
// Hold-off that covers the device's settling after the acquisition changed, in its units.
constexpr int32_t ChangedHoldOff = 19;
// The rate up to which playback keeps pace with a trace (Hz): the output converter's limit.
constexpr double PlayLimit = 5e6;

} // namespace

// Shifts in four bits per digit, so "1aF" gives 0x1AF = 431. The 8-digit limit keeps the shifts
// inside 32 bits, and an empty string is rejected rather than read as 0.
std::optional<uint32_t> ParseHex(const std::string& digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value << 4 | d;
    }
    return value;
}

// The whole line must be digits+1 bytes with the carriage return last. With digits 2, "0A\r" gives
// 10, while "A\r" and "0A" give nothing. Rejecting digits below 1 first keeps the size arithmetic
// meaningful.
std::optional<uint32_t> ParseHexLine(const std::string& line, int digits) {
    if (digits < 1 || line.size() != static_cast<std::size_t>(digits) + 1 || line.back() != CR)
        return std::nullopt;
    return ParseHex(line.substr(0, line.size() - 1));
}

TKelTrace::TKelTrace(TQuindral& driver, int traceMode)
    : TKelShot(driver, traceMode), Clock(std::make_unique<TKelClock>(*driver.Model->Clocks, traceMode)) {}

TKelTrace::~TKelTrace() = default;

int32_t TKelTrace::GetTimeout() const {
    // Delay is in seconds, so 0.25 s adds 250 ms to the base time-out. The sum is clamped rather
    // than allowed to wrap.
    const int64_t delay = SafeRound(Delay * 1000);
    return ClampInt32(delay + TKelShot::GetTimeout());
}

int32_t TKelTrace::GetPostCount() const {
    // The sum is formed in 64 bits. With RawSize 1000, PreCount 200 and a descriptor post-trigger
    // of 500, 700 falls short, so the result is 800: the post count fills the rest of the trace.
    if (static_cast<int64_t>(PreCount) + Descriptor.PostTrigger < RawSize) return RawSize - PreCount;
    return Descriptor.PostTrigger;
}

void TKelTrace::ConfigureDelay(TKelCapture& request) {
    // A descriptor without delay support forces the request's delay to 0 before the virtual
    // SetDelay quantises it.
    if (!Descriptor.DelayCapable) request.Delay = 0;
    SetDelay(request.Delay);
    Delay = request.Delay;
    // Only a due trace with a non-zero delay gets the quantised value back, for example whole
    // microseconds in the newer family.
    if (request.NeedTrace && request.Delay != 0) request.Delay = GetDelay();
}

void TKelTrace::ConfigureCounts(TKelCapture& request, bool setAveraging) {
    // A non-positive wanted rate gives averaging 1 and Ratio 1.0 instead of dividing by zero. For
    // example, a RawRate of 100 MHz against a wanted rate of 1 MHz averages 100 samples, clamped
    // to 1..256.
    const double wanted = request.Factor * request.Rate;
    if (setAveraging) {
        const int64_t averaging = wanted > 0 ? SafeRound(RawRate / wanted) : 1;
        SetAveraging(static_cast<int32_t>(std::clamp<int64_t>(averaging, 1, 256)));
    }
    request.Ratio = wanted > 0 ? GetRate() / wanted : 1.0;
    int64_t asked = SafeRound(request.Size * request.Ratio * request.Factor);
    // When nothing fits, the nearest acquisition that does: fewer samples at the rate chosen, never a
    // trace past the buffer.
    const int64_t fitting = GetBufferLength() / std::max(1, Averaging);
    if (fitting > 0) asked = std::min(asked, fitting);
    SetCount(ClampInt32(asked));
    // The pre-trigger is counted only when the device holds it; otherwise PreCount ends at 0.
    const int64_t n = request.DevicePreTrigger
                          ? SafeRound(request.Ratio * request.Factor * request.PreTrigger * request.Rate)
                          : 0;
    // Scales n from count units into raw samples. With RawSize 4000, count 1000 and n 250,
    // PreCount is 1000. A count of 0 or 1 leaves the product undivided.
    int64_t pre = static_cast<int64_t>(RawSize) * n;
    const int32_t count = GetCount();
    if (count > 1) pre /= count;
    PreCount = ClampInt32(pre);
    SetSumCount(request.SumCount);
}

bool TKelTrace::HoldsPreTrigger() const {
    // Stays false until Configure has stored a request.
    return Request != nullptr && Request->DevicePreTrigger != 0;
}

void TKelTrace::Configure(TKelCapture& request) {
    // Only the pointer is kept, so the request must outlive the trace's Program, Run and TakeEnd.
    Request = &request;
    ConfigureDelay(request);
}

// ---- newer family ----

TKelTraceDS::TKelTraceDS(TQuindral& driver, int traceMode) : TKelTrace(driver, traceMode) {
    // Dump modes 1 and 5 use stride 2, which doubles the counts Program writes and halves the end
    // address in TakeEnd.
    if (Descriptor.DumpMode == 1 || Descriptor.DumpMode == 5) Stride = 2;
}

void TKelTraceDS::SetDelay(double seconds) {
    Delay = seconds;
    // Negative delays become 0 µs. For example, 1.2e-5 s stores 12, and GetDelay then reports
    // exactly 12e-6 s.
    DelayMicros = ClampInt32(std::max<int64_t>(0, SafeRound(1e6 * seconds)));
}

void TKelTraceDS::Configure(TKelCapture& request) {
    TKelTrace::Configure(request);
    SetCommand(TKelAction::acTrace);
    // A mode with a fixed rate plays it whatever the divisor: the counts, the pre-trigger and the dumps
    // are all planned with it before the trace, not adopted afterwards.
    if (const double fixed = Clock->EffectiveRate(); fixed > 0 && fixed != Clock->Rate()) RawRate = fixed;
    // The newer family always derives its averaging from the raw rate.
    ConfigureCounts(request, true);
}

uint32_t TKelTraceDS::AutoTriggerTicks() const {
    if (Request == nullptr || !Request->Untriggered) return 0;
    // Ticks of the master clock over 65536: the 16-bit register then reaches past 100 s, where ticks
    // of the sub-rate (6.4 us) would end every usual time-out in a register of 0.
    const double tickRate = Model().Clocks->Master / AutoTriggerDivisor;
    // For a master clock of 100 MHz, one tick is about 1/1526 s, so a 2000 ms time-out becomes
    // about 3052 ticks.
    const int64_t ticks = SafeRound(tickRate * GetTimeout() / 1000.0);
    // A negative count, or one above 65535, yields 0, which disables the device's auto-trigger.
    // Run then waits the plain time-out and stops the trace with "K".
    if (ticks < 0 || ticks + 1 > 65536) return 0;
    return static_cast<uint32_t>(ticks);
}

void TKelTraceDS::Program() {
    TKelRegister& r = Registers();
    r.SetReg(RegBase, static_cast<uint32_t>(Request != nullptr ? Request->BufferBase : 0));
    r.SetReg(RegMode, static_cast<uint32_t>(Descriptor.Code));
    r.SetReg(RegLayout, static_cast<uint32_t>(Descriptor.DumpMode));
    r.SetReg(RegHoldOff, 0);
    r.SetReg(RegAutoTrigger, AutoTriggerTicks());
    // The pre-trigger is raised to at least 128 samples before the stride is applied, then to the
    // descriptor's minimum. With PreCount 50, Stride 2 and a minimum of 200, the register gets
    // 256.
    const int64_t pre = std::max<int64_t>(static_cast<int64_t>(std::max(PreCount, MinPreCount)) * Stride,
                                          Descriptor.MinPreTrigger);
    r.SetReg(RegPreCount, static_cast<uint32_t>(pre));
    r.SetReg(RegDelay, static_cast<uint32_t>(DelayMicros));
    // The post count is scaled by the same stride as the pre-trigger.
    r.SetReg(RegPostCount, static_cast<uint32_t>(static_cast<int64_t>(GetPostCount()) * Stride));
}

int TKelTraceDS::ReadStatus(int32_t timeoutMs) {
    // Three bytes: two status digits and a carriage return. A link time-out is thrown by the link
    // as EKelLink, which Run catches.
    const std::string line = Driver.Link->Read(3, timeoutMs);
    const std::optional<uint32_t> status = ParseHexLine(line, 2);
    if (!status) throw EKelDevice(7);
    return static_cast<int>(*status);
}

uint32_t TKelTraceDS::ReadHex(int digits, int32_t timeoutMs) {
    // digits+1 bytes, because the field ends with a carriage return.
    const std::string line = Driver.Link->Read(static_cast<uint32_t>(digits + 1), timeoutMs);
    const std::optional<uint32_t> value = ParseHexLine(line, digits);
    if (!value) throw EKelDevice(7);
    return *value;
}

void TKelTraceDS::Run() {
    Program();
    // Models with capability 0 set control bit 1 before the command is issued.
    if (Model().Has(0)) Registers().SetBit(RegControl, 1, true);
    Driver.Action->IssueConfirmed(Command);
    // The guard is created only after the command was confirmed, so a failed issue does not touch
    // Busy.
    const TBusy busy(Driver);
    TKelLink& link = *Driver.Link;
    const int32_t timeout = GetTimeout();
    // With the device's own auto-trigger the status comes after its time and the trace it then
    // records, which is at most half the time-out again.
    const int32_t statusWait =
        AutoTriggerTicks() != 0 ? ClampInt32(2 * static_cast<int64_t>(timeout)) : timeout;
    // Counts the "K" stops. Once MaxStops is reached, the next time-out is rethrown.
    int stops = 0;
    for (;;) {
        int status;
        try {
            status = ReadStatus(statusWait);
        } catch (const EKelLink& e) {
            // A trace that may end untriggered is stopped by the host once its time is up; a device
            // that stays silent after being stopped a few times has gone away.
            if (e.Errno() != leTimeOut || Request == nullptr || !Request->Untriggered || stops >= MaxStops)
                throw;
            // A host time-out and a device status of 5 both take the same path.
            status = stTimedOut;
        }
        if (status == stTimedOut) {
            // "K" is answered with the final status: read it rather than discard it.
            ++stops;
            link.Write("K");
            continue;
        }
        if (status == stProgress) {
            // A progress report carries a 2-digit field and an 8-digit field, which are read only
            // to keep the stream in step.
            ReadHex(2, timeout);
            ReadHex(8, timeout);
            continue;
        }
        // Only statuses 0..3 remain valid here, since 4 and 5 were handled above; anything else is
        // malformed.
        if (status < stTriggered || status > stAutoTriggered) throw EKelDevice(7);
        // Every status that reaches here carries an 8-digit field. Running goes back to waiting,
        // while final statuses also send the end address.
        ReadHex(8, timeout);
        if (status == stRunning) continue;
        TakeEnd(ReadHex(8, timeout));
        // Only a real trigger clears Untriggered; an auto-triggered or stopped trace keeps it set.
        if (status == stTriggered && Request != nullptr) Request->Untriggered = 0;
        break;
    }
    // A trace that ended just as it was stopped answers the "K" with its status once more.
    if (stops > 0) {
        const uint32_t pending = link.Available();
        // Drains at most MaxRead of the pending bytes so that a repeated status cannot be taken as
        // the next trace's first line.
        if (pending > 0) link.ReadSoft(std::min(pending, link.MaxRead), 1);
    }
    // Cleared only on a normal end; a thrown error leaves DataFresh as it was.
    if (Request != nullptr) Request->DataFresh = 0;
}

void TKelTraceDS::TakeEnd(int64_t end) {
    const int64_t length = GetBufferLength();
    // Steps back RawSize from the sample after the end, wrapping in the ring. With length 8192,
    // Stride 1, end 99 and RawSize 1000: (100 + 8192 − 1000) mod 8192 = 7292.
    Position = static_cast<int32_t>(PositiveMod((end + 1) / std::max(1, Stride) + length - RawSize, length));
}

// ---- older family ----

TKelTraceLegacy::TKelTraceLegacy(TQuindral& driver, int traceMode) : TKelTrace(driver, traceMode) {
    // One position slot per analog input, and at least one slot even when there are none.
    Positions.assign(static_cast<std::size_t>(std::max(1, driver.Model->InputSetup->Analog.Count)), 0);
}

int32_t TKelTraceLegacy::GetTimeout() const {
    // Slow modes allow twice the trace's duration. For example, 1000 samples at 1 kHz give 2000
    // ms, never less than MinTimeout; a rate of 0 or below gives MinTimeout.
    if (!SlowTiming) return TKelTrace::GetTimeout();
    const double rate = GetRate();
    if (rate <= 0) return MinTimeout;
    return ClampInt32(std::max<int64_t>(MinTimeout, SafeRound(GetCount() * 2000.0 / rate)));
}

int32_t TKelTraceLegacy::RingLength() const {
    int32_t length = TKelTrace::GetBufferLength();
    // Expresses the ring in units of the stride.
    if (Stride > 1) length /= Stride;
    return length;
}

int32_t TKelTraceLegacy::GetBufferLength() const {
    // The qualified call skips overrides. TKelTraceDelaySlow divides by BytesPerSample in its own
    // GetBufferLength, so a virtual call would divide twice.
    int32_t length = TKelTraceLegacy::RingLength();
    const int32_t limit = RequestBufferLimit();
    // A limit of 0 or less leaves the full ring length.
    if (limit > 0) length = std::min(length, limit);
    return length;
}

int32_t TKelTraceLegacy::StrideFor(const TKelCapture& request) const {
    // Analog input mode 1 wins over the model stride; everything else uses stride 1.
    if (request.AnalogInput != nullptr && request.AnalogInput->Mode == 1) return 2;
    if (Model().Has(25) && request.Mode == 3) return Model().Stride;
    return 1;
}

int32_t TKelTraceLegacy::GetPostCount() const {
    const double unit = Model().TimingUnit;
    // The inverse of the ticks Configure sets. With a unit of 1 µs, a RawRate of 1 MHz and 801
    // ticks, the post count is 801.
    return ClampInt32(SafeRound(unit * RawRate * PostTicks / 1e6));
}

void TKelTraceLegacy::Configure(TKelCapture& request) {
    TKelTrace::Configure(request);
    Stride = StrideFor(request);
    // Only 1-byte samples derive their averaging. Wider samples keep their current averaging,
    // raised to 1 if it is 0.
    const bool setAveraging = BytesPerSample == 1;
    if (!setAveraging && Averaging == 0) SetAveraging(1);
    ConfigureCounts(request, setAveraging);
    const double unit = Model().TimingUnit;
    const double post = std::max<int64_t>(0, static_cast<int64_t>(RawSize) - PreCount);
    // Ticks cover the post-trigger time plus one. With RawSize 1000, PreCount 200, RawRate 1 MHz
    // and a 1 µs unit, this gives 801; a rate of 0 gives 1 tick.
    const int64_t ticks = RawRate > 0 ? SafeRound(post * 1e6 / (unit * RawRate)) + 1 : 1;
    PostTicks = ClampInt32(std::max<int64_t>(1, ticks));
    TKelPlay* play = request.Play.get();
    // Playback needs capability 9, an active player and a wave table with a positive frequency.
    PlayActive = Model().Has(9) && play != nullptr && play->Active && request.WaveTable &&
                 request.WaveTable->Params().Frequency > 0;
}

void TKelTraceLegacy::Program() {
    TKelRegister& r = Registers();
    const TKelCapture* c = Request;
    r.SetReg(RegBase, static_cast<uint32_t>(c != nullptr ? c->BufferBase : 0));
    r.SetReg(RegPostTicks, static_cast<uint32_t>(PostTicks));
    // The trace mode goes into the low 4 bits of the mode register.
    r.SetField(RegMode, 0, 4, TraceMode);
    const int inputs = Model().InputSetup->Analog.Count;
    const TKelAnalog* analog = c != nullptr ? c->AnalogInput : nullptr;
    const TKelTrigger* trigger = c != nullptr ? c->Trigger : nullptr;
    const bool analogTrigger = trigger != nullptr && trigger->Kind >= 2;
    uint32_t taking = 0;
    for (int i = 0; i < inputs; ++i) {
        const bool triggerChannel = analogTrigger && trigger->Channel == i;
        const bool enabled = analog != nullptr && analog->IsEnabled(i);
        // Request mode 4 takes only the trigger's channel; other modes take each enabled input
        // plus the trigger channel.
        const bool takes = (c != nullptr && c->Mode == 4) ? triggerChannel : (enabled || triggerChannel);
        // The single-input front end (mode 4) reads input 1 through the first converter.
        const int bit = (analog != nullptr && analog->Mode == 4 && i == 1) ? 0 : i;
        if (takes) taking |= 1u << bit;
    }
    // One channel bit is written per input, so bits left clear are reset too.
    for (int i = 0; i < inputs; ++i)
        r.SetBit(RegChannels, i, (taking >> i & 1u) != 0);
    r.SetBit(RegLogic, 0, c != nullptr && (c->Mode == 3 || c->Mode == 4));
    int64_t holdOff = 0;
    if (!PlayActive) {
        // Waits for PreCount+128 samples at RawRate, plus one. With PreCount 872 and 1 MHz this
        // gives 2, and a changed acquisition raises it to 19. Playback leaves 0.
        holdOff = RawRate > 0 ? SafeRound((PreCount + 128.0) * 1000 / RawRate) + 1 : 1;
        if (c != nullptr && c->Changed) holdOff = std::max<int64_t>(holdOff, ChangedHoldOff);
    }
    r.SetReg(RegHoldOff, static_cast<uint32_t>(std::clamp<int64_t>(holdOff, 0, MaxInt32)));
    // Playback sets the 2-bit field at bit 6 to 1.
    if (PlayActive) r.SetField(RegMode, 6, 2, 1);
    if (Model().Has(6)) {
        // On capability 6 models, mode 0 with request mode 1 sets the same flag in two registers.
        const bool chop = TraceMode == 0 && c != nullptr && c->Mode == 1;
        r.SetBit(RegControl, 3, chop);
        r.SetBit(RegAux, 7, chop);
    }
}

bool TKelTraceLegacy::HoldsPreTrigger() const {
    // Slow modes count from the trigger, so they never hold the pre-trigger.
    return TraceMode == 0 && TKelTrace::HoldsPreTrigger();
}

int TKelTraceLegacy::ReplyLength() const {
    const int family = Model().Family;
    // A carriage return, then 4 or 6 address digits, then a carriage return.
    return (family == 6 || (family >= 9 && family <= 12)) ? 6 : 8;
}

uint32_t TKelTraceLegacy::ParseReply(const std::string& reply) const {
    // At least a carriage return, one digit and a carriage return.
    if (reply.size() < 3 || reply.front() != CR || reply.back() != CR) throw EKelLink(leProtocol);
    std::string digits = reply.substr(1, reply.size() - 2);
    // This model sends two leading digits above its address range.
    if (Model().Family == 7 && Model().Has(10) && reply.size() > 6) digits.erase(0, 2);
    // More than 8 digits is rejected, just like any non-hexadecimal digit.
    const std::optional<uint32_t> end = ParseHex(digits);
    if (!end) throw EKelLink(leProtocol);
    return *end;
}

void TKelTraceLegacy::TakeEnd(int64_t end) {
    const int64_t base = Request != nullptr ? Request->BufferBase : 0;
    int64_t n;
    if (TraceMode == 0)
        n = static_cast<int64_t>(PreCount) + GetPostCount();
    else if (BytesPerSample == 1)
        n = static_cast<int64_t>(GetCount()) * std::max(1, Averaging);
    else
        n = static_cast<int64_t>(GetCount()) * BytesPerSample;
    // The end address lies in the device's ring, which may be far longer than the request's limit.
    const int64_t length = RingLength();
    // With base 0, length 4096, Stride 1, n 1000 and end 500, the position is (500 + 4096 − 1000)
    // mod 4096 = 3596.
    int64_t position = PositiveMod(end - base + length - Stride * n, length) + base;
    Phase = 0;
    if (Stride > 1 && TraceMode != 3 && TraceMode != 5) {
        // With Stride 2, position 3597 splits into Phase 1 and Position 3596. Modes 3 and 5 keep
        // the raw position.
        Phase = static_cast<int32_t>(PositiveMod(position, Stride));
        position -= Phase;
    }
    Position = ClampInt32(position);
    std::size_t at = 0;
    // With a base of 0, slot 0 is used; otherwise the slot is the selected channel, and negative
    // values count as 0.
    if (base != 0 && Request != nullptr && Request->AnalogInput != nullptr)
        at = static_cast<std::size_t>(std::max(0, Request->AnalogInput->SelectedChannel));
    // An index outside Positions is not stored.
    if (at < Positions.size()) Positions[at] = Position;
}

void TKelTraceLegacy::Run() {
    Program();
    Driver.Action->IssueConfirmed(Command);
    const TBusy busy(Driver);
    const int length = ReplyLength();
    const int32_t timeout = GetTimeout();
    // On capability 10 models, a time-out may end an untriggered trace.
    const bool timeOutEnds = Model().Has(10);
    int64_t end;
    try {
        const std::string reply = Driver.Link->Read(static_cast<uint32_t>(length), timeout);
        end = ParseReply(reply);
        if (timeOutEnds && Request != nullptr) Request->Untriggered = 0;
    } catch (const EKelLink& e) {
        const bool untriggered = Request != nullptr && Request->Untriggered;
        // The error is rethrown unless every condition holds; a time-out clamped to MaxInt32 is
        // always rethrown.
        if (!timeOutEnds || e.Errno() != leTimeOut || !untriggered || timeout == MaxInt32) throw;
        // The trace is then placed as if it ended at the buffer base.
        end = Request->BufferBase;
    }
    TakeEnd(end);
    if (Request != nullptr) Request->DataFresh = 0;
}

// ---- the clocked trace ----

TKelTraceDelay::TKelTraceDelay(TQuindral& driver, int traceMode) : TKelTraceLegacy(driver, traceMode) {
    Command = static_cast<uint8_t>(TKelAction::acTrace);
}

void TKelTraceDelay::SetDelay(double seconds) {
    Delay = seconds;
    const TKelModel& m = Model();
    const int64_t ns = SafeRound(seconds * 1e9);
    const int64_t unitNs = static_cast<int64_t>(m.TimingUnit) * 1000;
    const int64_t base = unitNs + m.TriggerPath + m.DelayBase;
    ShortDelay = ns <= base;
    const int64_t count = unitNs > 0 ? (ns - base) / unitNs + 1 : 1;
    // With a 1 µs unit and 200 ns of trigger path plus delay base, the base is 1200 ns. A delay of
    // 5000 ns gives (3800 / 1000) + 1 = 4, which GetDelay reports as 4.2 µs. Any delay up to the
    // base sets ShortDelay.
    DelayCount = ClampInt32(std::max<int64_t>(1, count));
}

double TKelTraceDelay::GetDelay() const {
    const TKelModel& m = Model();
    // The inverse of SetDelay's count: count units plus the fixed path and base, converted from
    // nanoseconds to seconds.
    return (static_cast<double>(DelayCount) * m.TimingUnit * 1000 + m.TriggerPath + m.DelayBase) / 1e9;
}

bool TKelTraceDelay::ClockOK(int index) {
    const TKelClocks& clocks = *Clock->Clocks;
    const double rate = clocks.GetRecord(index).Rate;
    // An entry feeds two interleaved channels only at half the converter's top rate or below.
    if (Model().Has(6) && Stride > 1 && rate > clocks.MaxRate() / 2) return false;
    // Capability 11 models in request mode 7 reject rates above PlayLimit.
    if (Model().Has(11) && Request != nullptr && Request->Mode == 7 && rate > PlayLimit) return false;
    return true;
}

void TKelTraceDelay::Program() {
    TKelTraceLegacy::Program();
    TKelRegister& r = Registers();
    // Bit 4 marks a delay no longer than the fixed base.
    r.SetBit(RegMode, 4, ShortDelay != 0);
    r.SetReg(RegDelay, static_cast<uint32_t>(DelayCount));
}

// ---- slow traces ----

int TKelTraceDelaySlow::DivisorFor(int traceMode) {
    // Indexed by trace mode; for example, mode 9 divides by 10. Modes outside the table use 4.
    static constexpr int divisors[] = {4, 1, 2, 4, 4, 5, 1, 4, 5, 10};
    if (traceMode < 0 || traceMode >= static_cast<int>(std::size(divisors))) return 4;
    return divisors[traceMode];
}

TKelTraceDelaySlow::TKelTraceDelaySlow(TQuindral& driver, int traceMode) : TKelTraceDelay(driver, traceMode) {
    const double timing = driver.Model->TimingClock();
    BaseRate = timing / DivisorFor(traceMode);
    // Modes 8 and 9 use 5 times the timing clock; the others use 15 times.
    SlowClock = static_cast<int32_t>(timing * ((traceMode == 8 || traceMode == 9) ? 5 : 15));
    // Modes 6..9 switch GetTimeout to the duration-based rule.
    SlowTiming = traceMode >= 6 && traceMode <= 9;
    SlowFlag = traceMode == 3 || traceMode == 5 || traceMode == 8 || traceMode == 9;
    RawRate = static_cast<double>(Round(BaseRate));
}

int32_t TKelTraceDelaySlow::GetBufferLength() const {
    int32_t length = TKelTraceDelay::GetBufferLength();
    if (BytesPerSample > 1) length /= BytesPerSample;
    // Caps a trace at 65536 samples once the sample width is applied.
    return std::min(length, 65536);
}

int32_t TKelTraceDelaySlow::RingLength() const {
    int32_t length = TKelTraceDelay::RingLength();
    if (BytesPerSample > 1) length /= BytesPerSample;
    // TakeEnd wraps at this same capped length.
    return std::min(length, 65536);
}

void TKelTraceDelaySlow::Configure(TKelCapture& request) {
    TKelTraceDelay::Configure(request);
    RoundedSize = RawSize;
    // Mode 1 fills its memory in pages of 256 samples.
    if (TraceMode == 1) RoundedSize = ClampInt32((static_cast<int64_t>(RawSize) + 255) / 256 * 256);
}

void TKelTraceDelaySlow::Program() {
    TKelTraceDelay::Program();
    TKelRegister& r = Registers();
    // Rewrites the mode written by TKelTraceLegacy as a 5-bit field.
    r.SetField(RegMode, 0, 5, TraceMode);
    r.SetReg(RegDelay, static_cast<uint32_t>(DelayCount));
    r.SetReg(RegRoundedSize, static_cast<uint32_t>(RoundedSize));
}

TKelTraceDelayVariSlow::TKelTraceDelayVariSlow(TQuindral& driver, int traceMode)
    : TKelTraceDelaySlow(driver, traceMode) {
    const double timing = driver.Model->TimingClock();
    VariBase = static_cast<int32_t>((traceMode == 9 ? 200000000.0 : 100000000.0) / timing * 10);
    const double step = traceMode == 5 ? 400000000.0 : (traceMode == 9 ? 600000000.0 : 300000000.0);
    // With a 100 MHz timing clock in mode 4, VariBase is 10 and VariStep is 30, so divisor 1 gives
    // 1e9/40 = 25 MHz.
    VariStep = static_cast<int32_t>(step / timing * 10);
    // Only mode 9 has no divisor ceiling beyond int32.
    VariMaxDivisor = traceMode == 9 ? MaxInt32 : 256;
    VariDivisor = 1;
}

double TKelTraceDelayVariSlow::RateFor(int32_t d) const {
    return 1e9 / (static_cast<double>(VariBase) * d + VariStep);
}

void TKelTraceDelayVariSlow::SetRawRate(double rate) {
    int64_t d = VariMaxDivisor;
    // Inverts RateFor: 1 MHz gives (1000 − 30) / 10 = 97. A rate of 0 or below, or a zero base,
    // keeps the largest divisor, which is the slowest rate.
    if (rate > 0 && VariBase > 0) d = SafeRound((1e9 / rate - VariStep) / VariBase);
    VariDivisor = static_cast<int32_t>(std::clamp<int64_t>(d, 1, VariMaxDivisor));
    // Adopts the chosen divisor's exact rate rather than the requested one.
    RawRate = RateFor(VariDivisor);
}

void TKelTraceDelayVariSlow::Program() {
    TKelTraceDelaySlow::Program();
    // The divisor replaces the post-trigger ticks in that register.
    Registers().SetReg(RegPostTicks, static_cast<uint32_t>(VariDivisor));
}

} // namespace quindral
