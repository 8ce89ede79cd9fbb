// The plot widgets' common part: a group of lines sized by its user, and a plot with its marker and
// level lines over the Plot region. The lines are after-children, so they paint over the plot frame
// and follow the plot's visibility.
#pragma once

#include <memory>
#include <vector>

#include "display/Line.h"
#include "display/StoreArrays.h"
#include "meter/KelLibDriver.h"

namespace quindral {

class TMeterDisplay;

class TMeterWidget : public TDisplayWidget {
public:
    using TDisplayWidget::TDisplayWidget;
    void SetDisplay(TMeterDisplay* display) { Display = display; }
    void Paint() override {}

    TMeterDisplay* Display = nullptr;
};

// Capacity lines made at once (one per channel, or the most markers drawn); Count of them shown.
class TLineGroup : public TMeterWidget {
public:
    TLineGroup(std::string name, int32_t capacity);

    // Clamped to 0..Capacity.
    void SetCount(int32_t n);
    void SetShown(bool shown);
    int32_t Capacity() const { return static_cast<int32_t>(Lines.size()); }
    TDisplayLine& Line(int32_t i) { return *Lines.at(static_cast<std::size_t>(i)); }
    const char* ClassName() const override { return "TLineGroup"; }

    int32_t Count = 0;
    bool Shown = true;

protected:
    TLineGroup(std::string name, std::vector<std::unique_ptr<TDisplayLine>> lines);

    std::vector<std::unique_ptr<TDisplayLine>> Lines;
};

class TGridLines : public TLineGroup {
public:
    TGridLines(std::string name, int32_t capacity, bool vertical);

    // Shows one line per position (at most Capacity), hides the rest.
    void SetPositions(const std::vector<double>& positions);
    TGridLine& Grid(int32_t i) { return static_cast<TGridLine&>(Line(i)); }
    const char* ClassName() const override { return "TGridLines"; }
};

class TDisplayObj : public TMeterWidget {
public:
    static constexpr int32_t MaxMarkers = 32;

    // The scale and offset that put lo..hi on the plot's 0..1, centred at 0.5 (scale 0 for an empty span).
    static void Limits(double lo, double hi, double& scale, double& offset) {
        scale = hi != lo ? 1.0 / (hi - lo) : 0.0;
        offset = 0.5 - scale * (hi + lo) / 2.0;
    }

    explicit TDisplayObj(std::string name);

    virtual double VerticalScale() const;
    virtual void ProjectPoints() {}
    // samples into points of y values (0..1), point i taking sample round(i (m - 1) / (n - 1)); false
    // (and nothing changes) for no samples or no points.
    virtual bool Resample(const std::vector<double>& samples, std::vector<double>& points) const;
    // y := scale y + offset, then squeezed into the middle band of the vertical scale.
    virtual double Transform(double y, double scale, double offset) const;
    virtual void SetShown(bool shown);
    virtual void SetSources(TKelLibDriver* driver, const TStoreArrays* store);
    virtual void UpdateData() = 0;
    virtual void ClearPlot();

    TKelLibDriver* Driver = nullptr;
    const TStoreArrays* Store = nullptr;

    std::unique_ptr<TGridLines> Markers;
    std::unique_ptr<TGridLines> Levels;
    bool Shown = true;
    uint32_t GridColour = 0;

protected:
    // True while the driver is connected and this plot is shown: the only time it takes data.
    bool Live() const { return Shown && Driver && Store && Driver->ConnectionState == 2; }
    TDataStore* CurrentDataStore() const { return Store->DataStore(Driver->CurrentChannel); }
};

} // namespace quindral
