// The emulated device's interpreter: the simulated device's command language extended with the device
// actions (traces, uploads, streams, waveform upload, quieting) over a sample memory that is rebuilt on
// demand from the signal generators. One thread at a time; time is handed in by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/EmuDevice.h"
#include "emulator/EmuFamily.h"
#include "link/KelVM.h"

namespace quindral {

class TEmuMachine : public TKelVM {
public:
    static constexpr uint8_t opTrace = 0x20;
    static constexpr uint8_t opLoop = 0x21;
    static constexpr uint8_t opStream = 0x22;
    static constexpr uint8_t opUpload = 0x23;
    static constexpr uint8_t opUploadPairs = 0x24;
    static constexpr uint8_t opWave = 0x25;
    static constexpr uint8_t opQuiet = 0x26;
    static constexpr uint8_t opKill = 0x27;
    static constexpr uint8_t opCommit = 0x28;
    static constexpr uint8_t opWrap = 0x29;
    static constexpr uint8_t opUnwrap = 0x2A;

    explicit TEmuMachine(const TEmuConfig& config);
    ~TEmuMachine() override;

    std::string Receive(std::string_view bytes, TEmuTime now);
    std::string Produce(TEmuTime now);
    std::optional<TEmuTime> NextDue() const;

    const TEmuConfig& Config() const { return FConfig; }
    const TEmuFamily& Family() const { return FFamily; }
    // Samples of the waveform the host uploaded with "W" since the last trace.
    const std::string& WaveMemory() const { return FWave; }

protected:
    bool Execute(uint8_t op) override;

private:
    // Where the last trace's samples lie: word addresses in a ring, and the time of each word.
    struct TMemory {
        bool Valid = false;
        double Start = 0;    // seconds since the epoch at time step 0
        double StepRate = 1; // time steps per second
        int Words = 1;       // words per time step
        bool Chop = false;   // each word its own time, channels alternating (older chop mode)
        uint32_t Base = 0;
        uint32_t Ring = 1;            // words
        int64_t EndStep = 0;          // time steps written
        std::array<double, 4> Span{}; // volts per channel
        int PlayInput = -1;           // the input that hears the playback output during this trace
        std::string Play;             // the output's codes, one a time step from step 0, repeated
    };

    enum TRunState { rsIdle, rsRunning, rsWaiting };
    struct TRun {
        TRunState State = rsIdle;
        TEmuTime Started{};
        TEmuTime Due{};
        std::string Reply; // sent at Due
    };

    struct TTrigger {
        enum TKind { tkAtOnce, tkAnalog, tkLogic };
        TKind Kind = tkAtOnce;
        int Channel = 0;
        double Level = 0; // volts
        bool Falling = false;
        uint8_t Value = 0;
        uint8_t Mask = 0xFF; // bits that do not matter
    };

    struct TStream {
        bool Active = false;
        int Form = 0; // 1 framed bytes, 2 bare bytes, 3 and 4 words with sync nibbles
        double Start = 0;
        double Rate = 1;
        TEmuTime Started{};
        int64_t Sent = 0; // frames
        uint8_t Sync = 0xA5;
        std::array<int, 5> Members{}; // analog channels, then 4 for the logic lines
        int MemberCount = 0;
        std::array<double, 4> Span{};
    };

    uint32_t Reg(const TEmuReg& r) const;
    double Seconds(TEmuTime t) const;
    TEmuTime At(TEmuTime start, double seconds) const;

    void StartTrace();
    void StartNewerTrace();
    void StartOlderTrace();
    void Schedule(const TTrigger& trigger, int64_t armStep, std::optional<int64_t> autoStep,
                  int64_t delaySteps, int64_t postSteps);
    void Kill();
    void StopAll();
    void Abandon();
    int64_t StepsSoFar() const;
    std::string NewerStatus(int status, int64_t triggerStep) const;
    std::string OlderReply() const;

    std::array<double, 4> NewerSpans() const;
    std::array<double, 4> OlderSpans() const;
    TTrigger NewerTrigger() const;
    TTrigger OlderTrigger() const;
    std::optional<int64_t> FindTrigger(const TTrigger& trigger, int64_t from,
                                       std::optional<int64_t> until) const;
    bool Fires(const TTrigger& trigger, int64_t step) const;
    double ChannelVolts(int channel, double t) const;
    double StepTime(int64_t step) const;

    void Upload(bool pairs);
    // The sample a word of memory holds, for an analog channel (volts) and the logic lines.
    void WordSample(int64_t word, int channel, double& volts, uint8_t& logic) const;
    // Where in the trace the word's most recent write lies (valid memory only), and its sample.
    int64_t WordIndex(int64_t word) const;
    void IndexSample(int64_t index, int channel, double& volts, uint8_t& logic) const;

    void StartStream();
    std::string StreamFrames(TEmuTime now);
    void AppendFrame(std::string& out, int64_t frame) const;

    void Unwrap();

    TEmuConfig FConfig;
    const TEmuFamily& FFamily;
    double FSpeed; // device seconds per second of the caller's clock
    std::unique_ptr<TKelVM> FNested;
    std::string FNestedText;
    std::string FWave;
    bool FWaveStale = false; // a trace has played FWave: the next "W" starts a new one

    TEmuTime FNow{};
    std::optional<TEmuTime> FEpoch;

    TMemory FMemory;
    TRun FRun;
    std::string FLastStatus;
    int64_t FPlannedEnd = 0; // time steps the running trace will have written when it ends
    bool FStartWritten = false;
    int64_t FDumpWord = 0;
    TStream FStream;
};

} // namespace quindral
