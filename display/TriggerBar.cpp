/*
 * Couples the slider to the driver's trigger level in both directions and narrows the pointer's
 * travel to a band given as plot fractions. SetBand stores the band and recomputes the insets
 * through Realign, which also reruns at every layout.
 */
#include "display/TriggerBar.h"

#include <algorithm>

#include "meter/KelLibDriver.h"
#include "platform/Rounding.h"

namespace quindral {

void TTriggerBar::HandleMouse(const TMouseHandle& event) {
    TSlider::HandleMouse(event);
    if (Driver) Driver->SetTriggerLevel(Position);
}

void TTriggerBar::ReadLevel() {
    if (!Driver) return;
    // A level of 0.42 gives position 42, clamped to Min..Max.
    Position = std::clamp(static_cast<int32_t>(Round(Driver->TriggerLevel * 100.0)), Min, Max);
    Change();
}

void TTriggerBar::SetBand(double low, double high) {
    low = std::clamp(low, 0.0, 1.0);
    high = std::clamp(high, 0.0, 1.0);
    // An unchanged band skips the realign and the repaint.
    if (low == BandLow && high == BandHigh) return;
    BandLow = std::min(low, high);
    BandHigh = std::max(low, high);
    Realign();
    Change();
}

void TTriggerBar::Realign() {
    TSlider::Realign();
    // The rows a plot line at BandHigh and at BandLow is drawn on bound the travel.
    const int32_t span = Bounds.Rect.Height() - 1;
    if (span <= 0) return;
    // Height 101 gives span 100; a band of 0.2..0.7 gives top 30 and bottom 80, so the insets are
    // 30 and 21 and the travel runs over rows 30 to 80.
    const auto top = static_cast<int32_t>(Round(span * (1.0 - BandHigh)));
    const auto bottom = static_cast<int32_t>(Round(span * (1.0 - BandLow)));
    Bounds.Insets = {0, top, 0, span + 1 - bottom};
}

} // namespace quindral
