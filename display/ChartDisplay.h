// The chart: the history of every channel (or of the current one) over one time-scale span, newest at
// the right edge, scaled between the limit boxes' values (DC), around each series' mean (AC) or each
// series on its own extremes (Overlay). One trace per device channel; the current channel's trace is
// drawn again on top while it is the only one shown. User-interface thread only.
#pragma once

#include "display/ChartEdit.h"
#include "display/CursorLine.h"
#include "display/DisplayObj.h"

namespace quindral {

struct TChartPoint {
    double X = 0.0;
    double Y = 0.0;
};

struct TChartSeries {
    bool Shown = false;
    uint32_t Colour = 0;
    std::vector<TChartPoint> Points;
    double Min = 0.0;
    double Max = 0.0;
};

class TMultiDisplay : public TDisplayObj {
public:
    explicit TMultiDisplay(std::string name);

    // One trace and one series per channel. The old trace group is returned so that the owner can take
    // its lines off the display before it goes.
    std::unique_ptr<TLineGroup> SetChannelCount(int32_t n);
    void ClearPlot() override;
    const char* ClassName() const override { return "TMultiDisplay"; }

    std::unique_ptr<TLineGroup> Traces;
    std::vector<TChartSeries> Series;
};

class TChartDisplay : public TMultiDisplay {
public:
    explicit TChartDisplay(std::string name);

    double VerticalScale() const override;
    void SetShown(bool shown) override;
    void SetSources(TKelLibDriver* driver, const TStoreArrays* store) override;
    void UpdateData() override;
    void ClearPlot() override;
    const char* ClassName() const override { return "TChartDisplay"; }

    std::unique_ptr<TMinChartEdit> MinEdit;
    std::unique_ptr<TMaxChartEdit> MaxEdit;
    std::unique_ptr<TCursorLine> Cursor;
    // The current channel's trace once more, over the others.
    std::unique_ptr<TDisplayLine> TopTrace;

private:
    void TakeWindow(int32_t channel, double span);
    // The automatic limits from the shown series, given to the limit boxes.
    void SetAutoLimits();
    void PlaceTraces();
};

} // namespace quindral
