/*
 * Fills the measurement table from a constant row list, one row per statistic index in TStat
 * order, turning each row's palette entry into its colour through PaletteColour.
 */
#include "meter/MeasObj.h"

#include "meter/Palette.h"

namespace quindral {

TMeasObj::TMeasObj() {
    struct TRow {
        const char* Name;
        const char* Unit;
        const char* Short;
        bool Visible;
        int32_t PaletteEntry;
    };
    // Row position is the statistic's TStat index, so inserting or moving a row shifts the
    // identity of every later statistic. Sizing the array by StatCount makes extra rows a compile
    // error.
    static constexpr TRow rows[StatCount] = {
        {"V p-p", "V", "p-p", true, 28},
        {"V rms", "V", "rms", true, 28},
        {"V mean", "V", "mean", true, 28},
        {"V min", "V", "min", true, 28},
        {"V max", "V", "max", true, 28},
        {"FV min", "V", "F min", false, 28},
        {"FV max", "V", "F max", false, 28},
        {"Locked", "", "locked", false, 25},
        {"Duty", "%", "mk/sp", true, 19},
        {"Freq", "Hz", "freq", true, 22},
        {"Sample Rate", "s", "SR", true, 22},
        {"Timebase", "S", "TB", false, 19},
        {"Period", "S", "T", true, 19},
        {"Count", " ", "count", false, 25},
        {"Crossings", " ", "cross", false, 25},
        {"Size", " ", "points", false, 25},
        {"Time", "S", "time", false, 19},
        {"Correlation Min", " ", "min", false, 28},
        {"Correlation Max", " ", "max", false, 28},
    };
    for (int32_t i = 0; i < StatCount; ++i) {
        const TRow& r = rows[i];
        // PaletteColour throws for an entry outside 0..96, so each PaletteEntry above must be a
        // valid palette index or construction fails.
        Stats[static_cast<std::size_t>(i)] = {r.Name, r.Unit, r.Short, r.Visible,
                                              PaletteColour(r.PaletteEntry)};
    }
}

} // namespace quindral
