/*
 * Keeps the sample count by size code and the rate as an index into a borrowed rate list. Faster
 * and Slower move the rate index, and at either end of the list change the size instead. Before
 * the first such change, MarkSize remembers the size, so that stepping back restores it through
 * RestoreSize.
 */
#include "meter/TimeBaseObj.h"

namespace quindral {

TTimeBaseObj::TTimeBaseObj(const TDblList* rates) : Rates(rates) {
    SetSize(DefaultSizeCode);
}

void TTimeBaseObj::SetSize(uint8_t code) {
    static constexpr int32_t Counts[] = {200, 500, 1000, 2000, 5000};
    SizeCode = code;
    // Codes above LargestSizeCode read the last count, but SizeCode keeps the code as given.
    Samples = Counts[code < LargestSizeCode ? code : LargestSizeCode];
}

double TTimeBaseObj::Rate() const {
    // The check keeps a stale RateIndex from reading past a shorter or empty list.
    if (RateIndex < 0 || RateIndex >= RateCount()) return 0.0;
    return Rates->Get(RateIndex);
}

double TTimeBaseObj::Duration() const {
    const double rate = Rate();
    return rate > 0.0 ? Samples / rate : 0.0;
}

void TTimeBaseObj::Fastest() {
    // With no rates this sets RateIndex to −1. AtSlowest and AtFastest then both hold, and Rate
    // gives 0.0.
    RateIndex = RateCount() - 1;
}

bool TTimeBaseObj::AtFastest() const {
    return RateIndex >= RateCount() - 1;
}

void TTimeBaseObj::SizeUp() {
    if (SizeCode < LargestSizeCode) SetSize(static_cast<uint8_t>(SizeCode + 1));
}

void TTimeBaseObj::SizeDown() {
    if (SizeCode > 0) SetSize(static_cast<uint8_t>(SizeCode - 1));
}

void TTimeBaseObj::MarkSize() {
    SizePending = true;
    SavedSize = SizeCode;
}

void TTimeBaseObj::RestoreSize() {
    if (SizePending) SetSize(SavedSize);
    SizePending = false;
}

void TTimeBaseObj::Faster() {
    bool done = false;
    // At the fastest rate, a shorter capture needs fewer samples. The first time, the size is
    // marked and stepped down; while that change is pending, later calls change nothing.
    if (AtFastest()) {
        if (!SizePending) {
            MarkSize();
            SizeDown();
        }
        done = true;
    } else if (SizePending && AtSlowest()) {
        if (SizeCode == SavedSize)
            RestoreSize();
        else
            SizeDown();
        done = true;
    }
    if (!done && RateIndex < RateCount() - 1) ++RateIndex;
}

void TTimeBaseObj::Slower() {
    bool done = false;
    if (AtSlowest()) {
        if (SizeCode >= LargestSizeCode) {
            // Nothing longer is possible: start the search again from the fastest rate.
            RestoreSize();
            Fastest();
            return;
        }
        if (!SizePending) MarkSize();
        SizeUp();
        done = true;
    } else if (SizePending && AtFastest()) {
        if (SizeCode == SavedSize)
            RestoreSize();
        else
            SizeUp();
        done = true;
    }
    if (!done && RateIndex > 0) --RateIndex;
}

void TTimeBaseObj::SetRateIndex(int32_t i) {
    // An index out of range is ignored, leaving RateIndex as it was.
    if (i >= 0 && i < RateCount()) RateIndex = i;
}

void TTimeBaseObj::StepRateUp() {
    if (RateIndex < RateCount() - 1) ++RateIndex;
}

void TTimeBaseObj::StepRateDown() {
    if (RateIndex > 1) --RateIndex;
}

} // namespace quindral
