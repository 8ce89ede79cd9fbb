// The measurement table: the nineteen statistics by index (their identity in the meter, the displays,
// the chart and the recorder), with name, unit, short label, visibility and colour.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quindral {

struct TMeasStat {
    std::string Name;
    std::string Unit;
    std::string Short;
    bool Visible = false;
    uint32_t Colour = 0; // 0x00BBGGRR, from the shared palette
};

constexpr int32_t StatCount = 19;
using TMeasArray = std::array<TMeasStat, StatCount>;

// Statistic indexes.
enum TStat : int32_t {
    StatPeakToPeak = 0,
    StatRms = 1,
    StatMean = 2,
    StatMin = 3,
    StatMax = 4,
    StatFilteredMin = 5,
    StatFilteredMax = 6,
    StatLocked = 7,
    StatDuty = 8,
    StatFrequency = 9,
    StatSampleRate = 10,
    StatTimebase = 11,
    StatPeriod = 12,
    StatSamplesPerPeriod = 13, // "Count"
    StatCrossings = 14,
    StatSize = 15,
    StatTime = 16,
    StatCorrelationMin = 17,
    StatCorrelationMax = 18,
};

class TMeasObj {
public:
    TMeasObj();

    TMeasArray Stats;
    uint8_t FocusStat = 2;
    uint8_t ChartStat = 2;
};

} // namespace quindral
