// The text of recorded and saved files: the proposed file name, the header line, the column line and
// the history and live lines, in one of three formats (field separator, decimal separator). Numbers are
// written without the C library's locale, so nothing global is read or changed while writing; only
// format 2 takes the decimal separator of the user's locale, read once when the layout is made.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "meter/MeasObj.h"
#include "platform/DateTime.h"

namespace quindral {

constexpr int32_t FileFormatCount = 3;
constexpr int32_t TimeDigits = 10; // significant digits of the Time field
constexpr int32_t ValueDigits = 7; // of every other number

// Column names of the statistics, by statistic index.
extern const std::array<const char*, StatCount> ColumnNames;

// v with `digits` significant digits, one before the separator, "E", the exponent's sign and at least
// three exponent digits: 1234.5678 -> "1.234568E+003". NaN and infinities are written as "nan", "inf".
std::string FormatFileNumber(double v, int32_t digits, char decimal = '.');

// The decimal separator, date form (%x) and time form (%X) of the user's locale as the environment
// names it (LC_ALL, LC_NUMERIC / LC_TIME, LANG); the C locale's when that locale is not installed.
char LocaleDecimalSeparator();
std::string LocaleDateText(const std::tm& t);
std::string LocaleTimeText(const std::tm& t);

// Fields of a local date-time and its milliseconds.
std::tm DecodeLocal(TDateTime t, int32_t& milliseconds);

// "Chart-" + date + "-" + time + ".csv", every ":" and "/" made "-".
std::string ProposedFileName(const std::tm& t);
// The header's start time: date + "-" + time + "." + milliseconds without leading zeros.
std::string StartTimeText(TDateTime t);

class TFileLayout {
public:
    // format 0: "," and "."; 1: tab and "."; 2: tab and localeDecimal. Other values count as 0.
    TFileLayout(uint8_t format, char localeDecimal);

    std::string HeaderLine(const std::string& fileName, const std::string& startTime,
                           const std::string& version, const std::string& identifier) const;
    std::string ColumnLine(const std::array<bool, StatCount>& selected, bool includeData) const;
    // With includeData a history line ends with "0" (the history holds no frames).
    std::string HistoryLine(double time, const std::string& source,
                            const std::array<double, StatCount>& values,
                            const std::array<bool, StatCount>& selected, bool includeData) const;
    // With includeData the frame's length and its samples follow the statistics.
    std::string LiveLine(double time, const std::string& source, const std::array<double, StatCount>& values,
                         const std::array<bool, StatCount>& selected, const std::vector<double>* frame) const;

    char Decimal = '.';
    char Field = ',';

private:
    void Number(std::string& line, double v, int32_t digits) const;
    void Text(std::string& line, const std::string& text) const;
};

} // namespace quindral
