// A grid of cells over a rectangle whose edges may follow edges of other aligners (realigned in the
// order they were added to the display, so an aligner follows only aligners added before it).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "display/Canvas.h"

namespace quindral {

class TAligner {
public:
    enum Side : int { Left = 0, Top = 1, Right = 2, Bottom = 3 };

    explicit TAligner(std::string name = {}) : Name(std::move(name)) {}
    virtual ~TAligner() = default;

    // Values below 1 become 1.
    void SetGrid(int32_t columns, int32_t rows);
    // Left/right follow left/right, top/bottom follow top/bottom; any other pairing is ignored.
    void Anchor(int ownSide, const TAligner* other, int otherSide);
    void SetGridColour(uint32_t colour) { GridColour = colour; }
    // Empty (all zero) outside the grid.
    TRect CellRect(int32_t column, int32_t row) const;
    virtual void Realign();
    // Paints only while GridVisible and the canvas is being painted.
    void DrawGrid();

    std::string Name;
    const TCanvas* Canvas = nullptr;
    int32_t Columns = 1;
    int32_t Rows = 1;
    TRect Rect;
    TRect Margins;
    bool GridVisible = false;
    uint32_t GridColour = 0xFFFFFF;
    uint32_t Borders = 0x0F;

private:
    struct TAnchor {
        const TAligner* Other = nullptr;
        int Side = 0;
    };
    std::array<TAnchor, 4> Anchors;
};

} // namespace quindral
