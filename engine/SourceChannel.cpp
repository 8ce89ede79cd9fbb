/*
 * Exposes one capture record channel as a data channel. Getters read through Source and fall back
 * to neutral values when Source, its frame or its time is absent. The record's change callback
 * refreshes the channel, and GetData resamples the record's values to the asked rate.
 */
#include "engine/SourceChannel.h"

#include "engine/Resample.h"

namespace quindral {

TSourceChannel::TSourceChannel(TActor* owner, TKelChannel* source, int32_t index)
    : TDataChannel(owner, index), Source(source) {
    Offset = 0;
    SetState(stPresent);
    if (!Source) return;
    if (index == -1) SetIndex(Source->Index);
    // The callback captures this, which is why the destructor clears it.
    Source->OnChange = [this](TKelActor&) { Refresh(); };
}

TSourceChannel::~TSourceChannel() {
    if (Source) Source->OnChange = nullptr;
}

void TSourceChannel::Update(TActor* sender, uint8_t event) {
    TActor::Update(sender, event);
    if (Device && Cue.Actor == Device && IsCue<TDevice>(EventBit(evPendingChanged), Device->Index))
        Notify(this, evPendingChanged);
}

double TSourceChannel::GetRange() const {
    return Source && Source->Frame ? Source->Frame->Range : 1.0;
}

TDateTime TSourceChannel::GetStamp() const {
    return Source && Source->Frame && Source->Frame->Time ? Source->Frame->Time->Stamp : 0;
}

int32_t TSourceChannel::GetCaptureCount() const {
    return Source && Source->Frame && Source->Frame->Time ? Source->Frame->Time->Count : 0;
}

double TSourceChannel::GetTime() const {
    if (!Source) return 0;
    const double native = GetNativeRate();
    double shift = 0;
    // The shift applies only while cubic stays in effect at this step; e.g. native 1000 and rate
    // 4000 give step 0.25, so times move by 1/1000.
    if (IsResampled() && native > 0 && InterpolationKind(GetKind(), native / GetRate()) == ikCubic)
        shift = InterpolationStart(ikCubic) / native;
    return Source->Sample->Time + shift;
}

double TSourceChannel::GetOffset() const {
    return Offset - (Source && Source->Frame ? Source->Frame->OffsetA : 0);
}

uint8_t TSourceChannel::OffsetsEqual() const {
    return !Source || !Source->Frame || Source->Frame->OffsetB == Source->Frame->OffsetA;
}

std::vector<double> TSourceChannel::GetData(uint8_t k) {
    std::vector<double> values;
    if (Source && k < TKelSample::DataCount) values = Source->Sample->Data[k].Values;
    // Decimation for any k reads the last cached k 0 values, so a k 0 request must come first.
    if (k == 0) Cache = values;
    if (!IsResampled()) return values;
    const double ratio = GetRatio();
    // A ratio of 0.5 or below decimates, e.g. ratio 0.1 folds ten source values into each output
    // value.
    if (ratio > 0.5 || Cache.empty()) {
        if (values.empty() || GetRate() == GetNativeRate()) return values;
        const double step = GetNativeRate() / GetRate();
        return Interpolate(InterpolationKind(GetKind(), step), values, step, GetCount());
    }
    return Decimate(k, Cache, ratio, GetCount());
}

} // namespace quindral
