// What the drivers know about one kind of device, chosen by family number when the model is created:
// capabilities, register table, clock description, trace modes, inputs and triggers. Built on the
// driver's thread; afterwards only AttachGenerator and the driver's removal of generator capabilities
// change it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "machine/KelCapabilities.h"
#include "machine/KelClocks.h"
#include "machine/KelInputSetup.h"
#include "machine/KelTriggerSetup.h"
#include "machine/KelVMRMap.h"

namespace quindral {

struct TKelModelRow {
    const char* Id;
    uint8_t Family;
};

constexpr int ModelRowCount = 26;
constexpr int FamilyCount = 24;

// The known model identifiers in lookup order.
const std::array<TKelModelRow, ModelRowCount>& ModelTable();
// Exact, case-sensitive; 0 for an identifier not in the table.
uint8_t FamilyFromModelId(const std::string& id);
// The first identifier of the family in table order; empty for family 0 or an unknown family.
std::string ModelIdFromFamily(int family);
TKelCapabilities FamilyCapabilities(int family);

inline bool FamilyIn(int family, std::initializer_list<int> families) {
    for (int f : families)
        if (f == family) return true;
    return false;
}
// Trace modes as a bit set (bit m for mode m).
inline uint32_t TraceModeSet(std::initializer_list<int> modes) {
    uint32_t set = 0;
    for (int m : modes)
        set |= 1u << m;
    return set;
}

struct TKelTraceMode {
    uint8_t Kind = 0; // 0 trace, 2 stream
    int32_t Code = 0; // the device's mode code
    int32_t AuxCode = 0;
    int32_t DumpMode = 2;
    uint8_t Format = 0; // dump format
    uint8_t AuxFlag = 2;
    int32_t BufferLength = 4096; // samples
    int32_t MaxDivisor = 1;      // clock divisor of the fastest rate
    int32_t MinDivisor = 1;      // clock divisor of the slowest rate
    int32_t MinPreTrigger = 1;
    int32_t PostTrigger = 1;
    uint32_t ChannelSet = 0x7FF; // channels 0-10
    bool DelayCapable = true;
};

class TKelTraceModes {
public:
    static constexpr int Count = 23;

    explicit TKelTraceModes(int family);

    bool IsSupported(int mode) const { return mode >= 0 && mode < Count && (Supported >> mode & 1u) != 0; }

    std::array<TKelTraceMode, Count> Modes;
    uint32_t Supported = 0; // bit n: trace mode n
};

// The waveform generator's output levels, as a model takes them over when it has no playback output of
// its own. Generators derive from this.
class TKelGenerator {
public:
    virtual ~TKelGenerator() = default;

    double OutputSpan = 0; // volts
    double OutputTop = 0;
    double OutputBottom = 0;
};

// The 92 logical registers of a family mapped onto its register file (layout A or B).
TKelVMRTable BuildRegisterTable(int family, const TKelCapabilities& capabilities);

class TKelModel {
public:
    static constexpr int RegisterCount = 92;

    // family: 0 to 23; anything else raises std::invalid_argument.
    explicit TKelModel(int family);
    ~TKelModel();
    TKelModel(const TKelModel&) = delete;
    TKelModel& operator=(const TKelModel&) = delete;

    bool Has(int capability) const {
        return capability >= 0 && capability < 256 && Capabilities.test(capability);
    }
    bool IsNewer() const { return Has(CapNewer); }
    // Models without a playback output take over the generator's output levels.
    void AttachGenerator(TKelGenerator* generator);
    uint32_t MemorySamples() const { return 1u << MemoryBits(); }
    int MemoryBits() const;
    // 1000000 Hz for code 0, 2000000 Hz for code 1.
    double TimingClock() const { return TimingClockCode == 0 ? 1000000.0 : 2000000.0; }

    std::string Id;
    bool ReconnectCheck = true;
    uint8_t Family = 0;
    TKelCapabilities Capabilities;
    std::unique_ptr<TKelClocks> Clocks;
    TKelVMRTable Registers;
    std::unique_ptr<TKelTraceModes> TraceModes;
    int32_t MaxChunk = 256;            // samples per upload command
    int32_t MaxChunksPerCommand = 256; // chunks per upload group
    uint32_t DumpSources = 0xFF;       // bit s: dump source s is offered
    std::array<int32_t, 8> DumpSourceMap{0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t TimingClockCode = 0;
    int32_t TimingUnit = 2;
    int32_t TriggerLatency = 800; // ns
    int32_t TriggerPath = 3400;   // ns
    int32_t DelayBase = 2000;     // ns
    int32_t MaxSumCount = 256;
    uint8_t MemoryCode = 0;
    std::unique_ptr<TKelInputSetup> InputSetup;
    double PlayBottom = 0; // volts
    double PlaySpan = 0;
    double PlayTop = 0;
    int32_t Stride = 1;
    int32_t PlayLatency = 1600; // ns
    int32_t LevelBase = 0;
    std::unique_ptr<TKelTriggerSetup> TriggerSetup;
    TKelGenerator* Generator = nullptr; // not owned
};

// One model's register map, with the power-on defaults written (not yet flushed) at creation.
class TKelRegister {
public:
    // model must outlive the register set.
    explicit TKelRegister(TKelModel& model);

    void SetReg(uint32_t r, uint32_t v) { Map.SetReg(r, v); }
    void SetField(uint32_t r, int shift, int width, uint32_t v) { Map.SetField(r, shift, width, v); }
    void SetBit(uint32_t r, int bit, bool on) { Map.SetBit(r, bit, on); }
    uint32_t GetReg(uint32_t r) const { return Map.GetReg(r); }
    void ResetKnown() { Map.ResetKnown(); }
    std::string Flush() { return Map.Flush(); }

    TKelVMRMap Map;
    TKelModel& Model;

private:
    void WriteDefaults();
};

} // namespace quindral
