// Five font sizes chosen by five thresholds of the window's scale factor.
#pragma once

#include <array>
#include <cstdint>

namespace quindral {

class TFontScaler {
public:
    void SetTable(const std::array<int32_t, 5>& sizes, const std::array<double, 5>& thresholds,
                  uint8_t index);
    // Above the last threshold: entry 4; else the first entry whose threshold is above value; a value
    // equal to the last threshold keeps the entry.
    void Select(double value);
    void SelectIndex(uint8_t index) { Index = index > 4 ? 4 : index; }
    int32_t Size() const { return Sizes[Index]; }

    std::array<int32_t, 5> Sizes{10, 10, 10, 10, 10};
    std::array<double, 5> Thresholds{1.0, 1.0, 1.0, 1.0, 1.0};
    uint8_t Index = 2;
};

} // namespace quindral
