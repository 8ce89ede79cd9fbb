// Base of every widget drawn on the display's bitmap: bounds in one cell of one aligner, a layer for
// overlaps, children painted before and after it, and the parent that receives its notifications.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "display/Aligner.h"
#include "display/Bounds.h"
#include "display/MouseHandle.h"
#include "display/WidgetList.h"

namespace quindral {

class TDisplayWidget {
public:
    enum ChildList : int { BeforeChildren = 0, AfterChildren = 1 };

    explicit TDisplayWidget(std::string name = {}) : Name(std::move(name)) {}
    virtual ~TDisplayWidget() = default;
    TDisplayWidget(const TDisplayWidget&) = delete;
    TDisplayWidget& operator=(const TDisplayWidget&) = delete;

    virtual void SetCanvas(TCanvas* canvas);
    virtual bool Contains(int32_t x, int32_t y) const;
    // These three apply to the children too.
    virtual void SetAligner(TAligner* aligner);
    virtual void SetCell(int32_t column, int32_t row);
    virtual void SetVisible(bool visible);
    virtual void HandleMouse(const TMouseHandle& event);
    virtual void Notify(const TWidgetMsg& msg);
    virtual void Realign();
    virtual void Paint() = 0;

    void AddChild(TDisplayWidget* child, int list);
    void SetInsets(int32_t left, int32_t top, int32_t right, int32_t bottom);
    int32_t Height() const { return Bounds.Rect.Height(); }
    // Runs Changed: asks the display for a repaint and a flip.
    void Change() const {
        if (Changed) Changed();
    }

    // What the display's description reports; the text widgets fill in text, colour and font.
    virtual const char* ClassName() const = 0;
    virtual std::string ShownText() const { return {}; }
    virtual uint32_t ShownColour() const { return 0; }
    virtual int32_t FontSize() const { return 0; }

    std::string Name;
    TCanvas* Canvas = nullptr;
    TBounds Bounds;
    int32_t Layer = -1;
    TAligner* Aligner = nullptr;
    int32_t Column = 0;
    int32_t Row = 0;
    bool Visible = true;
    TWidgetList Before;
    TWidgetList After;
    TDisplayWidget* Parent = nullptr;
    bool RouteToChildren = false;
    std::function<void()> Changed;

protected:
    QPainter* Painter() const { return Canvas ? Canvas->Painter : nullptr; }
};

class TPanelRect : public TDisplayWidget {
public:
    using TDisplayWidget::TDisplayWidget;

    virtual void SetBorderColour(uint32_t colour) { BorderColour = colour; }
    virtual void SetFillColour(uint32_t colour) { FillColour = colour; }
    void Paint() override;
    const char* ClassName() const override { return "TPanelRect"; }
    uint32_t ShownColour() const override { return FillColour; }

    uint32_t BorderColour = 0;
    uint32_t FillColour = 0;
    Qt::BrushStyle BrushStyle = Qt::SolidPattern;
};

} // namespace quindral
