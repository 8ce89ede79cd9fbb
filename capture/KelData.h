// The records captured data travel in: a device record holds, for each of its frames, one channel record
// per logical channel, each with its scaling (frame) and its values in volts (sample). The small bases
// (actor, vector, time) also serve the acquisitions and the generator's waveform. Records are filled on
// the thread that runs the engine's device actor and carry no locks; owners free what they own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DateTime.h"

namespace quindral {

class TKelModel;
class TKelResultData;

// A numbered data object that tells a listener when it changed.
class TKelActor {
public:
    using TChangeEvent = std::function<void(TKelActor& sender)>;

    explicit TKelActor(int32_t index) : Index(index) {}
    virtual ~TKelActor();
    TKelActor(const TKelActor&) = delete;
    TKelActor& operator=(const TKelActor&) = delete;

    // Calls OnChange with this actor when one is set.
    void Changed();

    int32_t Index;
    TChangeEvent OnChange;
};

// Evenly spaced samples: their rate, how many, and when the first one was taken.
class TKelVector {
public:
    TKelVector() = default;
    virtual ~TKelVector();
    TKelVector(const TKelVector&) = delete;
    TKelVector& operator=(const TKelVector&) = delete;

    virtual double GetRate() const { return Rate; }
    virtual int32_t GetCount() const { return Count; }
    virtual bool IsValid() const { return GetRate() > 0 && GetCount() > 0; }
    virtual void SetRate(double rate) { Rate = rate; }
    virtual void SetCount(int32_t count) { Count = count; }
    // Rate, Count and Time; subclasses take more from a source of their own class.
    virtual void Assign(const TKelVector& source);

    double Rate = 0; // samples per second
    int32_t Count = 0;
    double Time = 0; // seconds from the trigger to the first sample
};

// A capture counter and the date and time of the capture.
class TKelTime {
public:
    TKelTime() = default;
    virtual ~TKelTime();
    TKelTime(const TKelTime&) = delete;
    TKelTime& operator=(const TKelTime&) = delete;

    void Assign(const TKelTime& source);

    int32_t Count = 0;
    TDateTime Stamp = 0;
};

// The capture counter and time stamp of a result or a device record.
class TKelTimeCapture : public TKelTime {};

// One array of values with its vector fields; Count always equals the number of values.
class TKelData : public TKelVector {
public:
    // kind: the data's position in its sample, 0..2.
    explicit TKelData(uint8_t kind = 0) : Kind(kind) {}

    // Resizes Values (new values are 0); a negative count becomes 0.
    void SetCount(int32_t count) override;
    // Values := values and Count := their number; an empty array empties the data.
    void SetValues(std::vector<double> values);
    // From another data also the values; Kind stays.
    void Assign(const TKelVector& source) override;

    uint8_t Kind;
    std::vector<double> Values; // volts
};

class TKelFrame;

// The values of one channel: Data[0] the main samples, Data[1] and Data[2] the two envelopes of an
// averaged capture.
class TKelSample : public TKelVector {
public:
    static constexpr int DataCount = 3;

    TKelSample() = default;

    // From a sample: Factor, the three data and the vector fields. From a data with values: the data
    // goes to its own position; the sample takes its vector fields when it has no rate yet, otherwise
    // Factor becomes the ratio of the two rates. A data whose Kind is no position is ignored.
    void Assign(const TKelVector& source) override;

    std::array<TKelData, DataCount> Data{{TKelData(0), TKelData(1), TKelData(2)}};
    double Factor = 1.0;
    uint8_t Clipped = 0;
    uint8_t Incomplete = 0;
    TKelFrame* Frame = nullptr; // the channel's scaling; not owned
};

class TKelChannel;

// How a channel's raw values become volts.
class TKelFrame {
public:
    TKelFrame() = default;
    virtual ~TKelFrame();
    TKelFrame(const TKelFrame&) = delete;
    TKelFrame& operator=(const TKelFrame&) = delete;

    void Assign(const TKelFrame& source);

    TKelTimeCapture* Time = nullptr; // the owning device's time record; not owned
    double Range = 1.0;              // volts spanned by the full 24-bit scale
    double OffsetA = 0;              // the input's two offset values, volts
    double OffsetB = 0;
    TKelChannel* Channel = nullptr; // the owning channel; not owned
};

class TKelDevice;

// One logical channel of one frame: channels 0..3 are analog, 4..11 logic.
class TKelChannel : public TKelActor {
public:
    static constexpr int32_t FirstLogic = 4;

    // Links the frame to this channel and to device's time record, and the sample to the frame.
    TKelChannel(TKelDevice& device, int32_t index, int32_t frameNo);

    double Value = 0;
    int32_t Options = 0;
    uint8_t Kind; // 2 analog, 0 logic
    int32_t Bits; // 8 analog, 1 logic
    int32_t FrameNo;
    uint8_t Present = 0;
    std::unique_ptr<TKelFrame> Frame;
    std::unique_ptr<TKelSample> Sample;

protected:
    // For subclasses that bring their own kinds of frame and sample.
    TKelChannel(TKelDevice& device, int32_t index, int32_t frameNo, std::unique_ptr<TKelFrame> frame,
                std::unique_ptr<TKelSample> sample);
};

// A device's channel records, frame by frame; Channel(i) reads the current frame.
class TKelDevice : public TKelActor {
public:
    explicit TKelDevice(int32_t index);

    virtual int GetFrameCount() const = 0;
    virtual int GetChannelCount() const = 0;

    // Ignored for a frame the device does not have.
    void SelectFrame(int frame);
    // Raises std::out_of_range "Index %d is out of bounds." for a channel the frame does not have.
    TKelChannel& Channel(int i);
    const TKelChannel& Channel(int i) const;

    int32_t CurrentFrame = 0;
    std::unique_ptr<TKelTimeCapture> Time;
    std::vector<std::vector<std::unique_ptr<TKelChannel>>> Channels; // [frame][channel]
};

// The scaling of a channel that a capture result fills.
class TKelFrameCapture : public TKelFrame {
public:
    // Range and offsets of the input channel behind logical channel index, times its probe factor.
    void Assign(const TKelResultData& r, int32_t index);
};

// The values of a channel that a capture result fills.
class TKelSampleCapture : public TKelSample {
public:
    // Volts from the result's arrays: frame 1 holds the detector's window, frame 0 the capture.
    void Assign(const TKelResultData& r, int32_t index, int32_t frameNo, double range);
};

// A channel record that a capture result fills: its frame and sample are the capture kinds.
class TKelChannelCapture : public TKelChannel {
public:
    TKelChannelCapture(TKelDevice& device, int32_t index, int32_t frameNo);

    TKelFrameCapture& FrameCapture() { return static_cast<TKelFrameCapture&>(*Frame); }
    TKelSampleCapture& SampleCapture() { return static_cast<TKelSampleCapture&>(*Sample); }
    // Present, scaling and values from a capture result; then tells the listener.
    void Assign(const TKelResultData& r);
};

// The records of one capture device: frame 0 holds the traced channels, frame 1 the detector's.
class TKelDeviceCapture : public TKelDevice {
public:
    static constexpr int FrameCount = 2;
    static constexpr int ChannelCount = 12;

    // model: the driver's model; it must outlive the records.
    TKelDeviceCapture(int32_t index, TKelModel& model);

    int GetFrameCount() const override { return FrameCount; }
    int GetChannelCount() const override { return ChannelCount; }
    TKelChannelCapture& ChannelCapture(int i) { return static_cast<TKelChannelCapture&>(Channel(i)); }
    // The time record and every channel the result belongs to, detector data into frame 1.
    void Assign(const TKelResultData& r);

    TKelModel& Model;
};

} // namespace quindral
