// Streams: the device sends samples continuously and the host reads them block by block, once per
// engine cycle. Configure runs on the caller's thread during Prepare; Run on the driver's worker
// thread; ChannelSamples on the caller's thread once the capture has finished. Time-outs are in
// milliseconds, rates in hertz.
//
// The classes live in their own namespace, acquisition::, because the link layer's reader thread
// bears the same name; outside it, write acquisition::TKelStream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/KelAcquire.h"
#include "capture/KelRequest.h"

namespace quindral {
namespace acquisition {

class TKelStream : public TKelAcquire {
public:
    static constexpr uint8_t DefaultSyncByte = 0xA5;
    // StreamState values.
    static constexpr int32_t ssIdle = 0;
    static constexpr int32_t ssSeeking = 1;
    static constexpr int32_t ssStreaming = 2;

    TKelStream(TQuindral& driver, int traceMode);

    void Configure(TKelCapture& request) override;
    void Program() override;
    // One block of RawSize frames (after the sync, when it has to be found first).
    void Run() override;
    // Back to the start: the next Run programs the device again.
    void Reset() override;
    // Limited to GetMinRate .. GetMaxRate and quantised to the clock's divisor.
    void SetRawRate(double rate) override;
    // 1 when the reduction delivers single raw samples.
    int32_t GetAveraging() const override;

    // The clock's rate over the mode's smallest and largest divisor.
    virtual double GetMaxRate() const;
    virtual double GetMinRate() const;

    // Whether the last Run read its block without losing the frame.
    bool EndedNormally() const { return Ended; }
    // Points the stream at channel ch (0..3 analog, 4 or more the logic lines) and yields up to count
    // samples of the block read; nothing when ch is not a member.
    TKelChannelSamples ChannelSamples(int ch, int32_t count);
    // Delivered samples the block read holds.
    int32_t Available() const;
    // Sample j of the selected channel, reduced over Averaging raw samples.
    int32_t GetSample(int32_t j) const;
    // Whether four bytes hold the sync pattern of the 16-bit modes.
    bool SyncWords(const std::string& bytes, std::size_t at = 0) const;
    // Bytes per frame on the wire.
    int32_t FrameBytes() const;
    // Whether a chunk of frames of the 8-bit framed mode is whole: it ends with the sync byte and its
    // frame counter advanced by one per frame.
    bool FramedChunkOK(const std::string& chunk, int32_t frames) const;
    // Stores the frames of a chunk, from frame index first on; at most the frames the chunk holds whole.
    void StoreFrames(const std::string& chunk, int64_t first, int32_t frames);

    uint8_t SyncByte = DefaultSyncByte;
    int32_t StreamState = ssIdle;
    int32_t TotalSamples = 0;
    int32_t SelectedChannel = -1;
    uint8_t Reduce = 0;
    uint32_t ChannelSet = 0; // bits 0-3 analog channels, bit 4 the logic inputs
    int32_t Divisor = 1;
    std::vector<int32_t> Samples; // raw values, frame after frame
    int32_t FrameOffset = 0;
    bool Ended = false;

protected:
    // The sample clock the divisors divide.
    double ClockRate() const;
    bool Framed() const { return TraceMode == 11; }
    bool Wide() const { return TraceMode != 11 && TraceMode != 12; }
    void SeekSync();
    void ReadBlock();
    void Select(int ch);
};

class TKelStreamDS : public TKelStream {
public:
    using TKelStream::TKelStream;

    void Program() override;
};

class TKelStreamLegacy : public TKelStream {
public:
    using TKelStream::TKelStream;

    void Program() override;
};

} // namespace acquisition
} // namespace quindral
