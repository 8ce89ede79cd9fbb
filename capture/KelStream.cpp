/*
 * Streams samples from the device and reduces them for one channel at a time. Configure picks the
 * member channels, the clock divisor and the averaging. Program writes mode, channel enables and
 * sync byte, and the subclasses add their divisor registers. Run programs the device once from
 * idle, then finds the sync when needed and reads one block into Samples. GetSample and
 * ChannelSamples read Samples for the channel Select chose. StreamState carries over between Runs:
 * a lost frame sets ssSeeking, so the next Run finds the sync again without reprogramming.
 * TraceMode sets the wire layout: 11 framed bytes, 12 plain bytes, and any other mode
 * little-endian 16-bit words.
 */
#include "capture/KelStream.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "capture/Quindral.h"
#include "link/KelLink.h"
#include "platform/Rounding.h"

namespace quindral {
namespace acquisition {

namespace {

constexpr uint32_t RegControl = 5;
constexpr uint32_t RegSyncByte = 15;
constexpr uint32_t RegMode = 20;
constexpr uint32_t RegLegacyDivisor = 22;
constexpr uint32_t RegPrescale = 30;
constexpr uint32_t RegSelect = 32;
constexpr uint32_t RegDivisor = 33;
constexpr uint32_t RegChannels = 41;
constexpr uint32_t RegLogic = 42;
constexpr uint32_t RegAux = 87;

constexpr uint32_t LogicMember = 1u << 4;

// Reductions of the raw samples that make one delivered sample.
constexpr uint8_t rdFirst = 0;
constexpr uint8_t rdDefault = 1;
constexpr uint8_t rdMean = 2;
constexpr uint8_t rdMin = 3;
constexpr uint8_t rdMax = 4;
constexpr uint8_t rdRaw = 5;
constexpr uint8_t rdRawToo = 6;
constexpr uint8_t rdAnd = 7;
constexpr uint8_t rdOr = 8;
constexpr uint8_t rdFirstToo = 9;
constexpr uint8_t rdRawAlso = 10;

} // namespace

TKelStream::TKelStream(TQuindral& driver, int traceMode) : TKelAcquire(driver, traceMode) {
    Command = static_cast<uint8_t>(TKelAction::acStream);
    Stride = 1;
    RawRate = TKelStream::GetMaxRate();
    Divisor = std::max(1, Descriptor.MaxDivisor);
}

double TKelStream::ClockRate() const {
    return Model().Clocks->Master;
}

double TKelStream::GetMaxRate() const {
    return ClockRate() / std::max(1, Descriptor.MaxDivisor);
}

double TKelStream::GetMinRate() const {
    return ClockRate() / std::max(1, Descriptor.MinDivisor);
}

void TKelStream::SetRawRate(double rate) {
    rate = std::clamp(rate, GetMinRate(), GetMaxRate());
    // For example, a 100 MHz clock and 3 MHz asked for give a divisor of 33, so the raw rate is
    // 3.0303 MHz.
    Divisor = static_cast<int32_t>(
        std::clamp<int64_t>(SafeRound(ClockRate() / rate), 1, std::numeric_limits<int32_t>::max()));
    RawRate = ClockRate() / Divisor;
}

int32_t TKelStream::GetAveraging() const {
    // These reductions use only the first raw sample, so they report 1.
    if (Reduce == rdFirst || Reduce == rdRaw || Reduce == rdFirstToo || Reduce == rdRawAlso) return 1;
    return Averaging;
}

void TKelStream::Reset() {
    StreamState = ssIdle;
}

void TKelStream::Select(int ch) {
    SelectedChannel = -1;
    FrameOffset = 0;
    if (ch < 0) return;
    // Channels 4 and up all stand for the logic member, bit 4.
    const int member = std::min(ch, 4);
    if ((ChannelSet >> member & 1u) == 0) return;
    SelectedChannel = ch;
    // The offset is the number of members below this one. With ChannelSet 0b10101 and ch 2, only
    // bit 0 is below, so the offset is 1.
    if (TraceMode == 11 || TraceMode == 19) FrameOffset = std::popcount(ChannelSet & ((1u << member) - 1));
}

void TKelStream::Configure(TKelCapture& request) {
    Request = &request;
    Reduce = rdDefault;
    if (TraceMode == 19) {
        // Mode 19 always streams channels 0 and 1.
        ChannelSet = 0x3;
    } else {
        ChannelSet = 0;
        const int inputs = Model().InputSetup->Analog.Count;
        for (int i = 0; i < inputs && i < 4; ++i)
            if (request.AnalogInput != nullptr && request.AnalogInput->IsEnabled(i)) ChannelSet |= 1u << i;
        if (request.LogicInput != nullptr && request.LogicInput->AnyEnabled()) ChannelSet |= LogicMember;
    }
    // One raw value per member in each frame.
    Stride = std::popcount(ChannelSet);
    double rate = GetMaxRate();
    if (request.RateLimit > 0 && request.RateLimit < rate) rate = request.RateLimit;
    SetRawRate(rate);
    const double wanted = request.Factor * request.Rate;
    // For example, a 1 MHz raw rate and 1 kHz asked for give an averaging of 1000.
    int64_t averaging = wanted > 0 ? SafeRound(RawRate / wanted) : 1;
    if (averaging > MaxAveraging) {
        averaging = MaxAveraging;
        // Lowers the raw rate so that MaxAveraging raw samples make one delivered sample;
        // SetRawRate's lower limit still applies.
        SetRawRate(MaxAveraging * wanted);
    }
    SetAveraging(static_cast<int32_t>(std::max<int64_t>(1, averaging)));
    // The rate of the values delivered: one per Averaging raw samples.
    request.Ratio = wanted > 0 ? GetRate() / wanted : 1.0;
    TotalSamples = 0;
    // Must come after ChannelSet is built, because Select checks membership.
    Select(request.SourceChannel());
}

void TKelStream::Program() {
    TKelRegister& r = Registers();
    r.SetReg(RegMode, static_cast<uint32_t>(Descriptor.Code));
    const int inputs = Model().InputSetup->Analog.Count;
    for (int i = 0; i < inputs; ++i)
        r.SetBit(RegChannels, i, i < 4 && (ChannelSet >> i & 1u) != 0);
    r.SetBit(RegLogic, 0, (ChannelSet & LogicMember) != 0);
    r.SetReg(RegSyncByte, SyncByte);
}

void TKelStreamDS::Program() {
    TKelStream::Program();
    Registers().SetReg(RegDivisor, static_cast<uint32_t>(Divisor));
}

void TKelStreamLegacy::Program() {
    TKelStream::Program();
    TKelRegister& r = Registers();
    r.SetReg(RegLegacyDivisor, static_cast<uint32_t>(Divisor));
    if (Model().Has(6)) {
        r.SetBit(RegControl, 3, false);
        r.SetBit(RegAux, 7, false);
    }
    TKelClock& clock = *Driver.Clock;
    const TKelClockRate entry = clock.Clocks->GetRecord(clock.CurrentIndex());
    r.SetReg(RegSelect, static_cast<uint32_t>(entry.Select));
    // This is the two's-complement negative of Prescale; for example 4 is written as 0xFFFFFFFC.
    r.SetReg(RegPrescale, ~(static_cast<uint32_t>(entry.Prescale) - 1));
}

int32_t TKelStream::FrameBytes() const {
    // Framed: a counter byte, Stride samples and a sync byte, so 5 bytes for Stride 3.
    if (Framed()) return Stride + 2;
    return Wide() ? 2 * Stride : Stride;
}

bool TKelStream::SyncWords(const std::string& bytes, std::size_t at) const {
    if (bytes.size() < at + 4) return false;
    const auto b0 = static_cast<uint8_t>(bytes[at]);
    const auto b2 = static_cast<uint8_t>(bytes[at + 2]);
    // The low nibble of byte 0 becomes the high nibble and the low nibble of byte 2 the low one;
    // for 0xA5 those nibbles are 0xA and 0x5.
    return static_cast<uint8_t>((b2 & 0x0F) | (b0 << 4)) == SyncByte;
}

bool TKelStream::FramedChunkOK(const std::string& chunk, int32_t frames) const {
    const std::size_t end = chunk.size();
    if (frames < 1 || end < static_cast<std::size_t>(Stride) + 2) return false;
    if (static_cast<uint8_t>(chunk[end - 1]) != SyncByte) return false;
    // This is the counter of the chunk's last frame. It must equal the first counter plus frames -
    // 1, mod 256; for example a first counter of 0xFA and 10 frames need 0x03.
    const auto counter = static_cast<uint8_t>(chunk[end - 1 - static_cast<std::size_t>(Stride + 1)]);
    const auto first = static_cast<uint8_t>(chunk[0]);
    return counter == static_cast<uint8_t>((frames + first - 1) & 0xFF);
}

void TKelStream::StoreFrames(const std::string& chunk, int64_t first, int32_t frames) {
    const int32_t frameBytes = FrameBytes();
    if (frameBytes < 1) return;
    // Only frames the chunk holds whole: a short chunk must not be read past its end.
    const int64_t whole = static_cast<int64_t>(chunk.size()) / frameBytes;
    frames = static_cast<int32_t>(std::min<int64_t>(frames, whole));
    for (int32_t f = 0; f < frames; ++f) {
        const std::size_t frameAt = static_cast<std::size_t>(f) * static_cast<std::size_t>(frameBytes);
        for (int32_t m = 0; m < Stride; ++m) {
            const std::size_t to = static_cast<std::size_t>((first + f) * Stride + m);
            // Stops once Samples is full, so a block never writes past RawSize frames.
            if (to >= Samples.size()) return;
            int32_t v;
            if (Wide()) {
                const std::size_t at = frameAt + 2 * static_cast<std::size_t>(m);
                // Little-endian words holding a signed code.
                v = static_cast<int16_t>(static_cast<uint8_t>(chunk[at]) | static_cast<uint8_t>(chunk[at + 1])
                                                                               << 8);
            } else {
                // The framed mode's frame as read: counter, samples, then the next frame's sync byte.
                const std::size_t at = frameAt + (Framed() ? 1 : 0) + static_cast<std::size_t>(m);
                v = static_cast<uint8_t>(chunk[at]);
            }
            Samples[to] = v;
        }
    }
}

void TKelStream::SeekSync() {
    TKelLink& link = *Driver.Link;
    const int32_t timeout = GetTimeout();
    // Gives up after RawSize bytes (at least 1); the state then stays ssSeeking and Run reads
    // nothing.
    const int32_t tries = std::max(1, RawSize);
    if (Framed()) {
        for (int32_t i = 0; i < tries; ++i) {
            if (static_cast<uint8_t>(link.Read(1, timeout)[0]) == SyncByte) {
                StreamState = ssStreaming;
                return;
            }
        }
        return;
    }
    std::string window = link.Read(4, timeout);
    for (int32_t i = 0; i < tries; ++i) {
        if (SyncWords(window)) {
            StreamState = ssStreaming;
            return;
        }
        // Slides the four-byte window on by one byte per try.
        window.erase(0, 1);
        window += link.Read(1, timeout);
    }
}

void TKelStream::ReadBlock() {
    const int32_t frameBytes = FrameBytes();
    const int64_t total = RawSize;
    // Zero-filled first, so any frames a chunk failed to deliver read as 0.
    Samples.assign(static_cast<std::size_t>(std::max<int64_t>(0, total) * Stride), 0);
    if (frameBytes <= 0 || total <= 0) return;
    TKelLink& link = *Driver.Link;
    // Each read asks for at most half the link's MaxRead, and never less than one frame.
    const int64_t perChunk = std::max<int64_t>(1, link.MaxRead / (2 * static_cast<int64_t>(frameBytes)));
    const int32_t timeout = GetTimeout();
    for (int64_t done = 0; done < total;) {
        const auto frames = static_cast<int32_t>(std::min(perChunk, total - done));
        const std::string chunk = link.Read(static_cast<uint32_t>(frames * frameBytes), timeout);
        if ((Framed() && !FramedChunkOK(chunk, frames)) ||
            ((TraceMode == 18 || TraceMode == 19) && !SyncWords(chunk))) {
            // The chunk is dropped, and the next Run looks for the sync again before it reads.
            StreamState = ssSeeking;
            return;
        }
        StoreFrames(chunk, done, frames);
        done += frames;
    }
}

void TKelStream::Run() {
    Ended = false;
    if (StreamState == ssIdle) {
        Program();
        Issue(Command);
        // Modes 11, 18 and 19 must find the sync before the first block; the others read right
        // away.
        StreamState = (TraceMode == 11 || TraceMode == 18 || TraceMode == 19) ? ssSeeking : ssStreaming;
    }
    // With no fresh request there is no read; Ended only reports whether the stream is still in
    // step.
    if (Request == nullptr || !Request->DataFresh) {
        Ended = StreamState == ssStreaming;
        return;
    }
    if (StreamState == ssSeeking) SeekSync();
    if (StreamState != ssStreaming) return;
    ReadBlock();
    if (StreamState != ssStreaming) return;
    TotalSamples += RawSize;
    // Cleared only after a whole block, so each request gets exactly one block.
    Request->DataFresh = 0;
    Ended = true;
}

int32_t TKelStream::GetSample(int32_t j) const {
    if (SelectedChannel < 0 || Averaging <= 0 || j < 0) return 0;
    const bool logic = SelectedChannel >= 4;
    // For example Stride 2, Averaging 4, FrameOffset 1 and j 3 give index 25.
    const int64_t start = static_cast<int64_t>(j) * Stride * Averaging + FrameOffset;
    // Past the block read: no sample.
    if (start >= static_cast<int64_t>(Samples.size())) return 0;
    const auto raw = [&](int64_t m) -> int32_t {
        const int64_t at = start + m * Stride;
        if (at < 0 || at >= static_cast<int64_t>(Samples.size())) return 0;
        return Samples[static_cast<std::size_t>(at)];
    };
    const auto value = [&](int32_t v) -> int32_t {
        if (logic) return v;
        // Both map onto the 24-bit scale: a signed 16-bit word is multiplied by 256, and an offset
        // byte is centred on 128, so 200 becomes 72 * 65536.
        return Wide() ? v * 256 : (v - 128) * 65536;
    };
    // The raw reductions give the low byte of the first raw sample.
    if (Reduce == rdRaw || Reduce == rdRawToo || Reduce == rdRawAlso) return raw(0) & 0xFF;
    // Logic lines are delivered as the raw byte, one bit per line.
    if (logic) return raw(0);
    switch (Reduce) {
    case rdMean: {
        int64_t sum = 0;
        for (int64_t m = 0; m < Averaging; ++m)
            sum += value(raw(m));
        // Integer division, which drops any fraction toward zero.
        return static_cast<int32_t>(sum / Averaging);
    }
    case rdMin: {
        int32_t v = std::numeric_limits<int32_t>::max();
        for (int64_t m = 0; m < Averaging; ++m)
            v = std::min(v, value(raw(m)));
        return v;
    }
    case rdMax: {
        int32_t v = -std::numeric_limits<int32_t>::max();
        for (int64_t m = 0; m < Averaging; ++m)
            v = std::max(v, value(raw(m)));
        return v;
    }
    case rdAnd: {
        int32_t v = value(raw(0));
        for (int64_t m = 1; m < Averaging; ++m)
            v &= value(raw(m));
        return v;
    }
    case rdOr: {
        int32_t v = value(raw(0));
        for (int64_t m = 1; m < Averaging; ++m)
            v |= value(raw(m));
        return v;
    }
    default:
        return value(raw(0));
    }
}

int32_t TKelStream::Available() const {
    // For example 8000 raw values, Stride 2 and Averaging 4 give 1000 samples.
    const int64_t perSample = static_cast<int64_t>(std::max(1, Stride)) * std::max(1, Averaging);
    return static_cast<int32_t>(static_cast<int64_t>(Samples.size()) / perSample);
}

TKelChannelSamples TKelStream::ChannelSamples(int ch, int32_t count) {
    // Select changes SelectedChannel and FrameOffset for this object, so later GetSample calls
    // read channel ch.
    Select(ch);
    if (SelectedChannel < 0) return {};
    // Only what was streamed: no padding past the block.
    const int32_t n = std::clamp(count, 0, Available());
    TKelChannelSamples out(static_cast<std::size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        out[static_cast<std::size_t>(j)] = GetSample(j);
    return out;
}

} // namespace acquisition
} // namespace quindral
