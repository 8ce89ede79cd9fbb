#include "machine/KelTriggerSetup.h"

#include <stdexcept>
#include <string>

namespace quindral {

namespace {

constexpr int FamilyCount = 24;

// Blocks of four configurations a..a+3 that carry the edges 0, 1, 2, 3 in order. A row lists one or more
// consecutive blocks that share Kind, Type and Class and differ only in their source.
struct TBlockRow {
    int First;
    uint8_t Kind;
    uint8_t Type;
    std::vector<uint8_t> Sources; // one per block
    uint8_t Class;
};

using TAdjust = void (*)(TKelTriggerSetup&);

struct TLayout {
    uint32_t Tag;
    int32_t ConfigCount;
    uint8_t CaptureClass; // class of request modes 0, 1 and 2
    std::vector<TBlockRow> Rows;
    TAdjust Adjust; // the family group's departures from its blocks, or null
};

constexpr uint8_t Logic = 4; // source of the logic inputs

// The layout's tags only need to tell different contents apart; the high half keeps them clear of 0.
constexpr uint32_t LayoutTag(uint32_t layout) {
    return 0x54530000u | layout;
}

// clang-format off
const std::vector<TBlockRow> NewerRows = {
    // First  Kind  Type  Sources    Class
    {0,       2,    0,    {0, 1},    2},
    {8,       3,    0,    {0, 1},    2},
    {16,      0,    0,    {Logic},   0},
    {20,      0,    0,    {Logic},   1},
    {24,      2,    0,    {0, 1},    0},
    {32,      3,    0,    {0, 1},    0},
};

const std::vector<TBlockRow> Family9Rows = {
    {0,       1,    1,    {0, 1},    0},
    {8,       1,    0,    {0, 1},    0},
    {16,      0,    0,    {Logic},   0},
};

const std::vector<TBlockRow> Family6Rows = {
    {0,       2,    1,    {0},       2},
    {4,       1,    1,    {0},       2},
    {8,       2,    0,    {0},       2},
    {12,      1,    0,    {0},       2},
    {16,      2,    0,    {1},       2},
    {20,      1,    0,    {1},       2},
    {24,      2,    1,    {0},       0},
    {28,      1,    1,    {0},       0},
    {32,      2,    0,    {0},       0},
    {36,      1,    0,    {0},       0},
    {40,      2,    0,    {1},       0},
    {44,      1,    0,    {1},       0},
    {48,      0,    0,    {Logic},   1},
    {52,      0,    0,    {Logic},   0},
};

const std::vector<TBlockRow> Family11Rows = {
    {0,       2,    1,    {0, 1},    0},
    {8,       1,    1,    {0, 1},    0},
    {16,      2,    0,    {0, 1},    0},
    {24,      1,    0,    {0, 1},    0},
    {32,      0,    0,    {Logic},   0},
};

// Configurations 0-35 as families 11-15, then the same analog triggers again for class 2.
const std::vector<TBlockRow> Family7Rows = [] {
    std::vector<TBlockRow> rows = Family11Rows;
    rows.insert(rows.end(), {
        {36,      2,    1,    {0, 1},    2},
        {44,      1,    1,    {0, 1},    2},
        {52,      2,    0,    {0, 1},    2},
        {60,      1,    0,    {0, 1},    2},
    });
    return rows;
}();

const std::vector<TBlockRow> Family18Rows = {
    {0,       2,    1,    {0, 1, 2, 3},  0},
    {16,      2,    0,    {0, 1, 2, 3},  0},
    {32,      1,    1,    {0, 1, 2, 3},  0},
    {48,      1,    0,    {0, 1, 2, 3},  0},
    {64,      0,    0,    {Logic},       0},
};
// clang-format on

// Family 4 has no kind-3 triggers; its kind-3 configurations keep their other sets.
void AdjustFamily4(TKelTriggerSetup& s) {
    s.KindSets[3].reset();
}

void AdjustFamily9(TKelTriggerSetup& s) {
    // Configuration 8 belongs to no type, so no trigger rule matches it and it falls to record 0.
    s.TypeSets[0].reset(8);
    // Edge 1 of the logic block is stored on 16 instead of 17: 16 ends up with edge 0 (both sets),
    // 17 with none.
    s.EdgeSets[1].reset(17);
    s.EdgeSets[1].set(16);
}

// Configuration 15 is in no source set; its block's source 0 is what it gets anyway.
void AdjustFamily6(TKelTriggerSetup& s) {
    s.SourceSets[0].reset(15);
}

void AdjustFamily18(TKelTriggerSetup& s) {
    // Edges 1, 2 and 3 of block 24-27 sit one configuration early: 24-27 get the edges 0, 2, 3, 0.
    for (int x = 1; x <= 3; ++x) {
        s.EdgeSets[x].reset(24 + x);
        s.EdgeSets[x].set(23 + x);
    }
    // Source 2 reaches into block 28-31, and source 3 moves on by two into block 32-35, so that 32
    // and 33 are in source sets 0 and 3.
    s.SourceSets[2].set(28);
    s.SourceSets[2].set(29);
    s.SourceSets[3].reset(28);
    s.SourceSets[3].reset(29);
    s.SourceSets[3].set(32);
    s.SourceSets[3].set(33);
}

const TLayout& NewerLayout(int family) {
    static const TLayout newer{LayoutTag(1), 40, 2, NewerRows, nullptr};
    static const TLayout withoutKind3{LayoutTag(2), 40, 2, NewerRows, AdjustFamily4};
    return family == 4 ? withoutKind3 : newer;
}

const TLayout& OlderLayout(int family) {
    static const TLayout family9{LayoutTag(3), 20, 0, Family9Rows, AdjustFamily9};
    static const TLayout family6{LayoutTag(4), 56, 2, Family6Rows, AdjustFamily6};
    static const TLayout family11{LayoutTag(5), 36, 0, Family11Rows, nullptr};
    static const TLayout family7{LayoutTag(6), 68, 2, Family7Rows, nullptr};
    static const TLayout family18{LayoutTag(7), 68, 0, Family18Rows, AdjustFamily18};
    switch (family) {
    case 6:
        return family6;
    case 7:
    case 8:
    case 16:
    case 17:
        return family7;
    case 9:
    case 10:
        return family9;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return family11;
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        return family18;
    default:
        throw std::invalid_argument("family " + std::to_string(family) + " has no older trigger layout");
    }
}

void FillBlocks(TKelTriggerSetup& s, const std::vector<TBlockRow>& rows) {
    for (const TBlockRow& row : rows) {
        int first = row.First;
        for (uint8_t source : row.Sources) {
            for (int x = 0; x < 4; ++x) {
                const int c = first + x;
                s.KindSets[row.Kind].set(c);
                s.EdgeSets[x].set(c);
                s.TypeSets[row.Type].set(c);
                s.SourceSets[source].set(c);
                s.ClassSets[row.Class].set(c);
            }
            first += 4;
        }
    }
}

// Record 0 is the logic trigger; then kind 1, 2 and 3 on channels 0-3 for type 1, and again for type 0.
std::array<TKelTriggerRecord, TKelTriggerSetup::RecordCount> MakeTriggerRecords() {
    std::array<TKelTriggerRecord, TKelTriggerSetup::RecordCount> records;
    records[0] = {0, 0, Logic};
    int i = 1;
    for (int32_t type : {1, 0}) {
        for (uint8_t kind = 1; kind <= 3; ++kind) {
            for (int32_t channel = 0; channel < 4; ++channel)
                records[i++] = {kind, type, channel};
        }
    }
    return records;
}

} // namespace

TKelTriggerSetup::TKelTriggerSetup(int family, const TKelCapabilities& capabilities) {
    if (family < 0 || family >= FamilyCount)
        throw std::invalid_argument("no trigger setup for family " + std::to_string(family));
    const TLayout& layout = capabilities.test(CapNewer) ? NewerLayout(family) : OlderLayout(family);

    Tag = layout.Tag;
    ConfigCount = layout.ConfigCount;
    DefaultConfig = 2;
    FillBlocks(*this, layout.Rows);
    if (layout.Adjust != nullptr) layout.Adjust(*this);

    // Capture-only request modes 0-2 follow the family; mode 4 is logic only, mode 6 always class 2.
    ModeClasses[0] = ModeClasses[1] = ModeClasses[2] = layout.CaptureClass;
    ModeClasses[4] = 1;
    ModeClasses[6] = 2;

    TriggerRecords = MakeTriggerRecords();
    DeriveConfigs();
}

void TKelTriggerSetup::DeriveConfigs() {
    Configs.assign(static_cast<size_t>(ConfigCount), TKelTriggerConfig{});
    for (int c = 0; c < ConfigCount; ++c) {
        TKelTriggerConfig& cfg = Configs[static_cast<size_t>(c)];
        // A configuration listed under two edges takes the later one of 1, 0, 2, 3.
        for (uint8_t x : {1, 0, 2, 3}) {
            if (EdgeSets[x].test(c)) cfg.Edge = x;
        }
        for (int32_t e = 0; e < 2; ++e) {
            if (TypeSets[e].test(c)) cfg.Type = e;
        }
        // A configuration listed under two sources keeps the lowest: that is the source of its own
        // block, the one a selection that singles it out asks for.
        for (int32_t j = 4; j >= 0; --j) {
            if (SourceSets[j].test(c)) cfg.Source = j;
        }
        for (uint8_t k = 0; k < 3; ++k) {
            if (ClassSets[k].test(c)) cfg.Class = k;
        }
        cfg.TriggerIndex = TriggerIndexOf(c, cfg.Source);
        cfg.Kind = TriggerRecords[cfg.TriggerIndex].Kind;
    }
}

uint8_t TKelTriggerSetup::TriggerIndexOf(int c, int32_t source) const {
    if (SourceSets[4].test(c)) return 0;
    struct TRule {
        int Type;
        int Kind;
        int First;
    };
    // Records: 1-4 kind 1, 5-8 kind 2, 9-12 kind 3 of type 1; 13-16, 17-20, 21-24 the same of type 0.
    static constexpr TRule rules[] = {{1, 2, 5}, {0, 2, 17}, {1, 1, 1}, {0, 1, 13}, {1, 3, 9}, {0, 3, 21}};
    for (const TRule& rule : rules) {
        if (TypeSets[rule.Type].test(c) && KindSets[rule.Kind].test(c))
            return static_cast<uint8_t>(rule.First + source);
    }
    return 0;
}

} // namespace quindral
