/*
 * Keeps the cursor's place and the driver's cursor time in step both ways: MoveTo turns a new
 * place into a time, ReadCursor turns the driver's time back into a place and label, and Paint
 * draws nothing unless the driver reports connection state 2.
 */
#include "display/CursorLine.h"

#include <algorithm>

#include "meter/FormatClass.h"
#include "meter/KelLibDriver.h"

namespace quindral {

TCursorLine::TCursorLine(std::string name) : TCursor(std::move(name)) {
    GrabWidth = 0.05;
    Layer = 3;
    LabelSide = 0;
    LabelEdge = 0;
}

double TCursorLine::Span() const {
    return Driver ? Driver->TimeScale.Value() : 0.0;
}

void TCursorLine::MoveTo(double v) {
    TCursor::MoveTo(v);
    if (!Driver) return;
    // Place 1 is the newest sample, so with a 10 s span, place 0.75 gives a cursor time of 2.5 s.
    Driver->CursorTime = (1.0 - GetPosition()) * Span();
    Label->Text = TFormatClass::FormatClock(Driver->CursorTime);
}

void TCursorLine::ReadCursor() {
    if (!Driver) return;
    const double span = Span();
    // With no span the cursor sits at place 1; a time beyond the span clamps to place 0.
    const double p = std::clamp(span > 0.0 ? 1.0 - Driver->CursorTime / span : 1.0, 0.0, 1.0);
    const std::string label = TFormatClass::FormatClock(Driver->CursorTime);
    if (p == GetPosition() && label == Label->Text) return;
    SetPosition(p);
    Label->Text = label;
    Realign();
    Change();
}

void TCursorLine::Paint() {
    if (!Driver || Driver->ConnectionState != 2) return;
    TCursor::Paint();
}

} // namespace quindral
