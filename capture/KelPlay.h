// Playback of the older family (capability 11): plays the request's wave table out of the device while
// a trace runs. Decide and Configure run on the caller's thread during Prepare (Decide before the trace
// configures, which reads Active); Run uploads the points on the driver's worker thread before the
// trace, Stop switches the output off after it. Time-outs are in milliseconds.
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

    // Active only in request mode 7 with a wave table flagged for playback that has a cycle to play.
    void Decide(TKelCapture& request);
    // When active, resamples the table at the trace's rate onto the output's levels; uploaded by Run.
    void Configure(TKelCapture& request) override;
    // Nothing to write before a trace: the output was set up by the upload.
    void Program() override {}
    // Uploads the points configured last, in pieces of the link's chunk size, and switches the output
    // on for the next trace (sent with the trace command).
    void Run() override;
    // The device byte of a level in volts: code 0 is the output's top level, 255 its bottom.
    uint8_t LevelByte(double volts) const;
    // Switches the output off after a trace.
    void Stop();

    // The device byte of a point on the 24-bit scale: (v + 2^23) shr 16, limited to 0..255.
    static uint8_t PointByte(int64_t v);
    // The upload text for the bytes: each byte that differs from the one before is set first.
    static std::string UploadText(const std::vector<uint8_t>& points);

    uint8_t Active = 0;
    int32_t Destination = DefaultDestination;
    int32_t Lead = 0;            // points played before the trace's first sample
    std::vector<uint8_t> Points; // the output buffer configured last
    bool Pending = false;        // Points are still to be uploaded
};

} // namespace quindral
