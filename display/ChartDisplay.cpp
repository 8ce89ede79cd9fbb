/*
 * Builds the chart from the store's per-channel history. UpdateData decides which series are
 * shown, copies each one's newest window of one span with its extremes, hands the extremes to the
 * limit boxes, applies the AC or Overlay adjustment, maps times and values into the plot's 0..1
 * space and passes the points to the trace lines. SetChannelCount sizes the series and the trace
 * group together, and ClearPlot resets the traces to a flat line across the middle.
 */
#include "display/ChartDisplay.h"

#include <algorithm>

#include "meter/KelLibDriver.h"
#include "meter/Palette.h"

namespace quindral {

TMultiDisplay::TMultiDisplay(std::string name)
    : TDisplayObj(name), Traces(std::make_unique<TLineGroup>(name + ".Trace", 0)) {
    AddChild(Traces.get(), AfterChildren);
}

std::unique_ptr<TLineGroup> TMultiDisplay::SetChannelCount(int32_t n) {
    auto old = std::move(Traces);
    // The old group leaves the painting list before it is returned, so the display never paints
    // lines the caller is about to drop.
    After.Remove(old.get());
    Traces = std::make_unique<TLineGroup>(Name + ".Trace", std::max(n, 0));
    // The group is inserted directly rather than through AddChild, so its parent, aligner, cell
    // and visibility are copied from this display by hand.
    Traces->Parent = this;
    // The traces paint over the level and marker lines.
    After.Insert(0, Traces.get());
    Traces->SetAligner(Aligner);
    Traces->SetCell(Column, Row);
    Traces->SetVisible(Visible);
    // Every series is reset to its defaults, one per channel; a negative count gives none.
    Series.assign(static_cast<std::size_t>(std::max(n, 0)), TChartSeries{});
    return old;
}

void TMultiDisplay::ClearPlot() {
    TDisplayObj::ClearPlot();
    for (int32_t i = 0; i < Traces->Capacity(); ++i) {
        TDisplayLine& line = Traces->Line(i);
        const int32_t n = line.PointCount();
        for (int32_t j = 0; j < n; ++j)
            line.SetPoint(j, n > 1 ? static_cast<double>(j) / (n - 1) : 0.0, 0.5);
    }
    Change();
}

TChartDisplay::TChartDisplay(std::string name)
    : TMultiDisplay(name), MinEdit(std::make_unique<TMinChartEdit>(name + ".MinEdit")),
      MaxEdit(std::make_unique<TMaxChartEdit>(name + ".MaxEdit")),
      Cursor(std::make_unique<TCursorLine>(name + ".Cursor")),
      TopTrace(std::make_unique<TDisplayLine>(name + ".TopTrace")) {
    TopTrace->SetShown(false);
    AddChild(TopTrace.get(), AfterChildren);
    for (TChartEdit* e : {static_cast<TChartEdit*>(MinEdit.get()), static_cast<TChartEdit*>(MaxEdit.get())})
        e->Layer = 4;
}

double TChartDisplay::VerticalScale() const {
    return Driver ? Driver->ChartVScale : 0.5;
}

void TChartDisplay::SetShown(bool shown) {
    TDisplayObj::SetShown(shown);
    MinEdit->SetVisible(shown);
    MaxEdit->SetVisible(shown);
    Cursor->SetVisible(shown);
}

void TChartDisplay::SetSources(TKelLibDriver* driver, const TStoreArrays* store) {
    TDisplayObj::SetSources(driver, store);
    MinEdit->Driver = driver;
    MaxEdit->Driver = driver;
    Cursor->Driver = driver;
}

void TChartDisplay::TakeWindow(int32_t channel, double span) {
    TChartSeries& s = Series[static_cast<std::size_t>(channel)];
    s.Points.clear();
    s.Min = 0.0;
    s.Max = 0.0;
    const TChart* chart = Store->Chart(channel);
    const int32_t n = chart ? chart->Count() : 0;
    // A hidden series is neither drawn nor part of the limits.
    if (n == 0 || !s.Shown) return;
    const int32_t k = chart->IndexBeforeNewest(span);
    // The window runs from index k-1 to the newest entry. Example: n = 10 and k = 7 give w = 4,
    // indices 6 to 9; a k of 1 or less takes the whole history.
    const int32_t w = std::min(n - k + 1, n);
    const int32_t stat = Driver->Meas.ChartStat;
    s.Points.resize(static_cast<std::size_t>(w));
    // The extremes come from the same pass that reads the window.
    s.Min = s.Max = chart->Value(stat, n - w);
    for (int32_t j = 0; j < w; ++j) {
        const double v = chart->Value(stat, n - w + j);
        s.Points[static_cast<std::size_t>(j)] = {chart->Time(n - w + j), v};
        s.Min = std::min(s.Min, v);
        s.Max = std::max(s.Max, v);
    }
}

void TChartDisplay::SetAutoLimits() {
    double lo = 0.0, hi = 0.0;
    bool any = false;
    const bool all = Driver->ShowsAllChannels();
    for (std::size_t i = 0; i < Series.size(); ++i) {
        const TChartSeries& s = Series[i];
        // Outside the all-channels view only the current channel counts towards the limits.
        if (!s.Shown || (!all && static_cast<int32_t>(i) != Driver->CurrentChannel)) continue;
        lo = any ? std::min(lo, s.Min) : s.Min;
        hi = any ? std::max(hi, s.Max) : s.Max;
        any = true;
    }
    // With no counted series both automatic limits are 0.
    MinEdit->SetAutoValue(lo);
    MaxEdit->SetAutoValue(hi);
}

void TChartDisplay::UpdateData() {
    if (!Live()) return;
    const int32_t channels = static_cast<int32_t>(Series.size());
    const double span = Driver->TimeScale.Value();
    const bool all = Driver->ShowsAllChannels();
    for (int32_t c = 0; c < channels; ++c) {
        TChartSeries& s = Series[static_cast<std::size_t>(c)];
        const bool exists = c < Driver->ChannelCount();
        // A series is shown only when its channel exists, is enabled, and is either the current
        // channel or the chart shows all channels; series beyond the driver's channel count stay
        // hidden.
        s.Shown = exists && Driver->Channel(c).Enabled && (all || c == Driver->CurrentChannel);
        TakeWindow(c, span);
    }
    SetAutoLimits();

    // AC (1) and Overlay (2) apply only while all channels are shown; a single-channel chart is
    // always scaled as mode 0.
    const uint8_t mode = all ? Driver->ChartScale.Selected : uint8_t{0};
    if (mode == 1) {
        for (TChartSeries& s : Series) {
            if (s.Points.empty()) continue;
            double sum = 0.0;
            for (const TChartPoint& p : s.Points)
                sum += p.Y;
            const double mean = sum / static_cast<double>(s.Points.size());
            for (TChartPoint& p : s.Points)
                p.Y -= mean;
            s.Min -= mean;
            s.Max -= mean;
        }
        // The automatic limits are worked out again so that the boxes offer the mean-removed
        // extremes.
        SetAutoLimits();
    }
    double scale = 0.0, offset = 0.0;
    Limits(MinEdit->EffectiveValue(), MaxEdit->EffectiveValue(), scale, offset);
    for (TChartSeries& s : Series) {
        double sc = scale, off = offset;
        // In Overlay each series replaces the boxes' scale and offset with one from its own
        // extremes.
        if (mode == 2) Limits(s.Min, s.Max, sc, off);
        const double newest = s.Points.empty() ? 0.0 : s.Points.back().X;
        for (TChartPoint& p : s.Points) {
            // The newest point lands at 1 and a point one span older at 0. Example: span 10 and a
            // point 4 before the newest give 0.6. A span of 0 puts every point at 1.
            p.X = span > 0.0 ? (p.X - newest) / span + 1.0 : 1.0;
            p.Y = Transform(p.Y, sc, off);
        }
    }
    PlaceTraces();
    Cursor->ReadCursor();
    Change();
}

void TChartDisplay::PlaceTraces() {
    const bool all = Driver->ShowsAllChannels();
    for (int32_t c = 0; c < Traces->Capacity() && c < static_cast<int32_t>(Series.size()); ++c) {
        TChartSeries& s = Series[static_cast<std::size_t>(c)];
        TDisplayLine& line = Traces->Line(c);
        const bool exists = c < Driver->ChannelCount();
        if (exists) {
            const meter::TChannel& ch = Driver->Channel(c);
            // In the single-channel view a disabled channel's trace takes its DimColour; traces
            // beyond the driver's channel count keep their previous colour.
            line.Colour = !all && !ch.Enabled ? ch.DimColour : ch.Colour;
        }
        s.Colour = line.Colour;
        line.SetShown(s.Shown);
        line.SetPointCount(static_cast<int32_t>(s.Points.size()));
        for (std::size_t j = 0; j < s.Points.size(); ++j)
            line.SetPoint(static_cast<int32_t>(j), s.Points[j].X, s.Points[j].Y);
    }
    // Every trace counts; hidden series are left out through SetShown, not through the count.
    Traces->Count = Traces->Capacity();
    const int32_t current = Driver->CurrentChannel;
    const bool onTop = !all && current >= 0 && current < Traces->Capacity() &&
                       Series[static_cast<std::size_t>(current)].Shown;
    TopTrace->SetShown(onTop);
    if (onTop) {
        const TDisplayLine& line = Traces->Line(current);
        TopTrace->Colour = line.Colour;
        TopTrace->SetPointCount(line.PointCount());
        // The top trace copies the current trace's points as already normalised, so both lines lie
        // exactly on top of each other.
        const auto& points = line.NormalisedPoints();
        for (int32_t j = 0; j < line.PointCount(); ++j)
            TopTrace->SetPoint(j, points[static_cast<std::size_t>(j)].x(),
                               points[static_cast<std::size_t>(j)].y());
    }
    Levels->Grid(0).SetPosition(Transform(0.0, 1.0, 0.0));
    Levels->Grid(1).SetPosition(Transform(1.0, 1.0, 0.0));
    Levels->SetCount(2);
}

void TChartDisplay::ClearPlot() {
    TMultiDisplay::ClearPlot();
    TopTrace->SetShown(false);
    // The series are reset after the traces, so the next update starts with empty windows and zero
    // extremes.
    for (TChartSeries& s : Series)
        s = TChartSeries{};
}

} // namespace quindral
