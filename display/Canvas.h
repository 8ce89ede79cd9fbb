// The display's bitmap and the painter that draws on it while a repaint runs. Widgets keep a pointer
// to it; Painter is null outside a repaint, so drawing then stores values and paints nothing.
#pragma once

#include <QImage>
#include <QPainter>

namespace quindral {

struct TCanvas {
    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }

    QImage Image;
    QPainter* Painter = nullptr;
};

struct TRect {
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    // Side 0 left, 1 top, 2 right, 3 bottom.
    int32_t& Edge(int side) { return side == 0 ? Left : side == 1 ? Top : side == 2 ? Right : Bottom; }
    int32_t Edge(int side) const { return side == 0 ? Left : side == 1 ? Top : side == 2 ? Right : Bottom; }
    bool operator==(const TRect&) const = default;

    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

} // namespace quindral
