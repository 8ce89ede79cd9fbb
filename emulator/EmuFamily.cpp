/*
 * Builds the device-side description of each of the 24 families and looks up the family of a model
 * identifier, trace modes, slow modes, the generator behind a model and the flash size.
 * BuildFamilies runs BuildFamily once per family number, and EmuFamily keeps the result in a
 * function-local static built on its first call, so later calls only index it. Families 0 to 5
 * take the shared newer register map and spans and return early. The other families get a feature
 * set from OlderFeatures, and that set decides which optional registers they have and whether they
 * carry playback levels and chunk groups.
 */
#include "emulator/EmuFamily.h"

#include <bitset>
#include <cctype>
#include <initializer_list>
#include <utility>

namespace quindral {

namespace {

// Family numbers run from 0 to FamilyCount - 1; EmuFamily maps any other number to 0.
constexpr int FamilyCount = 24;

// Pairs a model identifier with its family number; several identifiers may share a family, as
// QD380001 and QD380000 both map to 20.
struct TModelRow {
    const char* Id;
    int Family;
};

// The device's tables are kept apart from the host's model tables on purpose: a test against the
// emulator then checks the host's tables instead of agreeing with them whatever they say.
// clang-format off
constexpr TModelRow Models[] = {
    {"QD310001", 5},  {"QD320003", 3},  {"QD350000", 8},  {"QD376000", 17}, {"QD385001", 23},
    {"QD320004", 4},  {"QD320002", 3},  {"QD320001", 1},  {"QD310000", 2},  {"QD340000", 7},
    {"QD375000", 16}, {"QD370000", 15}, {"QD361000", 14}, {"QD360000", 13}, {"QX440001", 12},
    {"QX440000", 11}, {"QD385000", 22}, {"QD380002", 21}, {"QD380001", 20}, {"QD380000", 20},
    {"QX450001", 19}, {"QX450000", 18}, {"QD330000", 6},  {"QX410000", 6},  {"QX430000", 10},
    {"QX420000", 9},
};

// Trace modes of the newer family by code. The clock of modes 6, 7 and 8 runs at half speed.
// Codes 3, 4, 13 and 14 run at a fixed rate whatever the divisor and prescale.
constexpr TEmuMode NewerModes[] = {
    {0, 12288, 1},    {1, 6144, 1},  {2, 6144, 1},     {3, 6144, 1, 4},  {4, 12288, 1, 8}, {5, 6144, 2},
    {6, 6144, 1},     {7, 6144, 2},  {11, 12288, 1},   {12, 6144, 1},    {13, 12288, 1, 8},
    {14, 12288, 2, 8}, {15, 12288, 1}, {16, 6144, 1},  {17, 6144, 1},    {18, 6144, 1},    {19, 3072, 1},
    {20, 12288, 1},
};
// clang-format on

using TFeatures = std::bitset<40>;

// Turns a list of feature numbers into a bit set; each number must be below 40, the bitset's size,
// or set throws std::out_of_range.
TFeatures Features(std::initializer_list<int> list) {
    TFeatures set;
    for (int f : list)
        set.set(static_cast<std::size_t>(f));
    return set;
}

// Linear membership test for the short family lists used below.
bool OneOf(int family, std::initializer_list<int> list) {
    for (int f : list)
        if (f == family) return true;
    return false;
}

// The hardware features of an older family, numbered as the device's feature list numbers them.
TFeatures OlderFeatures(int family) {
    // Families 0 to 5 never reach this switch, because BuildFamily and EmuGenerator return before
    // calling it; the default case serves 21, 22 and 23 and any other number.
    switch (family) {
    case 6:
        return Features({1, 2, 4, 5, 8, 9, 15, 17, 18, 22, 23, 25, 26, 27, 29});
    case 7:
    case 8:
        return Features({1, 3, 8, 10, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 28, 29, 30, 31, 32});
    case 9:
    case 10:
        return Features({0, 1, 4});
    case 11:
        return Features({1, 2, 4, 8, 11, 15, 17, 21});
    case 12:
        return Features({1, 2, 4, 8, 11, 15, 17, 18, 21});
    case 13:
    case 14:
        return Features({1, 2, 4, 5, 8, 9, 11, 15, 17, 18, 21, 22, 23, 24, 29});
    case 15:
        return Features({1, 2, 4, 5, 6, 8, 9, 10, 11, 15, 16, 17, 18, 21, 22, 23, 24, 29, 30, 32});
    case 16:
    case 17:
        return Features({1, 3, 7, 8, 10, 11, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 29, 30, 31, 32});
    case 18:
    case 19:
        return Features({1, 3, 8, 15, 17, 21, 23, 24, 29});
    case 20:
        return Features({1, 3, 8, 15, 17, 18, 19, 21, 22, 23, 24, 29});
    default: // 21, 22, 23
        return Features({1, 3, 8, 10, 15, 17, 18, 19, 21, 22, 23, 24, 29, 30, 32});
    }
}

// Multiplies one base span by each factor in order, e.g. Scaled(2, {0.5, 1}) gives {1, 2}.
std::vector<double> Scaled(double d, std::initializer_list<double> factors) {
    std::vector<double> spans;
    for (double f : factors)
        spans.push_back(d * f);
    return spans;
}

// Base spans that OlderSpans scales by per-family factor lists.
constexpr double LowFront = 4.705882352941177;
constexpr double HighFront = 5.217391304347826;

// Fills Spans, smallest first, and RouteDivisor for an older family; families 9, 10, 11 and 12
// keep the default RouteDivisor of all ones, and family 6 differs from 13 to 15 only in its third
// route divisor, 1 instead of 50.
void OlderSpans(TEmuFamily& f) {
    const int family = f.Family;
    if (family == 6 || (family >= 13 && family <= 15)) {
        f.Spans = Scaled(LowFront, {0.21818181818181817, 1, 2, 4.6});
        f.RouteDivisor = {1, 10, family == 6 ? 1.0 : 50.0, 1};
    } else if (OneOf(family, {7, 22})) {
        f.Spans = Scaled(HighFront, {0.21818181818181817, 1, 2, 4.529411764705882});
        f.RouteDivisor = {1, 1, 10.090909090909092, 2.1739130434782608};
    } else if (OneOf(family, {8, 16, 17, 23})) {
        f.Spans = Scaled(HighFront, {0.38571428571428573, 1, 2, 4.529411764705882});
        f.RouteDivisor = {1, 1, 20.607843137254903, 2.1739130434782608};
    } else if (OneOf(family, {9, 10})) {
        f.Spans = {0.262, 1.2, 2.4, 6.328};
    } else if (OneOf(family, {11, 12})) {
        f.Spans = {0.524, 2.4, 4.8, 11.04};
    } else if (OneOf(family, {18, 19})) {
        f.Spans = {0.26, 1.2, 2.4, 6.32};
        f.RouteDivisor = {1, 1, 0.20569620253164558, 0.17692307692307693};
    } else { // 20, 21
        f.Spans = Scaled(LowFront, {0.21818181818181817, 1, 2, 4.529411764705882});
        f.RouteDivisor = {1, 1, 10.090909090909092, 1.9607843137254901};
    }
}

// A single entry means a fixed clock: StartOlderTrace clamps the clock select to the last index,
// so families 9 and 10 always run at 25 MHz.
std::vector<double> OlderBaseClocks(int family) {
    if (OneOf(family, {9, 10})) return {25000000};
    if (OneOf(family, {7, 8, 16, 17, 22, 23}))
        return {4000000, 12800000, 20000000, 25000000, 27000000, 32000000, 37000000, 40000000};
    return {4000000, 5000000, 10000000, 13500000, 20000000, 25000000, 33000000, 40000000};
}

// Trace ring length in words; StartOlderTrace halves it when the trace base address is not 0.
int OlderBufferLength(int family) {
    if (OneOf(family, {9, 10})) return 16384;
    if (OneOf(family, {6, 11, 12})) return 32768;
    if (OneOf(family, {7, 8, 18, 19})) return 65536;
    if (OneOf(family, {16, 17})) return 524288;
    return 131072;
}

// The playback output's range, from its top level down (volts).
std::pair<double, double> OlderPlayLevels(int family) {
    // Returned as (PlayTop, PlayBottom); BuildFamily asks for them only when the family has
    // feature 11.
    if (OneOf(family, {11, 12})) return {-0.6, -5.6};
    if (family == 13) return {0.8, -4.2};
    if (OneOf(family, {14, 15})) return {2.6, -7.4};
    return {2.5, -7.5};
}

// Families 0 to 12, 18 and 19 fall through to 16 bits.
int MemoryBitsOf(int family) {
    if (family >= 13 && family <= 15) return 18;
    if (family >= 20 && family <= 23) return 17;
    if (family >= 16 && family <= 17) return 20;
    return 16;
}

// The newer families share this fixed map; every register not set here keeps width 0, meaning the
// family has none, and Reg reads such a register as 0.
TEmuRegisterMap NewerRegisters() {
    TEmuRegisterMap r;
    r.Start = {0x08, 3};
    r.TriggerValue = {0x05, 1};
    r.TriggerMask = {0x06, 1};
    r.Control = {0x07, 1};
    r.Prescale = {0x14, 2};
    r.ChunkCount = {0x16, 2};
    r.SumCount = {0x18, 2};
    r.SkipCount = {0x1a, 2};
    r.ChunkSamples = {0x1c, 2};
    r.DumpSource = {0x1e, 1};
    r.ModeCode = {0x21, 1};
    r.Delay = {0x22, 4};
    r.PreWords = {0x26, 2};
    r.PostWords = {0x2a, 2};
    r.AutoTicks = {0x2c, 2};
    r.Divisor = {0x2e, 2};
    r.DumpChannel = {0x30, 1};
    r.DumpMode = {0x31, 1};
    r.SyncByte = {0x36, 1};
    r.AnalogEnable = {0x37, 1};
    r.LogicEnable = {0x38, 1};
    r.TriggerLevel = {0x44, 2};
    r.WindowLow = {0x64, 2};
    r.WindowHigh = {0x66, 2};
    r.TriggerSource = {0x7b, 1};
    return r;
}

// PostTicks and RateDivisor share address 0x26: a clocked trace reads it as post-trigger ticks, a
// stream as its divisor and a slow mode as its rate divisor. Registers behind a feature bit keep
// width 0 without that bit.
TEmuRegisterMap OlderRegisters(int family, const TFeatures& has) {
    TEmuRegisterMap r;
    // Families 6 and 9 to 12 have a two-byte start address at 0x03; the rest have a three-byte one
    // at 0x08.
    r.Start = OneOf(family, {6, 9, 10, 11, 12}) ? TEmuReg{0x03, 2} : TEmuReg{0x08, 3};
    r.TriggerValue = {0x05, 1};
    r.TriggerMask = {0x06, 1};
    r.Control = {0x07, 1};
    r.ChunkSamples = {0x0f, 1};
    r.DumpSource = {0x18, 1};
    r.SumCount = {0x19, 1};
    r.SkipCount = {0x1a, 1};
    r.ModeCode = {0x21, 1};
    r.Delay = {0x22, 4};
    r.PostTicks = {0x26, 4};
    r.RateDivisor = {0x26, 4};
    r.SlowSize = {0x2a, 2};
    r.AnalogEnable = {0x37, 1};
    r.LogicEnable = {0x38, 1};
    if (has[4]) r.SharedFrontEnd = {0x0e, 1};
    if (has[8]) r.ClockSelect = {0x31, 1};
    if (has[10]) r.Prescale = {0x15, 1};
    if (has[15]) r.DumpChannel = {0x30, 1};
    if (has[17]) {
        r.TriggerChannel = {0x34, 1};
        r.LevelCode = {0x68, 1};
    }
    if (has[18]) r.HoldOff = {0x3b, 2};
    if (has[23]) r.FrontEnd = {0x60, 1};
    if (has[30]) r.ChunkCount = {0x17, 1};
    if (has[32]) r.SyncByte = {0x1c, 1};
    if (has[7] && has[16]) r.FrontEndMode = {0x7d, 1};
    // Families 16 and 17 put the playback switch at 0x7a, other families with feature 11 at 0x6b.
    if (has[11]) r.PlayOutput = OneOf(family, {16, 17}) ? TEmuReg{0x7a, 1} : TEmuReg{0x6b, 1};
    return r;
}

TEmuFamily BuildFamily(int family) {
    TEmuFamily f;
    f.Family = family;
    f.MemoryBits = MemoryBitsOf(family);
    // Families 0 to 5 are newer: five spans, except families 2 and 5 with four; fields used only
    // by older families keep their defaults.
    if (family <= 5) {
        f.Newer = true;
        f.Spans = OneOf(family, {2, 5}) ? std::vector<double>{1.1, 3.5, 5.2, 9.2}
                                        : std::vector<double>{0.52, 1.1, 3.5, 5.2, 11.0};
        f.Regs = NewerRegisters();
        return f;
    }
    const TFeatures has = OlderFeatures(family);
    f.Newer = false;
    // Families 18 to 23 have four analog inputs, the other older families two.
    f.AnalogCount = family >= 18 ? 4 : 2;
    OlderSpans(f);
    // Families 9 and 10 keep LevelBase 0, so OlderTrigger spreads comparator codes 0 to 256 over
    // the whole span.
    if (OneOf(family, {11, 12}))
        f.LevelBase = 0x3B;
    else if (!OneOf(family, {9, 10}))
        f.LevelBase = 0x33;
    f.PerChannelLevel = has[19];
    f.BufferLength = OlderBufferLength(family);
    // Hex digits of the end address in OlderReply.
    f.ReplyDigits = OneOf(family, {6, 9, 10, 11, 12}) ? 4 : 6;
    f.BaseClocks = OlderBaseClocks(family);
    f.ChunkGroups = has[30];
    // Only family 16 starts a burst analog upload one word before the start address.
    f.BurstLeadsByOne = family == 16;
    // Play levels are set under the same feature bit that gives OlderRegisters a PlayOutput
    // register.
    if (has[11]) {
        const auto [top, bottom] = OlderPlayLevels(family);
        f.PlayTop = top;
        f.PlayBottom = bottom;
    }
    f.Regs = OlderRegisters(family, has);
    return f;
}

std::vector<TEmuFamily> BuildFamilies() {
    std::vector<TEmuFamily> families;
    for (int family = 0; family < FamilyCount; ++family)
        families.push_back(BuildFamily(family));
    return families;
}

} // namespace

// Exact, case-sensitive match; an unknown identifier falls back to family 0, which is a newer one.
int EmuFamilyNumber(const std::string& modelId) {
    for (const TModelRow& row : Models)
        if (modelId == row.Id) return row.Family;
    return 0;
}

// The table is built on the first call, which the language runs once even when first calls
// overlap, and is never changed afterwards; a number out of range gives family 0.
const TEmuFamily& EmuFamily(int family) {
    static const std::vector<TEmuFamily> families = BuildFamilies();
    if (family < 0 || family >= FamilyCount) family = 0;
    return families[static_cast<std::size_t>(family)];
}

// Linear search of NewerModes; an unknown code gives the default TEmuMode with Code -1, which
// StartNewerTrace replaces by mode 0.
TEmuMode EmuTraceMode(int code) {
    for (const TEmuMode& mode : NewerModes)
        if (mode.Code == code) return mode;
    return {};
}

// E.g. mode 4 gives a period of 3 + 1 × rate divisor timing-clock ticks: with divisor 7 that is 10
// ticks, or 100 kHz at the 1 MHz timing clock. Modes 7 to 9 keep the sample clock; 0 and anything
// above 9 give nothing.
std::optional<TEmuSlowMode> EmuSlowMode(int mode) {
    switch (mode) {
    case 1:
    case 6:
        return TEmuSlowMode{false, 1, 0};
    case 2:
        return TEmuSlowMode{false, 2, 0};
    case 3:
        return TEmuSlowMode{false, 4, 0};
    case 4:
        return TEmuSlowMode{false, 3, 1};
    case 5:
        return TEmuSlowMode{false, 4, 1};
    case 7:
    case 8:
    case 9:
        return TEmuSlowMode{true, 1, 0};
    default:
        return std::nullopt;
    }
}

// A family with feature 12 or 14 in its list has the separate generator behind it.
std::string EmuGenerator(const std::string& modelId) {
    const int family = EmuFamilyNumber(modelId);
    if (family <= 5) return {}; // the newer family's generator is built in, not behind the device
    const TFeatures has = OlderFeatures(family);
    return has[12] || has[14] ? "GX510000" : "";
}

// Only the form of the identifier counts: eight characters beginning with Q, where QZ gives 256
// bytes whatever follows, QD or QX followed by six digits gives 64, and anything else 0; e.g.
// "QD320003" gives 64, "QDAB0003" gives 0.
int EmuFlashSize(const std::string& modelId) {
    if (modelId.size() != 8 || modelId[0] != 'Q') return 0;
    if (modelId[1] == 'Z') return 256;
    if (modelId[1] != 'D' && modelId[1] != 'X') return 0;
    for (std::size_t i = 2; i < 8; ++i)
        if (!std::isdigit(static_cast<unsigned char>(modelId[i]))) return 0;
    return 64;
}

} // namespace quindral
