/*
 * Builds the shared 97-entry colour table once, on the first Palette call. It starts from a list
 * of fixed index and colour pairs, then adds three channel colour groups repeated in runs.
 * PaletteColour is the bounds-checked reader of the same table.
 */
#include "meter/Palette.h"

#include "meter/DblList.h"

namespace quindral {

namespace {

std::array<uint32_t, PaletteSize> Build() {
    // Value-initialized, so any index that neither the fixed list nor the channel loops set, such
    // as 9..18, stays 0, which is black in 0x00BBGGRR.
    std::array<uint32_t, PaletteSize> p{};
    const uint32_t fixed[][2] = {
        {0, 0x000000},  {1, 0x242424},  {2, 0x1C1C1C},  {3, 0x3C3C3C},  {4, 0x383838},  {5, 0xF0F0F0},
        {6, 0x7D7DFF},  {7, 0xA7FFCA},  {8, 0x7C7C7C},  {19, 0xFFFF00}, {20, 0x808000}, {21, 0x710000},
        {22, 0x3E6EFF}, {23, 0x3D3D98}, {24, 0x00006F}, {25, 0xB1C9E8}, {26, 0x79577A}, {27, 0x49354A},
        {76, 0x808080}, {77, 0x101010}, {78, 0x303030}, {79, 0x909090}, {80, 0xA0A0A0}, {81, 0xF0F0F0},
        {82, 0x00FF00}, {83, 0x303030}, {84, 0x0000FF}, {85, 0x0000FF}, {86, 0xF0F0F0}, {87, 0xFFFF00},
        {88, 0xFFFF00}, {89, 0xFFFFFF}, {90, 0x3365AB}, {91, 0x0000FF}, {92, 0x24AFFF}, {93, 0x00FFFF},
        {94, 0x76DD00}, {95, 0xF6C700}, {96, 0xFF00FF}};
    for (const auto& [index, colour] : fixed)
        p[index] = colour;
    // Channel colours: bright (28-43, the last four rotated by one), darker (44-59), darkest (60-75).
    const uint32_t bright[] = {0x00FFFF, 0x00FF00, 0x66C7FF, 0xFC30FF};
    const uint32_t darker[] = {0x02A0A0, 0x10A000, 0x007BC7, 0xBB24BE};
    const uint32_t darkest[] = {0x006767, 0x006700, 0x005C95, 0x851987};
    // Indexes 28..39 repeat the four bright colours in order, so 28, 32 and 36 all take bright[0].
    for (int i = 0; i < 12; ++i)
        p[static_cast<std::size_t>(28 + i)] = bright[i % 4];
    // Indexes 40..43 use bright[(i + 3) % 4]: 40 takes bright[3], 41 bright[0], 42 bright[1] and
    // 43 bright[2].
    for (int i = 0; i < 4; ++i)
        p[static_cast<std::size_t>(40 + i)] = bright[(i + 3) % 4];
    // Each run of 16 repeats its four colours four times, filling 44..59 with the darker set and
    // 60..75 with the darkest, ending just before fixed entry 76.
    for (int i = 0; i < 16; ++i) {
        p[static_cast<std::size_t>(44 + i)] = darker[i % 4];
        p[static_cast<std::size_t>(60 + i)] = darkest[i % 4];
    }
    return p;
}

} // namespace

const std::array<uint32_t, PaletteSize>& Palette() {
    // A function-local static is built once, on first use, and C++11 makes that initialization
    // thread-safe.
    static const std::array<uint32_t, PaletteSize> palette = Build();
    return palette;
}

uint32_t PaletteColour(int32_t index) {
    if (index < 0 || index >= PaletteSize) ThrowOutOfBounds(index);
    return Palette()[static_cast<std::size_t>(index)];
}

} // namespace quindral
