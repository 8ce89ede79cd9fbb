/*
 * Builds the playback buffer for a trace and sends it to the device. Decide sets Active from the
 * request. Configure turns the wave table into one output byte per raw sample (LevelByte, then
 * PointByte) and marks them Pending. Run uploads them once as UploadText pieces and then sets the
 * output bit. Stop clears the bit and flushes. Points stay as they are across Runs, so later
 * traces skip the upload until Configure runs again.
 */
#include "capture/KelPlay.h"

#include <algorithm>

#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "capture/KelTrace.h"
#include "capture/Quindral.h"
#include "link/KelError.h"
#include "link/KelLink.h"
#include "platform/Rounding.h"
#include "platform/TextUtil.h"

namespace quindral {

namespace {

constexpr uint32_t RegDestination = 10;
constexpr uint32_t RegPlayOutput = 75;

} // namespace

TKelPlay::TKelPlay(TQuindral& driver) : TKelShot(driver, 0) {
    Command = static_cast<uint8_t>(TKelAction::acUpload);
}

uint8_t TKelPlay::PointByte(int64_t v) {
    // Adding 2^23 moves the signed 24-bit range up to 0..2^24, and the shift keeps its top eight
    // bits. For example v = 0 gives 128, v = -2^23 gives 0, and v = 2^23 gives 256, which is
    // clamped to 255.
    return static_cast<uint8_t>(std::clamp<int64_t>((v + (int64_t{1} << 23)) >> 16, 0, 255));
}

std::string TKelPlay::UploadText(const std::vector<uint8_t>& points) {
    std::string text;
    text.reserve(points.size() * 5);
    // -1 never equals a uint8_t, so the first byte is always set. For points {5, 5, 7} the text is
    // "[", HexByte(5), "]WW[", HexByte(7), "]W".
    int previous = -1;
    for (uint8_t b : points) {
        if (b != previous) {
            text += '[';
            text += HexByte(b);
            text += ']';
            previous = b;
        }
        text += 'W';
    }
    return text;
}

void TKelPlay::Decide(TKelCapture& request) {
    Request = &request;
    const TKelWaveTable* wave = request.WaveTable.get();
    // All four tests must hold; anything else leaves Active at 0, and Run and Configure then do
    // nothing.
    Active =
        request.Mode == 7 && wave != nullptr && wave->IsPlayback() && wave->Params().Frequency > 0 ? 1 : 0;
}

uint8_t TKelPlay::LevelByte(double volts) const {
    const TKelModel& m = Model();
    const double span = m.PlayTop - m.PlayBottom;
    // With no output range given, volts is taken as a fraction from -1 to +1. For example 0.5
    // gives 0.5 * 2^23, so PointByte yields 192.
    if (span == 0) return PointByte(Round(std::clamp(volts, -1.0, 1.0) * (1 << 23)));
    // Fractions of the output's range from its top, on the 24-bit scale.
    const double fromTop = (m.PlayTop - volts) / span;
    // With PlayTop 5 and PlayBottom -5: 5 V gives fromTop 0, which is -2^23 on the scale, so byte
    // 0; 0 V gives 0.5, so byte 128; -5 V gives 1, which is 2^23, clamped to 255.
    return PointByte(Round(fromTop * (1 << 24)) - (1 << 23));
}

void TKelPlay::Configure(TKelCapture& request) {
    Request = &request;
    // Cleared before the Active test, so a stale buffer from an earlier request is never uploaded.
    Points.clear();
    Pending = false;
    if (!Active) return;
    const auto* trace = dynamic_cast<const TKelTrace*>(request.Acquisition);
    // Without a trace there is no rate or size, so nothing is pending; Run then only switches the
    // output on.
    if (trace == nullptr) return;
    RawRate = trace->RawRate;
    // With capability 9, the input's settling count of extra points plays ahead of the trace, so
    // the buffer grows by Lead.
    Lead = Model().Has(9) ? static_cast<int32_t>(Round(Model().InputSetup->Settling)) : 0;
    RawSize = trace->RawSize + Lead;
    const TKelWaveParams& wave = request.WaveTable->Params();
    const double centre = wave.Extra[TKelWaveParams::PlayCentreWord];
    const double halfSpan = wave.Extra[TKelWaveParams::PlaySpanWord] / 2;
    // Table values run -1..+1 over the wave's playback span about its centre.
    const std::vector<double> values = request.WaveTable->Sample(RawRate, RawSize);
    Points.reserve(values.size());
    for (double v : values)
        Points.push_back(LevelByte(centre + std::clamp(v, -1.0, 1.0) * halfSpan));
    Pending = !Points.empty();
}

void TKelPlay::Run() {
    if (!Active) return;
    if (Pending) {
        // The destination is written and the device flushed before any upload bytes go out.
        Registers().SetReg(RegDestination, static_cast<uint32_t>(Destination));
        Issue(TKelAction::acFlush);
        const std::string text = UploadText(Points);
        TKelLink& link = *Driver.Link;
        // A chunk size of 0 or below becomes 1, so the loop always moves forward.
        const std::size_t piece = static_cast<std::size_t>(std::max(1, link.ChunkSize.load()));
        for (std::size_t at = 0; at < text.size(); at += piece) {
            link.Write(text.substr(at, piece));
            // Each piece is echoed by the device before the next one is queued; a piece that did not go
            // out fails the upload rather than leave a hole in it.
            if (!link.WaitSent(GetTimeout())) throw EKelLink(leTimeOut);
        }
        // Cleared only after every piece went out; after a time-out the whole buffer is uploaded
        // again on the next Run.
        Pending = false;
    }
    // Set on every Run, whether or not anything was uploaded.
    Registers().SetBit(RegPlayOutput, 0, true);
}

void TKelPlay::Stop() {
    Registers().SetBit(RegPlayOutput, 0, false);
    Issue(TKelAction::acFlush);
}

} // namespace quindral
