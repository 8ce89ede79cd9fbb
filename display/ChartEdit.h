// The chart's lower and upper limit boxes at the plot's right edge. Each shows and edits a limit object
// of the driver: the current channel's for the chart statistic, or the shared one while the chart shows
// every channel. A left press switches between the automatic limit (the shown series' extreme) and the
// manual one; any other press opens the editor. Inactive in Overlay mode, where every series has its own
// scale. User-interface thread only.
#pragma once

#include "display/EditText.h"

namespace quindral {

class TKelLibDriver;
class TFormatClass;
class TScaleObj;

class TChartEdit : public TEditText {
public:
    using TEditText::TEditText;

    double EffectiveValue();
    void SetManual(double v);
    double Manual();
    void SetAutoValue(double v);
    double AutoValue();
    bool IsAuto();
    void SetAuto(bool flag);
    // Not connected, or the chart scale in Overlay mode.
    bool Inactive() const;

    void HandleMouse(const TMouseHandle& event) override;
    void Notify(const TWidgetMsg& msg) override;
    void Paint() override;
    const char* ClassName() const override { return "TChartEdit"; }

    TKelLibDriver* Driver = nullptr;
    TFormatClass* Formatter = nullptr;
    uint32_t AutoColour = 0;
    uint32_t ManualColour = 0;
    uint32_t InactiveColour = 0;

protected:
    // The limit object in use; null without a device.
    virtual TScaleObj* Limit() const = 0;
    TScaleObj* Limits(bool upper) const;
};

class TMinChartEdit : public TChartEdit {
public:
    using TChartEdit::TChartEdit;
    const char* ClassName() const override { return "TMinChartEdit"; }

protected:
    TScaleObj* Limit() const override { return Limits(false); }
};

class TMaxChartEdit : public TChartEdit {
public:
    using TChartEdit::TChartEdit;
    const char* ClassName() const override { return "TMaxChartEdit"; }

protected:
    TScaleObj* Limit() const override { return Limits(true); }
};

} // namespace quindral
