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
// Upload text queued at once: well inside the link's write queue.
constexpr std::size_t UploadPiece = 8192;

} // namespace

TKelPlay::TKelPlay(TQuindral& driver) : TKelShot(driver, 0) {
    Command = static_cast<uint8_t>(TKelAction::acUpload);
}

uint8_t TKelPlay::PointByte(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>((v + (int64_t{1} << 23)) >> 16, 0, 255));
}

std::string TKelPlay::UploadText(const std::vector<uint8_t>& points) {
    std::string text;
    text.reserve(points.size() * 5);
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

void TKelPlay::Configure(TKelCapture& request) {
    Request = &request;
    Active = 0;
    Points.clear();
    if (request.Mode != 7 || !request.WaveTable || !request.WaveTable->IsPlayback()) return;
    const auto* trace = dynamic_cast<const TKelTrace*>(request.Acquisition);
    if (trace == nullptr) return;
    RawRate = trace->RawRate;
    Lead = Model().Has(9) ? static_cast<int32_t>(Round(Model().InputSetup->Settling)) : 0;
    RawSize = trace->RawSize + Lead;
    // Table values are fractions of full scale.
    const std::vector<double> values = request.WaveTable->Sample(RawRate, RawSize);
    if (values.empty()) return;
    Points.reserve(values.size());
    for (double v : values)
        Points.push_back(PointByte(Round(std::clamp(v, -1.0, 1.0) * (1 << 23))));
    Registers().SetReg(RegDestination, static_cast<uint32_t>(Destination));
    Issue(TKelAction::acFlush);
    const std::string text = UploadText(Points);
    TKelLink& link = *Driver.Link;
    for (std::size_t at = 0; at < text.size(); at += UploadPiece) {
        link.Write(text.substr(at, UploadPiece));
        // Each piece is echoed by the device before the next one is queued; a piece that did not go
        // out fails the upload rather than leave a hole in it.
        if (!link.WaitSent(GetTimeout())) throw EKelLink(leTimeOut);
    }
    Active = 1;
}

void TKelPlay::Run() {
    if (Active) Registers().SetBit(RegPlayOutput, 0, true);
}

void TKelPlay::Stop() {
    Registers().SetBit(RegPlayOutput, 0, false);
    Issue(TKelAction::acFlush);
}

} // namespace quindral
