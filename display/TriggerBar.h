// The trigger level's pointer beside the voltage plot: a slider 0..100 whose travel the plot sets to the
// band its signal spans, so that the pointer sits at the voltage it triggers on.
#pragma once

#include "display/Slider.h"

namespace quindral {

class TKelLibDriver;

class TTriggerBar : public TSlider {
public:
    using TSlider::TSlider;

    // Every handled event also writes the position to the driver's trigger level.
    void HandleMouse(const TMouseHandle& event) override;
    // Takes the driver's trigger level.
    void ReadLevel();
    // The travel as plot fractions (0 bottom, 1 top); the insets follow at every realign.
    void SetBand(double low, double high);
    void Realign() override;
    const char* ClassName() const override { return "TTriggerBar"; }

    TKelLibDriver* Driver = nullptr;
    double BandLow = 0.0;
    double BandHigh = 1.0;
};

} // namespace quindral
