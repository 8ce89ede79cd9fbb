/*
 * Covers how recording files lay out numbers and lines. Numbers are written in scientific form
 * with a given count of significant digits, a chosen decimal separator and an exponent of at least
 * three digits. A layout is built from a format index and a decimal separator, and it writes
 * column, history, live and header lines. The proposed file name and the start-time text follow
 * the locale's date and time forms, so that test pins the C locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "recording/FileLayout.h"

namespace quindral {
namespace {

// The C locale for the duration of a test, whatever the environment says.
class TCLocale {
public:
    // Keeps the caller's LC_ALL, if set, so the destructor can put it back or remove it.
    TCLocale() {
        if (const char* v = std::getenv("LC_ALL")) Old = v;
        setenv("LC_ALL", "C", 1);
    }
    ~TCLocale() {
        if (Old)
            setenv("LC_ALL", Old->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::optional<std::string> Old;
};

TEST(FileLayout, NumbersHaveTheirSignificantDigitsAndAThreeDigitExponent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double Value;
        int32_t Digits;
        char Decimal;
        const char* Text;
    } rows[] = {
        {1234.5678, 7, '.', "1.234568E+003"},
        {1234.5678, 7, ',', "1,234568E+003"}, // format 2 in a locale that writes a comma
        {0.0, 7, '.', "0.000000E+000"},
        {-0.00012345678, 7, '.', "-1.234568E-004"}, // negative value, negative exponent
        {9.99999996, 7, '.', "1.000000E+001"},      // rounding carries into the exponent
        {1e-300, 7, '.', "1.000000E-300"},          // exponents of three digits stay three
        {12345.678901234, 10, '.', "1.234567890E+004"},
        {2.5, 1, '.', "2E+000"}, // one digit: no separator, half to even
        {nan, 7, '.', "nan"},    // stored as it is, no placeholder
        {-std::numeric_limits<double>::infinity(), 7, '.', "-inf"},
    };
    // Digits counts significant digits, so 7 gives one digit before the separator and six after
    // it.
    for (const auto& r : rows)
        EXPECT_EQ(FormatFileNumber(r.Value, r.Digits, r.Decimal), r.Text) << r.Value;
}

TEST(FileLayout, LinesOfEachFormatEndTheirFieldsWithTheSeparator) {
    std::array<bool, StatCount> none{};
    std::array<bool, StatCount> two{};
    two[StatRms] = two[StatFrequency] = true;
    std::array<double, StatCount> values{};
    values[StatRms] = 0.70710678;
    values[StatFrequency] = 1234.5678;
    const std::vector<double> frame{0.5, -0.25};
    // Format 0 separates fields with commas and format 1 with tabs, both with '.' whatever the
    // second argument; format 2 uses tabs and the given separator, as the expected lines show.
    const TFileLayout comma(0, ','), tab(1, ','), locale(2, ',');
    EXPECT_EQ(comma.ColumnLine(none, false), "Time,Source,\n");
    EXPECT_EQ(comma.ColumnLine(two, true), "Time,Source,Vrms,Freq,Size,Data\n");
    EXPECT_EQ(tab.ColumnLine(two, false), "Time\tSource\tVrms\tFreq\t\n");
    // Time is written with ten significant digits and statistics with seven; with data included, a
    // history line ends in a size of 0 instead of a separator.
    EXPECT_EQ(comma.HistoryLine(12.5, "BNC Ch A", values, none, false), "1.250000000E+001,BNC Ch A,\n");
    EXPECT_EQ(comma.HistoryLine(12.5, "BNC Ch A", values, two, true),
              "1.250000000E+001,BNC Ch A,7.071068E-001,1.234568E+003,0\n");
    // A live line with a frame writes the frame's sample count, here 2, then each sample; a null
    // frame leaves both out.
    EXPECT_EQ(tab.LiveLine(0.02, "POD Ch B", values, two, &frame),
              "2.000000000E-002\tPOD Ch B\t7.071068E-001\t1.234568E+003\t2.000000E+000\t5.000000E-001\t"
              "-2.500000E-001\t\n");
    EXPECT_EQ(locale.LiveLine(0.02, "POD Ch B", values, two, nullptr),
              "2,000000000E-002\tPOD Ch B\t7,071068E-001\t1,234568E+003\t\n");
    // The header writes "QD" before the third argument.
    EXPECT_EQ(comma.HeaderLine("/tmp/a.csv", "12/10/26-14:05:09.45", "375000", "KORVANIX"),
              "# Filename=/tmp/a.csv Time=12/10/26-14:05:09.45 VN=QD375000 ID=KORVANIX\n");
}

TEST(FileLayout, ProposedNameAndStartTimeUseTheLocaleForms) {
    TCLocale c;
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 10;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    // tm_mon 11 is December, so the C locale's date 12/10/26 appears in the name with dashes.
    EXPECT_EQ(ProposedFileName(t), "Chart-12-10-26-14-05-09.csv") << "the C locale writes 12/10/26";
    const time_t seconds = timegm(&t);
    // 45000 microseconds is 45 ms, written as ".45" rather than ".045".
    const TDateTime instant = UnixMicrosToDateTime(static_cast<int64_t>(seconds) * 1000000 + 45000);
    EXPECT_EQ(StartTimeText(instant), "12/10/26-14:05:09.45") << "milliseconds without leading zeros";
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
}

} // namespace
} // namespace quindral
