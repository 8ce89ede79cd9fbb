// One line of text in its bounds, and the text whose font size follows the window's scale.
#pragma once

#include <QFont>
#include <array>

#include "display/DisplayWidget.h"
#include "display/FontScaler.h"

namespace quindral {

// The face every text uses; the size comes from each widget.
const char* DefaultFontName();

class TText : public TDisplayWidget {
public:
    enum : uint8_t { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

    using TDisplayWidget::TDisplayWidget;

    // Remembers the text and paints it in colour while the display repaints; nothing when hidden.
    virtual void DrawText(uint32_t colour, const std::string& text);
    void Paint() override { DrawText(Colour, Text); }

    void Init(uint32_t colour, uint32_t background, const std::string& fontName, int32_t fontSize);
    void SetText(const std::string& text);
    int32_t TextWidth(const std::string& text) const;

    const char* ClassName() const override { return "TText"; }
    std::string ShownText() const override { return Text; }
    uint32_t ShownColour() const override { return DrawnColour; }
    int32_t FontSize() const override { return Font.pointSize(); }

    QFont Font;
    uint32_t Colour = 0;
    std::string Text;
    uint8_t Alignment = AlignLeft;
    uint32_t Background = 0xFFFFFF;
    TRect TextRect;
    uint32_t DrawnColour = 0; // the colour of the last drawing
};

class TScaleText : public TText {
public:
    using TText::TText;

    virtual void Rescale(double factor);
    // Selects entry 2.
    void SetFontTable(const std::array<int32_t, 5>& sizes, const std::array<double, 5>& thresholds);
    void SetFixedFontSize(int32_t size);
    void SelectFontSize(uint8_t index);
    const char* ClassName() const override { return "TScaleText"; }

    TFontScaler Scaler;
};

// A caption; a press on it goes to the value it labels.
class TLabelText : public TScaleText {
public:
    using TScaleText::TScaleText;

    void SetTarget(TDisplayWidget* target) { Target = target; }
    void HandleMouse(const TMouseHandle& event) override;
    const char* ClassName() const override { return "TLabelText"; }

    TDisplayWidget* Target = nullptr;
};

} // namespace quindral
