// Playback of the older family (capability 11): plays the request's wave table out of the device while
// a trace runs. Configure uploads the points on the caller's thread during Prepare; Stop runs on the
// driver's worker thread after the trace. Time-outs are in milliseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/KelAcquire.h"

namespace quindral {

class TKelPlay : public TKelShot {
public:
    // Register that receives the playback destination before an upload.
    static constexpr int32_t DefaultDestination = 0;

    explicit TKelPlay(TQuindral& driver);

    // Active only in request mode 7 with a wave table flagged for playback; then resamples the table
    // at the trace's rate and uploads it.
    void Configure(TKelCapture& request) override;
    // Nothing to write before a trace: the output was set up by the upload.
    void Program() override {}
    // Switches the output on for the next trace when playback is active (sent with the trace command).
    void Run() override;
    // Switches the output off after a trace.
    void Stop();

    // The device byte of a point on the 24-bit scale: (v + 2^23) shr 16, limited to 0..255.
    static uint8_t PointByte(int64_t v);
    // The upload text for the bytes: each byte that differs from the one before is set first.
    static std::string UploadText(const std::vector<uint8_t>& points);

    uint8_t Active = 0;
    int32_t Destination = DefaultDestination;
    int32_t Lead = 0;            // points played before the trace's first sample
    std::vector<uint8_t> Points; // the output buffer last uploaded
};

} // namespace quindral
