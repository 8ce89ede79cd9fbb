/*
 * Keeps the generator's parameter record and, in the wave table, one cycle of points built from
 * it. SetParams compares each new word with the stored one by its bits, adds the change bits to
 * Changes, sets Count when it is 0 and then Rate, and ends in ParamsChanged. In the wave table
 * that calls Refresh, which builds the cycle while the playback flag is set and drops it
 * otherwise. Sample and Render then read count points from that table at a requested rate.
 */
#include "capture/KelWave.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "capture/KelRecord.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {

// Parameter words compare as stored, so that a NaN or a signed zero counts as what it is.
bool SameWord(double a, double b) {
    // 0.0 and -0.0 count as different, and a NaN as equal to a NaN with the same bits.
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

int64_t Wrap(int64_t a, int64_t n) {
    // The result is always in 0..n-1, also for a negative a: Wrap(-3, 8) = (5 % 8) = 5.
    return (a % n + n) % n;
}

// The point round(x) of a cycle of n points, counted around the cycle.
int64_t CyclePoint(double x, int64_t n) {
    // Infinite and NaN positions map to the first point.
    if (!std::isfinite(x)) return 0;
    // Beyond 2^52 every double is a whole number; fmod keeps it inside the integers Round can take.
    if (std::fabs(x) >= 0x1p52) x = std::fmod(x, static_cast<double>(n));
    return Wrap(Round(x), n);
}

double WholeRate(double rate) {
    // Rates at or above 2^52 are already whole and are passed on as they are.
    return std::fabs(rate) < 0x1p52 ? static_cast<double>(Round(rate)) : rate;
}

// Falling half over n - m points from the peak, rising half over m points, both started r points in.
void Sine(std::vector<double>& cycle, int64_t m, int64_t r) {
    const int64_t n = static_cast<int64_t>(cycle.size());
    const double pi = std::numbers::pi;
    // Starts at sin(pi/2) = 1 and falls toward -1; with n = 8 and r = 1 the peak lands on index 1.
    for (int64_t j = 0; j < n - m; ++j)
        cycle[static_cast<std::size_t>(Wrap(j + r, n))] =
            std::sin(pi * (0.5 + static_cast<double>(j) / static_cast<double>(n - m)));
    // With m = 0 this loop is empty, so its division by m never runs.
    for (int64_t j = n - m; j < n; ++j)
        cycle[static_cast<std::size_t>(Wrap(j + r, n))] =
            std::sin(pi * (1.5 + static_cast<double>(j - (n - m)) / static_cast<double>(m)));
}

void Square(std::vector<double>& cycle, int64_t m) {
    for (std::size_t i = 0; i < cycle.size(); ++i)
        cycle[i] = static_cast<int64_t>(i) < m ? 1.0 : -1.0;
}

// Rising over m points, falling over the rest, centred on the start of the cycle.
void Triangle(std::vector<double>& cycle, int64_t m, int64_t r) {
    const int64_t n = static_cast<int64_t>(cycle.size());
    // Point j goes to index j - r, so with n = 8, duty 0.25 (m = 2, r = 1) index 7 holds -1, index
    // 0 holds 0 and index 1 holds the peak 1.
    for (int64_t j = 0; j < m; ++j)
        cycle[static_cast<std::size_t>(Wrap(j + n - r, n))] =
            2.0 * static_cast<double>(j) / static_cast<double>(m) - 1;
    for (int64_t j = m; j < n; ++j)
        cycle[static_cast<std::size_t>(Wrap(j + n - r, n))] =
            1 - 2.0 * static_cast<double>(j - m) / static_cast<double>(n - m);
}

} // namespace

// ---- TKelWave ----

void TKelWave::SetParams(const TKelWaveParams& params) {
    const TKelWaveParams& old = FParams;
    uint32_t changes = 0;
    bool extraSame = true;
    for (int i = 0; i < TKelWaveParams::ExtraCount; ++i)
        extraSame = extraSame && SameWord(old.Extra[static_cast<std::size_t>(i)],
                                          params.Extra[static_cast<std::size_t>(i)]);
    const bool shapeSame =
        old.Shape == params.Shape && old.Points == params.Points && SameWord(old.Duty, params.Duty);
    const bool frequencySame = SameWord(old.Frequency, params.Frequency);
    if (!shapeSame || !frequencySame || !SameWord(old.Phase, params.Phase) || !extraSame ||
        old.Flags != params.Flags)
        changes |= ChangedWord;
    if (!shapeSame) changes |= ChangedShape;
    // Bit 0 is the playback flag; the other bits only raise ChangedFlags.
    if (((old.Flags ^ params.Flags) & 1u) != 0) changes |= ChangedPlayback;
    if (((old.Flags ^ params.Flags) & ~1u) != 0) changes |= ChangedFlags;
    constexpr std::size_t span = TKelWaveParams::PlaySpanWord;
    constexpr std::size_t centre = TKelWaveParams::PlayCentreWord;
    if (!SameWord(old.Extra[span], params.Extra[span]) || !SameWord(old.Extra[centre], params.Extra[centre]))
        changes |= ChangedLevels;
    if (!shapeSame || !frequencySame) changes |= ChangedTable;
    // Bits gather over calls until ClearChanges.
    Changes |= changes;
    FParams = params;
    // FParams is stored before SetCount, so a wave table's Refresh there already sees the new
    // parameters.
    if (GetCount() == 0) SetCount(params.Points);
    SetRate(WholeRate(static_cast<double>(GetCount()) * params.Frequency));
    ParamsChanged();
}

void TKelWave::Assign(const TKelVector& source) {
    TKelVector::Assign(source);
    // From another wave the parameters go through SetParams, so they add change bits and refresh
    // the table.
    if (const auto* wave = dynamic_cast<const TKelWave*>(&source)) SetParams(wave->Params());
}

// ---- TKelWaveTable ----

void TKelWaveTable::SetCount(int32_t count) {
    TKelWave::SetCount(count);
    Refresh();
}

void TKelWaveTable::ParamsChanged() {
    Refresh();
}

void TKelWaveTable::Assign(const TKelVector& source) {
    // The base Assign may build a table first; the source's table then replaces it.
    TKelWave::Assign(source);
    if (const auto* table = dynamic_cast<const TKelWaveTable*>(&source)) {
        Table = table->Table;
        Valid = table->Valid;
        FBuiltFor = table->FBuiltFor;
    }
}

TKelWaveTable::TCycle TKelWaveTable::Wanted() const {
    return {Params().Shape, Params().Duty, Params().Phase, GetCount()};
}

// The table follows every change of what it depends on while playback is selected; otherwise a table
// that no longer fits is dropped.
void TKelWaveTable::Refresh() {
    const TCycle wanted = Wanted();
    // A table built for the same shape, duty, phase and count is kept as it is.
    if (FBuiltFor && *FBuiltFor == wanted) return;
    if (IsPlayback()) {
        Build(wanted);
        return;
    }
    FBuiltFor.reset();
    Table.clear();
    Valid = 0;
}

void TKelWaveTable::Build(const TCycle& cycle) {
    FBuiltFor = cycle;
    Table.clear();
    Valid = 0;
    const int64_t n = cycle.Count;
    // An unusable count or shape still records FBuiltFor, so Refresh does not try again until the
    // cycle changes.
    if (n <= 0 || cycle.Shape > 2) return;
    const double duty = std::isnan(cycle.Duty) ? 0 : std::clamp(cycle.Duty, 0.0, 1.0);
    const double points = static_cast<double>(n);
    // n = 8, duty 0.25 gives m = 2 and r = 1; a NaN duty counts as 0.
    const int64_t m = std::clamp<int64_t>(Round(points * duty), 0, n);
    const int64_t r = Round(points * duty / 2);
    std::vector<double> built(static_cast<std::size_t>(n));
    if (cycle.Shape == 0)
        Sine(built, m, r);
    else if (cycle.Shape == 1)
        Square(built, m);
    else
        Triangle(built, m, r);
    // A phase of 0.5 with n = 8 gives shift 4: built[i] goes to Table[(i + 4) % 8].
    const int64_t shift = CyclePoint(points * cycle.Phase, n);
    Table.resize(built.size());
    for (int64_t i = 0; i < n; ++i)
        Table[static_cast<std::size_t>(Wrap(i + shift, n))] = built[static_cast<std::size_t>(i)];
    Valid = 1;
}

std::vector<double> TKelWaveTable::Sample(double rate, int32_t count) const {
    if (Valid == 0 || Table.empty() || count < 1 || !(rate > 0)) return {};
    // At the wave's own rate and count the caller gets a copy of the whole table.
    if (rate == GetRate() && count == GetCount()) return Table;
    const int64_t n = static_cast<int64_t>(Table.size());
    const double step = GetRate() / rate;
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        values[static_cast<std::size_t>(k)] = Table[static_cast<std::size_t>(CyclePoint(k * step, n))];
    return values;
}

void TKelWaveTable::Render(TKelData& data, double rate, int32_t count) const {
    data.SetRate(rate);
    data.SetValues(Sample(rate, count));
}

void TKelWaveTable::Render(TKelRecord& record, double rate, int32_t count) const {
    record.Rate = rate;
    record.Data = Sample(rate, count);
    // The count follows what Sample returned, 0 when it returned nothing.
    record.SetCount(static_cast<int32_t>(record.Data.size()));
}

void TKelWave::SetPlayback(bool on) {
    TKelWaveParams params = FParams;
    // Only bit 0 changes; going through SetParams records ChangedPlayback and builds or drops the
    // table.
    params.Flags = on ? params.Flags | 1u : params.Flags & ~1u;
    SetParams(params);
}

} // namespace quindral
