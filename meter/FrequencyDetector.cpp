/*
 * Turns each frame's peak count into a lock flag and a time-base step; in manual mode it returns
 * None and leaves Locked untouched.
 */
#include "meter/FrequencyDetector.h"

#include "platform/Rounding.h"

namespace quindral {

TTimeBaseStep TFrequencyDetector::Update(double peakCount) {
    if (Manual) return TTimeBaseStep::None;
    const int64_t m = SafeRound(peakCount);
    // Locked is set before the step is chosen, so 9 peaks gives Faster and unlocked.
    Locked = m >= MinPeaks && m <= MaxPeaks;
    if (m < MinPeaks) return TTimeBaseStep::Slower;
    if (m > MaxPeaks) return TTimeBaseStep::Faster;
    return TTimeBaseStep::None;
}

void TFrequencyDetector::SetManual(bool manual) {
    Manual = manual;
    if (manual) Locked = false;
}

} // namespace quindral
