// The capture controller of one device: turns a request into register writes and commands on the
// driver's worker thread, through one acquisition (trace or stream), the dumps and the detector, and
// keeps the delivered samples. Prepare, Start and GetChannelData run on the caller's thread while the
// driver is not busy; Run runs on the worker while it is. The driver's state keeps them apart.
#pragma once

#include <atomic>
#include <array>
#include <cstdint>
#include <memory>

#include "capture/KelCapProp.h"
#include "capture/KelRequest.h"
#include "machine/KelModel.h"

namespace quindral {

class TQuindral;
class TKelRaw;
class TKelDump;
class TKelPlay;
class TKelGenManager;

// How one logical channel's samples are obtained.
struct TKelRoute {
    uint8_t NormalDump = 0;
    uint8_t AlternateDump = 0;
    int32_t FromDetector = 0; // 1: the detector serves the channel
    int32_t SubChannel = 0;
};

class TKelCapture : public TKelResultData {
public:
    static constexpr int DumpCount = 8;

    // Driver states a capture walks through.
    static constexpr uint8_t dsIdle = 0;
    static constexpr uint8_t dsPrepared = 1;
    static constexpr uint8_t dsCancelled = 2;
    static constexpr uint8_t dsTraceDue = 3;
    static constexpr uint8_t dsDumpsDue = 5;
    static constexpr uint8_t dsFinished = 6;

    // The family's controller: TKelCaptureMachine (newer) or TKelCaptureLegacy.
    static std::unique_ptr<TKelCapture> CreateFor(TQuindral& driver);
    explicit TKelCapture(TQuindral& driver);
    ~TKelCapture() override;

    bool IsCaptureController() const override { return true; }
    double GetDelay() const override;
    void SetDelay(double seconds) override;
    void SetMode(uint8_t mode) override;
    // Creates a logic input for the model first when the controller has none.
    void SetLogicInput(TKelLogic* input) override;
    void Assign(const TKelRequest& source) override;
    TKelChannelSamples GetChannelData(int ch) override;
    // As GetChannelData, without the copy: the samples stay valid until the next capture or ResetData.
    const TKelChannelSamples& ChannelData(int ch);
    void ResetData() override;

    // Trace modes the current request may use.
    virtual uint32_t GetModeMask();
    // Caller's thread, driver state 0 -> 1. apply: configure the acquisition again; it is chosen again
    // only when the request changed (Assign sets Changed), so set a new request through Assign.
    virtual void Prepare(bool apply, bool keep);
    // Caller's thread, from state 1; EKelDevice(4) while the worker is busy. cancel: finish without
    // tracing.
    virtual void Start(bool wait, bool cancel);
    // Worker thread: one capture, from the trace (or stream block) to the dumps.
    void Run();

    void SelectChannels(uint32_t channels);
    uint32_t ChannelsWithData();
    // Source, or 0 in request mode 2.
    int SourceChannel() const { return Mode == 2 ? 0 : Source; }
    // New data are due: marks DataFresh and resets the acquisition.
    void Invalidate();
    // Walks Source to the next enabled analog channel (then, for the logic modes, to the logic inputs),
    // one dump per channel; true when the walk goes on within the same trace.
    bool AdvanceSource();
    void SetGenManager(TKelGenManager* manager) { GenManager = manager; }
    // First sample of the dumps relative to the trace position.
    int32_t DumpStart() const;

    uint32_t ModeMask = 0;
    std::atomic<uint8_t> NeedTrace{0}; // read by a caller starting a capture while the worker runs one
    std::array<TKelRoute, ChannelCount> Routes{};
    std::array<std::unique_ptr<TKelDump>, DumpCount> Dumps;
    std::array<TKelDump*, ChannelCount> ChannelDump{}; // not owned: a dump or the detector
    uint32_t DumpMask = 0;
    uint8_t DumpFormat = 2;
    std::unique_ptr<TKelDump> Detector;
    TQuindral& Driver;
    int32_t BufferBase = 0;
    std::unique_ptr<TKelPlay> Play;
    uint8_t Changed = 1;
    uint8_t DataFresh = 0;
    TKelGenManager* GenManager = nullptr; // not owned
    std::unique_ptr<TKelRegister> Registers;
    double LastDelay = 0;
    uint8_t Keep = 0;
    uint8_t DetectorInUse = 0;
    double AskedDelay = 0; // seconds: the Delay of the request last assigned, before quantising

protected:
    // The family's choice of acquisition for the request; nullptr when none fits.
    virtual TKelRaw* ChooseAcquisition() = 0;
    virtual void PrepareHook() {}
    virtual void RunHook() {}
    void ResetRoutes(bool command4Layout);
    // Drops the dumps the delivered format makes redundant.
    void ThinDumpMask();
};

class TKelCaptureMachine : public TKelCapture {
public:
    explicit TKelCaptureMachine(TQuindral& driver);

    uint32_t GetModeMask() override;

protected:
    TKelRaw* ChooseAcquisition() override;
};

class TKelCaptureLegacy : public TKelCapture {
public:
    explicit TKelCaptureLegacy(TQuindral& driver);

    TKelSRAM SRAM{0};

protected:
    TKelRaw* ChooseAcquisition() override;
    void PrepareHook() override { SRAM.Update(); }
    void RunHook() override { SRAM.Update(); }
};

} // namespace quindral
