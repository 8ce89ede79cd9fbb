// Filling the data records from a capture result.
#include <algorithm>
#include <cmath>
#include <utility>

#include "capture/KelAcquire.h"
#include "capture/KelData.h"
#include "capture/KelRequest.h"
#include "capture/KelTrace.h"
#include "machine/KelModel.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

constexpr int CapGroupedLogic = 15;
constexpr double FullScale = 16777216; // the 24-bit sample scale
constexpr int DetectorAnalog = 9;
constexpr int DetectorLogic = 10;

bool Has(uint32_t set, int bit) {
    return bit >= 0 && bit < 32 && (set & (1u << bit)) != 0;
}

const TKelChannelSamples& Array(const TKelResultData& r, int ch) {
    return r.Samples[static_cast<std::size_t>(ch)];
}

// The probe factor of an analog input channel.
double Probe(const TKelAnalog& input, int ch) {
    if (ch < 0 || ch >= static_cast<int>(input.Factors.size())) return 1.0;
    return input.Factors[static_cast<std::size_t>(ch)][0];
}

int SourceChannelOf(const TKelResultData& r) {
    return r.Mode == 2 ? 0 : r.Source;
}

} // namespace

void TKelFrameCapture::Assign(const TKelResultData& r, int32_t index) {
    if (index < TKelChannel::FirstLogic) {
        const TKelAnalog* input = r.AnalogInput;
        if (!input || !Has(static_cast<int32_t>(r.ChannelBits), index) || index >= input->ChannelCount())
            return;
        const double probe = Probe(*input, index);
        Range = input->Span(index) * probe;
        OffsetA = input->GetValue(index) * probe;
        OffsetB = input->ZeroLevel(index) * probe;
        return;
    }
    const TKelLogic* input = r.LogicInput;
    const int ch = index - TKelChannel::FirstLogic;
    if (!input || !Has(static_cast<int32_t>(r.ChannelBits), 4) || ch >= input->ChannelCount()) return;
    Range = input->Span(ch);
    OffsetA = input->GetValue(ch);
    OffsetB = input->ZeroLevel(ch);
}

void TKelSampleCapture::Assign(const TKelResultData& r, int32_t index, int32_t frameNo, double range) {
    const bool analog = index < TKelChannel::FirstLogic;
    int64_t lead = 0;
    const TKelChannelSamples* sources[3] = {nullptr, nullptr, nullptr};
    if (frameNo == 1) {
        const auto* trace = dynamic_cast<const TKelTrace*>(r.Acquisition);
        Rate = trace ? trace->GetClockRate() : 0;
        Factor = 1.0;
        Time = 0;
        sources[0] = &Array(r, analog ? DetectorAnalog : DetectorLogic);
        Count = static_cast<int32_t>(sources[0]->size());
    } else {
        Rate = r.Rate * r.Factor;
        Count = r.Size;
        Factor = r.Averaging;
        Clipped = r.Clipped;
        Incomplete = r.Incomplete;
        lead = r.LeadIn;
        int64_t p = Round(Rate * r.PreTrigger);
        int64_t s = Round(Rate * r.PreTriggerShift);
        int64_t o = r.Offset;
        if (!r.DevicePreTrigger) {
            o = std::max<int64_t>(0, o - p);
            p = 0;
            s = 0;
        } else {
            if (s >= 1) o = std::max<int64_t>(0, o - s);
            if (s < 0 && o < -s * r.Factor) {
                s += Round(r.Size * r.Factor - r.Size);
                if (s < 1) o = 0;
            } else if (s < 0) {
                s = 0;
            }
        }
        const int64_t start = o - p + s;
        Time = Rate > 0 ? (start + lead) / Rate + r.Delay : r.Delay;
        // A trace knows where its first uploaded sample lay: a pre-trigger the host took by starting
        // the upload earlier counts as much as one the device held.
        if (r.FirstTimeKnown) Time = r.FirstTime + (Rate > 0 ? lead / Rate : 0) + r.Delay;
        Count = static_cast<int32_t>(std::max<int64_t>(0, Count - lead));

        // Main array: the first of the channel's routes with data; envelopes when the device averaged.
        const int first = analog ? 0 : 5;
        const int second = analog ? 1 : 6;
        // A stream's values are reduced by the host already, at the result's rate.
        const auto* acquisition = dynamic_cast<const TKelAcquire*>(r.Acquisition);
        const bool stream = acquisition != nullptr && acquisition->IsStream();
        bool undivided = false;
        if (!Array(r, first).empty()) {
            sources[0] = &Array(r, first);
            undivided = !stream;
        } else if (!Array(r, second).empty()) {
            sources[0] = &Array(r, second);
        } else if (analog) {
            sources[0] = &Array(r, 2);
        }
        if (Factor > 1) {
            sources[1] = &Array(r, analog ? 3 : 8);
            sources[2] = &Array(r, analog ? 4 : 7);
        }
        // Raw samples of an average the host makes itself: every raw sample is delivered.
        if (undivided) {
            Rate *= Factor;
            Count = static_cast<int32_t>(Round(Count * Factor));
            lead = Round(lead * Factor);
            Factor = 1.0;
        }
    }
    int32_t shortest = Count;
    for (int k = 0; k < 3; ++k) {
        TKelData& data = Data[static_cast<std::size_t>(k)];
        data.Rate = Rate;
        const TKelChannelSamples* source = sources[k];
        if (!source) continue;
        // The last capture's storage, which a capture of the same size fills without allocating.
        std::vector<double> values = std::move(data.Values);
        if (static_cast<int64_t>(source->size()) <= lead) {
            values.clear();
        } else {
            // Never more values than the record counts: the rest were not traced for it.
            const std::size_t end =
                std::min(source->size(), static_cast<std::size_t>(lead + std::max<int64_t>(0, Count)));
            const std::size_t from = std::min(end, static_cast<std::size_t>(lead));
            values.resize(end - from);
            const int32_t* in = source->data() + from;
            if (analog) {
                // Exactly v x range / FullScale: the scale is a power of two.
                const double scale = range / FullScale;
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i] = in[i] * scale;
            } else {
                const int bit = (index - TKelChannel::FirstLogic) % 8;
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i] = (in[i] >> bit) & 1 ? range : 0.0;
            }
        }
        data.SetValues(std::move(values));
        data.Rate = Rate;
        // An envelope the capture did not deliver must not empty the main data.
        if (!source->empty()) shortest = std::min(shortest, data.Count);
    }
    Count = std::max(0, shortest);
}

void TKelChannelCapture::Assign(const TKelResultData& r) {
    Present = Index <= 12 && Has(static_cast<int32_t>(r.ChannelBits), Index) ? 1 : 0;
    FrameCapture().Assign(r, Index);
    SampleCapture().Assign(r, Index, FrameNo, Frame->Range);
    Options = static_cast<int32_t>(r.Options);
    Changed();
}

void TKelDeviceCapture::Assign(const TKelResultData& r) {
    Time->Assign(r.Time);
    const uint32_t bits = r.ChannelBits;
    if (bits != 0) {
        SelectFrame(1);
        const int second = r.AnalogInput ? r.AnalogInput->SecondChannel : -1;
        if (!Array(r, DetectorAnalog).empty() && second >= 0 && second <= 3 &&
            Has(static_cast<int32_t>(bits), second))
            ChannelCapture(second).Assign(r);
        if (!Array(r, DetectorLogic).empty() && Has(static_cast<int32_t>(bits), 4))
            for (int i = TKelChannel::FirstLogic; i < ChannelCount; ++i)
                ChannelCapture(i).Assign(r);
    }
    SelectFrame(0);
    const int source = SourceChannelOf(r);
    for (int i = 0; i < ChannelCount; ++i) {
        bool belongs;
        if (r.Mode == 2) {
            belongs = (i == 0 || i == 1) && i == r.Channel;
        } else if (r.Mode >= 3 && r.Mode <= 5 && Model.Has(CapGroupedLogic)) {
            const int grouped = i < TKelChannel::FirstLogic ? i : 4 + (i - 4) / 8;
            belongs = grouped == source;
        } else if (r.Mode >= 3 && r.Mode <= 5) {
            belongs = i >= TKelChannel::FirstLogic || i == source;
        } else {
            belongs = i == source;
        }
        if (belongs) ChannelCapture(i).Assign(r);
    }
}

} // namespace quindral
