/*
 * Maps between pixel rows and integer values over the band between the top and bottom insets, with
 * Max at the band's top and Min at its bottom. A left press sets Position from the pressed row and
 * starts a drag, moves update it while dragging, and a left release ends it. Paint draws the
 * pointer at the row of Position, reaching left from the right edge.
 */
#include "display/Slider.h"

#include <algorithm>

#include "display/Colour.h"
#include "platform/Rounding.h"

namespace quindral {

void TSlider::SetPointer(int32_t shape, int32_t length, int32_t width, uint32_t colour) {
    Shape = shape;
    PointerLength = length;
    PointerWidth = width;
    Colour = colour;
}

void TSlider::SetRange(int32_t min, int32_t max) {
    Min = min;
    Max = max;
    // Min and Max may come in either order; Position is kept between them.
    Position = std::clamp(Position, std::min(Min, Max), std::max(Min, Max));
}

int32_t TSlider::ValueAt(int32_t y) const {
    const int32_t h = BandHeight();
    if (h <= 0) return Min + (Max - Min) / 2;
    // With Min 0, Max 100, band top 10 and height 200: row 10 gives 100, row 110 gives 50, row 210
    // gives 0; rows outside the band clamp to the ends.
    const auto v = static_cast<int32_t>(Round(Max - static_cast<double>(Max - Min) * (y - BandTop()) / h));
    return std::clamp(v, std::min(Min, Max), std::max(Min, Max));
}

int32_t TSlider::RowOf(int32_t value) const {
    // An empty range would divide by zero, so every value sits at the band's top.
    if (Max == Min) return BandTop();
    return BandTop() +
           static_cast<int32_t>(Round(static_cast<double>(BandHeight()) * (Max - value) / (Max - Min)));
}

void TSlider::Realign() {
    if (!Aligner) return;
    const TRect cell = Aligner->CellRect(Column, Row);
    // Only the rectangle is copied; the insets are left as they were.
    Bounds.SetRect(cell.Left, cell.Top, cell.Right, cell.Bottom);
}

void TSlider::HandleMouse(const TMouseHandle& event) {
    switch (event.Kind) {
    case TMouseHandle::LeftDown:
        Position = ValueAt(event.Y);
        Dragging = true;
        break;
    case TMouseHandle::Move:
        if (Dragging) Position = ValueAt(event.Y);
        break;
    case TMouseHandle::LeftUp:
        Dragging = false;
        break;
    default:
        break;
    }
}

void TSlider::Paint() {
    QPainter* p = Painter();
    if (!Visible || !p) return;
    const int y = RowOf(Position);
    const int half = static_cast<int>(Round(PointerWidth / 2.0));
    const int r = Bounds.Rect.Right;
    const int l = r - PointerLength;
    p->setPen(ToQColor(Colour));
    p->setBrush(ToQColor(Colour));
    // Shape 0 is a bar, 1 a triangle pointing right, anything else a thin line that ignores
    // PointerWidth.
    if (Shape == 0) {
        const QPoint bar[] = {{r, y - half}, {l, y - half}, {l, y + half}, {r, y + half}};
        p->drawPolygon(bar, 4);
    } else if (Shape == 1) {
        const QPoint triangle[] = {{l, y - half}, {r, y}, {l, y + half}};
        p->drawPolygon(triangle, 3);
    } else {
        const QPoint thin[] = {{r, y - 1}, {l, y - 1}, {l, y + 1}, {r, y + 1}};
        p->drawPolygon(thin, 4);
    }
}

} // namespace quindral
