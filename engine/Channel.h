// The channel actors: TChannel is the interface through which the tree reads one channel of a device's
// last capture (not TKelChannel, the capture record behind it); TDataChannel adds the resampling request
// and the record GetRecord fills. k selects a sample's array: 0 the samples, 1 and 2 the envelopes.
// Server thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/KelRecord.h"
#include "engine/Device.h"
#include "engine/Resample.h"

namespace quindral {

class TChannel : public TDeviceActor {
public:
    using TDeviceActor::TDeviceActor;

    virtual uint8_t IsPresent() const { return 0; }
    virtual uint8_t IsPending() const { return Device ? Device->IsPending() : 0; }
    virtual TKelRecord& GetRecord(uint8_t k) = 0;
    virtual int32_t GetCount() const = 0;
    virtual std::vector<double> GetData(uint8_t k) = 0;
    virtual int32_t GetOptions() const { return 0; }
    virtual double GetRate() const { return 0.0; } // Hz
    virtual double GetRatio() const { return 1.0; }
    virtual double GetTime() const = 0; // seconds from the trigger to the first value
    virtual double GetAuxiliary() const = 0;
    virtual int32_t GetFrame() const { return 0; }
    virtual TDateTime GetStamp() const { return Device ? Device->GetTime().Stamp : 0; }
    virtual int32_t GetCaptureCount() const { return Device ? Device->GetTime().Count : 0; }
    virtual double GetRange() const { return 1.0; } // volts
    virtual double GetFactor() const { return 1.0; }
    virtual uint8_t IsValid() const { return GetRate() > 0 && GetCount() > 0; }
    virtual uint8_t IsClipped() const { return 0; }
    virtual uint8_t IsIncomplete() const { return 0; }
    virtual uint8_t IsResampled() const = 0;
    virtual uint8_t OffsetsEqual() const { return 1; }
    virtual double GetOffset() const = 0; // volts
    virtual void SetRate(double rate) = 0;
    virtual void SetAuxiliary(double value) = 0;
    virtual void SetOffset(double value) = 0;
};

class TDataChannel : public TChannel {
public:
    static constexpr int32_t DefaultMaxCount = 0x20000;

    explicit TDataChannel(TActor* owner, int32_t index = -1);

    virtual double GetNativeRate() const = 0;
    virtual int32_t GetNativeCount() const = 0;
    // The interpolation this channel's data take: ikCubic unless a subclass knows better.
    virtual uint8_t GetKind() const { return ikCubic; }

    double GetRate() const override;
    int32_t GetCount() const override;
    double GetRatio() const override;
    uint8_t IsResampled() const override { return RequestedRate != 0; }
    double GetAuxiliary() const override { return Auxiliary; }
    void SetAuxiliary(double value) override { Auxiliary = value; }
    double GetOffset() const override { return Offset; }
    void SetOffset(double value) override { Offset = value; }
    // A new capture: counts the refresh in Record's Index, drops any resampling request and raises the
    // state code (or the initial state when the channel is absent).
    void Refresh() override;
    // Resampling to rate (0 or the native rate: none). The count is the most values the interpolation
    // in effect can produce without reading past the native samples, at most MaxCount.
    void SetRate(double rate) override;
    // Record filled from this channel; its Count always equals the number of its values.
    TKelRecord& GetRecord(uint8_t k) override;

    double RequestedRate = 0; // Hz; 0: not resampled
    int32_t RequestedCount = 0;
    double Auxiliary = 0;
    double Offset = 0;         // volts
    std::vector<double> Cache; // the last array fetched with k = 0
    int32_t MaxCount = DefaultMaxCount;
    std::unique_ptr<TKelRecordData> Record;
};

} // namespace quindral
