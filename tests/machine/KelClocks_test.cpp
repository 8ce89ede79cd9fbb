/*
 * Tests the clock-rate descriptions made by TKelClocks::CreateFor and the TKelClock objects that
 * select among them. Families 0 to 5 get a modal description, where a mode picks a set of divisors
 * of a master clock and a prescale divides further. Families 6 to 23 get a fixed table of rates,
 * each naming a source select, a prescale and a multiplier. Several clocks may share one
 * description; each keeps its own mode and prescale and hands them to the description before
 * records are read. A clock picks records by index or by rate through halving searches, and Apply
 * writes the choice into a TKelVMRMap whose Flush returns the command text.
 */
#include "machine/KelClock.h"
#include "machine/KelClocks.h"
#include "machine/KelVMRMap.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quindral {
namespace {

// Position of the first record with exactly this rate, -1 when none.
int FindRate(const TKelClocks& clocks, double rate) {
    // Compares with ==, so only records whose rate equals the probe exactly match; the rows use
    // exact table rates.
    for (int i = 0; i < clocks.Count(); ++i)
        if (clocks.GetRecord(i).Rate == rate) return i;
    return -1;
}

// Counts exact matches, used to prove a merged list holds each rate once.
int Occurrences(const TKelClocks& clocks, double rate) {
    int n = 0;
    for (int i = 0; i < clocks.Count(); ++i)
        if (clocks.GetRecord(i).Rate == rate) ++n;
    return n;
}

TEST(KelClocks, NewerFamiliesAreModalOthersAreTables) {
    // Families 0 to 5 get a modal description and 6 to 23 a table; each result is one kind, never
    // both.
    for (int family = 0; family <= 23; ++family) {
        const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(family);
        const bool modal = dynamic_cast<TKelClocksModal*>(clocks.get()) != nullptr;
        const bool table = dynamic_cast<TKelClocksTable*>(clocks.get()) != nullptr;
        EXPECT_EQ(modal, family <= 5) << "family " << family;
        EXPECT_EQ(table, family > 5) << "family " << family;
    }
    // 24 is past the last family and throws std::invalid_argument rather than returning null.
    EXPECT_THROW(TKelClocks::CreateFor(24), std::invalid_argument);
}

// Count is the record count, Min and Max the end rates, DefaultIndex and NominalIndex record
// positions, NominalRate the rate the nominal index yields after limiting.
struct TTableShape {
    int Family;
    int Count;
    double Min;
    double Max;
    int DefaultIndex;
    int NominalIndex;
    double NominalRate;
};

// clang-format off
const TTableShape TableShapes[] = {
    {9,  1,    25000000, 25000000, 0,    0,    25000000},
    {10, 1,    25000000, 25000000, 0,    0,    25000000},
    {6,  8,    4000000,  40000000, 5,    5,    25000000},
    {11, 8,    4000000,  40000000, 5,    5,    25000000},
    {12, 8,    4000000,  40000000, 5,    5,    25000000},
    {13, 8,    4000000,  40000000, 5,    5,    25000000},
    {14, 8,    4000000,  40000000, 5,    5,    25000000},
    {18, 8,    4000000,  40000000, 5,    5,    25000000},
    {19, 8,    4000000,  40000000, 5,    5,    25000000},
    {20, 8,    4000000,  40000000, 5,    5,    25000000},
    {15, 39,   15625,    40000000, 36,   36,   25000000},
    // Family 21 differs from 15 only in its nominal rate.
    {21, 39,   15625,    40000000, 36,   38,   40000000},
    {7,  58,   15625,    40000000, 53,   57,   40000000},
    {16, 58,   15625,    40000000, 53,   57,   40000000},
    {17, 58,   15625,    40000000, 53,   57,   40000000},
    {22, 58,   15625,    40000000, 53,   57,   40000000},
    {23, 58,   15625,    40000000, 53,   57,   40000000},
    // Both indexes lie past the merged list's end and fall on its last record.
    {8,  1684, 15625,    40000000, 2043, 2047, 40000000},
};
// clang-format on

TEST(KelClocks, TableSizesEndsAndIndexesPerFamily) {
    for (const TTableShape& c : TableShapes) {
        SCOPED_TRACE(c.Family);
        const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(c.Family);
        EXPECT_EQ(clocks->Count(), c.Count);
        EXPECT_EQ(clocks->MinRate(), c.Min);
        EXPECT_EQ(clocks->MaxRate(), c.Max);
        EXPECT_EQ(clocks->DefaultIndex(), c.DefaultIndex);
        EXPECT_EQ(clocks->NominalIndex(), c.NominalIndex);
        EXPECT_EQ(clocks->NominalRate(), c.NominalRate);
        // For every table family FixedRate equals the nominal rate, and Master and SubRate hold
        // the same pair.
        EXPECT_EQ(clocks->FixedRate(), c.NominalRate);
        EXPECT_EQ(clocks->Master, 500000);
        EXPECT_EQ(clocks->SubRate, 1000);
        // Rates never fall along the index; equal neighbours are allowed because the prescaled
        // lists hold some rates twice.
        for (int i = 1; i < clocks->Count(); ++i)
            ASSERT_LE(clocks->GetRecord(i - 1).Rate, clocks->GetRecord(i).Rate) << "at " << i;
    }
}

TEST(KelClocks, TableDefaultRateIs25MHzExceptForFamily8) {
    for (int family : {6, 7, 9, 15, 16, 21, 23}) {
        const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(family);
        EXPECT_EQ(clocks->GetRecord(clocks->DefaultIndex()).Rate, 25000000) << "family " << family;
    }
    // Family 8's default index 2043 lies past its 1684 records, so GetRecord limits it to the last
    // record, 40 MHz.
    EXPECT_EQ(TKelClocks::CreateFor(8)->GetRecord(2043).Rate, 40000000);
}

TEST(KelClocks, TableIndexIsLimitedToTheList) {
    const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(6);
    // Indexes are limited to the list: -5 gives family 6's first record and 100 its last.
    EXPECT_EQ(clocks->GetRecord(-5).Rate, 4000000);
    EXPECT_EQ(clocks->GetRecord(100).Rate, 40000000);
}

// Position -1 means the record is found by rate only; Select, Prescale and Multiplier are the
// fields it must carry.
struct TRecordCase {
    int Position;
    double Rate;
    int Select;
    int Prescale;
    int Multiplier;
};

// The record with c's rate sits at c's position (unless -1) and has c's source, prescale and multiplier.
void ExpectRecord(const TKelClocks& clocks, const TRecordCase& c) {
    const int at = FindRate(clocks, c.Rate);
    if (c.Position >= 0) {
        EXPECT_EQ(at, c.Position);
    }
    // Stops here when the rate is absent, so GetRecord never sees -1, which it would limit to
    // record 0.
    ASSERT_GE(at, 0);
    const TKelClockRate r = clocks.GetRecord(at);
    EXPECT_EQ(r.Select, c.Select);
    EXPECT_EQ(r.Prescale, c.Prescale);
    EXPECT_EQ(r.Multiplier, c.Multiplier);
}

// In these lists a rate reachable two ways appears twice, the divided select-7 source first: 5 MHz
// is select 7 prescale 8 at position 25 and select 1 prescale 1 at 26.
TEST(KelClocks, PrescaledListPutsTheDivided40MHzFirstAmongEqualRates) {
    // clang-format off
    const TRecordCase cases[] = {
        {0,  15625,    0, 256, 0},
        {24, 4125000,  6, 8,   0},
        {25, 5000000,  7, 8,   0},
        {26, 5000000,  1, 1,   0},
        {30, 10000000, 7, 4,   0},
        {31, 10000000, 2, 1,   0},
        {33, 13500000, 3, 1,   0},
        {36, 25000000, 5, 1,   0},
        {38, 40000000, 7, 1,   0},
    };
    // clang-format on
    for (int family : {15, 21}) {
        // Families 15 and 21 share this list; per the shape table they differ only in nominal
        // rate.
        const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(family);
        for (const TRecordCase& c : cases) {
            SCOPED_TRACE(c.Position);
            const TKelClockRate r = clocks->GetRecord(c.Position);
            EXPECT_EQ(r.Rate, c.Rate);
            EXPECT_EQ(r.Select, c.Select);
            EXPECT_EQ(r.Prescale, c.Prescale);
            EXPECT_EQ(r.Multiplier, c.Multiplier);
        }
    }
}

// Here each rate appears once, so the strict check below holds; the rows fix which source survives
// where several reach one rate, and which multiplier each record carries.
TEST(KelClocks, PowerOfTwoListKeepsEachRateOnceWithThePreferredSource) {
    // Position -1: looked up by rate.
    // clang-format off
    const TRecordCase cases[] = {
        {0,  15625,    0, 256, 1},
        {-1, 31250,    0, 128, 1},
        {-1, 125000,   5, 256, 1}, // 4 MHz / 32 and 32 MHz / 256: 5 over 0
        {-1, 4000000,  5, 8,   1},
        {-1, 10000000, 2, 2,   1}, // 20 MHz / 2 and 40 MHz / 4: 2 over 7
        {-1, 12800000, 1, 1,   0},
        {52, 20000000, 2, 1,   2},
        {53, 25000000, 3, 1,   2},
        {54, 27000000, 4, 1,   2},
        {55, 32000000, 5, 1,   2},
        {56, 37000000, 6, 1,   3},
        {57, 40000000, 7, 1,   3},
    };
    // clang-format on
    for (int family : {7, 16, 17, 22, 23}) {
        SCOPED_TRACE(family);
        const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(family);
        for (int i = 1; i < clocks->Count(); ++i)
            ASSERT_LT(clocks->GetRecord(i - 1).Rate, clocks->GetRecord(i).Rate) << "at " << i;
        for (const TRecordCase& c : cases) {
            SCOPED_TRACE(c.Rate);
            ExpectRecord(*clocks, c);
        }
    }
}

// Family 8 merges everything into 1684 strictly increasing rates; the rows check that rates
// several base clocks reach appear once, with the named source and prescale.
TEST(KelClocks, Family8MergesEqualRatesKeepingThePreferredSource) {
    const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(8);
    for (int i = 1; i < clocks->Count(); ++i)
        ASSERT_LT(clocks->GetRecord(i - 1).Rate, clocks->GetRecord(i).Rate) << "at " << i;
    // clang-format off
    const TRecordCase cases[] = {
        {0,    15625,    0, 256, 1},
        {-1,   1000000,  5, 32,  1}, // every base clock divides to 1 MHz except 12.8 MHz
        {-1,   2000000,  5, 16,  1}, // 4, 20, 32 and 40 MHz
        {-1,   4000000,  5, 8,   1}, // 4, 20, 32 and 40 MHz
        {-1,   5000000,  3, 5,   1}, // 20, 25 and 40 MHz: 3 over 2 and 7
        {-1,   10000000, 2, 2,   1}, // 20 and 40 MHz
        {-1,   20000000, 2, 1,   1},
        {1682, 37000000, 6, 1,   1},
        {1683, 40000000, 7, 1,   1},
    };
    // clang-format on
    for (const TRecordCase& c : cases) {
        SCOPED_TRACE(c.Rate);
        // Exactly one record per rate, proving the merge dropped the duplicates.
        EXPECT_EQ(Occurrences(*clocks, c.Rate), 1);
        ExpectRecord(*clocks, c);
    }
}

TEST(KelClocksModal, Mode0OffersDivisors40DownTo13) {
    // Mode 0 of family 0 offers 28 divisors from 40 down to 13 of a 40 MHz master, so index 0 is
    // the slowest, 1 MHz, and 27 the fastest, 40 MHz / 13.
    TKelClocksModal clocks(0);
    EXPECT_EQ(clocks.Count(), 28);
    EXPECT_EQ(clocks.GetRecord(0).Divisor, 40);
    EXPECT_EQ(clocks.GetRecord(0).Rate, 1000000);
    EXPECT_EQ(clocks.GetRecord(27).Divisor, 13);
    EXPECT_EQ(clocks.GetRecord(27).Rate, 40000000.0 / 13);
    // Indexes past either end are limited, as for tables.
    EXPECT_EQ(clocks.GetRecord(99).Divisor, 13);
    EXPECT_EQ(clocks.GetRecord(-1).Divisor, 40);
    EXPECT_EQ(clocks.MinRate(), 1000000);
    EXPECT_EQ(clocks.MaxRate(), 40000000.0 / 13);
    EXPECT_EQ(clocks.NominalRate(), clocks.MaxRate());
    EXPECT_EQ(clocks.Master, 40000000);
    // 156250 is Master / 256; the rescaling test below gets 78125 the same way from 20 MHz.
    EXPECT_EQ(clocks.SubRate, 156250);
}

struct TModeCase {
    int Family;
    int Mode;
    bool Restricted;
    int Count;
    double MaxRate;
    double FixedRate;
};

TEST(KelClocksModal, CountsAndRatesPerMode) {
    // m is the modal master, 40 MHz; every rate in the rows is a quotient of it.
    const double m = 40000000;
    // clang-format off
    const TModeCase cases[] = {
        {0, 1, false, 7,     m / 6,        m / 6},
        {4, 1, false, 5,     m / 8,        m / 8},      // family 4 starts mode 1 at divisor 8
        {0, 2, false, 4,     m / 2,        m / 8},      // fixed rate from Aux
        {1, 2, false, 4,     m / 2,        m / 8},
        {1, 2, true,  3,     m / 3,        m / 8},      // restricted: the fastest divisor is gone
        {2, 2, true,  4,     m / 2,        m / 8},      // only family 1 is restricted
        {1, 3, true,  16380, m / 5,        m / 5},
        {0, 4, false, 1,     m / 4,        m / 4},
        {0, 5, false, 3,     m / 1,        m / 4},
        {0, 6, false, 28,    m / (13 * 2), m / (13 * 2)},
        {0, 8, false, 2,     m / (4 * 2),  m / (8 * 2)}, // Multiplier applies to the fixed rate too
        {0, 9, false, 16340, m / 45,       m / 45},
        {0, 10, false, 16345, m / (40 * 2), m / (40 * 2)},
        {0, 11, false, 4,    m / 1,        m / 5},
        {0, 13, false, 2,    m / 4,        m / 8},
    };
    // clang-format on
    for (const TModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.Family << " mode " << c.Mode);
        TKelClocksModal clocks(c.Family);
        clocks.SetMode(c.Mode);
        // Restricted is set after SetMode and still changes Count and MaxRate, so they read it at
        // call time; in mode 2 it drops the fastest divisor for family 1 but not for family 2.
        clocks.Restricted = c.Restricted;
        EXPECT_EQ(clocks.GetMode(), c.Mode);
        EXPECT_EQ(clocks.Count(), c.Count);
        EXPECT_EQ(clocks.MaxRate(), c.MaxRate);
        EXPECT_EQ(clocks.FixedRate(), c.FixedRate);
    }
}

TEST(KelClocksModal, ModesFrom14AreIgnored) {
    TKelClocksModal clocks(0);
    clocks.SetMode(2);
    // Modes from 14 and negative modes leave the previous mode in place rather than being limited.
    clocks.SetMode(14);
    EXPECT_EQ(clocks.GetMode(), 2);
    clocks.SetMode(-1);
    EXPECT_EQ(clocks.GetMode(), 2);
}

TEST(KelClocksModal, PrescaleIsLimitedByTheMode) {
    struct {
        int Mode;
        int Prescale;
        int Expected;
    } const cases[] = {
        {0, 1000, 1000}, {1, 1000, 1}, {0, 0, 1}, {0, 100000, 65536}, {6, 65536, 65536}, {3, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " prescale " << c.Prescale);
        TKelClocksModal clocks(0);
        clocks.SetMode(c.Mode);
        // Mode 0 limits the prescale to 1..65536 (0 gives 1, 100000 gives 65536), mode 6 takes
        // 65536, and modes 1 and 3 force 1.
        clocks.SetPrescale(c.Prescale);
        EXPECT_EQ(clocks.GetPrescale(), c.Expected);
        // The record GetRecord returns carries the limited prescale.
        EXPECT_EQ(clocks.GetRecord(0).Prescale, c.Expected);
    }
    TKelClocksModal clocks(0);
    clocks.SetPrescale(1000);
    EXPECT_EQ(clocks.GetRecord(0).Rate, 1000); // 40 MHz / (40 x 1000)
}

TEST(KelClocksModal, NewMasterRescalesModesAndSubRate) {
    TKelClocksModal clocks(0);
    clocks.SetMaster(20000000);
    EXPECT_EQ(clocks.SubRate, 78125);
    // Records is the stored array, not GetRecord's order for mode 0: its first entry holds 20 MHz
    // / 13 rounded to whole hertz (about 1538461.54 becomes 1538462), while GetRecord(27) yields
    // the unrounded quotient.
    EXPECT_EQ(clocks.Records[0].Rate, 1538462); // 20 MHz / 13, rounded
    EXPECT_EQ(clocks.Records[5].Rate, 20000000);
    EXPECT_EQ(clocks.GetRecord(27).Rate, 20000000.0 / 13);
}

TEST(KelClock, NewClockSelectsTheFastestRecord) {
    const std::unique_ptr<TKelClocks> table = TKelClocks::CreateFor(6);
    TKelClock tableClock(*table, 0);
    // A new table clock starts at the last record, 7 of family 6's eight, which is 40 MHz.
    EXPECT_EQ(tableClock.CurrentIndex(), 7);
    EXPECT_EQ(tableClock.Rate(), 40000000);
    // RoundDown and UseSecondPair start false for a table clock and true for the modal one below.
    EXPECT_FALSE(tableClock.RoundDown);
    EXPECT_FALSE(tableClock.UseSecondPair);

    TKelClocksModal modal(1);
    TKelClock modalClock(modal, 2);
    EXPECT_EQ(modalClock.Mode, 2);
    // Mode 2 of family 1 has four records, so the fastest is index 3, 40 MHz / 2.
    EXPECT_EQ(modalClock.CurrentIndex(), 3);
    EXPECT_EQ(modalClock.Rate(), 20000000);
    EXPECT_TRUE(modalClock.RoundDown);
    EXPECT_TRUE(modalClock.UseSecondPair);
}

TEST(KelClock, TableDescriptionKeepsMode0) {
    const std::unique_ptr<TKelClocks> table = TKelClocks::CreateFor(15);
    TKelClock clock(*table, 3);
    // A table description has no modes: the mode passed, 3, reads back as 0, and the prescale
    // stays 1 whatever is set.
    EXPECT_EQ(clock.Mode, 0);
    clock.SetPrescale(16);
    EXPECT_EQ(clock.GetPrescale(), 1);
    EXPECT_EQ(clock.Rate(), 40000000);
}

TEST(KelClock, ClocksSharingADescriptionKeepTheirOwnModeAndPrescale) {
    TKelClocksModal shared(0);
    TKelClock slow(shared, 0);
    TKelClock fixed(shared, 2);
    slow.SetPrescale(1000);
    // The index is set after the prescale, so record 0 is read with prescale 1000: 40 MHz / (40 x
    // 1000) = 1000 Hz.
    slow.SetIndex(0);
    // fixed, built in mode 2, still reads its fastest record, 40 MHz / 2, after slow changed the
    // prescale on the shared description.
    EXPECT_EQ(fixed.Rate(), 20000000);
    EXPECT_EQ(slow.Rate(), 1000);
    EXPECT_EQ(fixed.CurrentIndex(), 3);
    EXPECT_EQ(slow.CurrentIndex(), 0);
    // In mode 2 the effective rate is the fixed rate, 40 MHz / 8; in mode 0 it is the selected
    // rate.
    EXPECT_EQ(fixed.EffectiveRate(), 5000000);
    EXPECT_EQ(slow.EffectiveRate(), 1000);
    EXPECT_EQ(fixed.GetPrescale(), 1);
    EXPECT_EQ(slow.GetPrescale(), 1000);
    EXPECT_EQ(slow.MinRate(), 1000);
    // Mode 2's slowest record is 40 MHz / 5.
    EXPECT_EQ(fixed.MinRate(), 8000000);
    // SubRate comes from the shared master: 40 MHz / 256.
    EXPECT_EQ(slow.SubRate(), 156250);
}

TEST(KelClock, RestrictionGoesThroughTheSharedDescription) {
    TKelClocksModal shared(1);
    TKelClock clock(shared, 2);
    // The restriction is stored in the shared description, so every clock on it sees it.
    clock.SetRestricted(true);
    EXPECT_TRUE(shared.Restricted);
    // Restricted mode 2 keeps three records, so the stored index 3 reads back limited to 2.
    EXPECT_EQ(clock.CurrentIndex(), 2);
    clock.SelectFastest();
    // SelectFastest writes the limited index into Index itself.
    EXPECT_EQ(clock.Index, 2);
    EXPECT_EQ(clock.Rate(), 40000000.0 / 3);
}

TEST(KelClock, EffectiveRateOfATableIsTheSelectedRate) {
    const std::unique_ptr<TKelClocks> table = TKelClocks::CreateFor(6);
    TKelClock clock(*table, 0);
    clock.SetIndex(2);
    // For a table the effective rate is the selected record's rate; index 2 of family 6 is 10 MHz.
    EXPECT_EQ(clock.EffectiveRate(), 10000000);
}

// Hz is always a rate in hertz, never a record index; Selected is the rate of the record it must
// pick.
struct TSelectCase {
    int Family;
    bool RoundDown;
    double Hz;
    double Selected; // the rate of the record chosen
};

TEST(KelClock, SelectRateTakesEveryValueAsHertzOnEveryFamily) {
    // clang-format off
    const TSelectCase cases[] = {
        {6, false, 12000000, 13500000}, // up to the next record
        {6, true,  12000000, 10000000}, // down to the one below
        {6, false, 10000000, 10000000}, // an exact rate either way
        {6, true,  10000000, 10000000},
        {6, false, 3,        4000000},  // a few hertz are a rate, not record 3
        {6, true,  3,        4000000},  // below every record: the slowest
        {6, false, 50000000, 40000000}, // above every record: the fastest
        {6, true,  50000000, 40000000},
        // 1684 records: 1000 Hz must not be read as record 1000 (about 223 kHz).
        {8, false, 1000,     15625},
        {8, false, 20000,    20000},
        {8, true,  1000000,  1000000},
    };
    // clang-format on
    for (const TSelectCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "family " << c.Family << " " << c.Hz << (c.RoundDown ? " down" : " up"));
        const std::unique_ptr<TKelClocks> table = TKelClocks::CreateFor(c.Family);
        TKelClock clock(*table, 0);
        // RoundDown chooses between the record at or above Hz and the one at or below; outside the
        // list both give the nearer end.
        clock.RoundDown = c.RoundDown;
        clock.SelectRate(c.Hz);
        EXPECT_EQ(clock.Rate(), c.Selected);
    }
}

// The searches halve, which holds only while rates never fall with the index: check both against a
// step-by-step scan on every family, every mode of the modal ones, prescaled, and rates on and between
// the records.
TEST(KelClock, RateSearchesAgreeWithAScanOfEveryRecord) {
    for (int family = 0; family <= 23; ++family) {
        const std::unique_ptr<TKelClocks> clocks = TKelClocks::CreateFor(family);
        const bool modal = dynamic_cast<TKelClocksModal*>(clocks.get()) != nullptr;
        for (int mode = 0; mode < (modal ? TKelClocksModal::ModeCount : 1); ++mode) {
            for (int prescale : {1, 3}) {
                TKelClock clock(*clocks, mode);
                clock.SetPrescale(prescale);
                clock.GetPrescale(); // hands mode and prescale to the shared description
                const int count = clock.Clocks->Count();
                std::vector<double> rates;
                // Rates are read through the shared description, which reflects this clock's mode
                // and prescale only after the GetPrescale call above.
                for (int i = 0; i < count; ++i) rates.push_back(clocks->GetRecord(i).Rate);
                // Non-falling rates are the precondition for the halving searches; equal
                // neighbours stay allowed.
                for (int i = 1; i < count; ++i) ASSERT_LE(rates[i - 1], rates[i]) << "family " << family;
                // 0 Hz, 1 Hz and 1 THz probe both ends of every list.
                std::vector<double> probes = {0.0, 1.0, 1e12};
                // Samples about 97 records per list, each at its rate and 0.01 percent either
                // side, so runs of equal rates and gaps between records are both hit.
                for (int i = 0; i < count; i += std::max(1, count / 97)) {
                    probes.push_back(rates[i]);
                    probes.push_back(rates[i] * 1.0001);
                    probes.push_back(rates[i] * 0.9999);
                }
                for (double hz : probes) {
                    // Reference: the first index whose rate reaches hz, or the last index when
                    // none does; for a run of equal rates this is the run's first record.
                    int least = 0;
                    while (least < count - 1 && rates[least] < hz) ++least;
                    // The last index whose rate does not exceed hz, or 0 when every rate lies
                    // above; for equal rates it is the run's last record.
                    int most = count - 1;
                    while (most > 0 && rates[most] > hz) --most;
                    SCOPED_TRACE(testing::Message() << "family " << family << " mode " << mode << " prescale "
                                                    << prescale << " " << hz << " Hz");
                    EXPECT_EQ(clock.IndexAtLeast(hz), least);
                    EXPECT_EQ(clock.IndexAtMost(hz), most);
                }
            }
        }
    }
}

TEST(KelClock, SelectIndexTakesARoundedRecordIndex) {
    const std::unique_ptr<TKelClocks> table = TKelClocks::CreateFor(6);
    TKelClock clock(*table, 0);
    const struct {
        double X;
        int Index;
    } cases[] = {{3, 3}, {2.5, 2} /* half to even */, {3.5, 4}, {8, 7} /* read back limited */, {-1, 0}};
    for (const auto& c : cases) {
        // SelectIndex rounds half to even, so 2.5 gives 2 and 3.5 gives 4; the index is limited
        // when read back, so on family 6's eight records 8 reads as 7 and -1 as 0.
        clock.SelectIndex(c.X);
        EXPECT_EQ(clock.CurrentIndex(), c.Index) << c.X;
    }
}

TEST(KelClock, ModalClockRoundsRatesDown) {
    TKelClocksModal modal(0);
    TKelClock clock(modal, 0);
    clock.SelectRate(2000000); // exactly 40 MHz / 20
    EXPECT_EQ(clock.Rate(), 2000000);
    // A modal clock rounds down: just below 40 MHz / 20 it takes the next slower divisor, 40 MHz /
    // 21, about 1904762 Hz.
    clock.SelectRate(1999999);
    EXPECT_EQ(clock.Rate(), 40000000.0 / 21);
}

// Logical registers 30, 32, 33, 34 and 88 on device addresses 0x0a, 0x0b, 0x0c-0x0d, 0x0e-0x0f, 0x20.
TKelVMRTable ClockRegisters() {
    // 89 entries so that logical register 88 is a valid index.
    TKelVMRTable table(89);
    auto map = [&](int k, int address, int width) {
        table[k].Address = address;
        // Width is in bytes: register 33 at 0x0c also covers 0x0d, stored low byte first as the
        // modal Flush text shows.
        table[k].Width = width;
    };
    map(30, 0x0a, 1);
    map(32, 0x0b, 1);
    map(33, 0x0c, 2);
    map(34, 0x0e, 2);
    map(88, 0x20, 1);
    return table;
}

// Reg32 and Reg30 are the values expected after Apply, Reg88 the whole register with its untouched
// low bits, Text what Flush then emits.
struct TApplyCase {
    int Family;
    double Rate;
    uint32_t Reg32;
    uint32_t Reg30;
    uint32_t Reg88;
    const char* Text;
};

// Register 30 holds 256 minus the prescale in eight bits (1 gives 0xff, 8 gives 0xf8, 256 gives
// 0x00), register 32 the source select, and bits 4-5 of register 88 the multiplier: 0x0f with
// multiplier 3 gives 0x3f.
TEST(KelClock, TableClockWritesSelectPrescaleAndMultiplier) {
    // Register 88 holds 0x0f beforehand; only its bits 4-5 belong to the clock.
    // clang-format off
    const TApplyCase cases[] = {
        {7,  40000000, 7, 0xff, 0x3f, "[0a]@[ff]sn[07]s[20]@[3f]s"},
        {7,  4000000,  5, 0xf8, 0x1f, "[0a]@[f8]sn[05]s[20]@[1f]s"},
        {15, 5000000,  7, 0xf8, 0x0f, "[0a]@[f8]sn[07]s"},
        {8,  15625,    0, 0x00, 0x1f, "[0a]@[00]sn[00]s[20]@[1f]s"},
    };
    // clang-format on
    for (const TApplyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.Family << " rate " << c.Rate);
        const std::unique_ptr<TKelClocks> table = TKelClocks::CreateFor(c.Family);
        TKelVMRMap map(ClockRegisters());
        map.SetReg(88, 0x0f);
        // Flushing here makes 0x0f the baseline, so only what Apply changes appears in the text
        // checked below.
        map.Flush();
        TKelClock clock(*table, 0);
        clock.SelectRate(c.Rate);
        ASSERT_EQ(clock.Rate(), c.Rate);
        clock.Apply(map);
        EXPECT_EQ(map.GetReg(32), c.Reg32);
        EXPECT_EQ(map.GetReg(30), c.Reg30);
        EXPECT_EQ(map.GetReg(88), c.Reg88);
        // Register 33 belongs to modal clocks and stays 0.
        EXPECT_EQ(map.GetReg(33), 0u);
        // Family 15's multiplier 0 leaves register 88 at 0x0f, and its text has no write to 0x20,
        // so Flush emits changed registers only.
        EXPECT_EQ(map.Flush(), c.Text);
    }
}

TEST(KelClock, ModalClockWritesDivisorAndPrescale) {
    TKelClocksModal modal(0);
    TKelClock clock(modal, 0);
    clock.SetPrescale(1000);
    clock.SetIndex(0);
    TKelVMRMap map(ClockRegisters());
    clock.Apply(map);
    EXPECT_EQ(map.GetReg(33), 40u);
    EXPECT_EQ(map.GetReg(34), 1000u);
    // A modal clock leaves the select register alone.
    EXPECT_EQ(map.GetReg(32), 0u);
    // 40 is 0x28 and 1000 is 0x03e8, each written low byte first; 0x0c to 0x0f are consecutive, so
    // one selection and n steps cover both registers.
    EXPECT_EQ(map.Flush(), "[0c]@[28]sn[00]sn[e8]sn[03]s");
}

} // namespace
} // namespace quindral
