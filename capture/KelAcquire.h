// The acquisition objects: one per trace mode a model supports, each turning the capture controller's
// request into register writes and commands for its mode, running it, and telling the dumps where the
// data lie. Configure runs on the caller's thread during Prepare; Run on the driver's worker thread.
// This header holds the bases shared by traces, streams, playback and dumps.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/KelData.h"
#include "machine/KelModel.h"

namespace quindral {

class TQuindral;
class TKelCapture;

class TKelRaw : public TKelVector {
public:
    // driver must outlive the acquisition.
    explicit TKelRaw(TQuindral& driver);
    ~TKelRaw() override;

    // Milliseconds a read of this acquisition may take: at least MinTimeout.
    virtual int32_t GetTimeout() const;
    virtual double GetRawRate() const { return RawRate; }
    virtual void SetRawSize(int32_t size) { RawSize = size; }
    virtual void SetRawRate(double rate) { RawRate = rate; }
    // Register writes for the next command.
    virtual void Program() = 0;
    // Takes the controller's request (caller's thread, driver not busy).
    virtual void Configure(TKelCapture& request) { Request = &request; }
    // Worker thread.
    virtual void Run() = 0;

    // The model of the driver's device.
    TKelModel& Model() const;
    // The register set the driver's commands flush.
    TKelRegister& Registers() const;
    // Pending register writes, then the driver's command number command.
    void Issue(int command) const;

    TQuindral& Driver;
    int32_t MinTimeout = 1000;      // ms
    TKelCapture* Request = nullptr; // not owned: the controller served
    double RawRate = 0;             // device samples per second
    int32_t RawSize = 0;            // device samples
    int32_t Stride = 1;             // interleaved samples per time step
    TKelTraceMode Descriptor;       // the trace mode's descriptor
};

class TKelAcquire : public TKelRaw {
public:
    static constexpr int32_t MaxAveraging = 511;

    // A copy of the mode's descriptor from the model; RawRate from the driver's clock.
    TKelAcquire(TQuindral& driver, int traceMode);

    virtual void SetCommand(int command) { Command = static_cast<uint8_t>(command); }
    virtual int32_t GetAveraging() const { return Averaging; }
    // Above MaxAveraging becomes MaxAveraging; sets Count again.
    virtual void SetAveraging(int32_t averaging);
    virtual int GetFormat() const { return 0; }
    virtual void Reset() {}

    // The vector view: with averaging, Rate and Count follow from RawRate and RawSize.
    double GetRate() const override;
    int32_t GetCount() const override;
    void SetRate(double rate) override;
    void SetCount(int32_t count) override;

    bool IsStream() const { return Descriptor.Kind == 2; }

    uint8_t TraceMode = 0;
    uint8_t Command = 0;
    int32_t Averaging = 0; // 0..511, 0 none
};

class TKelShot : public TKelAcquire {
public:
    TKelShot(TQuindral& driver, int traceMode) : TKelAcquire(driver, traceMode) {}

    virtual int32_t GetSumCount() const { return SumCount; }
    virtual void SetSumCount(int32_t count);
    virtual int32_t GetBytesPerSample() const { return BytesPerSample; }
    virtual void SetBytesPerSample(int32_t bytes) { BytesPerSample = bytes; }
    // Samples of the device buffer this shot may use.
    virtual int32_t GetBufferLength() const;
    // The lowest delivered rate at which Count samples still fit in the buffer.
    virtual double GetMinRate() const;
    // The request's BufferLimit when it has one, else 0.
    int32_t RequestBufferLimit() const;
    int GetFormat() const override { return Descriptor.Format; }

    int32_t SumCount = 1;
    int32_t BytesPerSample = 1;
};

} // namespace quindral
