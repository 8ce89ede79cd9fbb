// Dumps: upload one stretch of the device's sample memory after a trace and turn the bytes into samples
// on the 24-bit scale (full scale +/-2^23). The capture controller owns one dump per source 0..7 and
// one detector, a dump of a short window around the trigger point. Configure runs on the caller's
// thread during Prepare, Dump on the driver's worker thread, GetSample on the caller's thread once the
// capture has finished. Time-outs are in milliseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/KelAcquire.h"

namespace quindral {

class TKelTrace;
class TKelTrigger;

// Sample conversions shared by the dumps.
// An 8-bit offset-binary code: (b - 128) x 2^16.
constexpr int32_t ByteSample(uint8_t b) {
    return (static_cast<int32_t>(b) - 128) * 65536;
}
// bytes, most significant first, as a signed number.
int64_t SignedBigEndian(const uint8_t* bytes, int count);
// A signed multi-byte value: v x 2^8.
constexpr int32_t WordSample(int64_t v) {
    return static_cast<int32_t>(v * 256);
}
// A device sum of sumCount samples: (v x 2^16) / sumCount, truncated toward zero.
int32_t SumSample(int64_t v, int32_t sumCount);

// How Dump splits n samples into upload commands and chunks.
struct TKelChunkPlan {
    int64_t Chunks = 0;          // ceil(n / MaxChunk)
    int64_t Rem = 0;             // n mod MaxChunk
    int32_t First = 0;           // samples of the first chunk
    std::vector<int32_t> Sizes;  // samples of every chunk in order
    std::vector<int32_t> Counts; // full chunks of the chunk's group (ChunkCount)
    std::vector<bool> Issued;    // whether the chunk starts with an upload command
};
// maxChunk samples per chunk, groups of perCommand chunks; walking: the device moves on to the next
// chunk of a group by itself (capability 30).
TKelChunkPlan PlanChunks(int64_t n, int32_t maxChunk, int32_t perCommand, bool walking);

class TKelDump : public TKelShot {
public:
    // Most bytes asked for at once when a lost reply is asked again.
    static constexpr int64_t RetryPieceBytes = 512;

    // command: the upload command (3 or 4); source: the dump source 0..7.
    TKelDump(TQuindral& driver, int command, int source);
    ~TKelDump() override;

    virtual void SetSource(int source);
    // The start address written to the device.
    virtual uint32_t GetStart() const { return static_cast<uint32_t>(Start); }
    // Start := position wrapped into the buffer region; returns how many buffer lengths position lay
    // beyond its start (position div length).
    virtual int32_t SetStart(int32_t position);
    // Sample index of the uploaded data on the 24-bit scale (logic: the raw byte); 0 past the data.
    virtual int32_t GetSample(int32_t index) const;
    // Samples 0 .. count - 1 into out, as GetSample gives them: one pass per format for a whole upload.
    virtual void GetSamples(int32_t* out, int32_t count) const;
    // Uploads the samples that end a trace at position (worker thread).
    virtual void Dump(int32_t position);
    // Samples the dump covers before the trigger point of the window (detectors); 0 for plain dumps.
    virtual int32_t GetOffset() const { return 0; }

    // The dump itself is not a trace step: Run uploads at the trace's position.
    void Run() override;
    void Program() override {}

    // Samples to upload for the current Count.
    virtual int64_t UploadCount() const { return GetCount(); }

    uint8_t DumpSource = 0;
    int32_t Start = 0;
    int32_t Channel = 0;    // 0..3 analog, 4 or more logic
    int32_t SubChannel = 0; // 0 .. Stride - 1
    std::vector<uint8_t> Data;
    int32_t ChunkSamples = 0;
    int32_t ChunkCount = 1;
    int32_t ChunkIndex = 0;
    uint8_t StartChanged = 0;

protected:
    // The trace the controller chose, when it is one.
    TKelTrace* Trace() const;
    // Descriptor, rates, counts and averaging of the trace.
    void CopyShot(const TKelTrace& trace);
    // Chunk-count register for capability 30.
    uint32_t ChunkCountValue() const;
    // One upload command's worth of register writes.
    virtual void ProgramChunk() = 0;
    // Uploads count samples from the address programmed last, storing them from sample done on and
    // moving done past every read that arrived.
    void Upload(int64_t count, int64_t& done);
    // Start := the address of uploaded sample `sample` of an upload that began at first.
    void StartAt(int32_t first, int64_t sample);
    // How far the device's read position moves per uploaded sample, in the units of Start.
    virtual int64_t PositionsPerSample() const = 0;
    int32_t BufferBase() const;
    // Samples of the trace to upload for the request's count: delivered samples, or every raw sample
    // of them when raw.
    static int32_t TracedCount(const TKelTrace& trace, const TKelCapture& request, bool raw);
    bool NegateOdd(int32_t index) const;
};

// Newer family.
class TKelDumpDS : public TKelDump {
public:
    TKelDumpDS(TQuindral& driver, int command, int source);

    void SetSource(int source) override;
    uint32_t GetStart() const override;
    void Configure(TKelCapture& request) override;
    int32_t GetSample(int32_t index) const override;
    void GetSamples(int32_t* out, int32_t count) const override;
    int64_t UploadCount() const override;

    // The sample at raw position k.
    int32_t Raw(int64_t k) const;
    // Raw positions wholly inside the uploaded data.
    int64_t StoredRaw() const;

protected:
    void ProgramChunk() override;
    int64_t PositionsPerSample() const override;
};

// Newer family: the window around the trigger point.
class TKelDetectorDS : public TKelDumpDS {
public:
    static constexpr int32_t WindowSamples = 128;

    TKelDetectorDS(TQuindral& driver, int command);

    // 3 and 4 are upload commands; any other value names the source of the window (0 normally, 5 in
    // the alternate modes), which is uploaded like any dump.
    void SetCommand(int command) override;
    void Configure(TKelCapture& request) override;
    int32_t SetStart(int32_t position) override;
    void Dump(int32_t position) override;
    virtual int32_t GetHalfWindow() const { return GetCount() / 2; }
};

// Older family.
class TKelDumpLegacy : public TKelDump {
public:
    TKelDumpLegacy(TQuindral& driver, int command, int source);

    void SetCommand(int command) override;
    void Configure(TKelCapture& request) override;
    int32_t GetSample(int32_t index) const override;
    void GetSamples(int32_t* out, int32_t count) const override;
    int64_t UploadCount() const override;
    virtual int32_t GetSubOffset() const { return SubOffset; }
    // Limited to 0 .. Averaging - 1; 0 without averaging.
    virtual void SetSubOffset(int32_t offset);

    // The byte at offset in Data, 0 past it.
    uint8_t ByteAt(int64_t offset) const;

    int32_t Spread = 1;
    int32_t SubOffset = 0;

protected:
    void ProgramChunk() override;
    int64_t PositionsPerSample() const override;
    // Samples the device groups into one uploaded sample.
    virtual int64_t Group() const { return 1; }
    // The byte as a sample: converted in the analog formats, raw otherwise.
    int32_t Convert(uint8_t b, int32_t index) const;
};

// Older family, sources 1, 3 and 4: device-side grouping of samples.
class TKelDumpBurst : public TKelDumpLegacy {
public:
    TKelDumpBurst(TQuindral& driver, int command, int source);

    void SetCommand(int command) override;
    int32_t GetSample(int32_t index) const override;
    void GetSamples(int32_t* out, int32_t count) const override;

protected:
    void ProgramChunk() override;
    int64_t Group() const override;
};

// Older family, source 2: sums of samples, two bytes each.
class TKelDumpBurstSum : public TKelDumpBurst {
public:
    TKelDumpBurstSum(TQuindral& driver, int command, int source);

    int32_t GetSample(int32_t index) const override;
    void GetSamples(int32_t* out, int32_t count) const override;
};

// Older family: the window around the trigger point.
class TKelDetector : public TKelDumpLegacy {
public:
    TKelDetector(TQuindral& driver, int command);

    void Configure(TKelCapture& request) override;
    int32_t SetStart(int32_t position) override;
    void Dump(int32_t position) override;
    virtual int32_t GetHalfWindow() const { return GetCount() / 2; }
};

class TKelDetectorLegacy : public TKelDetector {
public:
    static constexpr int32_t DefaultWindow = 128;

    TKelDetectorLegacy(TQuindral& driver, int command);

    void Configure(TKelCapture& request) override;
    void Dump(int32_t position) override;
    int32_t GetSample(int32_t index) const override;
    // A window of a few samples: sample by sample, through the index shift.
    void GetSamples(int32_t* out, int32_t count) const override { TKelDump::GetSamples(out, count); }
    int32_t GetOffset() const override;
    int32_t GetHalfWindow() const override;

    // Corrects the trigger position from the dumped window: Correction := h - k of the crossing k
    // nearest to the window's middle h.
    void RefineTrigger();
    // Data position of window index j.
    int64_t ShiftedIndex(int64_t j) const;
    // Whether window sample k meets the trigger condition.
    bool Meets(int64_t k, double threshold) const;

    TKelTrigger* Trigger = nullptr; // the capture's trigger; not owned
    uint8_t Refine = 0;
    uint8_t UseSpan = 0;
    int32_t Latency = 800; // ns
    int32_t Window = DefaultWindow;
    int32_t Settle = 0;
    int32_t Span = 0;
    int32_t DelaySamples = 0;
    int32_t Correction = 0;
    int32_t Lag = 0;
    uint8_t Dual = 0;
};

// The family's dump for index 0..7.
std::unique_ptr<TKelDump> CreateDump(TQuindral& driver, int command, int index);
// The family's detector: TKelDetectorDS with command 3, or TKelDetectorLegacy with command 4.
std::unique_ptr<TKelDump> CreateDetector(TQuindral& driver);

} // namespace quindral
