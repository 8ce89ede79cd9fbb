// A grid line with an editable value label beside it, and the vertical line the user drags.
#pragma once

#include "display/EditText.h"
#include "display/Line.h"

namespace quindral {

class TDisplayLineEdit : public TGridLine {
public:
    explicit TDisplayLineEdit(std::string name = {});

    void SetLabelSize(int32_t width, int32_t height);
    void SetLabelColours(uint32_t colour, uint32_t background);
    // 0 left of a vertical line, 1 above a horizontal one, 2 right, 3 below.
    void SetLabelSide(uint8_t side);
    // 3 the bottom edge, otherwise the top edge.
    void SetLabelEdge(uint8_t edge) { LabelEdge = edge; }
    void SetVertical(bool vertical) override;
    // Places the label beside the line, flipping it to the other side where it would not fit.
    void Realign() override;
    void SetCanvas(TCanvas* canvas) override;
    const char* ClassName() const override { return "TDisplayLineEdit"; }

    std::unique_ptr<TEditText> Label;
    uint8_t LabelSide = 0;
    uint8_t LabelEdge = 0;
    int32_t LabelWidth = 60;
    int32_t LabelHeight = 20;

private:
    void SetLabelInsets();

    TAligner LabelAligner;
};

class TCursor : public TDisplayLineEdit {
public:
    explicit TCursor(std::string name = {});

    // Clamped to 0..1, then realigned.
    virtual void MoveTo(double v);
    bool Contains(int32_t x, int32_t y) const override;
    void HandleMouse(const TMouseHandle& event) override;
    void Notify(const TWidgetMsg& msg) override;
    const char* ClassName() const override { return "TCursor"; }

    int32_t DragStartX = 0;
    double DragStartPosition = 0.0;
    double GrabWidth = 0.0;
    bool Dragging = false;

private:
    int32_t PixelX(double v) const;
};

} // namespace quindral
