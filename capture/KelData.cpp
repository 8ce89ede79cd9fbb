/*
 * Data holders of the capture model: actors with a change callback, vectors carrying rate, count
 * and time, sample sets that merge data kind by kind, and devices owning their channels frame by
 * frame. Assign copies the rate, then the count, then the time; TKelSample takes either a whole
 * sample or one kind's data and derives Factor from the rates. A channel points its frame at the
 * device's time and its sample at the frame when built, so the device must outlive those pointers.
 */
#include "capture/KelData.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace quindral {

// ---- TKelActor ----

TKelActor::~TKelActor() = default;

// Nothing happens without a callback.
void TKelActor::Changed() {
    if (OnChange) OnChange(*this);
}

// ---- TKelVector ----

TKelVector::~TKelVector() = default;

// The rate is set before the count, so a subclass resizing on SetCount sees the new rate.
void TKelVector::Assign(const TKelVector& source) {
    SetRate(source.GetRate());
    SetCount(source.GetCount());
    Time = source.Time;
}

// ---- TKelTime ----

TKelTime::~TKelTime() = default;

void TKelTime::Assign(const TKelTime& source) {
    Count = source.Count;
    Stamp = source.Stamp;
}

// ---- TKelData ----

void TKelData::SetCount(int32_t count) {
    // Negative counts become 0; growth adds zero values.
    Count = std::max<int32_t>(count, 0);
    Values.resize(static_cast<std::size_t>(Count));
}

// The count always follows the size of the values.
void TKelData::SetValues(std::vector<double> values) {
    Values = std::move(values);
    Count = static_cast<int32_t>(Values.size());
}

void TKelData::Assign(const TKelVector& source) {
    TKelVector::Assign(source);
    // Values come along only from another TKelData; a plain vector brings just rate, count and
    // time.
    if (const auto* data = dynamic_cast<const TKelData*>(&source)) SetValues(data->Values);
}

// ---- TKelSample ----

void TKelSample::Assign(const TKelVector& source) {
    // A whole sample copies Factor and every kind's data, then rate, count and time.
    if (const auto* sample = dynamic_cast<const TKelSample*>(&source)) {
        Factor = sample->Factor;
        for (std::size_t k = 0; k < Data.size(); ++k)
            Data[k].Assign(sample->Data[k]);
        TKelVector::Assign(source);
        return;
    }
    const auto* data = dynamic_cast<const TKelData*>(&source);
    if (data == nullptr) {
        TKelVector::Assign(source);
        return;
    }
    // Empty data or a kind beyond the table is ignored. The first data of a sample without a rate
    // give it rate, count and time; later data set Factor to own rate over data rate, e.g.
    // 1000/250 = 4.
    if (data->GetCount() == 0 || data->Kind >= Data.size()) return;
    Data[data->Kind].Assign(*data);
    if (GetRate() == 0)
        TKelVector::Assign(*data);
    else if (data->GetRate() != 0)
        Factor = GetRate() / data->GetRate();
}

// ---- TKelFrame ----

TKelFrame::~TKelFrame() = default;

void TKelFrame::Assign(const TKelFrame& source) {
    Time = source.Time;
    Range = source.Range;
    OffsetA = source.OffsetA;
    OffsetB = source.OffsetB;
    Channel = source.Channel;
}

// ---- TKelChannel ----

TKelChannel::TKelChannel(TKelDevice& device, int32_t index, int32_t frameNo)
    : TKelChannel(device, index, frameNo, std::make_unique<TKelFrame>(), std::make_unique<TKelSample>()) {}

TKelChannel::TKelChannel(TKelDevice& device, int32_t index, int32_t frameNo, std::unique_ptr<TKelFrame> frame,
                         std::unique_ptr<TKelSample> sample)
    : TKelActor(index), Kind(index < FirstLogic ? 2 : 0), Bits(index < FirstLogic ? 8 : 1), FrameNo(frameNo),
      Frame(std::move(frame)), Sample(std::move(sample)) {
    Frame->Channel = this;
    Frame->Time = device.Time.get();
    Sample->Frame = Frame.get();
}

// ---- TKelDevice ----

TKelDevice::TKelDevice(int32_t index) : TKelActor(index), Time(std::make_unique<TKelTimeCapture>()) {}

void TKelDevice::SelectFrame(int frame) {
    // A frame outside the range is ignored.
    if (frame >= 0 && frame < GetFrameCount()) CurrentFrame = frame;
}

TKelChannel& TKelDevice::Channel(int i) {
    return const_cast<TKelChannel&>(std::as_const(*this).Channel(i));
}

const TKelChannel& TKelDevice::Channel(int i) const {
    // Raises out_of_range when the current frame is not known or the index lies outside it.
    const bool known = CurrentFrame >= 0 && static_cast<std::size_t>(CurrentFrame) < Channels.size();
    if (!known || i < 0 ||
        static_cast<std::size_t>(i) >= Channels[static_cast<std::size_t>(CurrentFrame)].size())
        throw std::out_of_range("Index " + std::to_string(i) + " is out of bounds.");
    return *Channels[static_cast<std::size_t>(CurrentFrame)][static_cast<std::size_t>(i)];
}

// ---- TKelChannelCapture ----

TKelChannelCapture::TKelChannelCapture(TKelDevice& device, int32_t index, int32_t frameNo)
    : TKelChannel(device, index, frameNo, std::make_unique<TKelFrameCapture>(),
                  std::make_unique<TKelSampleCapture>()) {}

// ---- TKelDeviceCapture ----

TKelDeviceCapture::TKelDeviceCapture(int32_t index, TKelModel& model) : TKelDevice(index), Model(model) {
    // FrameCount times ChannelCount channels, each told its frame number.
    Channels.resize(FrameCount);
    for (int f = 0; f < FrameCount; ++f) {
        std::vector<std::unique_ptr<TKelChannel>>& frame = Channels[static_cast<std::size_t>(f)];
        for (int i = 0; i < ChannelCount; ++i)
            frame.push_back(std::make_unique<TKelChannelCapture>(*this, i, f));
    }
}

} // namespace quindral
