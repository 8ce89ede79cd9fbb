/*
 * Builds the description of one device family (0 to 23): its capability bits, trace modes, the map
 * from 92 logical registers to register-file addresses, its playback levels and its timing and
 * memory constants. The TKelModel constructor rejects an unknown family and fills capabilities
 * before anything else, because the register layout, Has(11), IsNewer and the input and trigger
 * setups all read them. Families 0-5 take their trace modes from a fixed table, while the others
 * start from defaults and adjust a few of them. TKelRegister wraps a finished model's register
 * table and writes power-on values, reading the model's clocks and input reference, so it must be
 * built after the model.
 */
#include "machine/KelModel.h"

#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "platform/Rounding.h"

namespace quindral {

namespace {

// clang-format off
constexpr std::array<TKelModelRow, ModelRowCount> Models = {{
    {"QD310001", 5},  {"QD320003", 3},  {"QD350000", 8},  {"QD376000", 17}, {"QD385001", 23},
    {"QD320004", 4},  {"QD320002", 3},  {"QD320001", 1},  {"QD310000", 2},  {"QD340000", 7},
    {"QD375000", 16}, {"QD370000", 15}, {"QD361000", 14}, {"QD360000", 13}, {"QX440001", 12},
    {"QX440000", 11}, {"QD385000", 22}, {"QD380002", 21}, {"QD380001", 20}, {"QD380000", 20},
    {"QX450001", 19}, {"QX450000", 18}, {"QD330000", 6},  {"QX410000", 6},  {"QX430000", 10},
    {"QX420000", 9},
}};
// clang-format on

TKelCapabilities Caps(std::initializer_list<int> list) {
    TKelCapabilities caps;
    for (int c : list)
        caps.set(static_cast<std::size_t>(c));
    return caps;
}

// Takes caps by value, so the shared base set stays whole. For example, Without(base, {7}) gives
// family 1 the base set minus bit 7.
TKelCapabilities Without(TKelCapabilities caps, std::initializer_list<int> list) {
    for (int c : list)
        caps.reset(static_cast<std::size_t>(c));
    return caps;
}

// Inclusive at both ends: InRange(f, 9, 12) holds for 9, 10, 11 and 12.
bool InRange(int family, int first, int last) {
    return family >= first && family <= last;
}

// Accepts 0 to FamilyCount - 1, that is 0 to 23. Callers that run this first can index per-family
// choices without checking again.
void CheckFamily(int family) {
    if (!InRange(family, 0, FamilyCount - 1))
        throw std::invalid_argument("no device family " + std::to_string(family));
}

// Trace modes of the newer family. Fields not listed keep the descriptor's start values.
struct TNewerModeRow {
    uint8_t Kind;
    int32_t Code, AuxCode, DumpMode;
    uint8_t Format, AuxFlag;
    int32_t BufferLength, MaxDivisor, MinDivisor;
    uint32_t ChannelSet;
    bool DelayCapable;
};

// clang-format off
constexpr TNewerModeRow NewerModes[TKelTraceModes::Count] = {
    // Kind Code Aux Dump Fmt AuxF Buffer Max  Min    Channels Delay    mode
    {0,    0,   0,  0,   2,  0,   12288, 1,   256,   0x21F,   true},  // 0
    {0,    2,   6,  1,   2,  0,   6144,  1,   256,   0x21F,   true},  // 1
    {0,    4,   1,  0,   2,  2,   12288, 1,   1,     0x21F,   true},  // 2
    {0,    6,   7,  1,   2,  2,   6144,  1,   1,     0x21F,   true},  // 3
    {0,    1,   0,  2,   0,  0,   6144,  1,   256,   0x7FF,   true},  // 4
    {0,    3,   0,  3,   0,  0,   6144,  1,   256,   0x7FF,   true},  // 5
    {0,    5,   1,  2,   0,  2,   6144,  1,   1,     0x7FF,   true},  // 6
    {0,    7,   12, 3,   0,  2,   6144,  1,   1,     0x7FF,   true},  // 7
    {0,    14,  3,  0,   1,  0,   12288, 1,   65536, 0x5E0,   true},  // 8
    {0,    15,  4,  0,   1,  0,   12288, 1,   1,     0x5E0,   false}, // 9
    {2,    0,   0,  2,   0,  2,   4096,  24,  16384, 0,       true},  // 10
    {2,    1,   0,  2,   0,  2,   4096,  320, 16384, 0x1FF,   true},  // 11
    {2,    2,   0,  2,   0,  2,   4096,  80,  16384, 0x1FF,   true},  // 12
    {0,    13,  5,  0,   1,  0,   12288, 1,   1,     0x5E0,   false}, // 13
    {0,    11,  2,  0,   2,  2,   12288, 1,   1,     0x21F,   true},  // 14
    {0,    12,  2,  2,   0,  0,   6144,  1,   1,     0x7FF,   true},  // 15
    {0,    16,  8,  1,   2,  2,   6144,  1,   1,     0x21F,   true},  // 16
    {0,    17,  13, 3,   0,  0,   6144,  1,   1,     0x7FF,   true},  // 17
    {2,    4,   0,  2,   0,  2,   4096,  160, 16384, 0x1F,    true},  // 18
    {2,    3,   0,  2,   0,  2,   4096,  300, 16384, 0x1F,    true},  // 19
    {0,    18,  9,  4,   2,  0,   6144,  1,   1,     0x21F,   true},  // 20
    {0,    19,  10, 5,   2,  0,   3072,  1,   1,     0x21F,   true},  // 21
    {0,    20,  11, 0,   1,  0,   12288, 1,   1,     0x7FF,   true},  // 22
};
// clang-format on

uint32_t NewerSupported(int family) {
    // Modes 0-4, 6, 8 and 9 are common to all newer families. Family 4 gets nothing more, so its
    // set is bits 0x1F | 0x40 | 0x100 | 0x200 = 0x35F. Mode 22 is added only for families 2, 3 and
    // 5.
    uint32_t set = TraceModeSet({0, 1, 2, 3, 4, 6, 8, 9});
    if (family != 4) set |= TraceModeSet({5, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    if (FamilyIn(family, {2, 3, 5})) set |= TraceModeSet({22});
    return set;
}

// Order matters here: families 9-12 first receive mode 2 from the broad list and then lose it.
// Family 11 ends with modes {0, 1, 4, 8, 9}.
uint32_t OlderSupported(int family) {
    uint32_t set = TraceModeSet({0});
    if (FamilyIn(family, {6, 9, 10, 11, 12, 13, 14, 18, 19, 20})) set |= TraceModeSet({1, 2, 4});
    if (FamilyIn(family, {6, 13, 14})) set |= TraceModeSet({3, 5});
    if (InRange(family, 9, 12)) {
        set |= TraceModeSet({8, 9});
        set &= ~TraceModeSet({2});
    }
    if (FamilyIn(family, {7, 8, 15, 16, 17, 21, 22, 23})) set |= TraceModeSet({10, 11, 12});
    return set;
}

// The ranges do not overlap, so the first test that matches decides. One length applies to every
// mode of the family.
int32_t OlderBufferLength(int family) {
    if (InRange(family, 9, 10)) return 16384;
    if (FamilyIn(family, {6, 11, 12})) return 32768;
    if (FamilyIn(family, {7, 8, 18, 19})) return 65536;
    if (InRange(family, 16, 17)) return 524288;
    return 131072; // 13-15 and 20-23
}

// Builders for register table entries.
struct TEntryBuilder {
    // Refers to the caller's table, which must outlive the builder.
    TKelVMRTable& Table;

    void Set(int entry, int address, int width = 1, int action = 0, bool isVolatile = false) {
        // The entry index is not checked, so it must be below the table's size (RegisterCount,
        // 92). A later Set on the same entry replaces the earlier one.
        TKelVMREntry& e = Table[static_cast<std::size_t>(entry)];
        e.Address = address;
        e.Width = width;
        e.Action = static_cast<uint8_t>(action);
        e.Volatile = isVolatile ? 1 : 0;
    }
    // Consecutive entries at the given addresses, all alike.
    void Run(std::initializer_list<int> entries, std::initializer_list<int> addresses, int width,
             int action) {
        // Entries and addresses pair up by position, so the address list must be at least as long
        // as the entry list.
        auto address = addresses.begin();
        for (int entry : entries)
            Set(entry, *address++, width, action);
    }
};

// Neither layout writes entries 5, 27, 28, 41, 42, 47 or 48, so they keep these addresses in both.
void CommonEntries(TEntryBuilder& b) {
    b.Set(5, 0x07, 1, 1);
    b.Set(27, 0x2c);
    b.Set(28, 0x2d);
    b.Set(41, 0x37);
    b.Set(42, 0x38);
    b.Set(47, 0x3d);
    b.Set(48, 0x3e);
}

void LayoutA(TEntryBuilder& b, int family, const TKelCapabilities& caps) {
    auto has = [&](int c) { return caps.test(static_cast<std::size_t>(c)); };
    // Families 6 and 9-12 read entry 0 as two bytes at 0x03. All others read it as three bytes at
    // 0x08. Both forms are marked volatile.
    if (FamilyIn(family, {6, 9, 10, 11, 12}))
        b.Set(0, 0x03, 2, 1, true);
    else
        b.Set(0, 0x08, 3, 1, true);
    b.Set(3, 0x05, 1, 1);
    b.Set(4, 0x06, 1, 1);
    if (has(4)) b.Set(6, 0x0e);
    if (has(31)) b.Set(7, 0x0e);
    b.Set(8, 0x0f);
    b.Set(9, 0x18);
    if (has(15)) b.Set(10, 0x30);
    b.Set(11, 0x19);
    b.Set(12, 0x1a);
    b.Set(13, 0x1b);
    b.Set(14, 0x17);
    if (has(32)) b.Set(15, 0x1c);
    b.Set(20, 0x21);
    b.Set(21, 0x22, 4);
    b.Set(22, 0x26, 4);
    b.Set(25, 0x2a, 2);
    if (has(10)) {
        b.Set(30, 0x15, 1, 1);
        b.Set(31, 0x16, 1, 1);
    }
    if (has(8)) b.Set(32, 0x31, 1, 1);
    if (has(20)) b.Set(36, 0x32, 1, 1);
    if (has(17)) b.Set(38, 0x34);
    if (has(11)) {
        b.Set(39, 0x35);
        b.Set(40, 0x36);
    }
    if (has(18)) b.Set(44, 0x3b, 2);
    if (has(16)) b.Set(49, 0x3f);
    if (has(23)) {
        // With capability 23, entries 50-51 are mapped, and 52-53 only without capability 4.
        // WriteDefaults follows the same split when it writes their start values.
        b.Run({50, 51}, {0x60, 0x61}, 1, 2);
        if (!has(4)) b.Run({52, 53}, {0x62, 0x63}, 1, 2);
    }
    if (has(21)) {
        // Capability 4 selects one shared register (entry 54) in place of four separate ones
        // (entries 55-58).
        if (has(4))
            b.Set(54, 0x64, 1, 2);
        else
            b.Run({55, 56, 57, 58}, {0x64, 0x65, 0x66, 0x67}, 1, 2);
    }
    // Without capability 19, entry 61 alone is mapped at 0x68. With it, 62-63 are mapped, and
    // families 20-23 also get 64-65.
    if (has(17)) {
        if (!has(19))
            b.Set(61, 0x68, 1, 2);
        else {
            b.Run({62, 63}, {0x68, 0x69}, 1, 2);
            if (InRange(family, 20, 23)) b.Run({64, 65}, {0x6a, 0x6b}, 1, 2);
        }
    }
    // The playback output takes the generator's registers where it has one of its own.
    if (has(12)) b.Run({71, 72, 75}, {0x78, 0x79, 0x7a}, 1, 2);
    if (has(11)) {
        if (InRange(family, 16, 17))
            b.Run({71, 72, 75}, {0x78, 0x79, 0x7a}, 1, 2);
        else
            b.Run({71, 72, 75}, {0x69, 0x6a, 0x6b}, 1, 2);
    }
    if (has(22)) b.Run({76, 77, 78, 79}, {0x6c, 0x6e, 0x70, 0x72}, 2, 2);
    // Entry 82 is mapped for every layout-A family except 6, 9-15 and 18.
    if (!(family == 6 || InRange(family, 9, 15) || family == 18)) b.Set(82, 0x74, 1, 2);
    if (has(16)) b.Run({86, 87, 88}, {0x7b, 0x7c, 0x7d}, 1, 2);
}

// Layout B tests no capabilities: every newer family gets the same map, with most counters two
// bytes wide.
void LayoutB(TEntryBuilder& b) {
    b.Set(0, 0x08, 3, 1, true);
    b.Set(3, 0x05, 1, 1);
    b.Set(4, 0x06, 1, 1);
    b.Set(9, 0x1e);
    b.Set(10, 0x30);
    b.Run({11, 12, 13, 14}, {0x18, 0x1a, 0x1c, 0x16}, 2, 0);
    b.Set(15, 0x36);
    b.Set(20, 0x21);
    b.Set(21, 0x22, 4);
    b.Run({23, 24, 26}, {0x26, 0x2a, 0x2c}, 2, 0);
    b.Set(29, 0x31);
    b.Run({33, 34}, {0x2e, 0x14}, 2, 0);
    b.Set(43, 0x39);
    b.Run({44, 45, 46}, {0x3a, 0x32, 0x34}, 2, 0);
    b.Run({59, 60, 61}, {0x66, 0x64, 0x68}, 2, 2);
    b.Set(66, 0x44, 2);
    b.Run({86, 87}, {0x7b, 0x7c}, 1, 2);
    b.Run({89, 90, 91}, {0xfa, 0xfb, 0xfc}, 1, 2);
}

struct TPlayLevels {
    double Top, Bottom, Span;
};

// Built-in playback output levels (capability 11): code 0 is Top, code 255 Bottom.
TPlayLevels PlayLevels(int family) {
    // Only the constructor calls this, and only for models with capability 11. Other families fall
    // through to all zeros.
    if (InRange(family, 11, 12)) return {-0.6, -5.6, 10.0};
    if (family == 13) return {0.8, -4.2, 10.0};
    if (InRange(family, 14, 15)) return {2.6, -7.4, 10.0};
    if (InRange(family, 16, 17)) return {2.5, -7.5, 10.0};
    return {0, 0, 0};
}

// The code indexes MemoryBits' table {16, 17, 18, 20}. Families 13-15 get code 2, which is 18 bits
// or 262144 samples.
uint8_t MemoryCodeOf(int family) {
    if (InRange(family, 13, 15)) return 2;
    if (InRange(family, 20, 23)) return 1;
    if (InRange(family, 16, 17)) return 3;
    return 0;
}

// Nanoseconds, like the header's PlayLatency default, which other families keep at 1600.
int32_t PlayLatencyOf(int family) {
    if (family == 11) return 11600;
    if (family == 6 || InRange(family, 12, 15)) return 12800;
    return 1600;
}

int32_t LevelBaseOf(int family) {
    if (InRange(family, 11, 12)) return 0x3B;
    if (InRange(family, 6, 8) || InRange(family, 13, 23)) return 0x33;
    return 0; // 0-5, 9 and 10
}

} // namespace

const std::array<TKelModelRow, ModelRowCount>& ModelTable() {
    return Models;
}

// Linear search on the exact string. No row names family 0, so an unknown identifier maps to the
// one family that has no identifier.
uint8_t FamilyFromModelId(const std::string& id) {
    for (const TKelModelRow& row : Models)
        if (id == row.Id) return row.Family;
    return 0;
}

// Several families have two rows, and the first in table order wins: family 3 gives "QD320003" and
// family 20 gives "QD380001".
std::string ModelIdFromFamily(int family) {
    for (const TKelModelRow& row : Models)
        if (row.Family == family) return row.Id;
    return {};
}

// Families 0-5 share one base set minus a few bits. Families 6-23 list their bits outright.
// CheckFamily has already rejected values above 23, so the default branch holds only 21-23.
TKelCapabilities FamilyCapabilities(int family) {
    CheckFamily(family);
    const TKelCapabilities base =
        Caps({1, 4, 6, 7, 10, 13, 15, 16, 17, 18, 21, 22, 30, 32, 33, 34, 35, 36, 37});
    switch (family) {
    case 3:
        return base;
    case 1:
        return Without(base, {7});
    case 4:
        return Without(base, {7, 32, 37});
    case 0:
    case 2:
    case 5:
        return Without(base, {35});
    case 6:
        return Caps({1, 2, 4, 5, 8, 9, 15, 17, 18, 22, 23, 25, 26, 27, 29});
    case 7:
    case 8:
        return Caps({1, 3, 8, 10, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 28, 29, 30, 31, 32});
    case 9:
    case 10:
        return Caps({0, 1, 4});
    case 11:
        return Caps({1, 2, 4, 8, 11, 15, 17, 21});
    case 12:
        return Caps({1, 2, 4, 8, 11, 15, 17, 18, 21});
    case 13:
    case 14:
        return Caps({1, 2, 4, 5, 8, 9, 11, 15, 17, 18, 21, 22, 23, 24, 29});
    case 15:
        return Caps({1, 2, 4, 5, 6, 8, 9, 10, 11, 15, 16, 17, 18, 21, 22, 23, 24, 29, 30, 32});
    case 16:
    case 17:
        return Caps({1, 3, 7, 8, 10, 11, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 29, 30, 31, 32});
    case 18:
    case 19:
        return Caps({1, 3, 8, 15, 17, 21, 23, 24, 29});
    case 20:
        return Caps({1, 3, 8, 15, 17, 18, 19, 21, 22, 23, 24, 29});
    default: // 21, 22, 23
        return Caps({1, 3, 8, 10, 15, 17, 18, 19, 21, 22, 23, 24, 29, 30, 32});
    }
}

TKelTraceModes::TKelTraceModes(int family) {
    // Each mode's Code starts at its own index, so older-family modes that are never reconfigured
    // below keep code m.
    for (int m = 0; m < Count; ++m)
        Modes[static_cast<std::size_t>(m)].Code = m;
    // Every one of the 23 modes is overwritten from NewerModes. MinPreTrigger and PostTrigger keep
    // the descriptor defaults.
    if (InRange(family, 0, 5)) {
        Supported = NewerSupported(family);
        for (int m = 0; m < Count; ++m) {
            const TNewerModeRow& row = NewerModes[m];
            TKelTraceMode& d = Modes[static_cast<std::size_t>(m)];
            d.Kind = row.Kind;
            d.Code = row.Code;
            d.AuxCode = row.AuxCode;
            d.DumpMode = row.DumpMode;
            d.Format = row.Format;
            d.AuxFlag = row.AuxFlag;
            d.BufferLength = row.BufferLength;
            d.MaxDivisor = row.MaxDivisor;
            d.MinDivisor = row.MinDivisor;
            d.ChannelSet = row.ChannelSet;
            d.DelayCapable = row.DelayCapable;
        }
        return;
    }
    // Older families change only the buffer length for all modes and turn modes 10-12 into streams
    // with codes 0-2.
    Supported = OlderSupported(family);
    for (TKelTraceMode& d : Modes)
        d.BufferLength = OlderBufferLength(family);
    const bool slowStreams = InRange(family, 22, 23);
    // Families 22 and 23 allow divisors of 50 and 8 for streams 1 and 2. The others allow 25 and
    // 7.
    const int32_t maxDivisors[3] = {4, slowStreams ? 50 : 25, slowStreams ? 8 : 7};
    const uint32_t channelSets[3] = {0, 0x1FF, 0x1FF};
    for (int s = 0; s < 3; ++s) {
        TKelTraceMode& d = Modes[static_cast<std::size_t>(10 + s)];
        d.Kind = 2;
        d.Code = s;
        d.MaxDivisor = maxDivisors[s];
        d.MinDivisor = 16384;
        d.ChannelSet = channelSets[s];
    }
}

TKelVMRTable BuildRegisterTable(int family, const TKelCapabilities& capabilities) {
    // The table starts with RegisterCount entries. Any entry the chosen layout does not set keeps
    // its default-constructed value.
    TKelVMRTable table(TKelModel::RegisterCount);
    TEntryBuilder builder{table};
    CommonEntries(builder);
    if (capabilities.test(CapNewer))
        LayoutB(builder);
    else
        LayoutA(builder, family, capabilities);
    return table;
}

// Capabilities must be filled before BuildRegisterTable, IsNewer, Has(11) and the input and
// trigger setups read them.
TKelModel::TKelModel(int family) {
    CheckFamily(family);
    Family = static_cast<uint8_t>(family);
    Id = ModelIdFromFamily(family);
    // Only families 2 and 5 skip the reconnect check.
    ReconnectCheck = !(family == 2 || family == 5);
    Capabilities = FamilyCapabilities(family);
    Clocks = TKelClocks::CreateFor(family);
    Registers = BuildRegisterTable(family, Capabilities);
    TraceModes = std::make_unique<TKelTraceModes>(family);
    MaxChunk = IsNewer() ? 65536 : 256;
    // TimingClockCode is still 0 here, so TimingClock is 1 MHz and TimingUnit is 2000000 / 1000000
    // = 2.
    TimingUnit = static_cast<int32_t>(2000000 / TimingClock());
    // Families 9 and 10 allow 8 sums. Every other family allows 256.
    MaxSumCount = InRange(family, 9, 10) ? 8 : 256;
    MemoryCode = MemoryCodeOf(family);
    InputSetup = std::make_unique<TKelInputSetup>(family, Capabilities);
    if (Has(11)) {
        const TPlayLevels levels = PlayLevels(family);
        PlayTop = levels.Top;
        PlayBottom = levels.Bottom;
        PlaySpan = levels.Span;
    }
    // Family 6 alone uses a stride of 2.
    Stride = family == 6 ? 2 : 1;
    PlayLatency = PlayLatencyOf(family);
    LevelBase = LevelBaseOf(family);
    TriggerSetup = std::make_unique<TKelTriggerSetup>(family, Capabilities);
}

TKelModel::~TKelModel() = default;

// The & 3 keeps the index in the table's range. Code 3 gives 20 bits, and so MemorySamples is
// 1048576.
int TKelModel::MemoryBits() const {
    constexpr int bits[4] = {16, 17, 18, 20};
    return bits[MemoryCode & 3];
}

// The pointer is stored even when null. The levels are copied only from a non-null generator on a
// model without capability 11, so detaching leaves the last levels in place.
void TKelModel::AttachGenerator(TKelGenerator* generator) {
    Generator = generator;
    if (generator == nullptr || Has(11)) return;
    PlaySpan = generator->OutputSpan;
    PlayTop = generator->OutputTop;
    PlayBottom = generator->OutputBottom;
}

TKelRegister::TKelRegister(TKelModel& model) : Map(model.Registers), Model(model) {
    // The compact setting is made before WriteDefaults, so the defaults are written with the map
    // already configured for the family.
    Map.Cache->Compact = model.IsNewer();
    WriteDefaults();
}

void TKelRegister::WriteDefaults() {
    SetReg(15, 165);
    SetReg(14, 1);
    SetReg(7, 255);
    SetReg(30, 0xFFFFFFFFu);
    SetReg(10, 0);
    SetReg(44, 19);
    for (uint32_t r = 61; r <= 65; ++r)
        SetReg(r, 163);
    SetReg(36, 4);
    SetReg(86, 0);
    SetReg(87, 0);
    const TKelClocks& clocks = *Model.Clocks;
    // The clock select register starts at the select value of the clocks' nominal record.
    SetReg(32, static_cast<uint32_t>(clocks.GetRecord(clocks.NominalIndex()).Select));
    // The offset converter's power-on code: the reference's centre on its gain.
    const TKelReferenceSetup& reference = Model.InputSetup->Reference;
    // The product is rounded before narrowing. For example, a centre of 0.5 on a gain of 256
    // writes 128 to entries 54-58.
    const uint32_t offset = static_cast<uint32_t>(Round(reference.Centre * reference.Gain));
    for (uint32_t r = 54; r <= 58; ++r)
        SetReg(r, offset);
    if (Model.Has(23)) {
        const bool pairOnly = Model.Has(4);
        // This matches LayoutA's split. With capability 4 only entries 50-51 are written, with 0.
        // Otherwise entries 50-53 are written with 7.
        for (uint32_t r = 50; r <= (pairOnly ? 51u : 53u); ++r)
            SetReg(r, pairOnly ? 0 : 7);
    }
    // Entries 76-79 are zeroed only for capability 22, the same condition under which LayoutA maps
    // them.
    if (Model.Has(22))
        for (uint32_t r = 76; r <= 79; ++r)
            SetReg(r, 0);
}

} // namespace quindral
