// A vertical value slider with a drawn pointer at its right edge. Rows map to values through the band
// inside the insets, both ways, so that a click lands the pointer where it was made.
#pragma once

#include "display/DisplayWidget.h"

namespace quindral {

class TSlider : public TDisplayWidget {
public:
    using TDisplayWidget::TDisplayWidget;

    void SetPointer(int32_t shape, int32_t length, int32_t width, uint32_t colour);
    void SetRange(int32_t min, int32_t max);
    // The value at pixel row y, clamped to Min..Max; the middle of the range when the band is empty.
    int32_t ValueAt(int32_t y) const;
    // The pixel row of a value.
    int32_t RowOf(int32_t value) const;

    void HandleMouse(const TMouseHandle& event) override;
    void Paint() override;
    // The bounds take the whole cell; the insets only narrow the band.
    void Realign() override;
    const char* ClassName() const override { return "TSlider"; }
    uint32_t ShownColour() const override { return Colour; }
    std::string ShownText() const override { return std::to_string(Position); }

    int32_t Min = 0;
    int32_t Max = 100;
    int32_t Position = 50;
    bool Dragging = false;
    int32_t Shape = 1;
    int32_t PointerLength = 5;
    int32_t PointerWidth = 5;
    uint32_t Colour = 0xFFFFFF;

private:
    int32_t BandTop() const { return Bounds.Rect.Top + Bounds.Insets.Top; }
    int32_t BandHeight() const { return Bounds.Rect.Height() - Bounds.Insets.Top - Bounds.Insets.Bottom; }
};

} // namespace quindral
