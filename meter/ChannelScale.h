// Display limits per statistic and the chart-scale mode table. The chart's limit editors write the
// automatic values and switch Auto; these objects only hold the values. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "meter/MeasObj.h"

namespace quindral {

class TScaleObj {
public:
    void SetManual(double v);
    double GetManual() const { return ManualValue; }
    // The automatic value while Auto; otherwise the manual one, which starts as the automatic value the
    // first time it is asked for.
    double Effective();

    double ManualValue = 0.0;
    double AutoValue = 0.0;
    bool HasManual = false;
    bool Auto = true;
};

class TChannelScale {
public:
    TScaleObj& Lower(int32_t stat) { return FLower.at(static_cast<std::size_t>(stat)); }
    TScaleObj& Upper(int32_t stat) { return FUpper.at(static_cast<std::size_t>(stat)); }

private:
    std::array<TScaleObj, StatCount> FLower;
    std::array<TScaleObj, StatCount> FUpper;
};

struct TChartScaleStat {
    std::string Name;
    bool Visible = true;
};

class TCSModeObj {
public:
    static constexpr int32_t Count = 3;

    std::array<TChartScaleStat, Count> Stats{{{"DC Mode", true}, {"AC Mode", true}, {"Overlay", true}}};
    uint8_t Selected = 0;
};

} // namespace quindral
