/*
 * Tests the tables that describe a device family's input front end: the analog sources with their
 * codes, routes, flags, factors and per-range spans, the logic input, the reference and
 * offset-converter settings, settling, and the calibration items. TKelInputSetup is built from a
 * family number and a capability bitset, normally taken from FamilyCapabilities. Several settings
 * depend on single capability bits, so some tests clear a bit and expect the setting to drop to
 * zero. Spans and scales are compared with exact equality, so every expected constant must be the
 * very double the setup produces.
 */
#include "machine/KelInputSetup.h"
#include "machine/KelModel.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace quindral {
namespace {

// Uses the family's own capability set.
TKelInputSetup SetupOf(int family) {
    return TKelInputSetup(family, FamilyCapabilities(family));
}

// Collects the source codes in list order, which is the order of the positions.
std::vector<int> CodesOf(const TKelChannelSetup& setup) {
    std::vector<int> codes;
    for (const TKelSourceRecord& s : setup.Sources)
        codes.push_back(s.Code);
    return codes;
}

struct TSourceCase {
    int Family;
    int Count;
    std::vector<int> Codes; // in list order
    std::vector<int> Routes;
    std::vector<int> Flags;
    // Bit n set means code n is an offset source. For example, 0x12 covers codes 1 and 4, and 0x52
    // covers codes 1, 4 and 6.
    uint32_t OffsetSources; // bit per code
    // The spans of the first source, one per range.
    std::vector<double> DirectSpans;
};

// Written at full double precision because the spans they build are compared exactly.
constexpr double D47 = 4.705882352941177;
constexpr double D52 = 5.217391304347826;

// Families 0 and 5 list code 0 twice, once as the direct source and once as its copy.
TEST(KelInputSetup, AnalogSourcesFollowTheFamilyTable) {
    // One row per kind of front end, plus the families whose channel count differs from their group's.
    const TSourceCase cases[] = {
        {0, 2, {0, 0}, {0, 0}, {0, 0}, 0x03, {0.52, 1.1, 3.5, 5.2, 11.0}},
        {5, 2, {0, 0}, {0, 0}, {0, 0}, 0x03, {1.1, 3.5, 5.2, 9.2}},
        {6, 2, {1, 0, 4}, {0, 0, 1}, {1, 0, 1}, 0x12, {D47 * 0.21818181818181817, D47, D47 * 2, D47 * 4.6}},
        {7,
         2,
         {1, 0, 4, 2},
         {1, 3, 2, 0},
         {1, 0, 1, 1},
         0x12,
         {D52 * 0.21818181818181817, D52, D52 * 2, D52 * 4.529411764705882}},
        {22,
         4,
         {1, 0, 4, 2},
         {1, 3, 2, 0},
         {1, 0, 1, 1},
         0x12,
         {D52 * 0.21818181818181817, D52, D52 * 2, D52 * 4.529411764705882}},
        {17,
         2,
         {1, 0, 5, 2},
         {1, 3, 2, 0},
         {1, 0, 1, 1},
         0x12,
         {D52 * 0.38571428571428573, D52, D52 * 2, D52 * 4.529411764705882}},
        {23,
         4,
         {1, 0, 5, 2},
         {1, 3, 2, 0},
         {1, 0, 1, 1},
         0x12,
         {D52 * 0.38571428571428573, D52, D52 * 2, D52 * 4.529411764705882}},
        {10, 2, {1, 0}, {0, 0}, {1, 0}, 0, {0.262, 1.2, 2.4, 6.328}},
        {12, 2, {1, 0}, {0, 0}, {1, 0}, 0, {0.524, 2.4, 4.8, 11.04}},
        {14,
         2,
         {1, 0, 4, 6, 2},
         {0, 0, 1, 2, 3},
         {1, 0, 1, 1, 1},
         0x52,
         {D47 * 0.21818181818181817, D47, D47 * 2, D47 * 4.6}},
        {19, 4, {1, 0, 2, 3}, {1, 2, 0, 3}, {1, 0, 1, 1}, 0, {0.26, 1.2, 2.4, 6.32}},
        {21,
         4,
         {1, 0, 4, 2},
         {1, 3, 2, 0},
         {1, 0, 1, 1},
         0x12,
         {D47 * 0.21818181818181817, D47, D47 * 2, D47 * 4.529411764705882}},
    };
    for (const TSourceCase& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.Family));
        const TKelAnalogSetup setup(c.Family);
        EXPECT_EQ(setup.Count, c.Count);
        EXPECT_EQ(CodesOf(setup), c.Codes);
        EXPECT_EQ(setup.OffsetSources, c.OffsetSources);
        ASSERT_EQ(setup.Sources.size(), c.Routes.size());
        for (std::size_t i = 0; i < setup.Sources.size(); ++i) {
            EXPECT_EQ(setup.Sources[i].Route, c.Routes[i]) << "source " << i;
            EXPECT_EQ(setup.Sources[i].Flag, c.Flags[i]) << "source " << i;
        }
        // The first source is the direct one in every family.
        EXPECT_EQ(setup.Sources[0].Spans, c.DirectSpans);
    }
}

// Each source's span is the direct span divided by its Factor, and a Factor of 0 copies the direct
// span unchanged.
TEST(KelInputSetup, SpansAreTheDirectSpansDividedByTheFactor) {
    for (int family = 0; family < FamilyCount; ++family) {
        SCOPED_TRACE("family " + std::to_string(family));
        const TKelAnalogSetup setup(family);
        const std::vector<double>& direct = setup.Sources[0].Spans;
        for (const TKelSourceRecord& source : setup.Sources) {
            ASSERT_EQ(source.Spans.size(), direct.size());
            for (std::size_t r = 0; r < direct.size(); ++r) {
                const double expected = source.Factor == 0 ? direct[r] : direct[r] / source.Factor;
                EXPECT_EQ(source.Spans[r], expected) << "code " << int(source.Code) << " range " << r;
            }
        }
    }
}

TEST(KelInputSetup, SpansOfNamedSources) {
    const TKelAnalogSetup family9(9);
    // In family 9, code 1 is the direct source, and code 0 divides its span by its factor.
    EXPECT_EQ(family9.SpanAt(family9.PositionOf(1), 3), 6.328);
    EXPECT_EQ(family9.SpanAt(family9.PositionOf(0), 3), 6.328 / 0.1696928559307653);

    const TKelAnalogSetup family13(13);
    EXPECT_EQ(CodesOf(family13), (std::vector<int>{1, 0, 4, 6, 2}));
    for (int r = 0; r < 4; ++r) {
        // Position 3 (code 6) divides the direct span by 50.
        EXPECT_EQ(family13.SpanAt(3, r), family13.SpanAt(0, r) / 50) << "code 6, range " << r;
        EXPECT_EQ(family13.SpanAt(4, r), family13.SpanAt(0, r)) << "code 2 (factor 0), range " << r;
    }
    // A range the source does not offer has no span.
    EXPECT_FALSE(family13.HasSpan(0, 4));
    // Range 4 is past the four ranges these sources offer, so the span reads as 0. Position 5 is
    // past the five sources and also gives 0.
    EXPECT_EQ(family13.SpanAt(0, 4), 0);
    EXPECT_EQ(family13.SpanAt(5, 0), 0);
}

TEST(KelInputSetup, SourceMapFindsEachCodeAndMarksMissingOnes) {
    // Starts at family 6 because families 0-5 list code 0 twice, which the next test covers
    // separately.
    for (int family = 6; family < FamilyCount; ++family) {
        SCOPED_TRACE("family " + std::to_string(family));
        const TKelAnalogSetup setup(family);
        for (int code = 0; code < TKelChannelSetup::CodeCount; ++code) {
            // PositionOf gives a code's index in Sources, or -1 when no source has that code.
            const int position = setup.PositionOf(code);
            if (position < 0) {
                for (const TKelSourceRecord& s : setup.Sources)
                    EXPECT_NE(s.Code, code);
                continue;
            }
            EXPECT_EQ(setup.Sources[static_cast<std::size_t>(position)].Code, code);
        }
    }
    // Code 7 is missing from family 13, and a negative code is never found.
    EXPECT_EQ(TKelAnalogSetup(13).PositionOf(7), -1);
    EXPECT_EQ(TKelAnalogSetup(13).PositionOf(-1), -1);
}

TEST(KelInputSetup, NewerFamiliesMapTheCopiedSourceAsCodeOne) {
    for (int family = 0; family <= 5; ++family) {
        SCOPED_TRACE("family " + std::to_string(family));
        const TKelAnalogSetup setup(family);
        ASSERT_EQ(setup.Sources.size(), 2u);
        EXPECT_EQ(setup.Sources[1].Code, 0);
        EXPECT_EQ(setup.Sources[1].Spans, setup.Sources[0].Spans);
        EXPECT_EQ(setup.PositionOf(0), 0);
        // Code 1 resolves to the copy at position 1, even though its Code field reads 0.
        EXPECT_EQ(setup.PositionOf(1), 1);
        EXPECT_EQ(setup.PositionOf(2), -1);
    }
}

TEST(KelInputSetup, LogicSetupIsOneGroupWithOneFiveVoltSource) {
    const TKelLogicSetup logic;
    EXPECT_EQ(logic.Count, 1);
    ASSERT_EQ(logic.Sources.size(), 1u);
    EXPECT_EQ(logic.Sources[0].Spans, std::vector<double>{5.0});
    EXPECT_EQ(logic.PositionOf(0), 0);
    EXPECT_EQ(logic.PositionOf(1), -1);
}

TEST(KelInputSetup, UnknownFamilyIsRejected) {
    // 24 and -1 fall outside the family table.
    EXPECT_THROW(TKelAnalogSetup(24), std::invalid_argument);
    EXPECT_THROW(TKelAnalogSetup(-1), std::invalid_argument);
}

struct TReferenceCase {
    int Family;
    double Scale;
    double Centre;
    double Base;
    double Gain;
};

TEST(KelInputSetup, ReferenceByFamily) {
    const TReferenceCase cases[] = {
        {0, 18.333333333333332, 0.41, 0, 0},
        {4, 18.333333333333332, 0.41, 0, 0},
        {11, 0, 0.5, 59.07692307692308, 256 - 59.07692307692308},
        {13, 0, 0.5, 51.2, 204.8},
        {23, 0, 0.5, 51.2, 204.8},
        // no capability 21
        {6, 0, 0, 0, 0},
        {9, 0, 0, 0, 0},
        {17, 0, 0, 0, 0},
    };
    for (const TReferenceCase& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.Family));
        const TKelReferenceSetup reference(c.Family, FamilyCapabilities(c.Family));
        EXPECT_EQ(reference.Scale, c.Scale);
        EXPECT_EQ(reference.Centre, c.Centre);
        EXPECT_EQ(reference.Base, c.Base);
        EXPECT_EQ(reference.Gain, c.Gain);
    }
}

TEST(KelInputSetup, ReferenceNeedsCapability21) {
    TKelCapabilities capabilities = FamilyCapabilities(13);
    // Clearing capability bit 21 alone zeroes Centre, Gain and Base.
    capabilities.reset(21);
    const TKelReferenceSetup reference(13, capabilities);
    EXPECT_EQ(reference.Centre, 0);
    EXPECT_EQ(reference.Gain, 0);
    EXPECT_EQ(reference.Base, 0);
}

struct TConverterCase {
    int Family;
    double OffsetScale;
    uint32_t OffsetMask;
    double OffsetFine;
};

TEST(KelInputSetup, OffsetConverterByFamily) {
    // Only families 13 and 15 have a nonzero OffsetFine. The mask narrows to 0x3F or 0x0F in some
    // families.
    const TConverterCase cases[] = {
        {0, 0, 0xFF, 0},
        {6, 4.084967320261438, 0xFF, 0},
        {7, 6.038647342995169, 0x3F, 0},
        {16, 6.038647342995169, 0x3F, 0},
        {9, 0, 0xFF, 0},
        {13, 8.169934640522875, 0xFF, 0.78125},
        {15, 8.169934640522875, 0xFF, 0.78125},
        {18, 0, 0xFF, 0},
        {20, 8.169934640522875, 0x0F, 0},
        {23, 6.038647342995169, 0x0F, 0},
    };
    for (const TConverterCase& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.Family));
        const TKelInputSetup setup = SetupOf(c.Family);
        EXPECT_EQ(setup.OffsetScale, c.OffsetScale);
        EXPECT_EQ(setup.OffsetMask, c.OffsetMask);
        EXPECT_EQ(setup.OffsetFine, c.OffsetFine);
    }
}

TEST(KelInputSetup, SettlingFollowsCapability1) {
    EXPECT_EQ(SetupOf(9).Settling, 3);
    TKelCapabilities capabilities = FamilyCapabilities(9);
    capabilities.reset(1);
    // The same family without capability bit 1 has no settling.
    EXPECT_EQ(TKelInputSetup(9, capabilities).Settling, 0);
}

struct TPair {
    int Source;
    int Range;
    // A defaulted == lets EXPECT_EQ compare whole vectors of pairs.
    bool operator==(const TPair&) const = default;
};

std::vector<TPair> PositionsOf(const TKelCalibrationItem& item) {
    std::vector<TPair> pairs;
    for (const TKelCalibrationPosition& p : item.Positions)
        pairs.push_back({p.Source, p.Range});
    return pairs;
}

TEST(KelInputSetup, CalibrationItemsNameSourcesByPosition) {
    // Family 13 lists codes 1, 0, 4, 6, 2 at positions 0-4.
    const TKelInputSetup setup = SetupOf(13);
    ASSERT_EQ(setup.Calibration.size(), 5u);
    const TKelCalibrationItem& kind1 = setup.Calibration[1];
    EXPECT_EQ(kind1.Kind, 1);
    // The kind-1 reference is position 4 (code 2) at range 0, and its list covers range 0 of every
    // source, starting from the reference.
    EXPECT_EQ((TPair{kind1.Source, kind1.Range}), (TPair{4, 0}));
    EXPECT_EQ(PositionsOf(kind1), (std::vector<TPair>{{4, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    const TKelCalibrationItem& kind4 = setup.Calibration[4];
    EXPECT_EQ(kind4.Kind, 4);
    // The kind-4 reference is position 3 (code 6) at range 1, and its list covers ranges 0-3 of
    // that source.
    EXPECT_EQ((TPair{kind4.Source, kind4.Range}), (TPair{3, 1}));
    EXPECT_EQ(PositionsOf(kind4), (std::vector<TPair>{{3, 0}, {3, 1}, {3, 2}, {3, 3}}));

    // Family 8 has code 5 where family 7 has code 4; both sit at position 2.
    const TKelInputSetup family8 = SetupOf(8);
    ASSERT_EQ(family8.Calibration.size(), 4u);
    EXPECT_EQ(family8.Calibration[3].Source, 2);
    // Here the kind-1 list starts at position 3, the last of family 8's four sources.
    EXPECT_EQ(PositionsOf(family8.Calibration[1]), (std::vector<TPair>{{3, 0}, {0, 0}, {1, 0}, {2, 0}}));

    const TKelInputSetup family0 = SetupOf(0);
    ASSERT_EQ(family0.Calibration.size(), 2u);
    EXPECT_EQ(family0.Calibration[0].Kind, 0);
    // Kind 0 of family 0 lists no positions, while kind 1 covers ranges 0-4 of the single direct
    // source.
    EXPECT_TRUE(family0.Calibration[0].Positions.empty());
    EXPECT_EQ(PositionsOf(family0.Calibration[1]),
              (std::vector<TPair>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
}

TEST(KelInputSetup, CalibrationItemsHaveOneItemPerKindInKindOrder) {
    // Item count per family, indexed by family number.
    const int itemCounts[FamilyCount] = {2, 2, 2, 2, 2, 2, 4, 4, 4, 3, 3, 3,
                                         3, 5, 5, 5, 4, 4, 3, 3, 4, 4, 4, 4};
    for (int family = 0; family < FamilyCount; ++family) {
        SCOPED_TRACE("family " + std::to_string(family));
        const TKelInputSetup setup = SetupOf(family);
        ASSERT_EQ(setup.Calibration.size(), static_cast<std::size_t>(itemCounts[family]));
        for (std::size_t i = 0; i < setup.Calibration.size(); ++i)
            EXPECT_EQ(setup.Calibration[i].Kind, i);
    }
}

// Every reference and listed position must exist on the family's sources, except range 4 of the kind-1
// item of families 2 and 5, whose sources have four ranges.
TEST(KelInputSetup, CalibrationPositionsExistExceptRange4OfFamilies2And5) {
    for (int family = 0; family < FamilyCount; ++family) {
        SCOPED_TRACE("family " + std::to_string(family));
        const TKelInputSetup setup = SetupOf(family);
        for (const TKelCalibrationItem& item : setup.Calibration) {
            EXPECT_TRUE(setup.Analog.HasSpan(item.Source, item.Range))
                << "reference of kind " << int(item.Kind);
            for (const TKelCalibrationPosition& p : item.Positions) {
                // The direct spans of families 2 and 5 have only ranges 0-3, yet their kind-1
                // lists still name range 4.
                const bool expectedMissing = (family == 2 || family == 5) && item.Kind == 1 && p.Range == 4;
                EXPECT_EQ(setup.Analog.HasSpan(p.Source, p.Range), !expectedMissing)
                    << "kind " << int(item.Kind) << " position " << p.Source << "/" << p.Range;
            }
        }
    }
}

} // namespace
} // namespace quindral
