/*
 * Base behaviour of display widgets: aligner, cell and visibility pass down through before- and
 * after-children, Realign places the bounds in the aligner's cell less the insets, mouse events
 * reach children only when RouteToChildren is set, and TPanelRect draws a bordered, filled box.
 */
#include "display/DisplayWidget.h"

#include "display/Colour.h"

namespace quindral {

void TDisplayWidget::SetCanvas(TCanvas* canvas) {
    Canvas = canvas;
    Bounds.Canvas = canvas;
}

bool TDisplayWidget::Contains(int32_t x, int32_t y) const {
    const TRect& r = Bounds.Rect;
    // Inclusive on all four edges, so the right and bottom edge pixels count as inside.
    return r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom;
}

void TDisplayWidget::SetAligner(TAligner* aligner) {
    Aligner = aligner;
    for (TDisplayWidget* c : Before)
        c->SetAligner(aligner);
    for (TDisplayWidget* c : After)
        c->SetAligner(aligner);
}

void TDisplayWidget::SetCell(int32_t column, int32_t row) {
    Column = column;
    Row = row;
    for (TDisplayWidget* c : Before)
        c->SetCell(column, row);
    for (TDisplayWidget* c : After)
        c->SetCell(column, row);
}

void TDisplayWidget::SetVisible(bool visible) {
    Visible = visible;
    for (TDisplayWidget* c : Before)
        c->SetVisible(visible);
    for (TDisplayWidget* c : After)
        c->SetVisible(visible);
}

void TDisplayWidget::HandleMouse(const TMouseHandle& event) {
    if (!RouteToChildren) return;
    for (TDisplayWidget* c : Before)
        if (c->Contains(event.X, event.Y)) c->HandleMouse(event);
    for (TDisplayWidget* c : After)
        if (c->Contains(event.X, event.Y)) c->HandleMouse(event);
}

void TDisplayWidget::Notify(const TWidgetMsg&) {}

void TDisplayWidget::Realign() {
    if (!Aligner) return;
    const TRect cell = Aligner->CellRect(Column, Row);
    // A cell outside the grid collapses the widget to a zero-size box at the origin, insets and all.
    if (cell == TRect{}) {
        Bounds.SetRect(0, 0, 0, 0);
        return;
    }
    const TRect& in = Bounds.Insets;
    // A cell from (10, 20) to (110, 70) with insets 2, 3, 4, 5 gives bounds from (12, 23) to (106,
    // 65).
    Bounds.SetRect(cell.Left + in.Left, cell.Top + in.Top, cell.Right - in.Right, cell.Bottom - in.Bottom);
}

void TDisplayWidget::AddChild(TDisplayWidget* child, int list) {
    // Only Parent and the list change; the display picks the child up when it registers the
    // parent.
    child->Parent = this;
    (list == BeforeChildren ? Before : After).Add(child);
}

void TDisplayWidget::SetInsets(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Bounds.Insets = {left, top, right, bottom};
}

void TPanelRect::Paint() {
    QPainter* p = Painter();
    if (!Visible || !p) return;
    const TRect& r = Bounds.Rect;
    // A box of zero or negative size draws nothing.
    if (r.Width() <= 0 || r.Height() <= 0) return;
    p->setPen(ToQColor(BorderColour));
    p->setBrush(QBrush(ToQColor(FillColour), BrushStyle));
    // The outline covers the right and bottom edges too, as the bounds include them.
    p->drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
}

} // namespace quindral
