/*
 * Reads traced samples back from the device's memory over the link and turns the raw bytes into
 * int32 sample values. A caller first runs Configure with a capture request, which sets Request
 * and Channel, copies the trace's shot settings and sets the count. Then Run or Dump positions
 * Start and has Upload program the registers chunk by chunk through the subclass's ProgramChunk,
 * issue the command and read the reply bytes into Data. GetSample and GetSamples decode Data by
 * layout: BytesPerSample and Stride for the newer family, Spread, Stride and SubChannel for the
 * older ones, plus bursts, burst sums and the trigger detector's window, which the older detector
 * can re-centre on the crossing it finds. Start and StartChanged carry the read position from Dump
 * through ProgramChunk, and the factories at the end pick the class from the model family and
 * source index.
 */
#include "capture/KelDump.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "capture/KelTrace.h"
#include "capture/KelTrigger.h"
#include "capture/Quindral.h"
#include "link/KelLink.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

// Logical registers of an upload.
constexpr uint32_t RegBase = 0;
constexpr uint32_t RegControl = 5;
constexpr uint32_t RegLegacyChunk = 8;
constexpr uint32_t RegSource = 9;
constexpr uint32_t RegChannel = 10;
constexpr uint32_t RegSum = 11;
constexpr uint32_t RegSkip = 12;
constexpr uint32_t RegChunk = 13;
constexpr uint32_t RegChunkCount = 14;
constexpr uint32_t RegLayout = 29;
constexpr uint32_t RegPrescale = 30;

// Channel register value that selects the logic inputs.
constexpr uint32_t LogicChannel = 0x80;
// Source value of the device's burst read of source 0 (family 16, and the model stride modes): the
// device takes any source code above 7 as a burst of source 0.
constexpr uint32_t BurstSource = 8;
// Newer-family layout with one analog sample every second time step.
constexpr int32_t HalfRateLayout = 3;
// A clock entry at or below these feeds the chopped channels in the order 1, 0 (see ProgramChunk).
constexpr int32_t ChopDivider = 4;
constexpr double ChopRate = 1e6;
// Host-side lag of the older detector's window behind the trigger, ns.
constexpr double DetectorLagNs = 600;
// Consecutive samples that arm the refinement and that make a crossing.
constexpr int RefineSamples = 3;

// How many samples from index 0 have all their width bytes, at first + step x index, inside size bytes.
int32_t SamplesInside(int64_t first, int64_t step, int64_t width, std::size_t size, int32_t count) {
    // last is the last byte offset where a whole sample still fits. Example: first 1, step 2,
    // width 1, size 10, count 100 gives last 9 and (9 - 1) / 2 + 1 = 5 samples, at offsets 1, 3,
    // 5, 7 and 9.
    const int64_t last = static_cast<int64_t>(size) - width;
    if (count <= 0 || last < first) return 0;
    return static_cast<int32_t>(std::min<int64_t>(count, (last - first) / step + 1));
}

// Negates in place every odd index below count. The clamp keeps -INT32_MIN inside int32.
void NegateOddSamples(int32_t* out, int32_t count) {
    for (int32_t i = 1; i < count; i += 2)
        out[i] = ClampInt32(-static_cast<int64_t>(out[i]));
}

} // namespace

// The first byte is signed and the rest unsigned, so bytes FF 00 give -1 x 256 + 0 = -256. A count
// of 0 or less gives 0.
int64_t SignedBigEndian(const uint8_t* bytes, int count) {
    if (count <= 0) return 0;
    int64_t v = static_cast<int8_t>(bytes[0]);
    for (int i = 1; i < count; ++i)
        v = v * 256 + bytes[i];
    return v;
}

// Scales a device sum to its mean times 65536, treating a sum count below 1 as 1. Example: v 300
// and sumCount 3 give 100 x 65536 = 6553600, clamped to int32.
int32_t SumSample(int64_t v, int32_t sumCount) {
    return ClampInt32(v * 65536 / std::max(1, sumCount));
}

// Splits n samples into chunks of at most maxChunk, grouped perCommand to a command. Example: n
// 2500, maxChunk 1000, perCommand 2 gives 3 chunks and Rem 500. Group 0 is not last, so full is 2:
// sizes 1000 and 1000 with counts 2. Group 2 is last, so full is 3 - 2 - 1 = 0, and only the
// remainder 500 is pushed, with count 0. When walking, only the first chunk of each group is
// issued, and the others are read under that same command. The remainder is always issued.
TKelChunkPlan PlanChunks(int64_t n, int32_t maxChunk, int32_t perCommand, bool walking) {
    TKelChunkPlan plan;
    if (n <= 0 || maxChunk <= 0) return plan;
    perCommand = std::max(1, perCommand);
    plan.Chunks = (n + maxChunk - 1) / maxChunk;
    plan.Rem = n % maxChunk;
    plan.First = (plan.Chunks < 2 && plan.Rem > 0) ? static_cast<int32_t>(plan.Rem) : maxChunk;
    for (int64_t g = 0; g < plan.Chunks; g += perCommand) {
        const bool last = g + perCommand >= plan.Chunks;
        const int64_t full = last ? plan.Chunks - g - (plan.Rem > 0 ? 1 : 0) : perCommand;
        for (int64_t i = 0; i < full; ++i) {
            plan.Sizes.push_back(maxChunk);
            plan.Counts.push_back(static_cast<int32_t>(full));
            plan.Issued.push_back(!walking || i % perCommand == 0);
        }
        if (last && plan.Rem > 0) {
            plan.Sizes.push_back(static_cast<int32_t>(plan.Rem));
            plan.Counts.push_back(static_cast<int32_t>(full));
            plan.Issued.push_back(true);
        }
    }
    return plan;
}

// ---- TKelDump ----

TKelDump::TKelDump(TQuindral& driver, int command, int source) : TKelShot(driver, 0) {
    // The source is clamped to 0..7, so a source of 9 becomes 7.
    Command = static_cast<uint8_t>(command);
    DumpSource = static_cast<uint8_t>(std::clamp(source, 0, 7));
}

TKelDump::~TKelDump() = default;

void TKelDump::SetSource(int source) {
    DumpSource = static_cast<uint8_t>(std::clamp(source, 0, 7));
}

// Null when no request is set or when its acquisition is not a trace.
TKelTrace* TKelDump::Trace() const {
    return Request != nullptr ? dynamic_cast<TKelTrace*>(Request->Acquisition) : nullptr;
}

// Configure calls this first and then overrides Averaging, SumCount and the count to suit the
// source.
void TKelDump::CopyShot(const TKelTrace& trace) {
    Descriptor = trace.Descriptor;
    TraceMode = trace.TraceMode;
    MinTimeout = trace.MinTimeout;
    RawRate = trace.RawRate;
    RawSize = trace.RawSize;
    Rate = trace.Rate;
    Count = trace.Count;
    Averaging = trace.Averaging;
    SumCount = trace.SumCount;
}

// Example: request Count 1000 and Ratio 1.5 ask for 1500. A trace count of 1200 caps that at 1200,
// and a raw read with averaging 4 makes 4800.
int32_t TKelDump::TracedCount(const TKelTrace& trace, const TKelCapture& request, bool raw) {
    // The count the trace planned, not a second rounding of the request: a dump never reads past
    // the samples the device traced.
    const int64_t asked = std::max<int64_t>(0, SafeRound(request.Count * request.Ratio));
    const int64_t delivered = std::min<int64_t>(asked, trace.GetCount());
    return ClampInt32(raw ? delivered * std::max(1, trace.GetAveraging()) : delivered);
}

int32_t TKelDump::BufferBase() const {
    return Request != nullptr ? Request->BufferBase : 0;
}

// True only when the request sets option bit 0, and then only for odd indices.
bool TKelDump::NegateOdd(int32_t index) const {
    return Request != nullptr && (Request->Options & 1u) != 0 && (index & 1) != 0;
}

// Wraps position into [base, base + length) and returns FloorDiv(position, length). Example: base
// 0, length 1000, position -10 gives Start 990 and returns -1. StartChanged makes the next
// ProgramChunk write the base register.
int32_t TKelDump::SetStart(int32_t position) {
    const int64_t length = GetBufferLength();
    const int64_t base = BufferBase();
    Start = static_cast<int32_t>(PositiveMod(static_cast<int64_t>(position) - base, length) + base);
    StartChanged = 1;
    return static_cast<int32_t>(FloorDiv(position, length));
}

// The default layout is one raw byte per index. An index outside Data reads 0.
int32_t TKelDump::GetSample(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Data.size()) return 0;
    return Data[static_cast<std::size_t>(index)];
}

// Goes through the virtual GetSample, so subclasses that fall back here still decode with their
// own layout.
void TKelDump::GetSamples(int32_t* out, int32_t count) const {
    for (int32_t i = 0; i < count; ++i)
        out[i] = GetSample(i);
}

// A chunk shorter than MaxChunk reports 1. A full chunk reports its group's chunk count, or 0 once
// that count reaches MaxChunksPerCommand.
uint32_t TKelDump::ChunkCountValue() const {
    const TKelModel& m = Model();
    if (ChunkSamples != m.MaxChunk) return 1;
    return ChunkCount < m.MaxChunksPerCommand ? static_cast<uint32_t>(ChunkCount) : 0;
}

void TKelDump::Dump(int32_t position) {
    // f is the number of bytes per uploaded sample. Data is zero-filled so that bytes that never
    // arrive decode as 0.
    const int64_t n = UploadCount();
    if (n <= 0) return;
    SetStart(position);
    const int32_t first = Start;
    const int64_t f = static_cast<int64_t>(Stride) * BytesPerSample;
    Data.assign(static_cast<std::size_t>(n * f), 0);
    TKelLink& link = *Driver.Link;
    // An upload only reads the device's memory, so a lost reply is asked again: only what is still
    // missing, from its own start address, in pieces small enough to come back in one or two packets.
    const int64_t piece = std::max<int64_t>(1, RetryPieceBytes / std::max<int64_t>(1, f));
    // done counts the samples already kept. failedAt is done at the last lost reply, and failures
    // counts losses in a row at that same point.
    int64_t done = 0;
    int64_t failedAt = -1;
    int failures = 0;
    while (done < n) {
        try {
            // The first try asks for everything. After a loss, only piece samples at a time are
            // asked for, starting at done.
            if (failedAt < 0)
                Upload(n, done);
            else
                Upload(std::min(piece, n - done), done);
        } catch (const EKelLink&) {
            // Only a lost reply is retried; any other link error propagates.
            if (!link.LastReplyLost()) throw;
            failures = done == failedAt ? failures + 1 : 1;
            // A loss further on than the last one resets failures to 1, so only repeated losses at
            // one point give up.
            if (failures >= TKelLink::AskAttempts) throw;
            failedAt = done;
            // What is left of the lost reply would be taken for the next one.
            if (const uint32_t pending = link.Available(); pending > 0)
                link.ReadSoft(std::min(pending, link.MaxRead), 1);
            // Part of the failed command may never have gone out: the piece writes all it needs.
            Registers().ResetKnown();
            // Rebuilds Start from the first position plus done samples and flags it, so the
            // retried piece reads from where the kept data ends.
            StartAt(first, done);
        }
    }
}

// Example: first 990, sample 20, one position per sample, base 0 and length 1000 give at 1010 and
// Start 10. With a length of 0 there is no wrap.
void TKelDump::StartAt(int32_t first, int64_t sample) {
    const int64_t length = GetBufferLength();
    const int64_t base = BufferBase();
    const int64_t at = static_cast<int64_t>(first) + sample * PositionsPerSample() - base;
    Start = ClampInt32((length > 0 ? PositiveMod(at, length) : at) + base);
    StartChanged = 1;
}

// done is advanced only when a new command is issued and at the end. A link error thrown in the
// middle of a command's reads leaves that command's samples uncounted, so Dump asks for them
// again.
void TKelDump::Upload(int64_t count, int64_t& done) {
    const TKelModel& m = Model();
    const int64_t f = static_cast<int64_t>(Stride) * BytesPerSample;
    const TKelChunkPlan plan = PlanChunks(count, m.MaxChunk, m.MaxChunksPerCommand, m.Has(30));
    TKelLink& link = *Driver.Link;
    // A lost packet in the middle of a reply is only noticed when its last read comes up short: the
    // reads before it may hold later bytes in the place of the lost ones. What one command brought is
    // therefore kept only once its whole reply has come.
    int64_t taken = 0;
    for (std::size_t c = 0; c < plan.Sizes.size(); ++c) {
        ChunkSamples = plan.Sizes[c];
        ChunkCount = plan.Counts[c];
        ProgramChunk();
        if (plan.Issued[c]) {
            // Commits what the previous command brought before the next command starts.
            done += std::exchange(taken, 0);
            if (m.Has(0)) Registers().SetBit(RegControl, 1, false);
            Issue(Command);
        }
        ChunkIndex = static_cast<int32_t>(c);
        // A chunk of the newer family can exceed one link read.
        int64_t left = ChunkSamples * f;
        while (left > 0) {
            // Each read is a whole number of samples and no larger than MaxRead.
            const uint32_t size = static_cast<uint32_t>(std::min<int64_t>(left, link.MaxRead / f * f));
            const std::string bytes = link.Read(size, GetTimeout());
            // Bytes go after the committed and pending samples. Anything past the end of Data is
            // dropped.
            const std::size_t at = static_cast<std::size_t>((done + taken) * f);
            if (at < Data.size())
                std::copy_n(bytes.begin(), std::min(bytes.size(), Data.size() - at),
                            Data.begin() + static_cast<std::ptrdiff_t>(at));
            taken += static_cast<int64_t>(bytes.size()) / f;
            left -= size;
        }
    }
    done += taken;
}

// Without a trace there is nothing to upload.
void TKelDump::Run() {
    if (const TKelTrace* trace = Trace()) Dump(trace->GetPosition());
}

// ---- newer family ----

TKelDumpDS::TKelDumpDS(TQuindral& driver, int command, int source) : TKelDump(driver, command, source) {
    // The base constructor's call reached only TKelDump::SetSource, so the layout is set here.
    SetSource(source);
}

void TKelDumpDS::SetSource(int source) {
    TKelDump::SetSource(source);
    // Sources 2, 5 and 6 have two-byte samples one after another. Sources 3 and 4 interleave two
    // one-byte values. Source 7 interleaves two two-byte values. Any other source has one byte per
    // sample.
    switch (DumpSource) {
    case 2:
    case 5:
    case 6:
        BytesPerSample = 2;
        Stride = 1;
        break;
    case 3:
    case 4:
        BytesPerSample = 1;
        Stride = 2;
        break;
    case 7:
        BytesPerSample = 2;
        Stride = 2;
        break;
    default:
        BytesPerSample = 1;
        Stride = 1;
        break;
    }
}

// Dump modes 1 and 5 address twice the position, kept in 31 bits. In the half-rate layout, a
// non-logic channel starts on an even position: Start 7 becomes 6.
uint32_t TKelDumpDS::GetStart() const {
    uint32_t start = static_cast<uint32_t>(Start);
    if (Descriptor.DumpMode == 1 || Descriptor.DumpMode == 5) start = (start * 2) & 0x7FFFFFFFu;
    if (Descriptor.DumpMode == HalfRateLayout && Channel != 4) start &= ~1u;
    return start;
}

// When the model's DumpSources lacks this source's bit, the count copied from the trace stays as
// it is.
void TKelDumpDS::Configure(TKelCapture& request) {
    Request = &request;
    Channel = request.SourceChannel();
    const TKelTrace* trace = Trace();
    if (trace == nullptr) return;
    CopyShot(*trace);
    if ((Model().DumpSources >> DumpSource & 1u) == 0) return;
    // The unaveraged sources deliver every raw sample.
    const bool raw = (DumpSource == 0 || DumpSource == 5) && Averaging > 1;
    const int32_t count = TracedCount(*trace, request, raw);
    if (raw) Averaging = 1;
    SetCount(count);
    SetSumCount(request.SumCount);
}

// The half-rate analog layout stores one value per two samples, plus two. Example: a count of 1000
// uploads 502.
int64_t TKelDumpDS::UploadCount() const {
    int64_t n = GetCount();
    if (Descriptor.DumpMode == HalfRateLayout && Channel != 4) n = n / 2 + 2;
    return n;
}

// Byte offset = BytesPerSample x (Stride x k + SubChannel). Example: 2 bytes, stride 2,
// sub-channel 1 and k 3 read bytes 14 and 15. A value beyond Data reads 0, and a logic channel
// takes its first byte unsigned.
int32_t TKelDumpDS::Raw(int64_t k) const {
    const int64_t offset = static_cast<int64_t>(BytesPerSample) * (Stride * k + SubChannel);
    if (offset < 0 || offset + BytesPerSample > static_cast<int64_t>(Data.size())) return 0;
    const uint8_t* bytes = Data.data() + offset;
    if (Channel >= 4) return bytes[0];
    if (BytesPerSample == 1) return ByteSample(bytes[0]);
    const int64_t v = SignedBigEndian(bytes, BytesPerSample);
    return DumpSource == 2 ? SumSample(v, SumCount) : WordSample(v);
}

// How many whole values for SubChannel Data holds, found by asking SamplesInside with no count
// limit.
int64_t TKelDumpDS::StoredRaw() const {
    const int64_t step = static_cast<int64_t>(BytesPerSample) * Stride;
    if (BytesPerSample < 1 || step < 1 || SubChannel < 0) return 0;
    return SamplesInside(static_cast<int64_t>(BytesPerSample) * SubChannel, step, BytesPerSample, Data.size(),
                         std::numeric_limits<int32_t>::max());
}

int32_t TKelDumpDS::GetSample(int32_t index) const {
    if (index < 0) return 0;
    int32_t value;
    // Example: index 5 gives k 2, and its value is the integer mean of Raw(2) and Raw(3).
    if (Descriptor.DumpMode == HalfRateLayout && (Channel == 0 || Channel == 1)) {
        // Every second time step holds the channel: odd samples lie between two stored ones. Past the
        // uploaded samples there is nothing to lie between.
        const int64_t k = index / 2;
        const int64_t stored = StoredRaw();
        if (k >= stored) {
            value = 0;
        } else if (index % 2 == 0) {
            value = Raw(k);
        } else {
            const int64_t next =
                std::max<int64_t>(0, std::min<int64_t>({k + 1, GetCount() / 2 - 1, stored - 1}));
            value = static_cast<int32_t>((static_cast<int64_t>(Raw(k)) + Raw(next)) / 2);
        }
    } else {
        value = Raw(index);
    }
    // A device sum can reach -2^31, whose negation has no int32 value.
    if (Channel < 4 && NegateOdd(index)) value = ClampInt32(-static_cast<int64_t>(value));
    return value;
}

// Decodes like GetSample straight from the bytes. The half-rate analog layout and any odd layout
// fall back to GetSample one index at a time.
void TKelDumpDS::GetSamples(int32_t* out, int32_t count) const {
    const int64_t step = static_cast<int64_t>(BytesPerSample) * Stride;
    const int64_t first = static_cast<int64_t>(BytesPerSample) * SubChannel;
    const bool between = Descriptor.DumpMode == HalfRateLayout && (Channel == 0 || Channel == 1);
    if (between || BytesPerSample < 1 || step < 1 || first < 0) {
        TKelDump::GetSamples(out, count);
        return;
    }
    const int32_t n = SamplesInside(first, step, BytesPerSample, Data.size(), count);
    const uint8_t* p = n > 0 ? Data.data() + first : nullptr;
    if (Channel >= 4) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = p[i * step];
    } else if (BytesPerSample == 1 && step == 1) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = ByteSample(p[i]);
    } else if (BytesPerSample == 1) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = ByteSample(p[i * step]);
    } else if (BytesPerSample == 2 && DumpSource != 2) {
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* b = p + i * step;
            // Equals WordSample(SignedBigEndian(b, 2)).
            out[i] = WordSample(static_cast<int8_t>(b[0]) * 256 + b[1]);
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const int64_t v = SignedBigEndian(p + i * step, BytesPerSample);
            out[i] = DumpSource == 2 ? SumSample(v, SumCount) : WordSample(v);
        }
    }
    // Indices past the stored bytes read 0, the same as GetSample returns for them.
    std::fill(out + std::max(0, n), out + std::max(0, count), 0);
    if (Channel < 4 && NegateOdd(1)) NegateOddSamples(out, count); // index 1 stands for every odd one
}

// Writes every upload register for each chunk. The base is written only when Start changed, so
// consecutive chunks carry on from where the device stopped.
void TKelDumpDS::ProgramChunk() {
    TKelRegister& r = Registers();
    const TKelModel& m = Model();
    r.SetReg(RegSource, static_cast<uint32_t>(m.DumpSourceMap[DumpSource]));
    r.SetReg(RegLayout, static_cast<uint32_t>(Descriptor.DumpMode));
    r.SetReg(RegChannel, Channel < 4 ? static_cast<uint32_t>(std::max(0, Channel)) : LogicChannel);
    r.SetReg(RegSum, static_cast<uint32_t>(SumCount));
    // Example: Averaging 8 and SumCount 3 skip 5. A sum larger than the average skips 0.
    r.SetReg(RegSkip, static_cast<uint32_t>(std::max(0, Averaging - SumCount)));
    r.SetReg(RegChunk, static_cast<uint32_t>(ChunkSamples));
    if (StartChanged) {
        r.SetReg(RegBase, GetStart());
        StartChanged = 0;
    }
    if (m.Has(30)) r.SetReg(RegChunkCount, ChunkCountValue());
}

// Sources mapped to 0 or 5 advance one position per value. Other sources advance max(SumCount,
// Averaging): sum 3 with averaging 8 gives 8, and 16 in the half-rate analog layout.
int64_t TKelDumpDS::PositionsPerSample() const {
    // Averaged sources read a whole group of samples per value; the half-rate layout keeps an analog
    // channel every second step.
    const uint32_t source = static_cast<uint32_t>(Model().DumpSourceMap[DumpSource]) & 7u;
    const int64_t group =
        (source == 0 || source == 5) ? 1 : std::max<int64_t>(1, SumCount + std::max(0, Averaging - SumCount));
    return Descriptor.DumpMode == HalfRateLayout && Channel < 4 ? 2 * group : group;
}

TKelDetectorDS::TKelDetectorDS(TQuindral& driver, int command) : TKelDumpDS(driver, command, 0) {}

// Only the two dump commands change the command; any other value is taken as the window's source.
void TKelDetectorDS::SetCommand(int command) {
    if (command == TKelAction::acDump || command == TKelAction::acDumpAlt) {
        TKelDumpDS::SetCommand(command);
        return;
    }
    // The controller names the window's source (0, or 5 in the alternate modes); the window is
    // uploaded like any dump.
    SetSource(command);
}

// The window is read unaveraged, one sample per value, from the trigger's channel, or channel 0
// without a trigger.
void TKelDetectorDS::Configure(TKelCapture& request) {
    TKelDumpDS::Configure(request);
    Channel = request.Trigger != nullptr ? request.Trigger->Channel : 0;
    Averaging = 0;
    SumCount = 1;
    SetCount(WindowSamples);
}

// Centres the window on position. Example: position 5000 and a count of 200 start at 4900.
int32_t TKelDetectorDS::SetStart(int32_t position) {
    return TKelDumpDS::SetStart(ClampInt32(static_cast<int64_t>(position) - GetCount() / 2));
}

void TKelDetectorDS::Dump(int32_t position) {
    const TKelAnalog* analog = Request != nullptr ? Request->AnalogInput : nullptr;
    // In analog mode 2, only the request's source channel has a window; the other channel uploads
    // nothing.
    if (analog != nullptr && analog->Mode == 2 && Request->SourceChannel() != Channel) return;
    const TKelTrace* trace = Trace();
    // The trace's end position comes from the device: its sums must not overflow.
    TKelDumpDS::Dump(ClampInt32(static_cast<int64_t>(position) + (trace != nullptr ? trace->PreCount : 0)));
}

// ---- older family ----

TKelDumpLegacy::TKelDumpLegacy(TQuindral& driver, int command, int source)
    : TKelDump(driver, command, source) {
    // The alternate command reads two interleaved bytes per sample.
    Stride = command == TKelAction::acDumpAlt ? 2 : 1;
}

void TKelDumpLegacy::SetCommand(int command) {
    TKelDump::SetCommand(command);
    Stride = command == TKelAction::acDumpAlt ? 2 : 1;
}

// Keeps the offset inside the group, 0..Averaging-1. Averaging 0 gives 0.
void TKelDumpLegacy::SetSubOffset(int32_t offset) {
    SubOffset = Averaging == 0 ? 0 : std::clamp(offset, 0, Averaging - 1);
}

void TKelDumpLegacy::Configure(TKelCapture& request) {
    Request = &request;
    Channel = request.SourceChannel();
    // Spread is reset here; the older detector sets it from the trace afterwards.
    Spread = 1;
    const TKelTrace* trace = Trace();
    if (trace == nullptr) return;
    // Sources 5 and above keep their own shot settings.
    if (DumpSource < 5) CopyShot(*trace);
    if (DumpSource == 0) {
        const bool raw = Averaging > 1;
        const int32_t count = TracedCount(*trace, request, raw);
        if (raw) Averaging = 1;
        SetCount(count);
        SetSumCount(request.SumCount);
        return;
    }
    const int32_t traceBytes = trace->BytesPerSample;
    if (traceBytes == 1) {
        SetCount(TracedCount(*trace, request, false));
        SetSumCount(request.SumCount);
        return;
    }
    // Several bytes per trace sample: each delivered sample groups them, the first settling ones skipped.
    RawRate = static_cast<double>(SafeRound(traceBytes * request.Rate));
    Averaging = traceBytes;
    SubOffset = static_cast<int32_t>(Round(Model().InputSetup->Settling));
    SumCount = Averaging - SubOffset;
    SetCount(ClampInt32(SafeRound(request.Count * request.Ratio)));
    if (TraceMode == 8 || TraceMode == 9) {
        SumCount /= 3;
        const TKelAnalog* analog = request.AnalogInput;
        if (analog != nullptr && request.Channel == analog->SelectedChannel &&
            analog->SelectedChannel != analog->SecondChannel)
            SubOffset += 2 * SumCount;
    }
    // Source 1 takes only the last byte of the summed run instead of the sum.
    if (DumpSource == 1) {
        SubOffset += SumCount - 1;
        SumCount = 1;
    }
    // Never below 1, for instance when settling takes the whole group.
    SumCount = std::max(1, SumCount);
}

int64_t TKelDumpLegacy::UploadCount() const {
    int64_t n = GetCount();
    // With the alternate command, each sample spans Spread positions.
    if (Command == TKelAction::acDumpAlt) n *= Spread;
    return n;
}

void TKelDumpLegacy::ProgramChunk() {
    TKelRegister& r = Registers();
    const TKelModel& m = Model();
    const TKelAnalog* analog = Request != nullptr ? Request->AnalogInput : nullptr;
    const int requestMode = Request != nullptr ? Request->Mode : 0;
    int64_t shift = 0;
    // Bits 0..3 of the source register hold the mapped source. Bit 4 is set for analog input mode
    // 1.
    if (Command == TKelAction::acDump) {
        r.SetField(RegSource, 0, 4, static_cast<uint32_t>(m.DumpSourceMap[DumpSource]));
        if (analog != nullptr && analog->Mode == 1) {
            r.SetBit(RegSource, 4, true);
            if (requestMode == 1) {
                // The chop phase of the trace clock decides which channel's samples come second.
                const TKelTrace* trace = Trace();
                int second = 0;
                if (trace != nullptr) {
                    const TKelClockRate entry = trace->Clock->Clocks->GetRecord(trace->Clock->CurrentIndex());
                    // A prescale at or below ChopDivider, or a rate at or below ChopRate, puts
                    // channel 1 second, otherwise channel 0. The channel that comes second starts
                    // one position later.
                    second = (entry.Prescale <= ChopDivider || entry.Rate <= ChopRate) ? 1 : 0;
                }
                if (Channel == second) shift = 1;
            }
        } else {
            r.SetBit(RegSource, 4, false);
        }
        // Burst read: family 16 with source 0, or feature 25 in request mode 3. Sum and skip are
        // both 1, and dump format 2 moves the start one more position.
        if ((m.Family == 16 && DumpSource == 0) || (m.Has(25) && requestMode == 3)) {
            r.SetField(RegSource, 0, 4, BurstSource);
            r.SetReg(RegSum, 1);
            r.SetReg(RegSkip, 1);
            r.SetReg(RegChunk, static_cast<uint32_t>(ChunkSamples));
            if (Request != nullptr && Request->DumpFormat == 2) shift += 1;
        }
    }
    if (StartChanged) {
        r.SetReg(RegBase, static_cast<uint32_t>(Start + shift));
        StartChanged = 0;
    }
    r.SetReg(RegLegacyChunk, static_cast<uint32_t>(ChunkSamples));
    r.SetReg(RegPrescale, 0xFFFFFFFFu);
    // Logic channels select LogicChannel. An analog channel sends its index only when there is no
    // analog input or its mode is 0, and 0 otherwise.
    if (m.Has(15)) {
        uint32_t channel = LogicChannel;
        if (Channel < 4)
            channel =
                (analog == nullptr || analog->Mode == 0) ? static_cast<uint32_t>(std::max(0, Channel)) : 0;
        r.SetReg(RegChannel, channel);
    }
    if (m.Has(30)) r.SetReg(RegChunkCount, ChunkCountValue());
}

// Reads back the source register as ProgramChunk last wrote it, so this is only meaningful after a
// chunk has been programmed.
int64_t TKelDumpLegacy::PositionsPerSample() const {
    // Bit 4 of the source takes every second word, whichever upload command reads.
    const uint32_t source = Registers().GetReg(RegSource);
    const int64_t words = (source & 0x10u) != 0 ? 2 : 1;
    const bool burst = (source & 0x0Fu) > 7;
    return words * (Command == TKelAction::acDump && !burst ? Group() : 1);
}

uint8_t TKelDumpLegacy::ByteAt(int64_t offset) const {
    if (offset < 0 || offset >= static_cast<int64_t>(Data.size())) return 0;
    return Data[static_cast<std::size_t>(offset)];
}

// Bytes are analog when acDump runs with dump format 2, or for sub-channel 1 of the alternate
// command; those go through ByteSample and the odd-index negation. Otherwise the byte is returned
// unchanged.
int32_t TKelDumpLegacy::Convert(uint8_t b, int32_t index) const {
    const int format = Request != nullptr ? Request->DumpFormat : 2;
    const bool analog = (Command == TKelAction::acDump && format == 2) ||
                        (Command == TKelAction::acDumpAlt && SubChannel == 1);
    if (!analog) return b;
    const int32_t v = ByteSample(b);
    return NegateOdd(index) ? -v : v;
}

int32_t TKelDumpLegacy::GetSample(int32_t index) const {
    if (index < 0) return 0;
    // Example: SubChannel 1, Spread 2, Stride 2 and index 3 give offset 13. A non-zero channel
    // with a Spread other than 1 reads Spread bytes further on, at 15.
    int64_t offset = SubChannel + static_cast<int64_t>(Spread) * Stride * index;
    if (Spread != 1 && Channel != 0) offset += Spread;
    if (offset >= static_cast<int64_t>(Data.size())) return 0;
    return Convert(ByteAt(offset), index);
}

// Follows the same offsets as GetSample. Negation covers only the n decoded values, and the rest
// are set to 0 after it.
void TKelDumpLegacy::GetSamples(int32_t* out, int32_t count) const {
    const int64_t step = static_cast<int64_t>(Spread) * Stride;
    const int64_t first = SubChannel + ((Spread != 1 && Channel != 0) ? Spread : 0);
    if (step < 1 || first < 0) {
        TKelDump::GetSamples(out, count);
        return;
    }
    const int32_t n = SamplesInside(first, step, 1, Data.size(), count);
    const uint8_t* p = n > 0 ? Data.data() + first : nullptr;
    const int format = Request != nullptr ? Request->DumpFormat : 2;
    const bool analog = (Command == TKelAction::acDump && format == 2) ||
                        (Command == TKelAction::acDumpAlt && SubChannel == 1);
    if (analog && step == 1) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = ByteSample(p[i]);
        if (NegateOdd(1)) NegateOddSamples(out, n);
    } else if (analog) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = ByteSample(p[i * step]);
        if (NegateOdd(1)) NegateOddSamples(out, n);
    } else {
        for (int32_t i = 0; i < n; ++i)
            out[i] = p[i * step];
    }
    std::fill(out + std::max(0, n), out + std::max(0, count), 0);
}

// Replaces the stride the older constructor took from the command. Source 2 has two-byte samples,
// sources 3 and 4 interleave two single bytes, and the rest read one byte per sample.
TKelDumpBurst::TKelDumpBurst(TQuindral& driver, int command, int source)
    : TKelDumpLegacy(driver, command, source) {
    if (DumpSource == 2) {
        BytesPerSample = 2;
        Stride = 1;
    } else if (DumpSource == 3 || DumpSource == 4) {
        BytesPerSample = 1;
        Stride = 2;
    } else {
        BytesPerSample = 1;
        Stride = 1;
    }
}

// Skips TKelDumpLegacy::SetCommand so that Stride stays as the source set it.
void TKelDumpBurst::SetCommand(int command) {
    // The source decides the layout of a burst, not the command.
    TKelDump::SetCommand(command);
}

// Overwrites the sum, skip and chunk registers that a legacy burst read set to 1, 1 and the chunk,
// using this dump's own settings.
void TKelDumpBurst::ProgramChunk() {
    TKelDumpLegacy::ProgramChunk();
    TKelRegister& r = Registers();
    r.SetReg(RegSum, static_cast<uint32_t>(SumCount));
    r.SetReg(RegSkip, static_cast<uint32_t>(std::max(0, Averaging - SumCount)));
    r.SetReg(RegChunk, static_cast<uint32_t>(ChunkSamples));
}

// Example: SumCount 3 and Averaging 8 give a group of 8, and never less than 1.
int64_t TKelDumpBurst::Group() const {
    return std::max<int64_t>(1, SumCount + std::max(0, Averaging - SumCount));
}

// Unlike the legacy layout, Spread plays no part: offset = SubChannel + Stride x index.
int32_t TKelDumpBurst::GetSample(int32_t index) const {
    if (index < 0) return 0;
    const int64_t offset = SubChannel + static_cast<int64_t>(Stride) * index;
    if (offset >= static_cast<int64_t>(Data.size())) return 0;
    const uint8_t b = ByteAt(offset);
    const int format = Request != nullptr ? Request->DumpFormat : 2;
    if (format != 2) return b;
    const int32_t v = ByteSample(b);
    return NegateOdd(index) ? -v : v;
}

void TKelDumpBurst::GetSamples(int32_t* out, int32_t count) const {
    if (Stride < 1 || SubChannel < 0) {
        TKelDump::GetSamples(out, count);
        return;
    }
    const int32_t n = SamplesInside(SubChannel, Stride, 1, Data.size(), count);
    const uint8_t* p = n > 0 ? Data.data() + SubChannel : nullptr;
    const int format = Request != nullptr ? Request->DumpFormat : 2;
    if (format == 2) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = ByteSample(p[i * Stride]);
        if (NegateOdd(1)) NegateOddSamples(out, n);
    } else {
        for (int32_t i = 0; i < n; ++i)
            out[i] = p[i * Stride];
    }
    std::fill(out + std::max(0, n), out + std::max(0, count), 0);
}

TKelDumpBurstSum::TKelDumpBurstSum(TQuindral& driver, int command, int source)
    : TKelDumpBurst(driver, command, source) {}

// Values are consecutive BytesPerSample words from byte 0, and SubChannel and Stride are not used.
// Example: bytes 00 C8 with SumCount 2 give 200 x 65536 / 2 = 6553600.
void TKelDumpBurstSum::GetSamples(int32_t* out, int32_t count) const {
    if (BytesPerSample < 1) {
        TKelDump::GetSamples(out, count);
        return;
    }
    const int32_t n = SamplesInside(0, BytesPerSample, BytesPerSample, Data.size(), count);
    for (int32_t i = 0; i < n; ++i)
        out[i] =
            SumSample(SignedBigEndian(Data.data() + static_cast<int64_t>(BytesPerSample) * i, BytesPerSample),
                      SumCount);
    std::fill(out + std::max(0, n), out + std::max(0, count), 0);
}

int32_t TKelDumpBurstSum::GetSample(int32_t index) const {
    if (index < 0) return 0;
    const int64_t offset = static_cast<int64_t>(BytesPerSample) * index;
    if (offset + BytesPerSample > static_cast<int64_t>(Data.size())) return 0;
    return SumSample(SignedBigEndian(Data.data() + offset, BytesPerSample), SumCount);
}

// ---- older detectors ----

TKelDetector::TKelDetector(TQuindral& driver, int command) : TKelDumpLegacy(driver, command, 0) {}

void TKelDetector::Configure(TKelCapture& request) {
    TKelDumpLegacy::Configure(request);
    // The window is read from the trigger's channel, or channel 0 without a trigger.
    Channel = request.Trigger != nullptr ? request.Trigger->Channel : 0;
}

int32_t TKelDetector::SetStart(int32_t position) {
    // Starts half a window before position, in Spread steps. Example: a half window of 110 with
    // Spread 2 starts 220 positions earlier.
    return TKelDumpLegacy::SetStart(
        ClampInt32(static_cast<int64_t>(position) - static_cast<int64_t>(GetHalfWindow()) * Spread));
}

void TKelDetector::Dump(int32_t position) {
    const TKelTrace* trace = Trace();
    const int64_t pre = trace != nullptr ? static_cast<int64_t>(trace->PreCount) * trace->Stride : 0;
    // The pre-trigger count is converted to positions with the trace's stride.
    TKelDumpLegacy::Dump(ClampInt32(position + pre));
}

TKelDetectorLegacy::TKelDetectorLegacy(TQuindral& driver, int command) : TKelDetector(driver, command) {
    // Latency is in nanoseconds, going by its use in Span below.
    Latency = driver.Model->TriggerLatency;
}

void TKelDetectorLegacy::Configure(TKelCapture& request) {
    TKelDetector::Configure(request);
    TKelTrace* trace = Trace();
    if (trace == nullptr) return;
    const TKelModel& m = Model();
    Spread = trace->Stride;
    // acDump is used when the model has a stride other than 1 and the trace's stride is 1;
    // otherwise the alternate command.
    SetCommand((m.Stride != 1 && Spread == 1) ? TKelAction::acDump : TKelAction::acDumpAlt);
    double rate = trace->TraceMode == 0 ? trace->GetClockRate() : trace->RawRate;
    // Example: a 100e6 clock in trace mode 0 with Spread 2 and a trace command other than 1 gives
    // RawRate 50e6.
    if (trace->Command != 1 && trace->TraceMode != 3 && trace->TraceMode != 5) rate /= std::max(1, Spread);
    RawRate = rate;
    Trigger = request.Trigger;
    Correction = 0;
    DelaySamples = 0;
    Lag = 0;
    Settle = 0;
    // The latency in samples. Example: 80 ns at 50e6 gives a Span of 4.
    Span = ClampInt32(SafeRound(Latency * RawRate / 1e9));
    const int edge = Trigger != nullptr ? Trigger->Edge : 0;
    // Refinement needs an edge other than 2 or 3, a request mode outside 5..7 and a Span of at
    // least 2. The trigger is searched only in trace mode 0.
    const bool refinable = edge != 2 && edge != 3 && (request.Mode < 5 || request.Mode > 7) && Span >= 2;
    UseSpan = refinable;
    Refine = refinable && trace->TraceMode == 0;
    if (const auto* delay = dynamic_cast<const TKelTraceDelay*>(trace)) {
        // A delayed trace either counts its delay in samples or subtracts the fixed detector lag.
        // Settling applies only while play is inactive.
        Settle = delay->PlayActive ? 0 : static_cast<int32_t>(Round(m.InputSetup->Settling));
        const bool slow = dynamic_cast<const TKelTraceDelaySlow*>(trace) != nullptr;
        if ((delay->TraceMode == 0 && delay->ShortDelay && !delay->PlayActive) || slow)
            DelaySamples = ClampInt32(SafeRound(delay->RawRate * delay->GetDelay()));
        else
            Lag = ClampInt32(SafeRound(RawRate * DetectorLagNs / 1e9));
    }
    SetCount(Window);
    const TKelAnalog* analog = request.AnalogInput;
    // In dual mode the window is shared when the selected and second channels differ. Dump cuts
    // the count for it.
    Dual = analog != nullptr && analog->Mode == 2 && analog->SelectedChannel != analog->SecondChannel;
}

int32_t TKelDetectorLegacy::GetOffset() const {
    // Correction counts only while refinement is on.
    return Settle + DelaySamples - Lag + (Refine ? Correction : 0);
}

int32_t TKelDetectorLegacy::GetHalfWindow() const {
    // Example: a count of 200 with no delay samples, RawRate 50e6 and TriggerPath 40 ns give 100 +
    // 2 = 102.
    const int64_t extra = DelaySamples != 0 ? DelaySamples : SafeRound(RawRate * Model().TriggerPath / 1e9);
    return ClampInt32(GetCount() / 2 + extra);
}

void TKelDetectorLegacy::Dump(int32_t position) {
    if (Dual) {
        // Two channels share the window: only the part up to the trigger path is of use.
        const int64_t count =
            Window / 2 + SafeRound(RawRate * (Model().TriggerPath - 5.0 * Latency / 8) / 1e9);
        if (count < Window) SetCount(ClampInt32(count));
    }
    if (GetCount() <= 0) return;
    TKelDetector::Dump(position);
    // The search runs only after the window's bytes have arrived.
    if (Refine) RefineTrigger();
}

// Example: j 10, Span 4 in use, Correction 2 and Settle 1 give 10 + 4 - 3 = 11, clamped to [0,
// count + span].
int64_t TKelDetectorLegacy::ShiftedIndex(int64_t j) const {
    const int64_t span = UseSpan ? Span : 0;
    const int64_t k = j + span - (static_cast<int64_t>(Correction) + Settle);
    // A window cut to nothing (a dual window's count can go below 0) still reads no further than its start.
    return std::clamp<int64_t>(k, 0, std::max<int64_t>(0, GetCount() + span));
}

int32_t TKelDetectorLegacy::GetSample(int32_t index) const {
    return TKelDumpLegacy::GetSample(ClampInt32(ShiftedIndex(index)));
}

// Reads the byte at the same offset as GetSample. A logic trigger compares only the bits its mask
// leaves clear, and an analog trigger compares the byte with the threshold. Falling edges 1 and 3
// invert the result.
bool TKelDetectorLegacy::Meets(int64_t k, double threshold) const {
    int64_t offset = SubChannel + static_cast<int64_t>(Spread) * Stride * ShiftedIndex(k);
    if (Spread != 1 && Channel != 0) offset += Spread;
    const uint8_t b = ByteAt(offset);
    bool meets;
    if (Trigger->Kind < 2) {
        const uint32_t care = ~Trigger->GetMask() & 0xFFu;
        meets = (b & care) == (Trigger->GetValue() & care);
    } else {
        meets = b > threshold;
    }
    const bool falling = Trigger->Edge == 1 || Trigger->Edge == 3;
    return falling ? !meets : meets;
}

void TKelDetectorLegacy::RefineTrigger() {
    // A mask with every bit set leaves no bit to compare, so there is nothing to find.
    if (Trigger == nullptr || Trigger->GetMask() == 0xFFFFFFFFu) return;
    const bool logic = Trigger->Kind < 2;
    SubChannel = logic ? 0 : 1;
    // Meets reads through ShiftedIndex, which subtracts Correction, so the search must start from
    // 0.
    Correction = 0;
    const double threshold = (Trigger->GetLevel() + 1) * 128;
    const int64_t h = Window / 2;
    // Example: Window 200 gives centre h 100, and Span 4 gives s = min(12, 50) = 12, so the scan
    // covers k 88..111.
    const int64_t s = std::min<int64_t>(3 * static_cast<int64_t>(Span), h / 2);
    bool armed = false;
    int count = 0;
    // best starts at s, so only a crossing strictly closer to the centre than s is taken.
    int64_t best = s;
    bool found = false;
    int64_t crossing = 0;
    for (int64_t k = h - s; k < h + s; ++k) {
        const bool meets = Meets(k, threshold);
        // Three samples that do not meet arm the search. Then the third sample that meets marks a
        // crossing at k, and the search arms again afterwards.
        if (!armed) {
            if (!meets && ++count == RefineSamples) {
                armed = true;
                count = 0;
            }
            continue;
        }
        if (meets && ++count == RefineSamples && std::llabs(h - k) < best) {
            best = std::llabs(h - k);
            crossing = k;
            found = true;
            armed = false;
            count = 0;
        }
    }
    // Correction is the distance from the window's centre to the crossing. A crossing at 97 with h
    // 100 gives 3.
    if (found) Correction = static_cast<int32_t>(h - crossing);
}

// ---- factories ----

std::unique_ptr<TKelDump> CreateDump(TQuindral& driver, int command, int index) {
    // Newer models always get TKelDumpDS. Older ones get a burst for index 1, 3 or 4, a burst sum
    // for 2, and otherwise a legacy dump of source 0.
    if (driver.Model->IsNewer()) return std::make_unique<TKelDumpDS>(driver, command, index);
    switch (index) {
    case 1:
    case 3:
    case 4:
        return std::make_unique<TKelDumpBurst>(driver, command, index);
    case 2:
        return std::make_unique<TKelDumpBurstSum>(driver, command, 2);
    default:
        return std::make_unique<TKelDumpLegacy>(driver, command, 0);
    }
}

std::unique_ptr<TKelDump> CreateDetector(TQuindral& driver) {
    // The newer detector uploads with acDump, and the older one with the alternate command. Its
    // Configure then chooses between the two again.
    if (driver.Model->IsNewer()) return std::make_unique<TKelDetectorDS>(driver, TKelAction::acDump);
    return std::make_unique<TKelDetectorLegacy>(driver, TKelAction::acDumpAlt);
}

} // namespace quindral
