// One channel's capture window: the sample count (by size code) and the sample rate (an index into the
// driver's list of achievable rates, ascending, which the driver owns and fills when connecting). The
// frequency detector steps it Faster or Slower until a frame holds 3 to 8 periods. User-interface thread
// only.
#pragma once

#include <cstdint>

#include "meter/DblList.h"

namespace quindral {

class TTimeBaseObj {
public:
    static constexpr uint8_t DefaultSizeCode = 2;
    static constexpr uint8_t LargestSizeCode = 4;

    explicit TTimeBaseObj(const TDblList* rates = nullptr);

    void SetRates(const TDblList* rates) { Rates = rates; }
    // Codes 0..4 give 200, 500, 1000, 2000, 5000 samples; larger codes give 5000.
    void SetSize(uint8_t code);
    // Hertz; 0.0 when the driver has no rates.
    double Rate() const;
    // Seconds; 0.0 without a rate.
    double Duration() const;
    void Reset() { Fastest(); }
    void Fastest();
    void Slowest() { RateIndex = 0; }
    bool AtFastest() const;
    bool AtSlowest() const { return RateIndex <= 0; }
    void SizeUp();
    void SizeDown();
    void MarkSize();
    void RestoreSize();
    // Automatic steps: a shorter or a longer capture.
    void Faster();
    void Slower();
    void SetRateIndex(int32_t i);
    // The user's steps; stepping down stops at index 1.
    void StepRateUp();
    void StepRateDown();

    int32_t Samples = 1000;
    int32_t RateIndex = 0;
    uint8_t SizeCode = DefaultSizeCode;
    uint8_t SavedSize = DefaultSizeCode;
    bool SizePending = false;

private:
    int32_t RateCount() const { return Rates ? Rates->Count() : 0; }

    const TDblList* Rates;
};

} // namespace quindral
