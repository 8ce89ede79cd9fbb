// The paint surface: an off-screen bitmap of the paint box's size that every registered widget paints
// on, in registration order, and that is copied to the paint box in one step. Routes mouse events to
// the widget that took the last press. Widgets and aligners belong to whoever created them; the
// display's lists only refer to them. User-interface thread only.
#pragma once

#include <QWidget>
#include <nlohmann/json.hpp>
#include <vector>

#include "display/Canvas.h"
#include "display/DisplayWidget.h"
#include "display/Update.h"

namespace quindral {

// The toolkit widget the display draws on: it reports its paint and resize events.
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent = nullptr);

    std::function<void()> OnPaint;
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TDisplay {
public:
    TDisplay();
    // The updates' handlers and the widgets' Changed actions point at this object.
    TDisplay(const TDisplay&) = delete;
    TDisplay& operator=(const TDisplay&) = delete;

    // Sizes the bitmap to the paint box and clears it.
    void AttachPaintBox(TPaintBox* paintBox);
    void AddWidget(TDisplayWidget* widget);
    void InsertWidget(std::size_t index, TDisplayWidget* widget);
    void RemoveWidget(TDisplayWidget* widget);
    void AddAligner(TAligner* aligner);
    // Bitmap to the paint box's size, cleared; aligners then widgets realigned; repaint and flip now.
    void Resize();
    void HandleMouse(const TMouseHandle& event);
    // The paint box's paint event: copy the whole bitmap.
    void PaintBoxPainted();

    // One object per registered widget, in paint order: name, class, text, visible, colour (0xBBGGRR),
    // rect [x, y, width, height] and font (point size, 0 for widgets without text).
    nlohmann::json Describe() const;
    TDisplayWidget* Find(const std::string& name) const;

    TUpdate PaintUpdate;
    TUpdate FlipUpdate;
    TDisplayWidget* Focused = nullptr;
    uint32_t Background = 0xFFFFFF;
    TPaintBox* PaintBox = nullptr;
    TCanvas Bitmap;
    TWidgetList Widgets;
    std::vector<TAligner*> Aligners;
    bool FullCopy = false;

private:
    uint8_t LastKind = TMouseHandle::OtherButton;
    void Register(TDisplayWidget* widget, std::size_t* index);
    void Clear();
    void Repaint();
    void Flip();
};

} // namespace quindral
