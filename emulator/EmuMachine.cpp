/*
 * Runs the device's command language on top of TKelVM, adding opcodes for traces, streams,
 * uploads, the playback waveform and nesting, and computes sample memory from the configured
 * signals instead of storing it. A trace keeps only its timing in FMemory (start time, step rate,
 * ring, spans and end step); each uploaded word is worked out afterwards from the signal at the
 * moment that word was written. Receive runs Produce first, then feeds the host's bytes one at a
 * time to the inherited machine and collects its replies. Produce hands out a finished trace's
 * reply once its due time has passed, plus any stream frames now due. Device time counts from the
 * first Produce, scaled by Speed.
 */
#include "emulator/EmuMachine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "emulator/EmuSignal.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

constexpr char CR = '\r';
// Bytes of an identity reply (CR, 8 characters, CR), sent for "?" handed on to nothing.
constexpr std::size_t NoMachineReplyLength = 10;
// Samples examined for a trigger before the periodic shortcut is tried; then a window around each
// predicted crossing.
constexpr int64_t ScanBudget = int64_t{1} << 18;
constexpr int64_t LocalScan = 4096;
// Predicted crossings FindTrigger tries before it gives up on an analog trigger.
constexpr int CrossingTries = 4;
// Stream frames a late caller gets at most; older ones are lost, as on a real line.
constexpr int64_t MaxFramesPerCall = 65536;
// NextDue waits until 2 ms worth of frames are ready, between 1 and MaxStreamBatch of them; e.g. a
// 100 kHz stream gives batches of 200 frames.
constexpr double StreamBatchSeconds = 0.002;
constexpr int64_t MaxStreamBatch = 4096;
// Limit on waveform bytes; any further W bytes are dropped.
constexpr std::size_t MaxWave = std::size_t{1} << 20;
constexpr double MicroSecond = 1e-6;
constexpr double NanoSecond = 1e-9;
constexpr double OlderTimingUnit = 2e-6; // seconds per post-trigger tick
constexpr double OlderDelayStep = 2000;  // ns per delay count
constexpr double OlderDelayBase = 5400;  // ns
// Member and channel number for the logic lines; in Upload, a channel register at or above it
// selects the logic lines.
constexpr int LogicChannel = 4;
// Chunks one upload sends when the chunk-count register reads 0.
constexpr int64_t ChunksPerGroup = 256;

// The last digits hex digits of value, zero-padded and in lower case, e.g. Hex(0x1a, 4) gives
// "001a"; any higher digits are cut off, and digits must lie between 1 and 16.
std::string Hex(uint64_t value, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return std::string(buffer + 16 - digits);
}

// A register that reads 0 stands for the first value its width cannot hold (a 256-sample chunk in one
// byte, a prescale of 65536 in two).
int64_t OrFull(uint32_t value, const TEmuReg& reg) {
    // Widths 0 and 4 and above return the value as read; e.g. a one-byte chunk-sample register
    // that reads 0 gives 256.
    if (value != 0 || reg.Width == 0 || reg.Width >= 4) return value;
    return int64_t{1} << (8 * reg.Width);
}

// 16 bits, high byte first; only the low 16 bits of value go out, so -1 becomes FF FF.
void PutWord(std::string& out, int value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

// Compares ratios on a log scale rather than differences: width 2 picks span 3.5 over 1.1, because
// 3.5 / 2 = 1.75 is below 2 / 1.1 ≈ 1.82.
double NearestSpan(const std::vector<double>& spans, double width) {
    double best = spans.back();
    for (double span : spans)
        if (std::abs(std::log(width / span)) < std::abs(std::log(width / best))) best = span;
    return best;
}

} // namespace

TEmuMachine::TEmuMachine(const TEmuConfig& config)
    : TKelVM(config.Model), FConfig(config), FFamily(EmuFamily(EmuFamilyNumber(config.Model))),
      FSpeed(config.Speed > 0 ? config.Speed : 1.0) {
    // Maps command letters to the extra opcodes in the inherited Opcodes table; 'L', '>' and 'U'
    // map to opcodes that do nothing in Execute.
    const auto set = [this](char c, uint8_t op) { Opcodes[static_cast<uint8_t>(c)] = op; };
    set('D', opTrace);
    set('L', opLoop);
    set('T', opStream);
    set('A', opUpload);
    set('M', opUploadPairs);
    set('W', opWave);
    set('!', opQuiet);
    set('K', opKill);
    set('>', opCommit);
    set('U', opCommit);
    set('x', opWrap);
    set('|', opUnwrap);
    // The nested machine is a plain TKelVM, so it does not have this class's trace and upload
    // opcodes.
    if (!config.Nested.empty()) FNested = std::make_unique<TKelVM>(config.Nested);
    // The identity goes into the last 16 bytes of the flash and the label 8 bytes before it; with
    // 64 bytes that is 48 to 55 and 40 to 47, and a value not exactly 8 characters long leaves its
    // bytes untouched.
    const int size = EmuFlashSize(Id());
    if (size > 0 && config.Identity.size() == 8)
        std::copy(config.Identity.begin(), config.Identity.end(), Flash.begin() + size - 16);
    if (size > 0 && config.Label.size() == 8)
        std::copy(config.Label.begin(), config.Label.end(), Flash.begin() + size - 24);
}

TEmuMachine::~TEmuMachine() = default;

std::string TEmuMachine::Receive(std::string_view bytes, TEmuTime now) {
    // Output already due is collected before the new bytes run, so a trace that has finished by
    // now replies ahead of the echoes.
    std::string out = Produce(now);
    for (char c : bytes) {
        // A streaming device stops at the first byte the host sends; a trace waiting for its trigger
        // is given up for anything but "K".
        FStream.Active = false;
        // K alone leaves the trace running, so that Kill can report it.
        if (FRun.State != rsIdle && c != 'K') Abandon();
        Feed(std::string(1, c));
        out += Take(0);
    }
    return out;
}

std::string TEmuMachine::Produce(TEmuTime now) {
    // The first call fixes the device's time origin, which Seconds counts from.
    if (!FEpoch) FEpoch = now;
    FNow = now;
    std::string out;
    // Only a running trace has a due time; a waiting one, whose trigger was never found, never
    // finishes by itself.
    if (FRun.State == rsRunning && now >= FRun.Due) {
        out = FRun.Reply;
        // Kept so that a K on an idle device can repeat it.
        FLastStatus = FRun.Reply;
        FRun.State = rsIdle;
    }
    if (FStream.Active) out += StreamFrames(now);
    return out;
}

std::optional<TEmuTime> TEmuMachine::NextDue() const {
    std::optional<TEmuTime> due;
    if (FRun.State == rsRunning) due = FRun.Due;
    if (FStream.Active) {
        const int64_t batch =
            std::clamp<int64_t>(Round(FStream.Rate * StreamBatchSeconds), 1, MaxStreamBatch);
        // The next batch is due once it is complete: at 1 kHz the batch is 2 frames, so with 10
        // frames sent the next call is due 12 ms of device time after the stream's start.
        const TEmuTime next = At(FStream.Started, static_cast<double>(FStream.Sent + batch) / FStream.Rate);
        due = due ? std::min(*due, next) : next;
    }
    return due;
}

bool TEmuMachine::Execute(uint8_t op) {
    switch (op) {
    case opStore: {
        const TEmuReg& start = FFamily.Regs.Start;
        const uint8_t address = Registers[regAddress];
        // Writing any byte of the start register makes the next upload restart from that address.
        if (address >= start.Address && address < start.Address + start.Width) FStartWritten = true;
        return TKelVM::Execute(op);
    }
    case opTrace:
        StartTrace();
        return true;
    case opStream:
        StartStream();
        return true;
    case opUpload:
        Upload(false);
        return true;
    case opUploadPairs:
        Upload(true);
        return true;
    case opWave:
        // The first W after an older trace clears the previous waveform, so a new upload replaces
        // it rather than adding to it.
        if (FWaveStale) FWave.clear();
        FWaveStale = false;
        if (FWave.size() < MaxWave) FWave += static_cast<char>(Registers[regValue]);
        return true;
    case opQuiet:
        StopAll();
        return true;
    case opKill:
        Kill();
        return true;
    case opLoop:
    case opCommit:
        return true;
    // Bytes for the nested machine build up until '|' hands them on.
    case opWrap:
        FNestedText += static_cast<char>(Registers[regValue]);
        return true;
    case opUnwrap:
        Unwrap();
        return true;
    default:
        return TKelVM::Execute(op);
    }
}

// Little-endian: the byte at Address + Width - 1 is the most significant, e.g. 0x34, 0x12 at 0x2e
// read as 0x1234; width 0 reads 0.
uint32_t TEmuMachine::Reg(const TEmuReg& r) const {
    uint32_t value = 0;
    for (int i = r.Width - 1; i >= 0; --i)
        value = value << 8 | Registers[static_cast<uint8_t>(r.Address + i)];
    return value;
}

double TEmuMachine::Seconds(TEmuTime t) const {
    // Before the first Produce, FEpoch is empty and value_or(t) makes the result 0.
    return std::chrono::duration<double>(t - FEpoch.value_or(t)).count() * FSpeed;
}

TEmuTime TEmuMachine::At(TEmuTime start, double seconds) const {
    // Rounds up to the clock's tick, so a due time never comes before the device time it stands
    // for.
    return start + std::chrono::ceil<TEmuClock::duration>(std::chrono::duration<double>(seconds / FSpeed));
}

// Device seconds of a step counted from the trace start; the step may be negative, as when
// FindTrigger reads step a - 1 with a = 0.
double TEmuMachine::StepTime(int64_t step) const {
    return FMemory.Start + static_cast<double>(step) / FMemory.StepRate;
}

double TEmuMachine::ChannelVolts(int channel, double t) const {
    const auto c = static_cast<std::size_t>(channel);
    const TMemory& m = FMemory;
    // The playback waveform replaces the signal on its input only in a trace that recorded one.
    if (channel == m.PlayInput && !m.Play.empty()) {
        // The output plays one code a time step from the trace's start, over and over.
        const auto step = static_cast<int64_t>(std::floor((t - m.Start) * m.StepRate + 1e-9));
        const auto code = static_cast<uint8_t>(
            m.Play[static_cast<std::size_t>(PositiveMod(step, static_cast<int64_t>(m.Play.size())))]);
        // Each code takes the middle of its 1/256 slice: with levels 2.5 and -7.5, code 0 gives
        // 2.5 - 0.5 / 256 × 10 ≈ 2.48 V.
        const double volts = FFamily.PlayTop - (code + 0.5) / 256 * (FFamily.PlayTop - FFamily.PlayBottom);
        return ClipVolts(volts + FConfig.ZeroError[c], m.Span[c]);
    }
    return ClipVolts(SignalVolts(FConfig.Channels[c], t, FConfig.Seed, channel) + FConfig.ZeroError[c],
                     m.Span[c]);
}

// ---- traces ----

void TEmuMachine::StartTrace() {
    // Clears the state of any earlier run before either variant schedules.
    FRun = TRun{};
    if (FFamily.Newer)
        StartNewerTrace();
    else
        StartOlderTrace();
}

void TEmuMachine::StartNewerTrace() {
    const TEmuRegisterMap& r = FFamily.Regs;
    const TEmuMode known = EmuTraceMode(static_cast<int>(Reg(r.ModeCode)));
    // An unknown mode code runs as mode 0.
    const TEmuMode mode = known.Code >= 0 ? known : EmuTraceMode(0);
    const uint32_t dumpMode = Reg(r.DumpMode);
    // Dump modes 1 and 5 store two words per time step.
    const int words = dumpMode == 1 || dumpMode == 5 ? 2 : 1;
    TMemory m;
    m.Valid = true;
    m.Start = Seconds(FNow);
    // A divisor or prescale register that reads 0 counts as 65536; e.g. divisor 4 and prescale 1
    // give 10 MHz steps in mode 0 and 5 MHz in mode 5, whose multiplier is 2.
    const double divisor = mode.FixedDivisor != 0
                               ? mode.FixedDivisor
                               : static_cast<double>(OrFull(Reg(r.Divisor), r.Divisor)) *
                                     static_cast<double>(OrFull(Reg(r.Prescale), r.Prescale));
    m.StepRate = NewerMaster / (divisor * mode.Multiplier);
    m.Words = words;
    m.Base = Reg(r.Start);
    // Ring length in words: mode 0 with two words per step gives 24576.
    m.Ring = static_cast<uint32_t>(mode.BufferLength * words);
    m.Span = NewerSpans();
    FMemory = m;

    // Pre-words round up to whole steps and post-words round down: 5 pre-words at 2 words per step
    // arm at step 3, and 5 post-words give 2 steps.
    const int64_t armStep = (Reg(r.PreWords) + words - 1) / words;
    const int64_t postSteps = Reg(r.PostWords) / words;
    const int64_t delaySteps = Round(Reg(r.Delay) * MicroSecond * m.StepRate);
    std::optional<int64_t> autoStep;
    if (const uint32_t ticks = Reg(r.AutoTicks); ticks != 0)
        autoStep = static_cast<int64_t>(std::ceil(ticks / NewerTickRate * m.StepRate));
    Schedule(NewerTrigger(), armStep, autoStep, delaySteps, postSteps);
}

void TEmuMachine::StartOlderTrace() {
    const TEmuRegisterMap& r = FFamily.Regs;
    const uint32_t code = Reg(r.ModeCode);
    // The low nibble picks the mode, and bit 4 removes the trigger delay further down.
    const int mode = static_cast<int>(code & 0x0F);
    const std::optional<TEmuSlowMode> slow = EmuSlowMode(mode);
    const std::vector<double>& clocks = FFamily.BaseClocks;
    const std::size_t select =
        std::min<std::size_t>(r.ClockSelect.Width ? Reg(r.ClockSelect) : 0, clocks.size() - 1);
    // The register holds the complement of prescale - 1: 0xFC gives 3 + 1 = 4.
    const double prescale = r.Prescale.Width ? (~Reg(r.Prescale) & 0xFF) + 1.0 : 1.0;
    // Chop interleaves channels 0 and 1 word by word, so each channel gets half the word rate.
    const bool chop = r.FrontEndMode.Width != 0 && (Reg(r.FrontEndMode) >> 2 & 3) == 2;
    double wordRate = clocks[select] / prescale;
    // Slow modes timed by the timing clock replace the clocked rate; modes 7 to 9 keep the clocked
    // rate.
    if (slow && !slow->SampleClock) {
        const double ticks = slow->FixedTicks + static_cast<double>(slow->PerCount) * Reg(r.RateDivisor);
        wordRate = OlderTimingClock / ticks;
    }
    TMemory m;
    m.Valid = true;
    m.Start = Seconds(FNow);
    m.Words = chop ? 2 : 1;
    m.Chop = chop;
    m.StepRate = wordRate / m.Words;
    m.Base = Reg(r.Start);
    // A base address other than 0 splits the memory: the trace keeps to the half from there.
    int ring = m.Base != 0 ? FFamily.BufferLength / 2 : FFamily.BufferLength;
    if (mode != 0) ring = std::min(ring, SlowRingLimit);
    m.Ring = static_cast<uint32_t>(ring);
    m.Span = OlderSpans();
    const int input = FConfig.PlaybackInput;
    // Playback needs a configured input that the family has, the play bit set and a waveform
    // uploaded.
    if (input >= 0 && input < FFamily.AnalogCount && r.PlayOutput.Width && (Reg(r.PlayOutput) & 1u) != 0 &&
        !FWave.empty()) {
        m.PlayInput = input;
        m.Play = FWave;
    }
    // The next W starts a new waveform whether or not this trace played the current one.
    FWaveStale = true;
    FMemory = m;

    FRun.Started = FNow;
    // Modes 10 to 15 have no slow mode, so the trace waits until a byte from the host abandons it.
    if (mode != 0 && !slow) {
        FRun.State = rsWaiting;
        return;
    }
    const int64_t armStep =
        r.HoldOff.Width ? static_cast<int64_t>(std::ceil(Reg(r.HoldOff) / 1000.0 * m.StepRate)) : 0;
    // The clocked trace counts its post-trigger time in ticks; a slow one counts samples.
    const int64_t postSteps = mode == 0 ? Round(m.StepRate * OlderTimingUnit * Reg(r.PostTicks))
                                        : OrFull(Reg(r.SlowSize), r.SlowSize);
    const bool shortDelay = (code & 0x10) != 0;
    // Delay count 3 gives 3 × 2000 + 5400 = 11400 ns, which at 1 MHz steps rounds to 11 steps.
    const double delayNs = shortDelay ? 0 : Reg(r.Delay) * OlderDelayStep + OlderDelayBase;
    Schedule(OlderTrigger(), armStep, std::nullopt, Round(delayNs * NanoSecond * m.StepRate), postSteps);
}

// Works out the whole trace at once (trigger step, end step and reply) and sets the due time to
// when the end step is reached.
void TEmuMachine::Schedule(const TTrigger& trigger, int64_t armStep, std::optional<int64_t> autoStep,
                           int64_t delaySteps, int64_t postSteps) {
    FRun.Started = FNow;
    std::optional<int64_t> until;
    // The auto trigger never fires before the arm step, because the search ends at the later of
    // the two.
    if (autoStep) until = std::max(*autoStep, armStep);
    int status = 0;
    int64_t fired = 0;
    // Without a trigger before the auto step, the trace fires at that step with status 3; without
    // an auto step either, the trace waits until it is abandoned.
    if (const auto found = FindTrigger(trigger, armStep, until))
        fired = *found;
    else if (until) {
        fired = *until;
        status = 3;
    } else {
        FRun.State = rsWaiting;
        return;
    }
    // E.g. trigger at step 1000, delay 10 and post 500: the trace ends at step 1510, and its reply
    // is due 1510 steps after the start.
    const int64_t triggerStep = fired + delaySteps;
    FMemory.EndStep = triggerStep + postSteps;
    // Kept apart from FMemory.EndStep, which Abandon may shorten.
    FPlannedEnd = FMemory.EndStep;
    FRun.Reply = FFamily.Newer ? NewerStatus(status, triggerStep) : OlderReply();
    FRun.Due = At(FRun.Started, static_cast<double>(FMemory.EndStep) / FMemory.StepRate);
    FRun.State = rsRunning;
}

int64_t TEmuMachine::StepsSoFar() const {
    const double steps = (Seconds(FNow) - FMemory.Start) * FMemory.StepRate;
    return std::max<int64_t>(0, static_cast<int64_t>(std::floor(steps)));
}

void TEmuMachine::Abandon() {
    const int64_t recorded = StepsSoFar();
    // A running trace stops at its planned end or at what has been recorded, whichever is earlier;
    // a waiting one keeps everything recorded so far.
    FMemory.EndStep = FRun.State == rsRunning ? std::min(FPlannedEnd, recorded) : recorded;
    FRun.State = rsIdle;
}

void TEmuMachine::Kill() {
    if (FRun.State == rsIdle) {
        // The host may have drained the status with what was pending; say it again.
        Reply += FLastStatus;
        return;
    }
    Abandon();
    // A killed newer trace reports status 1, with its last written step as the trigger.
    FLastStatus = FFamily.Newer ? NewerStatus(1, FMemory.EndStep - 1) : OlderReply();
    Reply += FLastStatus;
}

void TEmuMachine::StopAll() {
    FStream.Active = false;
    if (FRun.State != rsIdle) Abandon();
    // Bytes gathered for '|' are dropped as well.
    FNestedText.clear();
}

std::string TEmuMachine::NewerStatus(int status, int64_t triggerStep) const {
    const TMemory& m = FMemory;
    // Word addresses wrap in the ring and are offset by the base: ring 24576, two words per step
    // and end step 20000 report the last word as 39999 mod 24576 = 15423.
    const auto word = [&m](int64_t w) { return m.Base + static_cast<uint64_t>(PositiveMod(w, m.Ring)); };
    return Hex(static_cast<uint64_t>(status), 2) + CR + Hex(word(triggerStep * m.Words), 8) + CR +
           Hex(word(m.EndStep * m.Words - 1), 8) + CR;
}

std::string TEmuMachine::OlderReply() const {
    const TMemory& m = FMemory;
    // The word after the last one written, wrapped in the ring, in ReplyDigits hex digits between
    // CRs.
    const uint64_t end = m.Base + static_cast<uint64_t>(PositiveMod(m.EndStep * m.Words, m.Ring));
    return CR + Hex(end, FFamily.ReplyDigits) + CR;
}

std::array<double, 4> TEmuMachine::NewerSpans() const {
    const TEmuRegisterMap& r = FFamily.Regs;
    const uint32_t low = Reg(r.WindowLow);
    const uint32_t high = Reg(r.WindowHigh);
    // The window codes say how wide the converter's input window is; the span is the nearest range.
    double span = FFamily.Spans.back();
    // Window width in volts is (high + 1 - low) / 65536 × ReferenceScale; low 0 and high 65535
    // give the whole ReferenceScale, about 18.3 V, and high not above low keeps the largest span.
    if (high > low) span = NearestSpan(FFamily.Spans, (high + 1.0 - low) / 65536 * ReferenceScale);
    std::array<double, 4> spans{};
    spans.fill(span);
    return spans;
}

std::array<double, 4> TEmuMachine::OlderSpans() const {
    const TEmuRegisterMap& r = FFamily.Regs;
    std::array<double, 4> spans{};
    // Channels beyond AnalogCount keep the smallest span.
    spans.fill(FFamily.Spans.front());
    for (int c = 0; c < FFamily.AnalogCount; ++c) {
        unsigned range = 0;
        unsigned route = 0;
        if (r.FrontEnd.Width) {
            const uint8_t v = Registers[static_cast<uint8_t>(r.FrontEnd.Address + c)];
            // Per-channel register: bits 0-1 select the range, bits 2-3 the route.
            range = v & 3u;
            route = v >> 2 & 3u;
        } else if (r.SharedFrontEnd.Width) {
            const uint32_t v = Reg(r.SharedFrontEnd);
            // Shared register: bit 2 says which channel owns bits 0-1, and the other channel takes
            // bits 4-5.
            const bool firstSelected = (v & 0x04) != 0;
            range = (c == 0) == firstSelected ? v & 3u : v >> 4 & 3u;
        }
        // A range code past the family's list takes its largest span.
        range = std::min<unsigned>(range, static_cast<unsigned>(FFamily.Spans.size() - 1));
        spans[static_cast<std::size_t>(c)] = FFamily.Spans[range] / FFamily.RouteDivisor[route];
    }
    return spans;
}

TEmuMachine::TTrigger TEmuMachine::NewerTrigger() const {
    const TEmuRegisterMap& r = FFamily.Regs;
    TTrigger t;
    const uint32_t control = Reg(r.Control);
    // With control bit 0 clear, the default trigger is returned.
    if ((control & 0x01) == 0) return t;
    t.Falling = (control & 0x40) != 0;
    const uint32_t source = Reg(r.TriggerSource);
    for (int c = 0; c < FFamily.AnalogCount; ++c) {
        // Source bit 7 selects channel 0, bit 6 channel 1 and so on; the lowest channel selected
        // wins.
        if ((source >> (7 - c) & 1u) == 0) continue;
        t.Kind = TTrigger::tkAnalog;
        t.Channel = c;
        const auto level = static_cast<int16_t>(Reg(r.TriggerLevel));
        // The signed level over 32768 is a fraction of half the span: level 16384 on a 10 V span
        // is 2.5 V.
        t.Level = level / 32768.0 * FMemory.Span[static_cast<std::size_t>(c)] / 2;
        return t;
    }
    t.Kind = TTrigger::tkLogic;
    t.Value = static_cast<uint8_t>(Reg(r.TriggerValue));
    t.Mask = static_cast<uint8_t>(Reg(r.TriggerMask));
    return t;
}

TEmuMachine::TTrigger TEmuMachine::OlderTrigger() const {
    const TEmuRegisterMap& r = FFamily.Regs;
    TTrigger t;
    const uint32_t control = Reg(r.Control);
    // Family 18 keeps its analog-trigger enable in bit 3, the other families in bit 0.
    const uint32_t analogBit = FFamily.Family == 18 ? 0x08 : 0x01;
    t.Falling = (control & 0x40) != 0;
    // With no channel register, or with 0x80 in it, the logic lines are the source.
    const bool logicChannel = r.TriggerChannel.Width == 0 || Reg(r.TriggerChannel) == 0x80;
    // With the analog bit clear and an analog channel selected, no pattern is set and the default
    // trigger is returned.
    if ((control & analogBit) == 0) {
        if (logicChannel) {
            t.Kind = TTrigger::tkLogic;
            t.Value = static_cast<uint8_t>(Reg(r.TriggerValue));
            t.Mask = static_cast<uint8_t>(Reg(r.TriggerMask));
        }
        return t;
    }
    t.Kind = TTrigger::tkAnalog;
    int channel = 0;
    // Families with per-channel levels take the channel from control bits 2-3.
    if (FFamily.PerChannelLevel)
        channel = static_cast<int>(control >> 2 & 3u);
    else if (r.TriggerChannel.Width)
        channel = static_cast<int>(Reg(r.TriggerChannel) & 3u);
    t.Channel = std::min(channel, FFamily.AnalogCount - 1);
    const double span = FMemory.Span[static_cast<std::size_t>(t.Channel)];
    if (r.LevelCode.Width) {
        const int offset = FFamily.PerChannelLevel ? t.Channel : 0;
        const int code = Registers[static_cast<uint8_t>(r.LevelCode.Address + offset)];
        const double base = FFamily.LevelBase;
        // Code LevelBase maps to -span/2 and code 256 to +span/2: with base 0x33, which is 51,
        // code 51 is the bottom and 153.5 the middle.
        t.Level = (2.0 * (code - base) / (256.0 - base) - 1.0) * span / 2;
    }
    return t;
}

bool TEmuMachine::Fires(const TTrigger& trigger, int64_t step) const {
    // Bits set in Mask are ignored; the step fires when every other bit of the logic byte equals
    // Value.
    return ((LogicByte(FConfig, step) ^ trigger.Value) & ~trigger.Mask & 0xFF) == 0;
}

std::optional<int64_t> TEmuMachine::FindTrigger(const TTrigger& trigger, int64_t from,
                                                std::optional<int64_t> until) const {
    const int64_t end = until.value_or(std::numeric_limits<int64_t>::max());
    if (from >= end) return std::nullopt;
    // A trigger of kind tkAtOnce fires at the arm step itself.
    if (trigger.Kind == TTrigger::tkAtOnce) return from;
    if (trigger.Kind == TTrigger::tkLogic) {
        // A logic pattern is searched only over ScanBudget steps; there is no shortcut beyond
        // that.
        const int64_t stop = std::min(end, from + ScanBudget);
        for (int64_t k = from; k < stop; ++k)
            if (Fires(trigger, k)) return k;
        return std::nullopt;
    }
    const auto scan = [&](int64_t a, int64_t b) -> std::optional<int64_t> {
        b = std::min(b, end);
        // The scan starts from the sample before a, so a crossing exactly at step a is seen.
        double previous = ChannelVolts(trigger.Channel, StepTime(a - 1));
        for (int64_t k = a; k < b; ++k) {
            const double v = ChannelVolts(trigger.Channel, StepTime(k));
            // Rising needs the previous sample below the level and the current one at or above it;
            // falling needs the reverse.
            const bool crossed = trigger.Falling ? previous > trigger.Level && v <= trigger.Level
                                                 : previous < trigger.Level && v >= trigger.Level;
            if (crossed) return k;
            previous = v;
        }
        return std::nullopt;
    };
    if (const auto k = scan(from, from + ScanBudget)) return k;
    if (trigger.Channel == FMemory.PlayInput) return std::nullopt; // not a generator's signal
    // A slow periodic signal: jump to where the level is crossed next and look around there.
    const TEmuSignal& signal = FConfig.Channels[static_cast<std::size_t>(trigger.Channel)];
    int64_t next = from + ScanBudget;
    for (int i = 0; i < CrossingTries && next < end; ++i) {
        // The input adds its zero error to the signal: the signal crosses the level less that error.
        const double level = trigger.Level - FConfig.ZeroError[static_cast<std::size_t>(trigger.Channel)];
        const double crossing = NextCrossing(signal, StepTime(next), level, trigger.Falling);
        // A negative time from NextCrossing means no further crossing, and the search ends.
        if (crossing < 0) return std::nullopt;
        const auto predicted = static_cast<int64_t>(std::ceil((crossing - FMemory.Start) * FMemory.StepRate));
        // The window opens four steps before the predicted step and never goes back before next.
        const int64_t a = std::max(next, predicted - 4);
        if (const auto k = scan(a, a + LocalScan)) return k;
        // Each try starts after the previous window, so at most CrossingTries windows are scanned.
        next = a + LocalScan;
    }
    return std::nullopt;
}

// ---- uploads ----

void TEmuMachine::WordSample(int64_t word, int channel, double& volts, uint8_t& logic) const {
    // Before any trace, every word reads 0 V and logic 0.
    if (!FMemory.Valid) {
        volts = 0;
        logic = 0;
        return;
    }
    IndexSample(WordIndex(word), channel, volts, logic);
}

int64_t TEmuMachine::WordIndex(int64_t word) const {
    // The word's most recent write: the trace wrote words 0, 1, ... of its ring in order.
    const TMemory& m = FMemory;
    const int64_t ring = m.Ring;
    const int64_t last = m.EndStep * m.Words - 1;
    // Maps a word address to the last trace index that wrote its ring slot: with ring 100, base 0
    // and last index 249, word 30 gives 249 - ((249 - 30) mod 100) = 230.
    return last - PositiveMod(last - PositiveMod(word - m.Base, ring), ring);
}

void TEmuMachine::IndexSample(int64_t index, int channel, double& volts, uint8_t& logic) const {
    const TMemory& m = FMemory;
    // In chop, successive indices alternate between channels 0 and 1 at the word rate, whatever
    // channel was asked for.
    if (m.Chop) {
        const int ch = static_cast<int>(PositiveMod(index, m.Words));
        volts = ChannelVolts(ch, m.Start + static_cast<double>(index) / (m.StepRate * m.Words));
        logic = LogicByte(FConfig, index);
        return;
    }
    // In two-word layouts both words of a step hold the same moment.
    const int64_t step = m.Words == 1 ? index : FloorDiv(index, m.Words);
    volts = ChannelVolts(channel, StepTime(step));
    logic = LogicByte(FConfig, step);
}

void TEmuMachine::Upload(bool pairs) {
    const TEmuRegisterMap& r = FFamily.Regs;
    const uint32_t sourceReg = Reg(r.DumpSource);
    // Newer families use three source bits; older ones four, and their sources 8 to 15 mean a
    // burst read of first samples.
    uint32_t source = sourceReg & (FFamily.Newer ? 0x07u : 0x0Fu);
    const bool burst = source > 7;
    if (burst) source = 0;
    const uint32_t channelReg = r.DumpChannel.Width ? Reg(r.DumpChannel) : 0;
    const bool logicLines = channelReg >= LogicChannel;
    if (FStartWritten) {
        // A newly written start address resets the upload position; otherwise an upload continues
        // where the last one ended.
        FDumpWord = Reg(r.Start);
        // The burst read's converter path hands out the word before the start address first.
        if (burst && !logicLines && FFamily.BurstLeadsByOne) --FDumpWord;
        FStartWritten = false;
    }
    // A channel number past the family's inputs reads the last input.
    const int channel = logicLines ? 0 : std::min(static_cast<int>(channelReg), FFamily.AnalogCount - 1);
    const int64_t chunkSamples = OrFull(Reg(r.ChunkSamples), r.ChunkSamples);
    // A chunk count of 0 asks for a whole group.
    int64_t chunks = 1;
    // Families without chunk groups, or without the register, send one chunk per command.
    if (FFamily.ChunkGroups && r.ChunkCount.Width)
        chunks = Reg(r.ChunkCount) != 0 ? Reg(r.ChunkCount) : ChunksPerGroup;

    int64_t group = 1;
    int64_t summed = 1;
    // Except for pairs and sources 0 and 5, each output sample covers a group of summed plus
    // skipped samples, wrapping at the register's range, where 0 means the whole range: one-byte
    // counts summing 4 and skipping 12 give groups of 16 with the first 4 summed.
    if (!pairs && source != 0 && source != 5) {
        const int64_t full = int64_t{1} << (8 * r.SumCount.Width);
        summed = OrFull(Reg(r.SumCount), r.SumCount);
        group = (summed + Reg(r.SkipCount)) % full;
        if (group == 0) group = full;
        summed = std::min(summed, group);
    }
    int64_t wordStep = 1;
    if (FFamily.Newer) {
        const uint32_t dumpMode = Reg(r.DumpMode);
        // Dump mode 3 steps by two words only for analog channels.
        if (dumpMode == 1 || dumpMode == 5 || (dumpMode == 3 && !logicLines)) wordStep = 2;
    } else if ((sourceReg & 0x10) != 0) {
        wordStep = 2;
    }

    const double span = FMemory.Span[static_cast<std::size_t>(channel)];
    const int64_t count = chunkSamples * chunks;
    // The codes of every sample of a group only where the source's format uses them.
    const bool codes8 = !pairs && !logicLines && source >= 2 && source <= 4;
    const bool codes16 = !pairs && !logicLines && source == 7;
    std::string out;
    out.reserve(static_cast<std::size_t>(std::max<int64_t>(0, count)) * 4);
    // Consecutive words lie consecutively in the trace until its last one, then a ring back: walked
    // instead of worked out word by word.
    const int64_t ring = FMemory.Ring;
    const int64_t last = FMemory.EndStep * FMemory.Words - 1;
    // Walking needs a trace and a ring at least one step long; otherwise each word is looked up on
    // its own.
    const bool walk = FMemory.Valid && ring >= wordStep;
    int64_t index = walk ? WordIndex(FDumpWord) : 0;
    for (int64_t i = 0; i < count; ++i) {
        double first = 0, total = 0;
        uint8_t firstLogic = 0, anyHigh = 0, allHigh = 0xFF;
        int codeSum = 0;
        int max8 = 0, min8 = 255, max16 = -32768, min16 = 32767;
        for (int64_t g = 0; g < group; ++g) {
            double volts;
            uint8_t logic;
            if (walk) {
                IndexSample(index, channel, volts, logic);
                index += wordStep;
                // Past the last written index, the walk steps back one ring length to the oldest
                // write of the next word.
                if (index > last) index -= ring;
            } else {
                WordSample(FDumpWord + (i * group + g) * wordStep, channel, volts, logic);
            }
            if (g == 0) {
                first = volts;
                firstLogic = logic;
            }
            if (g < summed) total += volts;
            if (codes8) {
                const int code8 = Code8(volts, span);
                // Codes are summed around 128, so mid-scale samples add up to about 0.
                if (g < summed) codeSum += code8 - 128;
                max8 = std::max(max8, code8);
                min8 = std::min(min8, code8);
            }
            if (codes16) {
                const int code16 = Code16(volts, span);
                max16 = std::max(max16, code16);
                min16 = std::min(min16, code16);
            }
            anyHigh = static_cast<uint8_t>(anyHigh | logic);
            allHigh = static_cast<uint8_t>(allHigh & logic);
        }
        // Sources 1 and 6 send the mean of the summed samples.
        const double mean = total / static_cast<double>(summed);
        if (pairs) {
            // Pairs send the logic byte and then the 8-bit code of the first sample, whatever the
            // source.
            out += static_cast<char>(firstLogic);
            out += static_cast<char>(Code8(first, span));
            continue;
        }
        if (logicLines) {
            switch (source) {
            case 0:
            case 1:
                out += static_cast<char>(firstLogic);
                break;
            case 3:
            case 4:
                out += static_cast<char>(anyHigh);
                out += static_cast<char>(allHigh);
                break;
            case 7:
                // In 16-bit formats the logic byte sits in the high byte.
                PutWord(out, anyHigh << 8);
                PutWord(out, allHigh << 8);
                break;
            default:
                PutWord(out, firstLogic << 8);
                break;
            }
            continue;
        }
        switch (source) {
        case 0:
            out += static_cast<char>(Code8(first, span));
            break;
        case 1:
            out += static_cast<char>(Code8(mean, span));
            break;
        case 2:
            PutWord(out, codeSum);
            break;
        case 3:
        case 4:
            out += static_cast<char>(max8);
            out += static_cast<char>(min8);
            break;
        case 5:
            PutWord(out, Code16(first, span));
            break;
        case 6:
            PutWord(out, Code16(mean, span));
            break;
        default:
            PutWord(out, max16);
            PutWord(out, min16);
            break;
        }
    }
    // The next upload continues right after the words this one used.
    FDumpWord += count * group * wordStep;
    Reply += out;
}

// ---- streams ----

void TEmuMachine::StartStream() {
    const TEmuRegisterMap& r = FFamily.Regs;
    FRun = TRun{};
    TStream s;
    s.Started = FNow;
    s.Start = Seconds(FNow);
    // With no sync register the marker byte is 0xA5.
    s.Sync = r.SyncByte.Width ? static_cast<uint8_t>(Reg(r.SyncByte)) : 0xA5;
    const uint32_t code = Reg(r.ModeCode);
    const uint32_t analog = Reg(r.AnalogEnable);
    // Members are the enabled analog channels in order, followed by the logic lines as
    // LogicChannel.
    for (int c = 0; c < FFamily.AnalogCount; ++c)
        if ((analog >> c & 1u) != 0) s.Members[static_cast<std::size_t>(s.MemberCount++)] = c;
    if ((Reg(r.LogicEnable) & 1u) != 0) s.Members[static_cast<std::size_t>(s.MemberCount++)] = LogicChannel;
    if (FFamily.Newer) {
        s.Rate = NewerMaster / static_cast<double>(OrFull(Reg(r.Divisor), r.Divisor));
        s.Span = NewerSpans();
        // Newer code 3 always streams channels 0 and 1; code 4 keeps at most the first member, and
        // none when that member is the logic lines.
        if (code == 3) {
            s.Members = {0, 1};
            s.MemberCount = 2;
        } else if (code == 4) {
            s.MemberCount = s.MemberCount > 0 && s.Members[0] < LogicChannel ? 1 : 0;
        }
        s.Form = code >= 1 && code <= 4 ? static_cast<int>(code) : 0;
    } else {
        // A divisor of 0 counts as 1, giving 500 kHz frames; divisor 50 gives 10 kHz.
        s.Rate = OlderStreamMaster / std::max<uint32_t>(1, Reg(r.PostTicks));
        s.Span = OlderSpans();
        s.Form = code == 1 || code == 2 ? static_cast<int>(code) : 0;
    }
    // An unknown form, or no members, leaves the stream off, and Produce then sends nothing.
    s.Active = s.Form != 0 && s.MemberCount > 0;
    FStream = s;
}

void TEmuMachine::AppendFrame(std::string& out, int64_t frame) const {
    const TStream& s = FStream;
    // Frame times count from the stream's start, whenever the frame is actually sent.
    const double t = s.Start + static_cast<double>(frame) / s.Rate;
    const auto volts = [&](int c) {
        const auto i = static_cast<std::size_t>(c);
        return ClipVolts(SignalVolts(FConfig.Channels[i], t, FConfig.Seed, c) + FConfig.ZeroError[i],
                         s.Span[i]);
    };
    // Form 1 frames begin with the sync byte and the low byte of the frame number.
    if (s.Form == 1) {
        out += static_cast<char>(s.Sync);
        out += static_cast<char>(frame & 0xFF);
    }
    for (int m = 0; m < s.MemberCount; ++m) {
        const int c = s.Members[static_cast<std::size_t>(m)];
        // Forms 1 and 2 send one byte per member; forms 3 and 4 send two, low byte first.
        if (s.Form <= 2) {
            out +=
                static_cast<char>(c == LogicChannel ? LogicByte(FConfig, frame)
                                                    : Code8(volts(c), s.Span[static_cast<std::size_t>(c)]));
            continue;
        }
        // 12-bit samples; the low nibbles carry the sync byte, its high nibble first.
        const int64_t word = frame * s.MemberCount + m;
        // The nibble alternates over all the words of the stream, not per frame: with 3 members,
        // frame 1's first word is word 3 and takes the low nibble.
        const int nibble = word % 2 == 0 ? s.Sync >> 4 : s.Sync & 0x0F;
        const uint16_t value = NibbleWord(volts(c), s.Span[static_cast<std::size_t>(c)], nibble);
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    }
}

std::string TEmuMachine::StreamFrames(TEmuTime now) {
    const double elapsed = Seconds(now) - FStream.Start;
    const auto due = static_cast<int64_t>(std::floor(elapsed * FStream.Rate));
    // A caller late by more than MaxFramesPerCall frames loses the oldest; frame numbers still
    // follow time, so the lost ones are skipped.
    if (due - FStream.Sent > MaxFramesPerCall) FStream.Sent = due - MaxFramesPerCall;
    std::string out;
    for (int64_t n = FStream.Sent; n < due; ++n)
        AppendFrame(out, n);
    // If now lies before the last call, nothing is sent and Sent does not go back.
    FStream.Sent = std::max(FStream.Sent, due);
    return out;
}

// ---- nesting ----

void TEmuMachine::Unwrap() {
    // The '|' byte's value is the last byte of the text handed on.
    FNestedText += static_cast<char>(Registers[regValue]);
    if (!FNested) {
        // Nothing behind: the one byte the host waits for beyond the echo is the last byte handed on.
        Reply += FNestedText.back();
        // An identity question is answered at once with what an empty port reads, which is no
        // identifier, so that a host does not wait out its time-out to learn there is nothing.
        if (FNestedText == "?") Reply += std::string(NoMachineReplyLength, '\xff');
        FNestedText.clear();
        return;
    }
    for (std::size_t i = 0; i < FNestedText.size(); ++i) {
        // Each byte goes through the inner machine, and its reply is taken at once, as Receive
        // does for the outer machine.
        FNested->Feed(std::string(1, FNestedText[i]));
        const std::string answer = FNested->Take(0);
        // The inner machine's echoes stay inside, except the last one, which is the extra byte.
        Reply +=
            i + 1 == FNestedText.size() ? answer : answer.substr(std::min<std::size_t>(1, answer.size()));
    }
    FNestedText.clear();
}

} // namespace quindral
