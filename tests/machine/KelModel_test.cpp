/*
 * Checks the per-family model data: the two-way mapping between model identifiers and family
 * numbers, and each family's capability bits, numeric parameters, clock description, trace modes
 * and 92-entry register table. TKelRegister, built from a TKelModel, is then driven to show three
 * things. The first Flush emits every mapped default exactly once. Writes equal to a known value
 * produce no text. TKelClock::Apply lands clock settings in the family's registers. The expected
 * values are fixed tables, so a change to any family's data shows up as a mismatch naming that
 * family.
 */
#include "machine/KelClock.h"
#include "machine/KelModel.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quindral {
namespace {

TEST(KelModel, IdentifierLookupBothWays) {
    struct TCase {
        const char* Id;
        int Family;
        const char* Name; // the family's own identifier
    };
    // Name is the family's own identifier, which can differ from the one looked up: several
    // identifiers share a family, and an unknown one yields family 0, whose Id is empty.
    const TCase cases[] = {
        {"QD380000", 20, "QD380001"}, // second row of a family names the first
        {"QD380001", 20, "QD380001"},
        {"QD320002", 3, "QD320003"},
        {"QX410000", 6, "QD330000"},
        {"QX420000", 9, "QX420000"}, // last row
        {"QD310001", 5, "QD310001"}, // first row
        {"qd380000", 0, ""},         // case matters
        {"QD380000 ", 0, ""},        // no trimming
        {"QD99", 0, ""},
        {"", 0, ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FamilyFromModelId(c.Id), c.Family) << c.Id;
        // The model is built from the looked-up family, so unknown identifiers exercise family 0
        // rather than a throw.
        EXPECT_EQ(TKelModel(FamilyFromModelId(c.Id)).Id, c.Name) << c.Id;
    }
}

TEST(KelModel, EveryFamilyButZeroHasAnIdentifierThatLeadsBack) {
    for (int family = 0; family < FamilyCount; ++family) {
        const std::string id = ModelIdFromFamily(family);
        // Family 0 is the only one without an identifier, and every other family's identifier must
        // map back to it.
        EXPECT_EQ(id.empty(), family == 0) << family;
        if (!id.empty()) {
            EXPECT_EQ(FamilyFromModelId(id), family) << id;
        }
    }
    // Family numbers outside the known range throw std::invalid_argument instead of giving a
    // model.
    EXPECT_THROW(TKelModel(24), std::invalid_argument);
    EXPECT_THROW(TKelModel(-1), std::invalid_argument);
}

std::vector<int> Members(const TKelCapabilities& caps) {
    std::vector<int> list;
    // Indices are scanned upward from 0 to 255, so the list comes out sorted and compares directly
    // with the ascending expected vectors.
    for (int c = 0; c < 256; ++c)
        if (caps.test(static_cast<std::size_t>(c))) list.push_back(c);
    return list;
}

TEST(KelModel, CapabilitiesOfTheNewerFamilyDifferFromTheBaseSet) {
    // This is family 3's set; the other newer families are described by which of these members
    // they lack.
    const std::vector<int> base = {1, 4, 6, 7, 10, 13, 15, 16, 17, 18, 21, 22, 30, 32, 33, 34, 35, 36, 37};
    auto without = [&](std::vector<int> drop) {
        std::vector<int> list;
        for (int c : base)
            if (std::find(drop.begin(), drop.end(), c) == drop.end()) list.push_back(c);
        return list;
    };
    EXPECT_EQ(Members(FamilyCapabilities(3)), base);
    EXPECT_EQ(Members(FamilyCapabilities(1)), without({7}));
    EXPECT_EQ(Members(FamilyCapabilities(4)), without({7, 32, 37}));
    for (int family : {0, 2, 5})
        EXPECT_EQ(Members(FamilyCapabilities(family)), without({35})) << family;
    // Family 12 keeps only part of the base set and adds 2, 8 and 11, so it is listed in full.
    EXPECT_EQ(Members(FamilyCapabilities(12)), (std::vector<int>{1, 2, 4, 8, 11, 15, 17, 18, 21}));
    // IsNewer is true exactly for families 0 to 5, the same families whose lists above derive from
    // the base set.
    for (int family = 0; family < FamilyCount; ++family)
        EXPECT_EQ(TKelModel(family).IsNewer(), family <= 5) << family;
}

TEST(KelModel, ParametersByFamily) {
    struct TCase {
        int Family;
        int32_t MaxChunk;
        int32_t MaxSumCount;
        uint32_t MemorySamples;
        int32_t Stride;
        int32_t PlayLatency;
        int32_t LevelBase;
        bool ReconnectCheck;
    };
    // clang-format off
    const TCase cases[] = {
        {0,  65536, 256, 1u << 16, 1, 1600,  0,    true},
        {2,  65536, 256, 1u << 16, 1, 1600,  0,    false},
        {5,  65536, 256, 1u << 16, 1, 1600,  0,    false},
        {6,  256,   256, 1u << 16, 2, 12800, 0x33, true},
        {9,  256,   8,   1u << 16, 1, 1600,  0,    true},
        {11, 256,   256, 1u << 16, 1, 11600, 0x3B, true},
        {12, 256,   256, 1u << 16, 1, 12800, 0x3B, true},
        {15, 256,   256, 1u << 18, 1, 12800, 0x33, true},
        {16, 256,   256, 1u << 20, 1, 1600,  0x33, true},
        {21, 256,   256, 1u << 17, 1, 1600,  0x33, true},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // Each row is a family where some parameter changes; TimingUnit is 2 for every row, so it
        // is checked outside the table.
        const TKelModel m(c.Family);
        EXPECT_EQ(m.MaxChunk, c.MaxChunk) << c.Family;
        EXPECT_EQ(m.MaxSumCount, c.MaxSumCount) << c.Family;
        // MemorySamples is a method; the rows give powers of two from 1 << 16 to 1 << 20.
        EXPECT_EQ(m.MemorySamples(), c.MemorySamples) << c.Family;
        EXPECT_EQ(m.Stride, c.Stride) << c.Family;
        EXPECT_EQ(m.PlayLatency, c.PlayLatency) << c.Family;
        EXPECT_EQ(m.LevelBase, c.LevelBase) << c.Family;
        EXPECT_EQ(m.ReconnectCheck, c.ReconnectCheck) << c.Family;
        EXPECT_EQ(m.TimingUnit, 2) << c.Family;
    }
}

TEST(KelModel, ClockDescriptionFollowsTheFamily) {
    // Family 4 gets the modal clock description and family 8 the table one, with 1684 entries.
    EXPECT_NE(dynamic_cast<TKelClocksModal*>(TKelModel(4).Clocks.get()), nullptr);
    const TKelModel m(8);
    ASSERT_NE(dynamic_cast<TKelClocksTable*>(m.Clocks.get()), nullptr);
    EXPECT_EQ(m.Clocks->Count(), 1684);
}

TEST(KelModel, GeneratorLevelsOnlyReplaceAMissingPlaybackOutput) {
    TKelGenerator generator;
    generator.OutputSpan = 8;
    generator.OutputTop = 4;
    generator.OutputBottom = -4;

    // Family 13 has its own playback levels: after attaching, the pointer is stored but the levels
    // are not the generator's 4, -4 and 8.
    TKelModel withPlayback(13);
    withPlayback.AttachGenerator(&generator);
    EXPECT_EQ(withPlayback.Generator, &generator);
    EXPECT_DOUBLE_EQ(withPlayback.PlayTop, 0.8);
    EXPECT_DOUBLE_EQ(withPlayback.PlayBottom, -4.2);
    EXPECT_DOUBLE_EQ(withPlayback.PlaySpan, 10.0);

    // Family 7 starts with no generator, and after attaching, its play levels are copied from
    // OutputTop, OutputBottom and OutputSpan.
    TKelModel withoutPlayback(7);
    EXPECT_EQ(withoutPlayback.Generator, nullptr);
    withoutPlayback.AttachGenerator(&generator);
    EXPECT_DOUBLE_EQ(withoutPlayback.PlayTop, 4);
    EXPECT_DOUBLE_EQ(withoutPlayback.PlayBottom, -4);
    EXPECT_DOUBLE_EQ(withoutPlayback.PlaySpan, 8);
}

struct TEntryCase {
    int Family;
    int Entry;
    int Address; // 0: unmapped
    int Width;
    int Action;
    // Compared as Volatile != 0 below, so any nonzero value counts as volatile.
    bool Volatile;
    const char* Why;
};

// clang-format off
const TEntryCase EntryCases[] = {
    {9,  0,  0x03, 2, 1, true,  "short sample counter of the small families"},
    {15, 0,  0x08, 3, 1, true,  "wide sample counter of the others"},
    {3,  0,  0x08, 3, 1, true,  "layout B counter"},
    {3,  5,  0x07, 1, 1, false, "common to both layouts"},
    {9,  48, 0x3e, 1, 0, false, "common to both layouts"},
    {3,  11, 0x18, 2, 0, false, "layout B widens the trigger registers"},
    {15, 11, 0x19, 1, 0, false, "layout A keeps them one byte"},
    {3,  32, 0,    1, 0, false, "no clock source register in layout B"},
    {13, 32, 0x31, 1, 1, false, "capability 8"},
    {9,  32, 0,    1, 0, false, "without capability 8"},
    {7,  7,  0x0e, 1, 0, false, "capability 31"},
    {9,  6,  0x0e, 1, 0, false, "capability 4"},
    {9,  7,  0,    1, 0, false, "without capability 31"},
    {6,  50, 0x60, 1, 2, false, "capability 23"},
    {6,  52, 0,    1, 0, false, "capability 23 with 4 has two channels"},
    {20, 53, 0x63, 1, 2, false, "capability 23 without 4"},
    {13, 54, 0x64, 1, 2, false, "capability 21 with 4: one offset"},
    {13, 55, 0,    1, 0, false, "capability 21 with 4: no per-channel offsets"},
    {20, 58, 0x67, 1, 2, false, "capability 21 without 4: per-channel offsets"},
    {20, 54, 0,    1, 0, false, "capability 21 without 4: no shared offset"},
    {11, 61, 0x68, 1, 2, false, "capability 17 without 19"},
    {16, 62, 0x68, 1, 2, false, "capability 17 with 19"},
    {16, 64, 0,    1, 0, false, "second pair only for families 20-23"},
    {22, 65, 0x6b, 1, 2, false, "second pair of families 20-23"},
    {7,  72, 0x79, 1, 2, false, "generator registers (capability 12)"},
    {16, 72, 0x79, 1, 2, false, "playback output of families 16 and 17"},
    {11, 72, 0x6a, 1, 2, false, "playback output of the other families"},
    {20, 77, 0x6e, 2, 2, false, "offset converter (capability 22)"},
    {18, 82, 0,    1, 0, false, "no logic input register on family 18"},
    {19, 82, 0x74, 1, 2, false, "logic input register"},
    {3,  82, 0,    1, 0, false, "layout B has no logic input register"},
    {17, 88, 0x7d, 1, 2, false, "capability 16"},
    {3,  91, 0xfc, 1, 2, false, "layout B channel enables"},
    {15, 91, 0,    1, 0, false, "layout A has no channel enables"},
};
// clang-format on

TEST(KelModel, RegisterTableEntriesFollowFamilyAndCapabilities) {
    for (const TEntryCase& c : EntryCases) {
        const TKelModel m(c.Family);
        // Every family has 92 entries indexed 0 to 91, mapped or not; the unmapped rows all expect
        // address 0, width 1, action 0 and not volatile.
        ASSERT_EQ(m.Registers.size(), 92u);
        const TKelVMREntry& e = m.Registers[static_cast<std::size_t>(c.Entry)];
        EXPECT_EQ(e.Address, c.Address) << "family " << c.Family << " entry " << c.Entry << ": " << c.Why;
        EXPECT_EQ(e.Width, c.Width) << "family " << c.Family << " entry " << c.Entry << ": " << c.Why;
        EXPECT_EQ(e.Action, c.Action) << "family " << c.Family << " entry " << c.Entry << ": " << c.Why;
        EXPECT_EQ(e.Volatile != 0, c.Volatile)
            << "family " << c.Family << " entry " << c.Entry << ": " << c.Why;
    }
}

TEST(KelModel, TraceModesSupportedByFamily) {
    struct TCase {
        int Family;
        std::vector<int> Supported;
    };
    const TCase cases[] = {
        {4, {0, 1, 2, 3, 4, 6, 8, 9}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
        {6, {0, 1, 2, 3, 4, 5}},
        {9, {0, 1, 4, 8, 9}},
        {12, {0, 1, 4, 8, 9}},
        {13, {0, 1, 2, 3, 4, 5}},
        {15, {0, 10, 11, 12}},
        {18, {0, 1, 2, 4}},
        {22, {0, 10, 11, 12}},
    };
    for (const TCase& c : cases) {
        const TKelModel m(c.Family);
        std::vector<int> supported;
        // The range also probes -1 and Count. No expected list contains them, so IsSupported must
        // reject both.
        for (int mode = -1; mode <= TKelTraceModes::Count; ++mode)
            if (m.TraceModes->IsSupported(mode)) supported.push_back(mode);
        EXPECT_EQ(supported, c.Supported) << "family " << c.Family;
    }
}

TEST(KelModel, TraceModeDescriptors) {
    // Built from a family number alone, without a TKelModel.
    const TKelTraceModes newer(0);
    const TKelTraceMode& nine = newer.Modes[9];
    EXPECT_EQ(nine.Code, 15);
    EXPECT_EQ(nine.AuxCode, 4);
    EXPECT_EQ(nine.Format, 1);
    EXPECT_EQ(nine.ChannelSet, 0x5E0u);
    EXPECT_FALSE(nine.DelayCapable);
    EXPECT_EQ(nine.MinPreTrigger, 1); // not in the family's table: keeps its start value
    // Index 11 is one of the stream modes at indices 10 to 12, which all have Kind 2.
    const TKelTraceMode& stream = newer.Modes[11];
    EXPECT_EQ(stream.Kind, 2);
    EXPECT_EQ(stream.MaxDivisor, 320);
    EXPECT_EQ(stream.MinDivisor, 16384);

    struct TStreamCase {
        int Family;
        int32_t Buffer;
        int32_t MaxDivisors[3];
    };
    const TStreamCase cases[] = {
        {7, 65536, {4, 25, 7}},
        {16, 524288, {4, 25, 7}},
        {22, 131072, {4, 50, 8}},
    };
    for (const TStreamCase& c : cases) {
        const TKelTraceModes modes(c.Family);
        for (int s = 0; s < 3; ++s) {
            // Stream s sits at index 10 + s with Code s; only the maximum divisors and buffer
            // length change between these families.
            const TKelTraceMode& d = modes.Modes[static_cast<std::size_t>(10 + s)];
            EXPECT_EQ(d.Kind, 2) << c.Family;
            EXPECT_EQ(d.Code, s) << c.Family;
            EXPECT_EQ(d.MaxDivisor, c.MaxDivisors[s]) << c.Family << " stream " << s;
            // Stream 0 lists no channels; streams 1 and 2 list the same nine-bit set.
            EXPECT_EQ(d.ChannelSet, s == 0 ? 0u : 0x1FFu) << c.Family;
            EXPECT_EQ(d.BufferLength, c.Buffer) << c.Family;
        }
        EXPECT_EQ(modes.Modes[3].Code, 3) << "an older trace mode's code is its index";
        // Mode 0 has the same buffer length as the streams in each of these families.
        EXPECT_EQ(modes.Modes[0].BufferLength, c.Buffer) << c.Family;
    }
}

TEST(KelRegister, FirstFlushSendsEveryMappedDefaultOnce) {
    struct TCase {
        int Family;
        const char* Flush;
    };
    // Family 3's text uses a different register notation from families 9 and 13, so the notation
    // follows the family.
    const TCase cases[] = {
        // Newer family: compact literals, 2-byte registers, only the layout B defaults.
        {3, "16@01sn00s30@00s36@a5s3a@13sn00s68@a3sn00s7b@00sn00sU"},
        // Family 9 maps a single defaulted register.
        {9, "[17]@[01]s"},
        // Clock source 5 of the nominal 25 MHz, offset converter codes, channel set-ups 50 and 51.
        {13, "[17]@[01]s[30]@[00]sn[05]s[3b]@[13]sn[00]s[60]@[00]sn[00]s[64]@[66]s[68]@[a3]s"
             "[6c]@[00]sn[00]sn[00]sn[00]sn[00]sn[00]sn[00]sn[00]s>U"},
    };
    for (const TCase& c : cases) {
        TKelModel model(c.Family);
        TKelRegister registers(model);
        // The second Flush must be empty: once flushed, each default counts as known and is not
        // sent again until it changes.
        EXPECT_EQ(registers.Flush(), c.Flush) << "family " << c.Family;
        EXPECT_EQ(registers.Flush(), "") << "family " << c.Family;
    }
}

TEST(KelRegister, DefaultsAreKnownSoRewritingThemSendsNothing) {
    TKelModel model(20);
    TKelRegister registers(model);
    // The first Flush sends the defaults and marks them known. The capability-23 register at 0x60
    // must be among them with default 7.
    const std::string first = registers.Flush();
    EXPECT_NE(first.find("[60]@[07]s"), std::string::npos) << first; // capability 23 without 4
    // Entries 14 and 50 get their defaults 1 and 7, which are already known, so Flush returns
    // nothing.
    registers.SetReg(14, 1);
    registers.SetReg(50, 7);
    EXPECT_EQ(registers.Flush(), "");
    // A real change to entry 14 goes out at its address 0x17.
    registers.SetReg(14, 2);
    EXPECT_EQ(registers.Flush(), "[17]@[02]s");
    // ResetKnown drops the known values, so writing the same 2 again is sent once more.
    registers.ResetKnown();
    registers.SetReg(14, 2);
    EXPECT_EQ(registers.Flush(), "[17]@[02]s");
}

TEST(KelRegister, ClockSettingsReachTheFamilysRegisters) {
    TKelModel table(15);
    TKelRegister older(table);
    // Flushing the defaults first leaves only the clock's own writes in the checked text.
    older.Flush();
    TKelClock slowest(*table.Clocks, 0);
    slowest.SetIndex(0); // 4 MHz / 256: source 0, prescaler complement 0, no multiplier
    slowest.Apply(older);
    EXPECT_EQ(older.Flush(), "[15]@[00]s[31]@[00]s[7d]@[00]s>U");

    TKelModel modal(3);
    TKelRegister newer(modal);
    newer.Flush();
    TKelClock fastest(*modal.Clocks, 0); // mode 0: divisor 13, prescale 1
    fastest.Apply(newer);
    // Mode 0 of family 3 lands in that family's clock registers, in the same compact notation as
    // its default flush.
    EXPECT_EQ(newer.Flush(), "14@01sn00s2e@0dsn00s");
}

} // namespace
} // namespace quindral
