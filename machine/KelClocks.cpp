#include "machine/KelClocks.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quindral {

namespace {

struct TModeRow {
    int32_t Divisor;
    int32_t Select;
    int32_t Aux;
    int32_t Prescale;
    int32_t Multiplier;
};

// Divisor and Select bound the mode's divisors; Aux divides the mode's fixed rate.
// clang-format off
constexpr TModeRow ModeRows[TKelClocksModal::ModeCount] = {
    // Divisor  Select  Aux  Prescale  Multiplier
    {13,        40,     0,   65536,    1},  // 0
    {6,         12,     0,   1,        1},  // 1 (Divisor 8 for family 4)
    {2,         5,      8,   1,        1},  // 2
    {5,         16384,  0,   1,        1},  // 3
    {4,         4,      0,   1,        1},  // 4
    {1,         3,      4,   1,        1},  // 5
    {13,        40,     0,   65536,    2},  // 6
    {8,         12,     0,   1,        2},  // 7
    {4,         5,      8,   1,        2},  // 8
    {45,        16384,  0,   1,        1},  // 9
    {40,        16384,  0,   1,        2},  // 10
    {1,         4,      5,   1,        1},  // 11
    {8,         12,     0,   1,        1},  // 12
    {4,         5,      8,   1,        1},  // 13
};
// clang-format on

constexpr double MasterModal = 40000000;

struct TBaseClock {
    int32_t Select;
    double Hz;
};

constexpr TBaseClock ClassicClocks[] = {
    {0, 4000000},  {1, 5000000},  {2, 10000000}, {3, 13500000},
    {4, 20000000}, {5, 25000000}, {6, 33000000}, {7, 40000000},
};

constexpr TBaseClock ExtendedClocks[] = {
    {0, 4000000},  {1, 12800000}, {2, 20000000}, {3, 25000000},
    {4, 27000000}, {5, 32000000}, {6, 37000000}, {7, 40000000},
};

// Multiplier of an undivided extended base clock, by Select. Select 0 never survives undivided:
// 4 MHz is taken by Select 5 divided by 8.
constexpr int32_t ExtendedMultiplier[] = {0, 0, 2, 2, 2, 2, 3, 3};

// Prescalers offered per Select over the classic base clocks (families 15 and 21).
const std::vector<std::vector<int32_t>> ClassicPrescales = {
    {256, 128, 64, 32, 16, 8, 4, 2, 1}, // Select 0
    {1},                                // Select 1
    {1},                                // Select 2
    {32, 8, 2, 1},                      // Select 3
    {256, 128, 64, 32, 16, 8, 1},       // Select 4
    {64, 32, 16, 8, 4, 2, 1},           // Select 5
    {64, 32, 16, 8, 4, 2, 1},           // Select 6
    {8, 4, 1},                          // Select 7
};

TKelClockRate TableRecord(const TBaseClock& base, int32_t prescale, int32_t multiplier) {
    TKelClockRate r;
    r.Rate = base.Hz / prescale;
    r.Select = base.Select;
    r.Prescale = prescale;
    r.Multiplier = multiplier;
    return r;
}

// Among equal rates the divided faster base clock comes first (5 MHz: 40 MHz / 8 before 5 MHz / 1).
void OrderByRate(TKelClockTable& records) {
    std::sort(records.begin(), records.end(), [](const TKelClockRate& a, const TKelClockRate& b) {
        if (a.Rate != b.Rate) return a.Rate < b.Rate;
        return a.Select > b.Select;
    });
}

// Which base clock keeps a rate that two of them give: 5, 4, 3, 2, 1, 0, then 6, then 7.
int Preference(int32_t select) {
    switch (select) {
    case 7:
        return 0;
    case 6:
        return 1;
    default:
        return select + 2;
    }
}

// Walks an ordered list, dropping the less preferred of two neighbours with equal rates. The last pair
// is never compared; no list has equal rates at its top.
void MergeEqualRates(TKelClockTable& records) {
    std::size_t i = 0;
    while (i + 2 < records.size()) {
        if (records[i].Rate != records[i + 1].Rate) {
            ++i;
            continue;
        }
        const bool dropFirst = Preference(records[i].Select) < Preference(records[i + 1].Select);
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(dropFirst ? i : i + 1));
    }
}

TKelClockTable OneRecord() {
    return {TableRecord({1, 25000000}, 1, 0)};
}

TKelClockTable EightRecords() {
    TKelClockTable records;
    for (const TBaseClock& base : ClassicClocks)
        records.push_back(TableRecord(base, 1, 0));
    return records;
}

TKelClockTable ClassicPrescaled() {
    TKelClockTable records;
    for (const TBaseClock& base : ClassicClocks)
        for (int32_t prescale : ClassicPrescales[base.Select])
            records.push_back(TableRecord(base, prescale, 0));
    return records;
}

// Every base clock divided by 1, 2, 4 .. 256; merging leaves each rate once.
TKelClockTable ExtendedPowersOfTwo() {
    TKelClockTable records;
    for (const TBaseClock& base : ExtendedClocks) {
        for (int32_t prescale = 1; prescale <= 256; prescale *= 2) {
            const int32_t multiplier = prescale == 1 ? ExtendedMultiplier[base.Select] : 1;
            records.push_back(TableRecord(base, prescale, multiplier));
        }
    }
    return records;
}

// Every base clock divided by every prescale 1 .. 256, laid out from the slowest copies up to the
// undivided base clocks at the end.
TKelClockTable ExtendedAllPrescales() {
    constexpr std::size_t baseCount = std::size(ExtendedClocks);
    constexpr std::size_t total = 256 * baseCount;
    TKelClockTable records(total);
    for (std::size_t k = 0; k < baseCount; ++k) {
        TKelClockRate& r = records[total - baseCount + k];
        r = TableRecord(ExtendedClocks[k], 1, 1);
        r.Divisor = 1;
        r.Aux = 1;
    }
    int32_t d = 2;
    std::size_t source = total - 1;
    for (std::size_t pos = total - baseCount; pos-- > 0;) {
        TKelClockRate& r = records[pos];
        r = records[source];
        r.Prescale = d;
        r.Rate = records[source].Rate / d;
        if (source == total - baseCount) {
            source = total - 1;
            ++d;
        } else {
            --source;
        }
    }
    return records;
}

} // namespace

std::unique_ptr<TKelClocks> TKelClocks::CreateFor(int family) {
    if (family >= 0 && family <= 5) return std::make_unique<TKelClocksModal>(family);
    return std::make_unique<TKelClocksTable>(family);
}

int TKelClocks::LimitIndex(int index) const {
    return std::max(0, std::min(index, Count() - 1));
}

TKelClocksModal::TKelClocksModal(int family) : Family(static_cast<uint8_t>(family)) {
    for (const TModeRow& row : ModeRows) {
        TKelClockRate r;
        r.Divisor = row.Divisor;
        r.Select = row.Select;
        r.Aux = row.Aux;
        r.Prescale = row.Prescale;
        r.Multiplier = row.Multiplier;
        Records.push_back(r);
    }
    if (family == 4) Records[1].Divisor = 8;
    SetMaster(MasterModal);
}

int TKelClocksModal::Count() const {
    const TKelClockRate& r = Records[Mode];
    const int count = r.Select - r.Divisor + 1;
    // Family 1 loses the fastest divisor of mode 2 while restricted.
    if (Restricted && Family == 1 && Mode == 2) return count - 1;
    return count;
}

int TKelClocksModal::GetPrescale() const {
    const int p = Prescale < 1 ? 1 : Prescale;
    return std::min(p, Records[Mode].Prescale);
}

TKelClockRate TKelClocksModal::GetRecord(int index) const {
    TKelClockRate r = Records[Mode];
    r.Divisor = r.Select - LimitIndex(index);
    r.Prescale = GetPrescale();
    r.Rate = Master / (static_cast<double>(r.Divisor) * r.Prescale * r.Multiplier);
    return r;
}

void TKelClocksModal::SetMode(int m) {
    if (m >= 0 && m < ModeCount) Mode = m;
}

void TKelClocksModal::SetMaster(double hz) {
    TKelClocks::SetMaster(hz);
    for (TKelClockRate& r : Records)
        r.Rate = static_cast<double>(Round(hz / r.Divisor));
    SubRate = hz / 256;
}

double TKelClocksModal::FixedRate() const {
    const TKelClockRate& r = Records[Mode];
    if (r.Aux == 0) return NominalRate();
    return Master / (static_cast<double>(r.Aux) * r.Multiplier);
}

TKelClocksTable::TKelClocksTable(int family) {
    bool merge = false;
    switch (family) {
    case 9:
    case 10:
        Records = OneRecord();
        break;
    case 6:
    case 11:
    case 12:
    case 13:
    case 14:
    case 18:
    case 19:
    case 20:
        Records = EightRecords();
        FDefaultIndex = 5;
        FNominalIndex = 5;
        break;
    case 15:
    case 21:
        Records = ClassicPrescaled();
        FDefaultIndex = 36;
        FNominalIndex = family == 15 ? 36 : 38;
        break;
    case 7:
    case 16:
    case 17:
    case 22:
    case 23:
        Records = ExtendedPowersOfTwo();
        merge = true;
        FDefaultIndex = 53;
        FNominalIndex = 57;
        break;
    case 8:
        Records = ExtendedAllPrescales();
        merge = true;
        FDefaultIndex = 2043;
        FNominalIndex = 2047;
        break;
    default:
        throw std::invalid_argument("no clock table for family " + std::to_string(family));
    }
    OrderByRate(Records);
    if (merge) MergeEqualRates(Records);
}

} // namespace quindral
