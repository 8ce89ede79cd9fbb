/*
 * Draws one channel's frame or correlation as a trace with a fixed point count. Each subclass's
 * UpdateData reads the current data store, derives a scale and offset from a minimum and maximum,
 * and hands the samples to Plot, which resamples them into Points and places them on the trace at
 * evenly spaced x from 0 to 1. Level and marker lines are set only after a plot succeeds; a failed
 * plot clears the trace to the middle line. The voltage display also moves the trigger bar's band.
 */
#include "display/SingleDisplay.h"

#include <algorithm>

#include "display/TriggerBar.h"
#include "meter/Palette.h"

namespace quindral {

TSingleDisplay::TSingleDisplay(std::string name)
    : TDisplayObj(name), Trace(std::make_unique<TDisplayLine>(name + ".Trace")),
      TraceColour(PaletteColour(28)) {
    Trace->Colour = TraceColour;
    // The trace goes in front of the marker and level lines.
    After.Insert(0, Trace.get());
    Trace->Parent = this;
}

void TSingleDisplay::Init(TKelLibDriver* driver, const TStoreArrays* store, int32_t points) {
    SetSources(driver, store);
    // Negative counts become zero; Points is sized to the trace so that resampling yields one
    // value per trace point.
    Trace->SetPointCount(std::max(points, 0));
    Points.assign(static_cast<std::size_t>(Trace->PointCount()), 0.5);
    ClearPlot();
}

void TSingleDisplay::ClearPlot() {
    TDisplayObj::ClearPlot();
    const int32_t n = Trace->PointCount();
    for (int32_t i = 0; i < n; ++i)
        Trace->SetPoint(i, n > 1 ? static_cast<double>(i) / (n - 1) : 0.0, 0.5);
    Change();
}

bool TSingleDisplay::Plot(const std::vector<double>& samples, double scale, double offset) {
    // Samples keeps a copy of the frame that was last plotted.
    Samples = samples;
    if (!Resample(Samples, Points)) {
        ClearPlot();
        return false;
    }
    const int32_t n = static_cast<int32_t>(Points.size());
    for (int32_t i = 0; i < n; ++i) {
        const double x = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        Trace->SetPoint(i, x, Transform(Points[static_cast<std::size_t>(i)], scale, offset));
    }
    Change();
    return true;
}

void TSingleDisplay::PlaceMarkers(int32_t frameLength) {
    // Markers are hidden without a driver, with the grid off, or when the frame is too short to
    // divide by frameLength - 1.
    if (!Driver || !Driver->ShowGrid.Value || frameLength < 2) {
        Markers->SetCount(0);
        return;
    }
    std::vector<double> positions;
    const TDataStore* d = CurrentDataStore();
    if (d)
        for (int32_t p : d->MarkerPositions())
            positions.push_back(static_cast<double>(p) / (frameLength - 1));
    Markers->SetPositions(positions);
}

void TVoltageDisplay::UpdateData() {
    if (!Live()) return;
    const TDataStore* d = CurrentDataStore();
    const double fvMin = d ? d->Value(StatFilteredMin) : 0.0;
    const double fvMax = d ? d->Value(StatFilteredMax) : 0.0;
    double lo = fvMin;
    double hi = fvMax;
    const bool dc = Driver->ZeroMode == 1;
    // When ZeroMode is 1 the range is widened to take in zero, so 2..5 becomes 0..5 and the zero
    // level line fits on the plot.
    if (dc) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    double scale = 0.0, offset = 0.0;
    Limits(lo, hi, scale, offset);
    // The pointer travels over the signal's band, so that its place reads as a voltage on the trace.
    if (TriggerBar) {
        if (dc)
            TriggerBar->SetBand(Transform(fvMin, scale, offset), Transform(fvMax, scale, offset));
        else
            TriggerBar->SetBand(Transform(0.0, 1.0, 0.0), Transform(1.0, 1.0, 0.0));
    }
    // Empty when there is no store, which makes Plot clear the trace.
    const std::vector<double> frame = d ? d->FrameSamples() : std::vector<double>{};
    // A failed plot has already cleared the lines, so returning here skips placing them.
    if (!Plot(frame, scale, offset)) return;
    if (dc) {
        Levels->Grid(0).SetPosition(Transform(0.0, scale, offset));
        Levels->SetCount(1);
    } else {
        Levels->SetCount(0);
    }
    PlaceMarkers(static_cast<int32_t>(frame.size()));
}

void TCorrDisplay::UpdateData() {
    if (!Live()) return;
    const TDataStore* d = CurrentDataStore();
    const double lo = d ? d->Value(StatCorrelationMin) : 0.0;
    const double hi = d ? d->Value(StatCorrelationMax) : 0.0;
    // Maps lo..hi onto 0..1: lo = -0.2 and hi = 0.8 give scale 1 and offset 0.2, so
    // lo*scale+offset is 0 and hi*scale+offset is 1. A flat function (hi == lo) gets scale 0
    // instead of a division by zero.
    const double scale = hi != lo ? 1.0 / (hi - lo) : 0.0;
    const double offset = -lo * scale;
    const std::vector<double> samples = d ? d->CorrelationSamples() : std::vector<double>{};
    if (!Plot(samples, scale, offset)) return;
    if (Driver->ShowGrid.Value) {
        const double threshold =
            Driver->CurrentChannelObject() ? Driver->CurrentChannelObject()->Threshold : 0.5;
        Levels->Grid(0).SetPosition(Transform(threshold, 1.0, 0.0));
        Levels->SetCount(1);
    } else {
        Levels->SetCount(0);
    }
    PlaceMarkers(static_cast<int32_t>(samples.size()));
}

} // namespace quindral
