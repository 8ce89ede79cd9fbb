/*
 * Table-driven tests of number formatting with SI prefixes, of reading such text back, and of
 * durations and clocks. The prefix bounds and LastPrefix are indexes: in these cases 0 is pico, 3
 * milli, 4 no prefix, 5 kilo and 8 tera. A value with no prefix still keeps a blank slot before
 * its unit, as in "12.35  V", while an empty or blank unit leaves no trailing text.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "meter/FormatClass.h"

namespace quindral {
namespace {

// Each row gives value, significant digits, unit, prefix bounds, the expected text and the prefix
// index the formatter must report.
TEST(FormatClass, FormatValueTable) {
    struct {
        double value;
        int digits;
        const char* unit;
        uint32_t minPrefix, maxPrefix;
        const char* text;
        int32_t prefix;
    } cases[] = {
        {0.0012346, 4, "V", 0, 8, "1.235 mV", 3},
        {12.3456, 4, "V", 0, 8, "12.35  V", 4},
        {0, 4, "V", 0, 8, "0.000  V", 4},
        {0.0012346, 4, "V", 4, 4, "0.001  V", 4},
        {999.96, 4, "V", 0, 8, "1000.0  V", 4}, // five figures first, so it stays below 1000
        {-1.5, 4, "V", 0, 8, "-1.500  V", 4},
        {2, 4, "V", 3, 3, "2000.0 mV", 3},
        {9e-16, 4, "V", 0, 8, "0.000  V", 4},
        {-9e-16, 4, "V", 0, 8, "0.000  V", 4}, // never "-0"
        {-0.0, 4, "V", 0, 8, "0.000  V", 4},
        {-0.0001, 4, "V", 4, 4, "0.000  V", 4},
        {-0.0004, 3, "V", 4, 4, "0.00  V", 4},
        {-0.005, 3, "V", 4, 4, "-0.01  V", 4},
        // Halves as written, away from zero: binary rounding gives 2.67 and 1.00 here.
        {2.675, 3, "V", 0, 8, "2.68  V", 4},
        {1.005, 3, "V", 0, 8, "1.01  V", 4},
        {-2.675, 3, "V", 0, 8, "-2.68  V", 4},
        // The first rounding keeps digits + 1 figures: 1.23449 -> 1.2345 -> 1.235 (one step: 1.234).
        {1.23449, 4, "V", 0, 8, "1.235  V", 4},
        {123456, 4, "Hz", 0, 8, "123.5 kHz", 5},
        {1234567890123.0, 4, "Hz", 0, 8, "1.235 THz", 8},
        {1.5e15, 4, "Hz", 0, 8, "1500.0 THz", 8}, // past the largest prefix: more integer digits
        {2.5e-14, 4, "s", 0, 8, "0.025 ps", 0},   // below the smallest: leading zeros
        {5e6, 4, "V", 0, 5, "5000.0 kV", 5},
        {5e6, 4, "V", 4, 4, "5000000.0  V", 4},
        {0.25, 4, "V", 5, 8, "0.000 kV", 5},
        {0.0025, 4, "V", 5, 8, "0.000 kV", 5},
        {3e-13, 4, "V", 5, 8, "0.000 kV", 5}, // scaled below 1e-15 on its way up: zero
        {100, 4, "%", 0, 8, "100.0  %", 4},
        {7, 4, "", 0, 8, "7.000", 4},
        {13, 4, " ", 0, 8, "13.00", 4},
        {0.001, 4, "S", 0, 8, "1.000 mS", 3},
        {99.95, 3, "V", 0, 8, "100.0  V", 4}, // decimals chosen before the last rounding
        {999.5, 3, "V", 0, 8, "1000  V", 4},
        {12.345, 2, "V", 0, 8, "12  V", 4}, // decimals do not go below zero
        {42, 0, "V", 0, 8, "42  V", 4},     // at least one figure, rounded to two first
    };
    // A new formatter per row, so LastPrefix reflects that row's call alone.
    for (const auto& c : cases) {
        TFormatClass f;
        EXPECT_EQ(f.FormatValue(c.value, c.digits, c.unit, c.minPrefix, c.maxPrefix), c.text)
            << c.value << " digits " << c.digits << " prefixes " << c.minPrefix << ".." << c.maxPrefix;
        EXPECT_EQ(f.LastPrefix(), c.prefix) << c.value;
        // The bounds read back as given; every row keeps them within 0..8.
        EXPECT_EQ(f.MinPrefix(), c.minPrefix);
        EXPECT_EQ(f.MaxPrefix(), c.maxPrefix);
    }
}

// Indexes above 8 are clamped, so 12..40 formats in tera: 2 V becomes 0.000 TV at four figures.
// With bounds 5 and 3 the text is in kilo. 1e300 V is 1e288 TV, printed as a 1 with 288 zeros and
// one decimal.
TEST(FormatClass, FormatValueOfWhatIsNotANumberAndOfBadRanges) {
    TFormatClass f;
    EXPECT_EQ(f.FormatValue(std::nan(""), 4, "V", 0, 8), "NaN  V");
    EXPECT_EQ(f.FormatValue(std::numeric_limits<double>::infinity(), 4, "V", 0, 8), "INF  V");
    EXPECT_EQ(f.FormatValue(-std::numeric_limits<double>::infinity(), 4, "Hz", 0, 8), "-INF  Hz");
    EXPECT_EQ(f.FormatValue(2, 4, "V", 12, 40), "0.000 TV") << "indexes above 8 count as 8";
    EXPECT_EQ(f.FormatValue(2, 4, "V", 5, 3), "0.002 kV") << "a range upside down is the lower bound";
    EXPECT_EQ(f.FormatValue(1e300, 4, "V", 0, 8), "1" + std::string(288, '0') + ".0 TV");
}

// Suffixes p, n, u, m, k, M, G and T scale the number, and text after it is skipped ("5 x", "2
// mV"). A leading plus, an inner minus or a second point fails. No exponent is read: "1e3" stops
// at the e and gives 1. Failures give 0.
TEST(FormatClass, ParseValueTable) {
    struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2.5m", true, 0.0025}, {"10 k", true, 10000},  {"-3u", true, -0.000003}, {"abc", false, 0},
        {"A", false, 0},        {"  1.5  ", true, 1.5}, {"2M", true, 2e6},        {"2 mV", true, 0.002},
        {"7p", true, 7e-12},    {"7n", true, 7e-9},     {"1.2G", true, 1.2e9},    {"3T", true, 3e12},
        {"5 V", true, 5},       {"5 x", true, 5},       {".5", true, 0.5},        {"-", false, 0},
        {"1-2", false, 0},      {"1.2.3", false, 0},    {"", false, 0},           {"   ", false, 0},
        {"+5", false, 0},       {"1e3", true, 1},
    };
    for (const auto& c : cases) {
        // Starts opposite to the expected flag, so a parse that never sets it fails the check.
        bool ok = !c.ok;
        const double v = TFormatClass::ParseValue(c.text, ok);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

TEST(FormatClass, FormattedValuesReadBack) {
    TFormatClass f;
    // Four figures leave at most half a step in the fourth: 0.0012346 prints as 1.235 mV and reads
    // back as 0.001235, off by 4e-7 against a bound of about 6.2e-7.
    for (double v : {0.0012346, -47.11, 123456.0, 3.3e-10, 8.8e11}) {
        bool ok = false;
        const double back = TFormatClass::ParseValue(f.FormatValue(v, 4, "V", 0, 8), ok);
        ASSERT_TRUE(ok) << v;
        EXPECT_NEAR(back, v, std::fabs(v) * 5e-4) << v;
    }
}

// Durations name units from the largest down, give seconds to two decimals and drop a trailing
// zero part ("1 h"). Clocks truncate to whole seconds (10.7 shows 00:10), add hour and day fields
// once reached, and put the sign in front. 864000 × 12 s is 120 days.
TEST(FormatClass, DurationsAndClocks) {
    struct {
        double seconds;
        const char* duration;
        const char* clock;
    } cases[] = {
        {0, "0 s", "00:00"},
        {93784.5, "1 d 2 h 3 m 4.50 s", "01:02:03:04"},
        {10.7, "10.70 s", "00:10"}, // whole seconds counted down, not up
        {59.5, "59.50 s", "00:59"},
        {60, "1 m", "01:00"},
        {3600, "1 h", "01:00:00"},
        {3725, "1 h 2 m 5.00 s", "01:02:05"},
        {86400, "1 d", "01:00:00:00"},
        {90061.25, "1 d 1 h 1 m 1.25 s", "01:01:01:01"},
        {0.25, "0.25 s", "00:00"},
        {-90, "-1 m 30.00 s", "-01:30"},
        {864000 * 12, "120 d", "120:00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TFormatClass::FormatDuration(c.seconds), c.duration) << c.seconds;
        EXPECT_EQ(TFormatClass::FormatClock(c.seconds), c.clock) << c.seconds;
    }
}

} // namespace
} // namespace quindral
