/*
 * Keeps a table of offset values for one channel, one row per source of its input and one column
 * per range. Every index is clamped into the table, so out-of-range requests reach an edge entry
 * and never throw.
 */
#include "machine/KelOffset.h"

#include <algorithm>

#include "machine/KelInput.h"

namespace quindral {

namespace {

// Clamps to the first or last index. With size 3, -1 gives 0 and 5 gives 2. The size is never 0,
// because the table always has at least one row and one column.
std::size_t Limit(int i, std::size_t size) {
    return static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(size) - 1));
}

} // namespace

// A floor of 1 keeps one row and one column even when the input reports no sources or ranges.
TKelOffset::TKelOffset(TKelInput& input, int channel)
    : Input(input), Channel(channel),
      Table(std::max<std::size_t>(1, input.Setup.Sources.size()),
            std::vector<double>(static_cast<std::size_t>(std::max(1, input.Setup.MaxRanges())), 0.0)) {}

void TKelOffset::Assign(const TKelOffset& source) {
    Table = source.Table;
}

double& TKelOffset::Entry(int source, int range) {
    std::vector<double>& row = Table[Limit(source, Table.size())];
    return row[Limit(range, row.size())];
}

double TKelOffset::Entry(int source, int range) const {
    const std::vector<double>& row = Table[Limit(source, Table.size())];
    return row[Limit(range, row.size())];
}

void TKelOffset::ClearTable() {
    for (std::vector<double>& row : Table)
        std::fill(row.begin(), row.end(), 0.0);
}

TKelAnalogOffset::TKelAnalogOffset(TKelInput& input, int channel, TKelOffsetCodec& codec)
    : TKelOffset(input, channel), Codec(codec) {}

} // namespace quindral
