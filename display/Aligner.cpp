/*
 * Lays out a grid of equal cells inside a rectangle inset by its margins, lets each edge copy an
 * edge of another aligner, and paints the grid lines. Realign copies the anchored edges first.
 * CellRect then splits the inner width and height with rounding, and DrawGrid takes its inner line
 * positions from CellRect, so drawn lines and cell edges always agree.
 */
#include "display/Aligner.h"

#include <algorithm>

#include "display/Colour.h"
#include "platform/Rounding.h"

namespace quindral {

void TAligner::SetGrid(int32_t columns, int32_t rows) {
    Columns = std::max(columns, 1);
    Rows = std::max(rows, 1);
}

void TAligner::Anchor(int ownSide, const TAligner* other, int otherSide) {
    if (ownSide < 0 || ownSide > 3 || otherSide < 0 || otherSide > 3) return;
    // Even sides (left, right) are horizontal positions and odd sides (top, bottom) vertical ones,
    // so a pairing such as own 0 with other 1 is dropped and the old anchor stays.
    if ((ownSide % 2) != (otherSide % 2)) return;
    Anchors[static_cast<std::size_t>(ownSide)] = {other, otherSide};
}

void TAligner::Realign() {
    for (int side = 0; side < 4; ++side) {
        const TAnchor& a = Anchors[static_cast<std::size_t>(side)];
        // An edge without an anchor keeps whatever value it already has.
        if (!a.Other) continue;
        const TRect& r = a.Other->Rect;
        const TRect& m = a.Other->Margins;
        switch (a.Side) {
        case Left:
            // The followed edge is the other aligner's inner edge, inside its margins: for its
            // Left, r.Left + m.Left.
            Rect.Edge(side) = r.Left + m.Left;
            break;
        case Top:
            Rect.Edge(side) = r.Top + m.Top;
            break;
        case Right:
            Rect.Edge(side) = r.Right - m.Right;
            break;
        default:
            Rect.Edge(side) = r.Bottom - m.Bottom;
            break;
        }
    }
}

TRect TAligner::CellRect(int32_t column, int32_t row) const {
    if (column < 0 || column >= Columns || row < 0 || row >= Rows) return {};
    const double w = Rect.Width() - Margins.Left - Margins.Right;
    const double h = Rect.Height() - Margins.Top - Margins.Bottom;
    auto x = [&](int32_t c) {
        // Cell boundaries are rounded from the inner origin. Example: an inner width of 100 with 3
        // columns gives offsets 0, 33, 67 and 100, so neighbouring cells share an edge with no gap
        // or overlap.
        return Rect.Left + static_cast<int32_t>(Round(c * w / Columns)) + Margins.Left;
    };
    auto y = [&](int32_t r) { return Rect.Top + static_cast<int32_t>(Round(r * h / Rows)) + Margins.Top; };
    return {x(column), y(row), x(column + 1), y(row + 1)};
}

void TAligner::DrawGrid() {
    if (!GridVisible || !Canvas || !Canvas->Painter) return;
    QPainter& p = *Canvas->Painter;
    const QPen saved = p.pen();
    p.setPen(ToQColor(GridColour));
    const int l = Rect.Left + Margins.Left;
    const int t = Rect.Top + Margins.Top;
    const int r = Rect.Right - Margins.Right;
    const int b = Rect.Bottom - Margins.Bottom;
    // Borders bits 1, 2, 4 and 8 select the left, top, right and bottom edges of the inner
    // rectangle.
    if (Borders & 1u) p.drawLine(l, t, l, b);
    if (Borders & 2u) p.drawLine(l, t, r, t);
    if (Borders & 4u) p.drawLine(r, t, r, b);
    if (Borders & 8u) p.drawLine(l, b, r, b);
    // Inner lines start at index 1; the outer edges come only from the Borders bits above.
    for (int32_t row = 1; row < Rows; ++row) {
        const int y = CellRect(0, row).Top;
        p.drawLine(l, y, r, y);
    }
    for (int32_t col = 1; col < Columns; ++col) {
        const int x = CellRect(col, 0).Left;
        p.drawLine(x, t, x, b);
    }
    // The pen is restored so that later drawing in the same repaint keeps its own colour.
    p.setPen(saved);
}

} // namespace quindral
