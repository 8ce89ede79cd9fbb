// The one table of 97 colours (0x00BBGGRR) that the displays, the chart and the meter's channel and
// statistic colours share.
#pragma once

#include <array>
#include <cstdint>

namespace quindral {

constexpr int32_t PaletteSize = 97;

const std::array<uint32_t, PaletteSize>& Palette();
// std::out_of_range "Index %d is out of bounds." outside 0..96.
uint32_t PaletteColour(int32_t index);

} // namespace quindral
