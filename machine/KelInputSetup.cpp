/*
 * Builds the constant input description of a model family from fixed tables. Each table row covers
 * a set of families stored as a bit mask, and each constructor takes the first row whose mask
 * holds the family. TKelAnalogSetup turns a row's unit and steps into spans per source and fills
 * SourceMap. TKelInputSetupCustom adds the reference and offset converter rows and the settling
 * time. TKelInputSetup then resolves each calibration item's source codes into positions through
 * the finished analog setup, so it relies on Analog being built first.
 */
#include "machine/KelInputSetup.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace quindral {

namespace {

// Families run 0 to 23: ConverterRows has one entry for each, and InSet rejects anything outside.
constexpr int FamilyCount = 24;

// Bit f of the result stands for family f, e.g. Families({2, 5}) is 0x24; each family must be
// below 32 for the shift.
constexpr uint32_t Families(std::initializer_list<int> families) {
    uint32_t set = 0;
    for (int f : families)
        set |= 1u << f;
    return set;
}

// The range check comes first, so a negative or too large family gives false without an
// out-of-range shift.
bool InSet(uint32_t set, int family) {
    return family >= 0 && family < FamilyCount && (set >> family & 1u) != 0;
}

// ---- analog sources ----

struct TSourceRow {
    uint8_t Code;
    int32_t Route;
    double Factor;
    int32_t Flag;
};

// Count becomes the setup's Count, OffsetCodes become bits of OffsetSources, and the Unit x Steps
// spans are divided by each source's Factor.
struct TAnalogRow {
    uint32_t FamilySet;
    int32_t Count;
    std::vector<TSourceRow> Sources;
    double Unit; // direct spans = Unit x Steps
    std::vector<double> Steps;
    std::vector<int> OffsetCodes;
    // The second source repeats the first, code included; SourceMap still tells them apart as codes 0 and 1.
    bool SecondIsCopy;
};

constexpr double Unit47 = 4.705882352941177;
constexpr double Unit52 = 5.217391304347826;

// The rows together cover families 0 to 23, each in one row. Example for families 11 and 12: Unit
// 1 and steps 0.524 to 11.04 give direct spans 0.524, 2.4, 4.8, 11.04, and Factor 1 keeps them for
// both sources.
const std::vector<TAnalogRow>& AnalogRows() {
    // clang-format off
    static const std::vector<TSourceRow> newer = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    static const std::vector<TSourceRow> family6 = {
        {1, 0, 1, 1}, {0, 0, 1.9219569015725102, 0}, {4, 1, 10, 1}};
    static const std::vector<TSourceRow> family7 = {
        {1, 1, 1, 1}, {0, 3, 2.1739130434782608, 0}, {4, 2, 10.090909090909092, 1}, {2, 0, 0, 1}};
    static const std::vector<TSourceRow> family8 = {
        {1, 1, 1, 1}, {0, 3, 2.1739130434782608, 0}, {5, 2, 20.607843137254903, 1}, {2, 0, 0, 1}};
    static const std::vector<double> steps46 = {0.21818181818181817, 1, 2, 4.6};
    static const std::vector<double> steps45 = {0.21818181818181817, 1, 2, 4.529411764705882};
    static const std::vector<double> steps8 = {0.38571428571428573, 1, 2, 4.529411764705882};

    static const std::vector<TAnalogRow> rows = {
        {Families({0, 1, 3, 4}), 2, newer, 1, {0.52, 1.1, 3.5, 5.2, 11.0}, {0, 1}, true},
        {Families({2, 5}),       2, newer, 1, {1.1, 3.5, 5.2, 9.2},        {0, 1}, true},
        {Families({6}),          2, family6, Unit47, steps46, {1, 4}, false},
        {Families({7}),          2, family7, Unit52, steps45, {1, 4}, false},
        {Families({22}),         4, family7, Unit52, steps45, {1, 4}, false},
        {Families({8, 16, 17}),  2, family8, Unit52, steps8,  {1, 4}, false},
        {Families({23}),         4, family8, Unit52, steps8,  {1, 4}, false},
        {Families({9, 10}),      2, {{1, 0, 1, 1}, {0, 0, 0.1696928559307653, 0}},
                                    1, {0.262, 1.2, 2.4, 6.328}, {}, false},
        {Families({11, 12}),     2, {{1, 0, 1, 1}, {0, 0, 1, 0}},
                                    1, {0.524, 2.4, 4.8, 11.04}, {}, false},
        {Families({13, 14, 15}), 2, {{1, 0, 1, 1}, {0, 0, 1.9607843137254901, 0}, {4, 1, 10, 1},
                                     {6, 2, 50, 1}, {2, 3, 0, 1}},
                                    Unit47, steps46, {1, 4, 6}, false},
        {Families({18, 19}),     4, {{1, 1, 1, 1}, {0, 2, 0.20569620253164558, 0}, {2, 0, 0, 1},
                                     {3, 3, 0.17692307692307693, 1}},
                                    1, {0.26, 1.2, 2.4, 6.32}, {}, false},
        {Families({20, 21}),     4, {{1, 1, 1, 1}, {0, 3, 1.9607843137254901, 0},
                                     {4, 2, 10.090909090909092, 1}, {2, 0, 0, 1}},
                                    Unit47, steps45, {1, 4}, false},
    };
    // clang-format on
    return rows;
}

// Throws std::invalid_argument for a family no row holds, which with these rows means one outside
// 0..23.
const TAnalogRow& AnalogRowOf(int family) {
    for (const TAnalogRow& row : AnalogRows())
        if (InSet(row.FamilySet, family)) return row;
    throw std::invalid_argument("no analog inputs for family " + std::to_string(family));
}

// ---- reference of the offset converter (models with capability 21) ----

constexpr int CapReference = 21;

// Centre is a fraction of the converter range; in the rows for families 11 and up, Base plus Gain
// totals 256 (e.g. 51.2 + 204.8).
struct TReferenceRow {
    uint32_t FamilySet;
    double Scale;
    double Centre;
    double Base;
    double Gain;
};

// The newer family's converter scale: the 3.3 V reference times (180 + 820) / 180.
constexpr double NewerScale = (180.0 + 820.0) * 3.3 / 180.0;
constexpr double NewerBase11 = 59.07692307692308;

// clang-format off
const TReferenceRow ReferenceRows[] = {
    {Families({0, 1, 2, 3, 4, 5}),              NewerScale, (NewerScale - 3.3) / (2 * NewerScale), 0, 0},
    {Families({11, 12}),                        0, 0.5, NewerBase11, 256 - NewerBase11},
    {Families({13, 14, 15, 18, 19, 20, 21, 22, 23}), 0, 0.5, 51.2, 204.8},
};
// clang-format on

// ---- offset converter ----

struct TConverterRow {
    double Scale; // volts
    // Bits of the offset code the converter keeps: 0xFF keeps eight, 0x3F six, 0x0F four.
    uint32_t Mask;
    double Fine;
};

constexpr double Scale6 = 4.084967320261438;
constexpr double Scale13 = 8.169934640522875;
constexpr double Scale7 = 6.038647342995169;

// clang-format off
constexpr TConverterRow ConverterRows[FamilyCount] = {
    {0, 0xFF, 0}, {0, 0xFF, 0}, {0, 0xFF, 0}, {0, 0xFF, 0}, {0, 0xFF, 0}, {0, 0xFF, 0}, // 0-5
    {Scale6,  0xFF, 0},                                                           // 6
    {Scale7,  0x3F, 0},                                                           // 7
    {Scale7,  0x3F, 0},                                                           // 8
    {0, 0xFF, 0}, {0, 0xFF, 0}, {0, 0xFF, 0}, {0, 0xFF, 0},                       // 9-12
    {Scale13, 0xFF, 0.78125}, {Scale13, 0xFF, 0.78125}, {Scale13, 0xFF, 0.78125}, // 13-15
    {Scale7,  0x3F, 0}, {Scale7, 0x3F, 0},                                        // 16, 17
    {0, 0xFF, 0}, {0, 0xFF, 0},                                                   // 18, 19
    {Scale13, 0x0F, 0}, {Scale13, 0x0F, 0},                                       // 20, 21
    {Scale7,  0x0F, 0}, {Scale7, 0x0F, 0},                                        // 22, 23
};
// clang-format on

// ---- calibration items, sources named by code ----

struct TCodeRange {
    int Code;
    int Range;
};

// Sources are named by code and become positions only once the analog setup exists; Reference is
// where the value is read, Positions where it is added.
struct TItemRow {
    uint8_t Kind;
    TCodeRange Reference;
    std::vector<TCodeRange> Positions;
};

struct TCalibrationRow {
    uint32_t FamilySet;
    std::vector<TItemRow> Items;
};

// As with the other tables, the first row holding the family wins; a code missing from the
// family's analog setup would resolve to position -1.
const std::vector<TCalibrationRow>& CalibrationRows() {
    // clang-format off
    static const std::vector<TCalibrationRow> rows = {
        {Families({0, 1, 2, 3, 4, 5}), {
            {0, {0, 0}, {}},
            {1, {0, 0}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}}}},
        {Families({6}), {
            {0, {0, 1}, {}},
            {1, {0, 0}, {{1, 0}, {0, 0}, {4, 0}}},
            {2, {1, 1}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
            {3, {4, 1}, {{4, 0}, {4, 1}, {4, 2}, {4, 3}}}}},
        {Families({7, 20, 21, 22}), {
            {0, {2, 1}, {}},
            {1, {2, 0}, {{2, 0}, {1, 0}, {0, 0}, {4, 0}}},
            {2, {1, 1}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
            {3, {4, 1}, {{4, 0}, {4, 1}, {4, 2}, {4, 3}}}}},
        {Families({8, 16, 17, 23}), {
            {0, {2, 1}, {}},
            {1, {2, 0}, {{2, 0}, {1, 0}, {0, 0}, {5, 0}}},
            {2, {1, 1}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
            {3, {5, 1}, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}}}},
        {Families({9, 10, 11, 12}), {
            {0, {0, 1}, {}},
            {1, {0, 0}, {{0, 0}, {1, 0}}},
            {2, {1, 1}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}}}},
        {Families({13, 14, 15}), {
            {0, {2, 1}, {}},
            {1, {2, 0}, {{2, 0}, {1, 0}, {0, 0}, {4, 0}, {6, 0}}},
            {2, {1, 1}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
            {3, {4, 1}, {{4, 0}, {4, 1}, {4, 2}, {4, 3}}},
            {4, {6, 1}, {{6, 0}, {6, 1}, {6, 2}, {6, 3}}}}},
        {Families({18, 19}), {
            {0, {2, 1}, {}},
            {1, {2, 0}, {{1, 0}, {0, 0}, {2, 0}, {3, 0}}},
            {2, {1, 1}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}}}},
    };
    // clang-format on
    return rows;
}

// With capability 1 the setup's Settling is 3 samples, otherwise 0.
constexpr int CapSettling = 1;
constexpr double SettlingSamples = 3;

} // namespace

// Codes outside 0..6 give -1 without touching the array.
int TKelChannelSetup::PositionOf(int code) const {
    if (code < 0 || code >= CodeCount) return -1;
    return SourceMap[static_cast<std::size_t>(code)];
}

// Negative values are rejected before the size_t casts, so they cannot wrap into large indices.
bool TKelChannelSetup::HasSpan(int source, int range) const {
    if (source < 0 || static_cast<std::size_t>(source) >= Sources.size()) return false;
    return range >= 0 &&
           static_cast<std::size_t>(range) < Sources[static_cast<std::size_t>(source)].Spans.size();
}

double TKelChannelSetup::SpanAt(int source, int range) const {
    if (!HasSpan(source, range)) return 0;
    return Sources[static_cast<std::size_t>(source)].Spans[static_cast<std::size_t>(range)];
}

// Yields 0 for a setup with no sources.
int TKelChannelSetup::MaxRanges() const {
    std::size_t most = 0;
    for (const TKelSourceRecord& source : Sources)
        most = std::max(most, source.Spans.size());
    return static_cast<int>(most);
}

// One group with a single source of code 0 and one 5 V range, mapped from code 0 to position 0.
TKelLogicSetup::TKelLogicSetup() {
    Count = 1;
    TKelSourceRecord source;
    source.Code = 0;
    source.Route = 0;
    source.Factor = 1;
    source.Flag = 0;
    source.Spans = {5.0};
    Sources.push_back(source);
    SourceMap[0] = 0;
}

// The direct spans are built once from the row, then each source's spans are derived from them.
TKelAnalogSetup::TKelAnalogSetup(int family) {
    const TAnalogRow& row = AnalogRowOf(family);
    Count = row.Count;
    std::vector<double> direct;
    for (double step : row.Steps)
        direct.push_back(row.Unit * step);
    for (const TSourceRow& s : row.Sources) {
        TKelSourceRecord source;
        source.Code = s.Code;
        source.Route = s.Route;
        source.Factor = s.Factor;
        source.Flag = s.Flag;
        for (double span : direct)
            source.Spans.push_back(s.Factor == 0 ? span : span / s.Factor);
        Sources.push_back(source);
    }
    // Walks backwards so that, where two sources share a code, the first one's position is the one
    // left in SourceMap. The newer families' two sources both carry code 0, so code 0 maps to 0,
    // and SecondIsCopy then sets code 1 to position 1.
    for (std::size_t i = Sources.size(); i-- > 0;)
        SourceMap[Sources[i].Code] = static_cast<int32_t>(i);
    if (row.SecondIsCopy) {
        SourceMap[0] = 0;
        SourceMap[1] = 1;
    }
    // Each offset code sets its bit, e.g. {1, 4} gives 0x12; rows without codes leave 0.
    for (int code : row.OffsetCodes)
        OffsetSources |= 1u << code;
}

// Without capability 21, or for a family in no row (6 to 10, 16, 17), all four values stay 0.
TKelReferenceSetup::TKelReferenceSetup(int family, const TKelCapabilities& capabilities) {
    if (!capabilities.test(CapReference)) return;
    for (const TReferenceRow& row : ReferenceRows) {
        if (!InSet(row.FamilySet, family)) continue;
        Scale = row.Scale;
        Centre = row.Centre;
        Base = row.Base;
        Gain = row.Gain;
        return;
    }
}

// Members initialise in declaration order, so Analog's lookup throws for an unknown family before
// ConverterRows is indexed with it.
TKelInputSetupCustom::TKelInputSetupCustom(int family, const TKelCapabilities& capabilities)
    : Analog(family), Reference(family, capabilities) {
    Settling = capabilities.test(CapSettling) ? SettlingSamples : 0;
    const TConverterRow& converter = ConverterRows[family];
    OffsetScale = converter.Scale;
    OffsetMask = converter.Mask;
    OffsetFine = converter.Fine;
}

// Only the first matching calibration row is used. Each item's reference and positions become
// positions in Analog's Sources; e.g. for family 6, code 4 is the third source, position 2.
TKelInputSetup::TKelInputSetup(int family, const TKelCapabilities& capabilities)
    : TKelInputSetupCustom(family, capabilities) {
    for (const TCalibrationRow& row : CalibrationRows()) {
        if (!InSet(row.FamilySet, family)) continue;
        for (const TItemRow& itemRow : row.Items) {
            TKelCalibrationItem item;
            item.Kind = itemRow.Kind;
            item.Source = Analog.PositionOf(itemRow.Reference.Code);
            item.Range = itemRow.Reference.Range;
            for (const TCodeRange& p : itemRow.Positions)
                item.Positions.push_back({Analog.PositionOf(p.Code), p.Range});
            Calibration.push_back(item);
        }
        return;
    }
}

} // namespace quindral
