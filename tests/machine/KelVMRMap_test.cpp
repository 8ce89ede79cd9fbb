/*
 * Drives TKelVMRMap and TKelVMRCache through table-driven cases. Writes go in by logical register
 * index with SetReg, SetField or SetBit, and Flush turns the dirty cache bytes into command text.
 * In the expected text a register is selected as "[aa]@", each byte follows as "[vv]s", "n" steps
 * to the next address, and each pending action adds one trailing symbol. A value already sent is
 * not sent again unless its entry is volatile or ResetKnown was called. Maps built on one cache
 * share dirty bytes and pending actions.
 */
#include "machine/KelVMRMap.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace quindral {
namespace {

// Builds one table entry. The defaults give a one-byte, non-volatile register with action 0, which
// the expected text shows adds no symbol.
TKelVMREntry Entry(int address, int width = 1, uint8_t action = 0, uint8_t isVolatile = 0) {
    TKelVMREntry e;
    e.Address = address;
    e.Width = width;
    e.Action = action;
    e.Volatile = isVolatile;
    return e;
}

struct TFlushCase {
    const char* Name;
    TKelVMRTable Table;
    std::vector<std::pair<uint32_t, uint32_t>> Writes; // logical register, value
    // Compact writes the hex without brackets, so "[05]@[12]s" becomes "05@12s".
    bool Compact;
    // NoIncrement replaces each "n" with a fresh "[aa]@" selection of the following address.
    bool NoIncrement;
    const char* Expected;
};

TEST(KelVMRMap, FlushTurnsDirtyRegistersIntoCommandText) {
    // Two adjacent one-byte registers. Only the second carries action 1, which shows up as the
    // final ">".
    const TKelVMRTable twoBytes = {Entry(0x05), Entry(0x06, 1, 1)};
    const TFlushCase cases[] = {
        {"adjacent addresses use next, then the action",
         twoBytes,
         {{0, 0x12}, {1, 0x34}},
         false,
         false,
         "[05]@[12]sn[34]s>"},
        {"compact literals drop the brackets", twoBytes, {{0, 0x12}, {1, 0x34}}, true, false, "05@12sn34s>"},
        {"NoIncrement selects every address",
         twoBytes,
         {{0, 0x12}, {1, 0x34}},
         false,
         true,
         "[05]@[12]s[06]@[34]s>"},
        {"written out of order, sent by address",
         twoBytes,
         {{1, 0x34}, {0, 0x12}},
         false,
         false,
         "[05]@[12]sn[34]s>"},
        {"2-byte register is little-endian",
         {Entry(0x20, 2)},
         {{0, 0x1234}},
         false,
         false,
         "[20]@[34]sn[12]s"},
        {"4-byte register", {Entry(0x40, 4)}, {{0, 0x89abcdef}}, true, false, "40@efsncdsnabsn89s"},
        {"value masked to the width", {Entry(0x30)}, {{0, 0x1ff}}, false, false, "[30]@[ff]s"},
        {"a gap selects the next address again",
         {Entry(0x05), Entry(0x07)},
         {{0, 1}, {1, 2}},
         false,
         false,
         "[05]@[01]s[07]@[02]s"},
        {"actions follow in index order, each once",
         {Entry(0x30, 1, 2), Entry(0x31, 1, 1), Entry(0x32, 1, 2)},
         {{0, 1}, {1, 2}, {2, 3}},
         true,
         false,
         "30@01sn02sn03s>U"},
        {"action 0 adds nothing", {Entry(0x30, 1, 0)}, {{0, 7}}, true, false, "30@07s"},
        {"unmapped register sends nothing, not even its action",
         {Entry(0, 1, 1)},
         {{0, 7}},
         false,
         false,
         ""},
        {"register beyond the table is ignored", {Entry(0x10)}, {{5, 7}}, false, false, ""},
        {"hex digits are lower case", {Entry(0xab)}, {{0, 0xcd}}, false, false, "[ab]@[cd]s"},
    };
    for (const auto& c : cases) {
        TKelVMRMap map(c.Table);
        // Cache is reached through a pointer. A map built without one still has a cache, so these
        // flags are set for this case only.
        map.Cache->Compact = c.Compact;
        map.Cache->NoIncrement = c.NoIncrement;
        // Keys are positions in the table, not device addresses: key 1 of twoBytes is address
        // 0x06.
        for (auto [k, v] : c.Writes)
            map.SetReg(k, v);
        EXPECT_EQ(map.Flush(), c.Expected) << c.Name;
        // Flush clears the dirty bytes it sends, so flushing again must give empty text.
        EXPECT_EQ(map.Flush(), "") << c.Name << ": a second flush has nothing left";
    }
}

TEST(KelVMRMap, FlushWithNothingDirtyClearsPendingActions) {
    TKelVMRMap map({Entry(0x05), Entry(0x06)});
    // Marks actions 1 and 2 as pending with no dirty byte behind them.
    map.Cache->Pending = 0b110;
    EXPECT_EQ(map.Flush(), "");
    EXPECT_EQ(map.Cache->Pending, 0u);
    map.SetReg(0, 9);
    // The expected text holds no action symbol, so the Pending bits set earlier must be gone by
    // this flush.
    EXPECT_EQ(map.Flush(), "[05]@[09]s") << "a stale action must not ride on a later flush";
}

struct TRepeatCase {
    const char* Name;
    uint8_t Volatile;
    bool ResetKnownBetween;
    uint32_t Second;
    const char* ExpectedSecond;
};

TEST(KelVMRMap, SameValueIsSentOnceUnlessVolatileOrForgotten) {
    // A one-byte register keeps only 0x42 of 0x142, which matches the byte already sent, so
    // nothing goes out.
    const TRepeatCase cases[] = {
        {"same value twice", 0, false, 0x42, ""},
        {"same value in the bits that count", 0, false, 0x142, ""},
        {"changed value", 0, false, 0x43, "[10]@[43]s>"},
        {"volatile register", 1, false, 0x42, "[10]@[42]s>"},
        {"after ResetKnown", 0, true, 0x42, "[10]@[42]s>"},
    };
    for (const auto& c : cases) {
        // Action 1 makes every send end with ">". The first flush always sends, because nothing
        // has been sent yet.
        TKelVMRMap map({Entry(0x10, 1, 1, c.Volatile)});
        map.SetReg(0, 0x42);
        EXPECT_EQ(map.Flush(), "[10]@[42]s>") << c.Name;
        if (c.ResetKnownBetween) map.ResetKnown();
        map.SetReg(0, c.Second);
        EXPECT_EQ(map.Flush(), c.ExpectedSecond) << c.Name;
    }
}

// The byte is expected even though its value is 0, so a byte never sent does not count as equal to
// the cache image.
TEST(KelVMRMap, FirstWriteIsSentEvenWhenItMatchesTheResetImage) {
    TKelVMRMap map({Entry(0x10)});
    map.SetReg(0, 0);
    EXPECT_EQ(map.Flush(), "[10]@[00]s");
}

struct TFieldCase {
    const char* Name;
    uint32_t Start;
    int Shift; // -1: SetBit with Width as the bit number and Value as on/off
    int Width;
    uint32_t Value;
    uint32_t Expected;
};

// Worked example: 0xFFFF with a 4-bit field at shift 4 set to 3 keeps every bit outside 4..7 and
// puts 3 there, giving 0xFF3F. The value 0x1F5 is cut to its low 4 bits, 5, before it is placed.
TEST(KelVMRMap, SetFieldAndSetBitChangeOnlyTheirBits) {
    const TFieldCase cases[] = {
        {"field in the middle", 0xFFFF, 4, 4, 0x3, 0xFF3F},
        {"field value wider than the field is masked", 0x0000, 4, 4, 0x1F5, 0x0050},
        {"field at bit 0", 0xAB, 0, 4, 0x0, 0xA0},
        {"field across the byte boundary", 0x0000, 6, 4, 0xF, 0x03C0},
        {"32-bit field", 0x1234, 0, 32, 0xCAFEBABE, 0xCAFEBABE},
        {"top bits", 0x00000000, 28, 4, 0xF, 0xF0000000},
        {"bit set", 0x10, -1, 3, 1, 0x18},
        {"bit cleared", 0xFF, -1, 0, 0, 0xFE},
        {"bit already set", 0x01, -1, 0, 1, 0x01},
    };
    for (const auto& c : cases) {
        // A 4-byte register, so fields up to bit 31 fit.
        TKelVMRMap map({Entry(0x40, 4)});
        map.SetReg(0, c.Start);
        if (c.Shift < 0)
            map.SetBit(0, c.Width, c.Value != 0);
        else
            map.SetField(0, c.Shift, c.Width, c.Value);
        EXPECT_EQ(map.GetReg(0), c.Expected) << c.Name;
    }
}

TEST(KelVMRMap, UnchangedFieldIsNotSentAgain) {
    TKelVMRMap map({Entry(0x40)});
    map.SetReg(0, 0x35);
    map.Flush();
    // 0x35 already holds 3 in bits 4..7 and 1 in bit 0, so these two calls leave no byte dirty.
    // Setting bit 1 afterwards gives 0x37.
    map.SetField(0, 4, 4, 3);
    map.SetBit(0, 0, true);
    EXPECT_EQ(map.Flush(), "");
    map.SetBit(0, 1, true);
    EXPECT_EQ(map.Flush(), "[40]@[37]s");
}

TEST(KelVMRMap, MapsSharingACacheFlushTogether) {
    TKelVMRCache cache;
    TKelVMRMap first({Entry(0x05)}, &cache);
    TKelVMRMap second({Entry(0x06, 1, 2)}, &cache);
    first.SetReg(0, 1);
    second.SetReg(0, 2);
    // Both maps write into one cache. The first flush sends 0x05, steps with "n" to the adjacent
    // 0x06 and adds the second map's action 2 as "U", which leaves the second map nothing to send.
    EXPECT_EQ(first.Flush(), "[05]@[01]sn[02]sU");
    EXPECT_EQ(second.Flush(), "");
}

TEST(KelVMRCache, GetAndPutAreLittleEndianWithWidthLimitedToOneToFour) {
    struct {
        int Width;
        uint32_t Put;
        uint32_t Get;
        int DirtyCount;
    } const cases[] = {{0, 0x11223344, 0x44, 1},
                       {1, 0x11223344, 0x44, 1},
                       {3, 0x11223344, 0x223344, 3},
                       {4, 0x11223344, 0x11223344, 4},
                       {9, 0x11223344, 0x11223344, 4}};
    for (const auto& c : cases) {
        TKelVMRCache cache;
        // Width 0 acts as 1 and width 9 as 4, as the Get values and dirty-byte counts show. The
        // byte at the base address is always the low byte 0x44.
        cache.Put(0x80, c.Width, c.Put);
        EXPECT_EQ(cache.Get(0x80, c.Width), c.Get) << c.Width;
        EXPECT_EQ(static_cast<int>(cache.Dirty.count()), c.DirtyCount) << c.Width;
        EXPECT_EQ(cache.Image[0x80], 0x44);
    }
    TKelVMRCache cache;
    // Reset sets the image bytes to 0xA5 without marking them dirty, so the two bytes at 0x10 read
    // as 0xA5A5.
    cache.Reset(0xA5);
    EXPECT_EQ(cache.Get(0x10, 2), 0xA5A5u);
    EXPECT_TRUE(cache.Dirty.none());
}

} // namespace
} // namespace quindral
