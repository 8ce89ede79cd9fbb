/*
 * Keeps one bitmap the size of the paint box. Register hands each widget, and its before- and
 * after-children around it, that bitmap and a Changed action that requests a repaint and a flip.
 * Repaint draws every widget and then every aligner's grid. Flip either asks the paint box for a
 * paint event or, inside that event, copies the bitmap. HandleMouse gives each press to the
 * topmost visible widget under the pointer and sends later events to it.
 */
#include "display/Display.h"

#include <QPaintEvent>

#include "display/Colour.h"

namespace quindral {

namespace {
// 96 dots per inch, so that point sizes come out as on a desktop screen.
constexpr int DotsPerMeter = 3780;
} // namespace

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    // The toolkit does not erase the box before a paint event, as the whole bitmap is drawn over
    // it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (OnPaint) OnPaint();
}

void TPaintBox::resizeEvent(QResizeEvent*) {
    if (OnResize) OnResize();
}

TDisplay::TDisplay() {
    PaintUpdate.SetHandler([this] { Repaint(); });
    FlipUpdate.SetHandler([this] { Flip(); });
}

void TDisplay::AttachPaintBox(TPaintBox* paintBox) {
    PaintBox = paintBox;
    Clear();
}

// Before-children go ahead of the widget and after-children behind it. With an index, each
// insertion advances it, so a whole tree lands in order at that place: a widget with one
// before-child inserted at 3 puts the child at 3 and the widget at 4.
void TDisplay::Register(TDisplayWidget* widget, std::size_t* index) {
    widget->SetCanvas(&Bitmap);
    widget->Changed = [this] {
        PaintUpdate.Request();
        FlipUpdate.Request();
    };
    for (TDisplayWidget* c : widget->Before)
        Register(c, index);
    if (index)
        Widgets.Insert((*index)++, widget);
    else
        Widgets.Add(widget);
    for (TDisplayWidget* c : widget->After)
        Register(c, index);
}

void TDisplay::AddWidget(TDisplayWidget* widget) {
    Register(widget, nullptr);
}

void TDisplay::InsertWidget(std::size_t index, TDisplayWidget* widget) {
    Register(widget, &index);
}

void TDisplay::RemoveWidget(TDisplayWidget* widget) {
    Widgets.Remove(widget);
    if (Focused == widget) Focused = nullptr;
}

void TDisplay::AddAligner(TAligner* aligner) {
    aligner->Canvas = &Bitmap;
    Aligners.push_back(aligner);
}

void TDisplay::Clear() {
    const int w = PaintBox ? PaintBox->width() : 0;
    const int h = PaintBox ? PaintBox->height() : 0;
    // The image is only reallocated when the size changed; the fill runs every time.
    if (Bitmap.Image.width() != w || Bitmap.Image.height() != h) {
        Bitmap.Image = QImage(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
        Bitmap.Image.setDotsPerMeterX(DotsPerMeter);
        Bitmap.Image.setDotsPerMeterY(DotsPerMeter);
    }
    Bitmap.Image.fill(ToQColor(Background));
}

void TDisplay::Resize() {
    Clear();
    for (TAligner* a : Aligners)
        a->Realign();
    for (TDisplayWidget* w : Widgets)
        w->Realign();
    PaintUpdate.Execute();
    FlipUpdate.Execute();
}

void TDisplay::Repaint() {
    // A paint box of zero size leaves a null image, which is skipped.
    if (Bitmap.Image.isNull()) return;
    QPainter painter(&Bitmap.Image);
    // Widgets reach the painter only through the canvas during this loop; outside it the canvas
    // has no painter.
    Bitmap.Painter = &painter;
    for (TDisplayWidget* w : Widgets)
        w->Paint();
    for (TAligner* a : Aligners)
        a->DrawGrid();
    Bitmap.Painter = nullptr;
}

void TDisplay::Flip() {
    if (!PaintBox) return;
    // Outside a paint event the box cannot be drawn on directly, so update() schedules a paint
    // event, whose PaintBoxPainted sets FullCopy and comes back here.
    if (!FullCopy) {
        PaintBox->update();
        return;
    }
    FullCopy = false;
    QPainter painter(PaintBox);
    painter.drawImage(0, 0, Bitmap.Image);
}

void TDisplay::PaintBoxPainted() {
    FullCopy = true;
    FlipUpdate.Execute();
}

void TDisplay::HandleMouse(const TMouseHandle& event) {
    // The toolkit follows a right press with the context request and then the release. Focus-lost goes
    // out before presses only, and the context request that follows a right press belongs to that
    // press: an editor or menu opened by it must survive both.
    const bool continuesRightPress = event.Kind == TMouseHandle::ContextRequest &&
                                     LastKind == TMouseHandle::RightDown && Focused &&
                                     Focused->Contains(event.X, event.Y);
    LastKind = event.Kind;
    // The focused widget hears FocusLost first. Focus then goes to the visible widget under the
    // pointer with the highest layer; as <= lets a later widget replace an equal one, the last in
    // paint order wins a tie.
    if (event.IsPress() && !continuesRightPress) {
        if (Focused) Focused->Notify({TWidgetMsg::FocusLost, 0, {}, Focused});
        Focused = nullptr;
        for (TDisplayWidget* w : Widgets) {
            if (!w->Visible || !w->Contains(event.X, event.Y)) continue;
            if (!Focused || Focused->Layer <= w->Layer) Focused = w;
        }
    }
    // Moves and releases go to the widget that took the press, even off its bounds.
    if (Focused) Focused->HandleMouse(event);
}

nlohmann::json TDisplay::Describe() const {
    nlohmann::json out = nlohmann::json::array();
    for (const TDisplayWidget* w : Widgets) {
        const TRect& r = w->Bounds.Rect;
        out.push_back({{"name", w->Name},
                       {"class", w->ClassName()},
                       {"text", w->ShownText()},
                       {"visible", w->Visible},
                       {"colour", w->ShownColour()},
                       {"rect", {r.Left, r.Top, r.Width(), r.Height()}},
                       {"font", w->FontSize()}});
    }
    return out;
}

TDisplayWidget* TDisplay::Find(const std::string& name) const {
    // The first widget with the name is returned, so a later duplicate is never found.
    for (TDisplayWidget* w : Widgets)
        if (w->Name == name) return w;
    return nullptr;
}

} // namespace quindral
