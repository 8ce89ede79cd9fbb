/*
 * Draws one line of text clipped to its bounds over a background fill, centred vertically and
 * aligned left, centre or right, and records the rectangle the text took. The scaling kind keeps
 * the font's point size in step with its font scaler however the scaler's entry is chosen. The
 * label kind forwards mouse events to its target.
 */
#include "display/Text.h"

#include <QFontMetrics>

#include "display/Colour.h"
#include "platform/Rounding.h"

namespace quindral {

const char* DefaultFontName() {
    return "DejaVu Sans";
}

void TText::Init(uint32_t colour, uint32_t background, const std::string& fontName, int32_t fontSize) {
    Colour = colour;
    // DrawnColour is reset so that ShownColour reports the normal colour until a draw in another
    // colour.
    DrawnColour = colour;
    Background = background;
    Font.setFamily(QString::fromStdString(fontName));
    // A non-positive size keeps the font's current size.
    if (fontSize > 0) Font.setPointSize(fontSize);
    Alignment = AlignLeft;
}

void TText::SetText(const std::string& text) {
    Text = text;
    DrawnColour = Colour;
    Change();
}

int32_t TText::TextWidth(const std::string& text) const {
    return QFontMetrics(Font).horizontalAdvance(QString::fromStdString(text));
}

void TText::DrawText(uint32_t colour, const std::string& text) {
    if (!Visible) return;
    // Text and colour are stored before the painter check, so a visible widget reports the last
    // request even when nothing gets painted.
    Text = text;
    DrawnColour = colour;
    QPainter* p = Painter();
    if (!p) return;
    const TRect& r = Bounds.Rect;
    if (r.Width() <= 0 || r.Height() <= 0) return;
    p->fillRect(r.Left, r.Top, r.Width(), r.Height(), ToQColor(Background));
    p->setFont(Font);
    p->setPen(ToQColor(colour));
    const QFontMetrics metrics(Font);
    const QString shown = QString::fromStdString(text);
    const int th = metrics.height();
    const int tw = metrics.horizontalAdvance(shown);
    // Bounds 20 high and text 14 high put the text's top 3 rows down; the baseline then sits
    // ascent rows below that.
    const int y = r.Top + static_cast<int>(Round((r.Height() - th) / 2.0));
    int x = r.Left;
    if (Alignment == AlignCentre) x += static_cast<int>(Round((r.Width() - tw) / 2.0));
    // A text wider than the bounds starts left of them here; the clip below keeps it inside.
    if (Alignment == AlignRight) x += r.Width() - tw;
    // Saving and restoring keeps the clip rectangle from reaching later widgets.
    p->save();
    p->setClipRect(r.Left, r.Top, r.Width(), r.Height());
    p->drawText(x, y + metrics.ascent(), shown);
    p->restore();
    // The rectangle spans the text's width and its height measured up from the bottom of the
    // bounds.
    TextRect = {x, r.Bottom - th, x + tw, r.Bottom};
}

void TScaleText::Rescale(double factor) {
    Scaler.Select(factor);
    Font.setPointSize(Scaler.Size());
}

void TScaleText::SetFontTable(const std::array<int32_t, 5>& sizes, const std::array<double, 5>& thresholds) {
    Scaler.SetTable(sizes, thresholds, 2);
    Font.setPointSize(Scaler.Size());
}

void TScaleText::SetFixedFontSize(int32_t size) {
    // The same size in every entry with equal thresholds keeps that size at any scale; the current
    // entry index is kept.
    Scaler.SetTable({size, size, size, size, size}, {1.0, 1.0, 1.0, 1.0, 1.0}, Scaler.Index);
    Font.setPointSize(size);
}

void TScaleText::SelectFontSize(uint8_t index) {
    Scaler.SelectIndex(index);
    Font.setPointSize(Scaler.Size());
}

void TLabelText::HandleMouse(const TMouseHandle& event) {
    if (Target) Target->HandleMouse(event);
}

} // namespace quindral
