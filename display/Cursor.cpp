/*
 * A grid line with an editable label beside it, and a vertical cursor built on it that the user
 * drags across its bounds. Realign places the label inside the line's cell next to the line's
 * position, moving it to the other side when it does not fit, then realigns the line and finally
 * the label through its own aligner. TCursor turns horizontal mouse movement into a position
 * clamped to 0..1.
 */
#include "display/Cursor.h"

#include <algorithm>

#include "platform/Rounding.h"

namespace quindral {

TDisplayLineEdit::TDisplayLineEdit(std::string name)
    : TGridLine(std::move(name)), Label(std::make_unique<TEditText>(Name + ".Label")) {
    Label->Alignment = TText::AlignRight;
    AddChild(Label.get(), BeforeChildren);
    SetLabelInsets();
}

void TDisplayLineEdit::SetCanvas(TCanvas* canvas) {
    TGridLine::SetCanvas(canvas);
    // The label's private aligner needs the canvas as well for its cells.
    LabelAligner.Canvas = canvas;
}

void TDisplayLineEdit::SetLabelSize(int32_t width, int32_t height) {
    LabelWidth = width;
    LabelHeight = height;
}

void TDisplayLineEdit::SetLabelColours(uint32_t colour, uint32_t background) {
    Label->Colour = colour;
    Label->DrawnColour = colour;
    Label->Background = background;
}

void TDisplayLineEdit::SetLabelSide(uint8_t side) {
    LabelSide = side;
    SetLabelInsets();
}

void TDisplayLineEdit::SetVertical(bool vertical) {
    TGridLine::SetVertical(vertical);
    SetLabelInsets();
}

void TDisplayLineEdit::SetLabelInsets() {
    // Sides 0 and 2 put the label left or right of a vertical line and pad it horizontally; the
    // other sides pad vertically.
    if (LabelSide == 0 || LabelSide == 2)
        Label->SetInsets(5, 0, 5, 0);
    else
        Label->SetInsets(0, 5, 0, 5);
}

void TDisplayLineEdit::Realign() {
    // The label follows the line's own cell, not the label aligner its SetAligner would give it.
    const TRect a = Aligner ? Aligner->CellRect(Column, Row) : TRect{};
    const double p = GetPosition();
    const int32_t w = LabelWidth;
    const int32_t h = LabelHeight;
    TRect r;
    if (LabelSide == 0 || LabelSide == 2) {
        const auto x = a.Left + static_cast<int32_t>(Round(p * (a.Right - a.Left)));
        bool left = LabelSide == 0;
        // The label moves to the other side when it does not fit on the preferred one. Example: a
        // line at x = 30 in a cell starting at 0 with a 50-pixel label gives 30 < 50, so the label
        // goes right and spans 30 to 80; the other side is not checked.
        if (left && x - a.Left < w)
            left = false;
        else if (!left && a.Right - x < w)
            left = true;
        r.Left = left ? x - w : x;
        r.Right = left ? x : x + w;
        Label->Alignment = left ? TText::AlignRight : TText::AlignLeft;
        // LabelEdge 3 puts the label against the cell's bottom; any other value puts it one pixel
        // below the top.
        if (LabelEdge == 3) {
            r.Top = a.Bottom - 1 - h - 1;
            r.Bottom = a.Bottom - 1;
        } else {
            r.Top = a.Top + 1;
            r.Bottom = a.Top + h + 2;
        }
    } else {
        const auto y = a.Top + static_cast<int32_t>(Round(p * (a.Bottom - a.Top)));
        r.Top = LabelSide == 1 ? y - h : y;
        r.Bottom = LabelSide == 1 ? y : y + h;
        // For a horizontal line the label always sits at the cell's right edge, above the line for
        // side 1 and below it otherwise.
        r.Left = a.Right - 1 - w - 1;
        r.Right = a.Right - 1;
    }
    LabelAligner.Rect = r;
    // The label rectangle is set before the line realigns and the label is pointed at its own
    // aligner afterwards, so the label ends up in this rectangle whatever the base class gave it.
    TGridLine::Realign();
    Label->Aligner = &LabelAligner;
    Label->Column = 0;
    Label->Row = 0;
    Label->Realign();
}

TCursor::TCursor(std::string name) : TDisplayLineEdit(std::move(name)) {
    Vertical = true;
    SetPosition(0.5);
}

int32_t TCursor::PixelX(double v) const {
    const TRect& r = Bounds.Rect;
    return r.Left + static_cast<int32_t>(Round((r.Right - r.Left) * v));
}

bool TCursor::Contains(int32_t x, int32_t y) const {
    const TRect& r = Bounds.Rect;
    // The grab band stops at the bounds: at an edge it must not take presses meant for a neighbour.
    if (y < r.Top || y > r.Bottom || x < r.Left || x > r.Right) return false;
    const double p = GetPosition();
    // GrabWidth is a fraction of the bounds' width, centred on the cursor's position.
    return PixelX(p - GrabWidth / 2) <= x && x <= PixelX(p + GrabWidth / 2);
}

void TCursor::MoveTo(double v) {
    SetPosition(std::clamp(v, 0.0, 1.0));
    Realign();
    Change();
}

void TCursor::HandleMouse(const TMouseHandle& event) {
    if (!Shown) return;
    const int32_t width = Bounds.Rect.Width();
    switch (event.Kind) {
    case TMouseHandle::LeftDown:
        if (!Contains(event.X, event.Y)) return;
        Dragging = true;
        DragStartX = event.X;
        DragStartPosition = GetPosition();
        break;
    case TMouseHandle::Move:
        if (Dragging) {
            // The new position is the start position plus the mouse's horizontal offset as a
            // fraction of the width, so the cursor keeps where it was grabbed; zero width moves
            // nothing.
            if (width > 0) MoveTo(DragStartPosition + static_cast<double>(event.X - DragStartX) / width);
        } else if ((event.Shift & TMouseHandle::LeftHeld) && Contains(event.X, event.Y)) {
            TMouseHandle press = event;
            press.Kind = TMouseHandle::LeftDown;
            HandleMouse(press);
        }
        break;
    case TMouseHandle::LeftUp:
        Dragging = false;
        break;
    default:
        break;
    }
}

void TCursor::Notify(const TWidgetMsg& msg) {
    // Losing focus ends a drag, so later moves without a press do not drag the cursor.
    if (msg.Kind == TWidgetMsg::FocusLost) Dragging = false;
}

} // namespace quindral
