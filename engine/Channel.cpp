#include "engine/Channel.h"

#include <algorithm>

#include "engine/Resample.h"

namespace quindral {

TDataChannel::TDataChannel(TActor* owner, int32_t index)
    : TChannel(owner, index), Record(std::make_unique<TKelRecordData>()) {}

double TDataChannel::GetRate() const {
    return IsResampled() ? RequestedRate : GetNativeRate();
}

int32_t TDataChannel::GetCount() const {
    return IsResampled() ? RequestedCount : GetNativeCount();
}

double TDataChannel::GetRatio() const {
    return IsResampled() ? GetRate() / GetNativeRate() : 1.0;
}

void TDataChannel::Refresh() {
    Record->Index += 1;
    SetRate(0.0);
    if (IsPresent())
        TActor::Refresh();
    else
        Notify(this, evNone);
}

void TDataChannel::SetRate(double rate) {
    const double native = GetNativeRate();
    RequestedRate = rate > 0 && native > 0 && rate != native ? rate : 0;
    RequestedCount = std::clamp(GetNativeCount(), 0, MaxCount);
    if (IsResampled())
        RequestedCount = ResampledCount(GetNativeCount(), native / RequestedRate, GetKind(), MaxCount);
}

TKelRecord& TDataChannel::GetRecord(uint8_t k) {
    TKelRecordData& r = *Record;
    r.Type = k;
    r.Device = Device ? Device->Index : 0;
    r.Channel = Index;
    r.Stamp = GetStamp();
    r.Trigger = GetCaptureCount();
    r.Delay = GetTime();
    r.Rate = GetRate();
    r.Factor = GetFactor();
    r.Offset = GetOffset();
    r.Range = GetRange();
    std::vector<double> data = GetData(k);
    // The count says how many values there are: an array that differs from it by a rounding is cut or
    // padded with its last value; an absent array is an empty record.
    const int32_t count = data.empty() ? 0 : std::max(GetCount(), 0);
    if (!data.empty()) data.resize(static_cast<std::size_t>(count), data.back());
    r.SetCount(count);
    r.Data = std::move(data);
    return r;
}

} // namespace quindral
