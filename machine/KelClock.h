// A selector over a shared, not owned clock description: picks a rate and writes it into the logical
// registers. One thread at a time (the driver's work step).
#pragma once

#include <cstdint>

#include "machine/KelClocks.h"
#include "machine/KelModel.h"
#include "machine/KelVMRMap.h"

namespace quindral {

class TKelClock {
public:
    // Selects the fastest record; a modal description rounds rates down and uses the second register pair.
    TKelClock(TKelClocks& clocks, int traceMode);

    void SelectMode(int m);
    void SetPrescale(int p);
    int GetPrescale();
    void SetIndex(int i) { Index = i; }
    void SelectFastest();
    int CurrentIndex();
    double Rate();
    double MinRate();
    double SubRate();
    void SetRestricted(bool flag);
    // The mode's fixed rate where it has one, else the selected rate.
    double EffectiveRate();
    // Selects record x (rounded; read back limited to the records there are).
    void SelectIndex(double x);
    // Selects the record for a rate in Hz: the slowest at least hz, or with RoundDown the fastest at
    // most hz (the last, or the first, when none is).
    void SelectRate(double hz);
    // The record SelectRate would choose in each direction, without selecting it.
    int IndexAtLeast(double hz);
    int IndexAtMost(double hz);
    void Apply(TKelVMRMap& map);
    void Apply(TKelRegister& registers) { Apply(registers.Map); }

    TKelClocks* Clocks; // not owned
    int32_t Index = 0;
    bool RoundDown = false;
    int32_t Mode = 0;
    int32_t Prescale = 1;
    bool UseSecondPair = false;

private:
    // Hands this clock's Mode and Prescale to the shared description before it is read.
    TKelClocks& Shared();
};

} // namespace quindral
