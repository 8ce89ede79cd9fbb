/*
 * Selects one record of a clock description it does not own and writes it into logical registers.
 * Every read goes through Shared, which first hands this selector's Mode and Prescale to the
 * description. Index is stored unclamped and limited only by CurrentIndex, so it can be set before
 * the mode that bounds it.
 */
#include "machine/KelClock.h"

#include <algorithm>

#include "platform/Rounding.h"

namespace quindral {

namespace {

// Logical registers the clock writes.
constexpr uint32_t RegPrescale = 30;
constexpr uint32_t RegSelect = 32;
constexpr uint32_t RegDivisor = 33;
constexpr uint32_t RegModalPrescale = 34;
constexpr uint32_t RegMultiplier = 88;

} // namespace

TKelClock::TKelClock(TKelClocks& clocks, int traceMode) : Clocks(&clocks) {
    // Read back through CurrentIndex, so one past the end is the fastest record.
    Index = Shared().Count();
    if (dynamic_cast<TKelClocksModal*>(Clocks) != nullptr) {
        RoundDown = true;
        UseSecondPair = true;
    }
    SelectMode(traceMode);
}

TKelClocks& TKelClock::Shared() {
    Clocks->SetMode(Mode);
    Clocks->SetPrescale(Prescale);
    return *Clocks;
}

void TKelClock::SelectMode(int m) {
    TKelClocks& clocks = Shared();
    // Shared pushes the current Mode first; Mode is then read back from the description, since a
    // modal one ignores a mode out of range.
    if (m == Mode) return;
    clocks.SetMode(m);
    Mode = clocks.GetMode();
}

void TKelClock::SetPrescale(int p) {
    Prescale = p;
    Shared();
}

int TKelClock::GetPrescale() {
    return Shared().GetPrescale();
}

void TKelClock::SelectFastest() {
    Index = Shared().Count() - 1;
}

int TKelClock::CurrentIndex() {
    const int count = Shared().Count();
    if (Index >= count) return count - 1;
    return Index < 0 ? 0 : Index;
}

double TKelClock::Rate() {
    return Shared().GetRecord(CurrentIndex()).Rate;
}

double TKelClock::MinRate() {
    return Shared().MinRate();
}

double TKelClock::SubRate() {
    return Shared().SubRate;
}

void TKelClock::SetRestricted(bool flag) {
    Shared().Restricted = flag;
}

double TKelClock::EffectiveRate() {
    TKelClocks& clocks = Shared();
    const double fixed = clocks.FixedRate();
    // A mode without Aux reports NominalRate as its fixed rate; modal mode 2 has Aux 8, so with
    // the 40 MHz master it is fixed at 5 MHz.
    if (fixed != clocks.NominalRate()) return fixed;
    return Rate();
}

void TKelClock::SelectIndex(double x) {
    Index = static_cast<int32_t>(Round(x));
}

// A rate is never read as an index: on a family with thousands of records, 1000 Hz would be one.
void TKelClock::SelectRate(double hz) {
    Index = RoundDown ? IndexAtMost(hz) : IndexAtLeast(hz);
}

// Rates rise with the index; a mode can hold thousands of entries, so both searches halve.
int TKelClock::IndexAtLeast(double hz) {
    TKelClocks& clocks = Shared();
    int low = 0, high = clocks.Count() - 1;
    while (low < high) {
        // Lower bound: over rates 1, 2, 4, 8 a request for 3 settles on index 2; above every rate
        // it stops at the last.
        const int middle = low + (high - low) / 2;
        if (clocks.GetRecord(middle).Rate < hz)
            low = middle + 1;
        else
            high = middle;
    }
    return std::max(0, low);
}

int TKelClock::IndexAtMost(double hz) {
    TKelClocks& clocks = Shared();
    int low = 0, high = clocks.Count() - 1;
    while (low < high) {
        // Rounding the middle up keeps low moving when low + 1 == high; over 1, 2, 4, 8 a request
        // for 5 gives 2, below every rate 0.
        const int middle = high - (high - low) / 2;
        if (clocks.GetRecord(middle).Rate > hz)
            high = middle - 1;
        else
            low = middle;
    }
    return high;
}

void TKelClock::Apply(TKelVMRMap& map) {
    const TKelClockRate r = Shared().GetRecord(CurrentIndex());
    if (UseSecondPair) {
        map.SetReg(RegDivisor, static_cast<uint32_t>(r.Divisor));
        map.SetReg(RegModalPrescale, static_cast<uint32_t>(r.Prescale));
        return;
    }
    map.SetReg(RegSelect, static_cast<uint32_t>(r.Select));
    // ~(p - 1) is -p in 32 bits: prescale 8 is written as 0xFFFFFFF8.
    map.SetReg(RegPrescale, ~(static_cast<uint32_t>(r.Prescale) - 1));
    map.SetField(RegMultiplier, 4, 2, static_cast<uint32_t>(r.Multiplier));
}

} // namespace quindral
