/*
 * Checks TKelTriggerSetup, which turns a family number and capability set into trigger
 * configurations, the 25 trigger records they point into, and per-attribute bitsets. There is one
 * set per kind, edge, type, source and class, so a caller finds a configuration by intersecting
 * them. Helpers render a configuration as text and a set as a sorted index list, and Select
 * intersects one set per attribute, as a user's choice would. The tests pin counts, default and
 * mode classes per family group, and single configurations, including those that fall back to
 * record 0. They also check that configurations agree with their records, that tags tell setups
 * apart and that unknown families are rejected.
 */
#include "machine/KelTriggerSetup.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quindral {
namespace {

// Families 0 to 23 are valid; 24 is among the values rejected at the end.
constexpr int FamilyCount = 24;

// Only CapNewer is set; families 0-5 are built with it and all others without.
TKelCapabilities NewerCapabilities() {
    TKelCapabilities caps;
    caps.set(CapNewer);
    return caps;
}

// Families 0-5 carry the newer-family capability, the others do not.
TKelTriggerSetup SetupFor(int family) {
    return TKelTriggerSetup(family, family <= 5 ? NewerCapabilities() : TKelCapabilities());
}

// Comparing the rendered text instead of the struct makes a failure print every field of both
// configurations.
std::string Describe(const TKelTriggerConfig& c) {
    return "kind " + std::to_string(c.Kind) + " edge " + std::to_string(c.Edge) + " type " +
           std::to_string(c.Type) + " source " + std::to_string(c.Source) + " class " +
           std::to_string(c.Class) + " record " + std::to_string(c.TriggerIndex);
}

std::vector<int> Members(const TKelConfigSet& set) {
    std::vector<int> members;
    // Indices come out ascending, matching the order of the expected lists.
    for (size_t c = 0; c < set.size(); ++c)
        if (set.test(c)) members.push_back(static_cast<int>(c));
    return members;
}

// The configurations a selection of kind, edge, type, source and class singles out.
std::vector<int> Select(const TKelTriggerSetup& s, int kind, int edge, int type, int source, int cls) {
    // Each set holds the configurations with that attribute value, so the intersection matches all
    // five; more than one member means the selection is ambiguous.
    return Members(s.KindSets[kind] & s.EdgeSets[edge] & s.TypeSets[type] & s.SourceSets[source] &
                   s.ClassSets[cls]);
}

struct TConfigCase {
    std::vector<int> Families;
    int Config;
    // Brace order is Kind, Edge, Type, Source, Class, TriggerIndex.
    TKelTriggerConfig Expected; // Kind, Edge, Type, Source, Class, TriggerIndex
};

void ExpectConfigs(const std::vector<TConfigCase>& cases) {
    for (const TConfigCase& tc : cases) {
        for (int family : tc.Families) {
            SCOPED_TRACE("family " + std::to_string(family) + " config " + std::to_string(tc.Config));
            const TKelTriggerSetup s = SetupFor(family);
            // A failing ASSERT here returns from ExpectConfigs, skipping the remaining cases,
            // instead of indexing past the configurations.
            ASSERT_LT(tc.Config, static_cast<int>(s.Configs.size()));
            EXPECT_EQ(Describe(s.Configs[static_cast<size_t>(tc.Config)]), Describe(tc.Expected));
        }
    }
}

TEST(KelTriggerSetup, TriggerRecordsAreTheSameForEveryFamily) {
    // Kind, Type, Channel of records 0-24.
    const std::vector<TKelTriggerRecord> expected = {
        {0, 0, 4}, {1, 1, 0}, {1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {2, 1, 0}, {2, 1, 1}, {2, 1, 2}, {2, 1, 3},
        {3, 1, 0}, {3, 1, 1}, {3, 1, 2}, {3, 1, 3}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 3}, {2, 0, 0},
        {2, 0, 1}, {2, 0, 2}, {2, 0, 3}, {3, 0, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 3},
    };
    // The 25-entry expected list is indexed by RecordCount, so the two must agree. Record 0 is the
    // one on channel 4. Records 1-12 are type 1 and 13-24 type 0, each group running kinds 1 to 3
    // over channels 0 to 3.
    for (int family = 0; family < FamilyCount; ++family) {
        const TKelTriggerSetup s = SetupFor(family);
        for (int i = 0; i < TKelTriggerSetup::RecordCount; ++i) {
            SCOPED_TRACE("family " + std::to_string(family) + " record " + std::to_string(i));
            EXPECT_EQ(s.TriggerRecords[i].Kind, expected[i].Kind);
            EXPECT_EQ(s.TriggerRecords[i].Type, expected[i].Type);
            EXPECT_EQ(s.TriggerRecords[i].Channel, expected[i].Channel);
        }
    }
}

TEST(KelTriggerSetup, CountsDefaultAndModeClassesFollowTheFamilyGroup) {
    struct TCase {
        std::vector<int> Families;
        int ConfigCount;
        uint8_t CaptureClass; // request modes 0, 1 and 2
    };
    const TCase cases[] = {
        {{0, 1, 2, 3, 4, 5}, 40, 2},   {{6}, 56, 2},
        {{7, 8, 16, 17}, 68, 2},       {{9, 10}, 20, 0},
        {{11, 12, 13, 14, 15}, 36, 0}, {{18, 19, 20, 21, 22, 23}, 68, 0},
    };
    for (const TCase& tc : cases) {
        for (int family : tc.Families) {
            SCOPED_TRACE("family " + std::to_string(family));
            const TKelTriggerSetup s = SetupFor(family);
            EXPECT_EQ(s.ConfigCount, tc.ConfigCount);
            EXPECT_EQ(static_cast<int>(s.Configs.size()), tc.ConfigCount);
            // Configuration 2 is the default in every group.
            EXPECT_EQ(s.DefaultConfig, 2);
            const uint8_t k = tc.CaptureClass;
            // Only request modes 0-2 take the group's capture class (2 for families 0-8, 16 and
            // 17, 0 for the rest); modes 3-7 are the same everywhere.
            const std::array<uint8_t, TKelTriggerSetup::RequestModeCount> modes = {k, k, k, 0, 1, 0, 2, 0};
            EXPECT_EQ(s.ModeClasses, modes);
            // No set reaches past the family's configurations.
            TKelConfigSet all;
            for (const TKelConfigSet& set : s.KindSets)
                all |= set;
            for (const TKelConfigSet& set : s.EdgeSets)
                all |= set;
            for (const TKelConfigSet& set : s.TypeSets)
                all |= set;
            for (const TKelConfigSet& set : s.SourceSets)
                all |= set;
            for (const TKelConfigSet& set : s.ClassSets)
                all |= set;
            const std::vector<int> members = Members(all);
            ASSERT_FALSE(members.empty());
            // The union's highest member must be exactly the last configuration: lower means the
            // last one is in no set, higher means a set reaches past the list.
            EXPECT_EQ(members.back(), tc.ConfigCount - 1);
        }
    }
}

TEST(KelTriggerSetup, NewerFamilyConfigsFollowTheirBlocks) {
    const std::vector<int> newer = {0, 1, 2, 3, 4, 5};
    // Family 4 is left out of the kind-3 rows because it has no kind-3 triggers.
    const std::vector<int> withKind3 = {0, 1, 2, 3, 5};
    // Example: configuration 1 has kind 2, type 0 and source 0, and its record 17 is the kind-2,
    // type-0 record on channel 0.
    ExpectConfigs({
        {newer, 1, {2, 1, 0, 0, 2, 17}},
        {newer, 6, {2, 2, 0, 1, 2, 18}},
        {withKind3, 11, {3, 3, 0, 0, 2, 21}},
        {withKind3, 13, {3, 1, 0, 1, 2, 22}},
        {newer, 17, {0, 1, 0, 4, 0, 0}},
        {newer, 20, {0, 0, 0, 4, 1, 0}},
        {newer, 26, {2, 2, 0, 0, 0, 17}},
        {newer, 29, {2, 1, 0, 1, 0, 18}},
        {withKind3, 32, {3, 0, 0, 0, 0, 21}},
        {withKind3, 39, {3, 3, 0, 1, 0, 22}},
    });
}

TEST(KelTriggerSetup, NewerFamilyHasEdgeByPositionAndOnlyTypeZero) {
    for (int family = 0; family <= 5; ++family) {
        const TKelTriggerSetup s = SetupFor(family);
        EXPECT_TRUE(s.TypeSets[1].none()) << "family " << family;
        for (int c = 0; c < s.ConfigCount; ++c) {
            SCOPED_TRACE("family " + std::to_string(family) + " config " + std::to_string(c));
            // Edge cycles 0-3 with the configuration number: configuration 13 has edge 1,
            // configuration 26 edge 2.
            EXPECT_EQ(s.Configs[static_cast<size_t>(c)].Edge, c % 4);
            EXPECT_TRUE(s.TypeSets[0].test(static_cast<size_t>(c)));
        }
    }
}

TEST(KelTriggerSetup, NewerFamilySelectionsSingleOutOneConfig) {
    const TKelTriggerSetup s = SetupFor(0);
    // Request mode 0 (class 2), analog channel 0, kind 2, edge 1, type 0.
    EXPECT_EQ(Select(s, 2, 1, 0, 0, 2), std::vector<int>{1});
    // Request mode 4 (class 1) on the logic inputs, edge 0.
    EXPECT_EQ(Select(s, 0, 0, 0, 4, 1), std::vector<int>{20});
    // Request mode 4 maps to class 1, the class used in the selection above.
    EXPECT_EQ(s.ModeClasses[4], 1);
}

TEST(KelTriggerSetup, Family4HasNoKind3Triggers) {
    const TKelTriggerSetup family4 = SetupFor(4);
    const TKelTriggerSetup family0 = SetupFor(0);
    // Configurations 8-15 and 32-39 carry kind 3 in family 0 but belong to no kind set in family
    // 4.
    EXPECT_TRUE(family4.KindSets[3].none());
    EXPECT_EQ(Members(family0.KindSets[3]),
              (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15, 32, 33, 34, 35, 36, 37, 38, 39}));
    // Without a kind the former kind-3 configurations match no trigger rule and fall to record 0, but
    // keep their edge, source and class.
    ExpectConfigs({
        {{4}, 8, {0, 0, 0, 0, 2, 0}},
        {{4}, 13, {0, 1, 0, 1, 2, 0}},
        {{4}, 34, {0, 2, 0, 0, 0, 0}},
    });
    // The differing content gives family 4 its own tag.
    EXPECT_NE(family4.Tag, family0.Tag);
}

TEST(KelTriggerSetup, OlderFamilyConfigsFollowTheirBlocksAndExceptions) {
    const std::vector<int> f9 = {9, 10};
    const std::vector<int> f11 = {11, 12, 13, 14, 15};
    const std::vector<int> f7 = {7, 8, 16, 17};
    const std::vector<int> f7and11 = {7, 8, 11, 12, 13, 14, 15, 16, 17};
    const std::vector<int> f18 = {18, 19, 20, 21, 22, 23};
    // The shared group's rows stop at configuration 35, the last for families 11-15; only 7, 8, 16
    // and 17 go on to 36-67.
    ExpectConfigs({
        // Families 9 and 10.
        {f9, 0, {1, 0, 1, 0, 0, 1}},
        {f9, 5, {1, 1, 1, 1, 0, 2}},
        {f9, 8, {0, 0, 0, 0, 0, 0}}, // in no type set: record 0
        {f9, 9, {1, 1, 0, 0, 0, 13}},
        {f9, 12, {1, 0, 0, 1, 0, 14}},
        {f9, 16, {0, 0, 0, 4, 0, 0}}, // in edge sets 0 and 1: edge 0
        {f9, 17, {0, 0, 0, 4, 0, 0}}, // in no edge set
        {f9, 18, {0, 2, 0, 4, 0, 0}},
        // Family 6.
        {{6}, 0, {2, 0, 1, 0, 2, 5}},
        {{6}, 7, {1, 3, 1, 0, 2, 1}},
        {{6}, 14, {1, 2, 0, 0, 2, 13}},
        {{6}, 15, {1, 3, 0, 0, 2, 13}}, // in no source set
        {{6}, 18, {2, 2, 0, 1, 2, 18}},
        {{6}, 21, {1, 1, 0, 1, 2, 14}},
        {{6}, 27, {2, 3, 1, 0, 0, 5}},
        {{6}, 42, {2, 2, 0, 1, 0, 18}},
        {{6}, 49, {0, 1, 0, 4, 1, 0}},
        {{6}, 55, {0, 3, 0, 4, 0, 0}},
        // Families 11-15, and configurations 0-35 of families 7, 8, 16 and 17.
        {f7and11, 0, {2, 0, 1, 0, 0, 5}},
        {f7and11, 7, {2, 3, 1, 1, 0, 6}},
        {f7and11, 10, {1, 2, 1, 0, 0, 1}},
        {f7and11, 22, {2, 2, 0, 1, 0, 18}},
        {f7and11, 29, {1, 1, 0, 1, 0, 14}},
        {f7and11, 35, {0, 3, 0, 4, 0, 0}},
        {f11, 33, {0, 1, 0, 4, 0, 0}},
        // Families 7, 8, 16 and 17: the analog triggers again for class 2.
        {f7, 36, {2, 0, 1, 0, 2, 5}},
        {f7, 43, {2, 3, 1, 1, 2, 6}},
        {f7, 47, {1, 3, 1, 0, 2, 1}},
        {f7, 53, {2, 1, 0, 0, 2, 17}},
        {f7, 66, {1, 2, 0, 1, 2, 14}},
        // Families 18-23.
        {f18, 0, {2, 0, 1, 0, 0, 5}},
        {f18, 15, {2, 3, 1, 3, 0, 8}},
        {f18, 23, {2, 3, 0, 1, 0, 18}},
        {f18, 24, {2, 0, 0, 2, 0, 19}}, // in edge sets 0 and 1: edge 0
        {f18, 25, {2, 2, 0, 2, 0, 19}},
        {f18, 26, {2, 3, 0, 2, 0, 19}},
        {f18, 27, {2, 0, 0, 2, 0, 19}}, // in no edge set
        {f18, 28, {2, 0, 0, 2, 0, 19}}, // moved into source 2
        {f18, 29, {2, 1, 0, 2, 0, 19}},
        {f18, 30, {2, 2, 0, 3, 0, 20}},
        {f18, 31, {2, 3, 0, 3, 0, 20}},
        {f18, 32, {1, 0, 1, 0, 0, 1}}, // in source sets 0 and 3: its block's source 0
        {f18, 33, {1, 1, 1, 0, 0, 1}},
        {f18, 34, {1, 2, 1, 0, 0, 1}},
        {f18, 44, {1, 0, 1, 3, 0, 4}},
        {f18, 63, {1, 3, 0, 3, 0, 16}},
        {f18, 64, {0, 0, 0, 4, 0, 0}},
        {f18, 67, {0, 3, 0, 4, 0, 0}},
    });
}

TEST(KelTriggerSetup, Families18To23ListConfigs32And33UnderTwoSources) {
    const TKelTriggerSetup s = SetupFor(18);
    // Configurations 32 and 33 appear in source set 3 as well as in source set 0.
    EXPECT_EQ(Members(s.SourceSets[2]),
              (std::vector<int>{8, 9, 10, 11, 24, 25, 26, 27, 28, 29, 40, 41, 42, 43, 56, 57, 58, 59}));
    EXPECT_EQ(Members(s.SourceSets[3]),
              (std::vector<int>{12, 13, 14, 15, 30, 31, 32, 33, 44, 45, 46, 47, 60, 61, 62, 63}));
    EXPECT_TRUE(s.SourceSets[0].test(32));
    EXPECT_TRUE(s.SourceSets[0].test(33));
    // Only a selection on source 0 singles them out; on source 3 they collide with 44 and 45. Their
    // source is the one that selects them, so choosing them keeps the user's source.
    EXPECT_EQ(Select(s, 1, 0, 1, 0, 0), std::vector<int>{32});
    EXPECT_EQ(Select(s, 1, 1, 1, 0, 0), std::vector<int>{33});
    // On source 3, the same kind, edge and type also match 44, so that selection is ambiguous.
    EXPECT_EQ(Select(s, 1, 0, 1, 3, 0), (std::vector<int>{32, 44}));
    // Their stored source is 0, the one that singles them out.
    for (int c : {32, 33})
        EXPECT_EQ(s.Configs[static_cast<size_t>(c)].Source, 0) << "config " << c;
}

TEST(KelTriggerSetup, AnalogConfigsUseTheRecordOfTheirChannelTypeAndKind) {
    for (int family = 0; family < FamilyCount; ++family) {
        const TKelTriggerSetup s = SetupFor(family);
        for (int c = 0; c < s.ConfigCount; ++c) {
            const TKelTriggerConfig& cfg = s.Configs[static_cast<size_t>(c)];
            // Record 0 takes the logic-input and fallback configurations, so its fields need not
            // match.
            if (cfg.TriggerIndex == 0) continue;
            SCOPED_TRACE("family " + std::to_string(family) + " config " + std::to_string(c));
            ASSERT_LT(cfg.TriggerIndex, TKelTriggerSetup::RecordCount);
            const TKelTriggerRecord& record = s.TriggerRecords[cfg.TriggerIndex];
            EXPECT_EQ(record.Channel, cfg.Source);
            EXPECT_EQ(record.Type, cfg.Type);
            EXPECT_EQ(record.Kind, cfg.Kind);
            // Each configuration's kind must also appear in the kind sets, not only in its own
            // field.
            EXPECT_TRUE(s.KindSets[cfg.Kind].test(static_cast<size_t>(c)));
        }
    }
}

TEST(KelTriggerSetup, TagsTellDifferentContentsApart) {
    auto sameContents = [](const TKelTriggerSetup& a, const TKelTriggerSetup& b) {
        // Tags must differ only when contents differ; setups with equal contents may share one.
        return a.KindSets == b.KindSets && a.EdgeSets == b.EdgeSets && a.TypeSets == b.TypeSets &&
               a.SourceSets == b.SourceSets && a.ClassSets == b.ClassSets && a.ModeClasses == b.ModeClasses &&
               a.ConfigCount == b.ConfigCount && a.DefaultConfig == b.DefaultConfig;
    };
    for (int a = 0; a < FamilyCount; ++a) {
        const TKelTriggerSetup sa = SetupFor(a);
        // No family gets a zero tag.
        EXPECT_NE(sa.Tag, 0u) << "family " << a;
        for (int b = a + 1; b < FamilyCount; ++b) {
            const TKelTriggerSetup sb = SetupFor(b);
            if (!sameContents(sa, sb)) {
                EXPECT_NE(sa.Tag, sb.Tag) << "families " << a << " and " << b;
            }
        }
    }
}

TEST(KelTriggerSetup, UnknownFamiliesAreRejected) {
    for (int family : {-1, 24, 255}) {
        // Out-of-range numbers fail whether or not CapNewer is set.
        EXPECT_THROW(TKelTriggerSetup(family, TKelCapabilities()), std::invalid_argument) << family;
        EXPECT_THROW(TKelTriggerSetup(family, NewerCapabilities()), std::invalid_argument) << family;
    }
    // Families 0-5 only have the newer layout.
    EXPECT_THROW(TKelTriggerSetup(2, TKelCapabilities()), std::invalid_argument);
}

} // namespace
} // namespace quindral
