// Polylines over normalised points (0..1, y upward) projected into the widget's bounds.
#pragma once

#include <QPen>
#include <QPoint>
#include <vector>

#include "display/DisplayWidget.h"

namespace quindral {

class TLine : public TDisplayWidget {
public:
    static constexpr uint32_t UseLineColour = 0x1FFFFFFF;
    static constexpr int32_t DefaultPointCount = 1024;

    explicit TLine(std::string name = {});

    virtual void BeginPaint();
    virtual void EndPaint();
    virtual void ProjectPoints();
    virtual void DrawPoints();
    // False (and nothing changes) for a negative count.
    virtual bool SetPointCount(int32_t n);
    void Paint() override;

    // False for an index outside the points; x and y are clamped to 0..1.
    bool SetPoint(int32_t index, double x, double y, uint32_t colour = UseLineColour);
    void SetJoined(bool joined) { Joined = joined; }
    int32_t PointCount() const { return static_cast<int32_t>(Normalised.size()); }
    const std::vector<QPointF>& NormalisedPoints() const { return Normalised; }
    const std::vector<QPoint>& PixelPoints() const { return Pixels; }
    const char* ClassName() const override { return "TLine"; }
    uint32_t ShownColour() const override { return Colour; }

    uint32_t Colour = 0xFFFFFF;
    int32_t PenWidth = 1;
    bool Joined = true;
    bool Filled = false;

protected:
    virtual bool ShouldPaint() const { return Visible; }

    std::vector<uint32_t> PointColours;
    std::vector<QPoint> Pixels;
    // The pixels to join, runs within one column cut to their ends and extremes.
    const std::vector<QPoint>& Thinned();
    std::vector<QPoint> Path;
    std::vector<QPointF> Normalised;
    QPen LinePen;
    QPen SavedPen;
};

class TDisplayLine : public TLine {
public:
    using TLine::TLine;
    virtual void SetShown(bool shown) { Shown = shown; }
    const char* ClassName() const override { return "TDisplayLine"; }

    bool Shown = true;

protected:
    bool ShouldPaint() const override { return Visible && Shown; }
};

class TGridLine : public TDisplayLine {
public:
    explicit TGridLine(std::string name = {});
    // Two points across the bounds at v.
    virtual void SetPosition(double v);
    virtual void SetVertical(bool vertical);
    double GetPosition() const;
    const char* ClassName() const override { return "TGridLine"; }

    bool Vertical = false;
};

// The line across the top edge of its region.
class TDivideLine : public TLine {
public:
    explicit TDivideLine(std::string name = {});
    void Paint() override;
    const char* ClassName() const override { return "TDivideLine"; }
};

} // namespace quindral
