/*
 * Holds five sizes and five thresholds; Select turns a scale value into an index and Size reads
 * the size there.
 */
#include "display/FontScaler.h"

namespace quindral {

void TFontScaler::SetTable(const std::array<int32_t, 5>& sizes, const std::array<double, 5>& thresholds,
                           uint8_t index) {
    Sizes = sizes;
    Thresholds = thresholds;
    SelectIndex(index);
}

void TFontScaler::Select(double value) {
    // With thresholds 0.5, 0.75, 1, 1.25 and 1.5, a value of 0.8 selects index 2, and 1.5 keeps
    // the index.
    if (value > Thresholds[4]) {
        Index = 4;
        return;
    }
    for (uint8_t i = 0; i < 5; ++i) {
        if (value < Thresholds[i]) {
            Index = i;
            return;
        }
    }
}

} // namespace quindral
