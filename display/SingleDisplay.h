// The plots of one channel: the latest frame (voltage meter) and its correlation function (function
// meter), each resampled to the trace's fixed point count so that painting costs the same for any
// frame length.
#pragma once

#include "display/DisplayObj.h"

namespace quindral {

class TSingleDisplay : public TDisplayObj {
public:
    explicit TSingleDisplay(std::string name);

    void Init(TKelLibDriver* driver, const TStoreArrays* store, int32_t points);
    // Every trace point at the middle of the band, no level or marker lines.
    void ClearPlot() override;
    const char* ClassName() const override { return "TSingleDisplay"; }

    std::vector<double> Samples;
    std::vector<double> Points;
    std::unique_ptr<TDisplayLine> Trace;
    uint32_t TraceColour;

protected:
    // Samples scaled, resampled and put on the trace; an empty frame clears the plot. False then.
    bool Plot(const std::vector<double>& samples, double scale, double offset);
    // Marker lines at the detector's positions in a frame of frameLength samples.
    void PlaceMarkers(int32_t frameLength);
};

class TTriggerBar;

class TVoltageDisplay : public TSingleDisplay {
public:
    using TSingleDisplay::TSingleDisplay;
    // Also sets the trigger bar's travel to the band between the scaled FV min and FV max.
    void UpdateData() override;
    const char* ClassName() const override { return "TVoltageDisplay"; }

    TTriggerBar* TriggerBar = nullptr;
};

class TCorrDisplay : public TSingleDisplay {
public:
    using TSingleDisplay::TSingleDisplay;
    void UpdateData() override;
    const char* ClassName() const override { return "TCorrDisplay"; }
};

} // namespace quindral
