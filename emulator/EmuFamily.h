// What the emulated device knows about its own kind: the family its model identifier names, where its
// registers live, its converter spans, clocks and sample memory. Constant tables; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quindral {

// A register of the device's register file: first address and width in bytes (little-endian); width 0
// means this family has no such register.
struct TEmuReg {
    uint8_t Address = 0;
    uint8_t Width = 0;
};

// Where one family keeps the registers the device acts on.
struct TEmuRegisterMap {
    TEmuReg Start;          // trace buffer base and upload start address
    TEmuReg TriggerValue;   // logic pattern
    TEmuReg TriggerMask;    // don't-care bits of the pattern
    TEmuReg Control;        // trigger enable, edge, channel bits
    TEmuReg ModeCode;       // trace or stream mode
    TEmuReg Delay;          // microseconds (newer) or delay steps (older)
    TEmuReg PreWords;       // words to record before the trigger is armed (newer)
    TEmuReg PostWords;      // words to record after the trigger (newer)
    TEmuReg PostTicks;      // 2 us ticks after the trigger (older); stream divisor (older)
    TEmuReg RateDivisor;    // older variable-rate trace: timing-clock ticks added per count
    TEmuReg SlowSize;       // older slow trace: samples recorded after the trigger
    TEmuReg AutoTicks;      // auto-trigger time in 1.6384 ms ticks (newer)
    TEmuReg HoldOff;        // milliseconds before the trigger is armed (older)
    TEmuReg Divisor;        // master clock divisor (newer)
    TEmuReg Prescale;       // prescaler (newer); complement of prescaler - 1 (older)
    TEmuReg ClockSelect;    // base clock (older)
    TEmuReg DumpSource;     // upload source; older: bit 4 walks every second word
    TEmuReg DumpChannel;    // 0-3 analog, 0x80 logic
    TEmuReg DumpMode;       // memory layout of the last trace (newer)
    TEmuReg SumCount;       // samples summed per uploaded sample
    TEmuReg SkipCount;      // samples skipped after the summed ones
    TEmuReg ChunkSamples;   // samples per upload chunk
    TEmuReg ChunkCount;     // chunks one upload command sends
    TEmuReg SyncByte;       // stream frame marker
    TEmuReg AnalogEnable;   // bit i: analog channel i streams or takes part
    TEmuReg LogicEnable;    // bit 0: the logic lines stream
    TEmuReg TriggerSource;  // newer: bit 7 - ch selects analog channel ch
    TEmuReg TriggerLevel;   // newer: signed level on the 16-bit scale
    TEmuReg LevelCode;      // older: comparator code (per channel from here when PerChannelLevel)
    TEmuReg TriggerChannel; // older: channel number, 0x80 logic
    TEmuReg WindowLow;      // newer: converter window, fractions of ReferenceScale in 1/65536
    TEmuReg WindowHigh;
    TEmuReg FrontEnd;       // older: per-channel front-end registers from here (range, route)
    TEmuReg SharedFrontEnd; // older without per-channel registers: ranges of both channels
    TEmuReg FrontEndMode;   // older with chop mode: bits 2-3 = 2 interleave channels 0 and 1
    TEmuReg PlayOutput;     // older with a playback output: bit 0 plays it during the next trace
};

struct TEmuFamily {
    int Family = 0;
    bool Newer = true;
    int MemoryBits = 16;
    int AnalogCount = 2;
    std::vector<double> Spans;                      // direct spans, volts, smallest first
    std::array<double, 4> RouteDivisor{1, 1, 1, 1}; // older: spans of a front-end route
    int LevelBase = 0;                              // older comparator code of the bottom level
    bool PerChannelLevel = false;                   // older: one comparator code per channel
    int BufferLength = 0;                           // older trace ring, words
    int ReplyDigits = 6;                            // older trace reply: hex digits of the end address
    std::vector<double> BaseClocks;                 // older: Hz by clock select; one entry: fixed
    bool ChunkGroups = true;                        // one upload command walks several chunks
    bool BurstLeadsByOne = false;                   // a burst upload of analog data starts a word early
    double PlayTop = 0;                             // playback output volts of code 0
    double PlayBottom = 0;                          // and of code 256, one past the last
    TEmuRegisterMap Regs;
};

// Newer converter window reference: full scale of the window codes, and the code of 0 V.
constexpr double ReferenceScale = (180.0 + 820.0) * 3.3 / 180.0;
constexpr double ReferenceCentre = (ReferenceScale - 3.3) / (2 * ReferenceScale);
constexpr double NewerMaster = 40000000.0;            // Hz
constexpr double NewerTickRate = NewerMaster / 65536; // auto-trigger ticks per second
constexpr double OlderStreamMaster = 500000.0;        // Hz
constexpr double OlderTimingClock = 1000000.0;        // Hz, the slow trace modes' time base
// The slow trace modes count sample addresses in 16 bits.
constexpr int SlowRingLimit = 65536;

// A trace or stream mode of the newer family, by the code the host writes.
struct TEmuMode {
    int Code = -1;
    int BufferLength = 0; // time steps
    int Multiplier = 1;   // the clock runs this many times slower in this mode
    int FixedDivisor = 0; // the mode runs at master / (this x Multiplier) whatever the divisor; 0: none
};

// How an older trace mode other than 0 times its samples: a period of FixedTicks + PerCount x (rate
// divisor) ticks of the timing clock, or the sample clock of mode 0.
struct TEmuSlowMode {
    bool SampleClock = false;
    int FixedTicks = 1;
    int PerCount = 0;
};

// Family number of a model identifier: exact match in the device's model list, else 0 (newer).
int EmuFamilyNumber(const std::string& modelId);
const TEmuFamily& EmuFamily(int family);
// The newer family's trace mode for a code; Code -1 when there is none.
TEmuMode EmuTraceMode(int code);
// The older family's slow trace mode for a mode number 1-9; nothing for any other.
std::optional<TEmuSlowMode> EmuSlowMode(int mode);
// Model identifier of the separate generator a model carries behind it ("x" and "|"); empty: none.
std::string EmuGenerator(const std::string& modelId);
// Bytes of identity flash for a model identifier: 256, 64, or 0 when it names no flash size.
int EmuFlashSize(const std::string& modelId);

} // namespace quindral
