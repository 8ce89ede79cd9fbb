// A channel actor over one capture record channel (Source, a TKelChannel of the device's records; not
// owned). Every refill of the record refreshes the channel; GetData resamples when a rate was asked.
// Server thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/KelData.h"
#include "engine/Channel.h"

namespace quindral {

class TSourceChannel : public TDataChannel {
public:
    static constexpr uint8_t stPresent = 9;
    static constexpr uint8_t evPendingChanged = 17;

    // source may be none; with index -1 the channel takes source's Index. source must outlive the
    // channel or be unhooked by its destruction.
    TSourceChannel(TActor* owner, TKelChannel* source, int32_t index = -1);
    ~TSourceChannel() override;

    // Passes on its device's evPendingChanged as its own.
    void Update(TActor* sender, uint8_t event) override;

    uint8_t IsPresent() const override { return Source ? Source->Present : 0; }
    int32_t GetOptions() const override { return Source ? Source->Options : 0; }
    int32_t GetFrame() const override { return Source ? Source->FrameNo : 0; }
    double GetRange() const override;
    double GetFactor() const override { return Source ? Source->Sample->Factor : 1.0; }
    uint8_t IsClipped() const override { return Source ? Source->Sample->Clipped : 0; }
    uint8_t IsIncomplete() const override { return Source ? Source->Sample->Incomplete : 0; }
    TDateTime GetStamp() const override;
    int32_t GetCaptureCount() const override;
    double GetNativeRate() const override { return Source ? Source->Sample->Rate : 0.0; }
    int32_t GetNativeCount() const override { return Source ? Source->Sample->Count : 0; }
    uint8_t GetKind() const override { return Source ? Source->Kind : ikCubic; }
    // The first sample's time, moved by one native sample period while cubic interpolation, which
    // starts at the second sample, is in effect.
    double GetTime() const override;
    double GetOffset() const override;
    uint8_t OffsetsEqual() const override;
    uint8_t IsValid() const override { return Source && TDataChannel::IsValid(); }
    // The array in volts: interpolated while the ratio is above 0.5, decimated (mean, minimum, maximum
    // of the last k = 0 array) below.
    std::vector<double> GetData(uint8_t k) override;

    TKelChannel* Source = nullptr;
};

} // namespace quindral
