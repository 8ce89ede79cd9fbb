/*
 * Checks the small numeric and text helpers: rounding and integer division, whole-string number
 * parsing, hex formatting, quoted comma lists, line splitting and conversion between Unix time and
 * a day-count date value. Each test feeds literal inputs and compares exact outputs, so the
 * examples also state the rules these helpers keep.
 */
#include <gtest/gtest.h>

#include "platform/DateTime.h"
#include "platform/Rounding.h"
#include "platform/TextUtil.h"

namespace quindral {
namespace {

// Halves go to the even neighbour on both signs, so 1.5 and 2.5 both give 2; Div and Mod truncate
// toward zero, so -7 by 2 gives -3 remainder -1, and Frac keeps the sign of its argument.
TEST(Rounding, RoundIsHalfToEvenAndDivModTruncate) {
    struct Row {
        double x;
        int64_t rounded;
    } rows[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {-2.6, -3}};
    for (const Row& row : rows)
        EXPECT_EQ(Round(row.x), row.rounded) << row.x;
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
    EXPECT_DOUBLE_EQ(Frac(-2.25), -0.25);
}

TEST(TextUtil, NumbersConvertOnlyWhenTheWholeTextIsANumber) {
    EXPECT_EQ(ParseDecimal("9600"), 9600);
    EXPECT_EQ(ParseDecimal("-1"), -1);
    // A leading blank, trailing junk or a value too large for the result each make parsing fail
    // rather than yield a partial number.
    for (const char* bad : {"", " 1", "1x", "99999999999"})
        EXPECT_FALSE(ParseDecimal(bad)) << bad;
    EXPECT_EQ(ParseHex("ABCD"), 0xABCDu);
    EXPECT_EQ(ParseHex("4b"), 0x4Bu);
    for (const char* bad : {"", "-1", "+1", "g0", "1 "})
        EXPECT_FALSE(ParseHex(bad)) << bad;
    // HexUpper pads to at least the given width and never cuts digits: 0xA gives "000A", but
    // 0x12345 keeps all five. HexByte writes lower case.
    EXPECT_EQ(HexUpper(0x4002, 4), "4002");
    EXPECT_EQ(HexUpper(0xA, 4), "000A");
    EXPECT_EQ(HexUpper(0x12345, 4), "12345");
    EXPECT_EQ(HexByte(0x4B), "4b");
}

TEST(TextUtil, CommaTextRoundTripsItemsWithBlanksCommasAndQuotes) {
    std::vector<std::string> items = {"/dev/ttyUSB0", "a b", "x,y", "say \"hi\"", ""};
    std::string text = JoinCommaText(items);
    // Items holding a blank, comma or quote are quoted with inner quotes doubled; the empty last
    // item leaves a trailing comma.
    EXPECT_EQ(text, "/dev/ttyUSB0,\"a b\",\"x,y\",\"say \"\"hi\"\"\",");
    EXPECT_EQ(SplitCommaText(text), items);
    // Blanks after a separator are dropped when splitting.
    EXPECT_EQ(SplitCommaText("USB:/dev/ttyUSB0, USB:/dev/ttyUSB1, UDP:ORVALE"),
              (std::vector<std::string>{"USB:/dev/ttyUSB0", "USB:/dev/ttyUSB1", "UDP:ORVALE"}));
    EXPECT_TRUE(SplitCommaText("").empty());
}

// Items a plain join would lose: a lone empty item, and blanks of any kind at an item's ends.
TEST(TextUtil, CommaTextRoundTripsEmptyItemsAndEdgeBlanks) {
    const std::vector<std::vector<std::string>> lists = {
        {""},
        {"", ""},
        {"\tlead", "trail\t"},
        {"\rcr", "lf\n", "\r\n"},
        {"a", "", "b"},
    };
    for (const auto& items : lists) {
        const std::string text = JoinCommaText(items);
        EXPECT_EQ(SplitCommaText(text), items) << text;
    }
    EXPECT_TRUE(SplitCommaText(JoinCommaText({})).empty());
}

TEST(TextUtil, LinesSplitAtAnyLineEnd) {
    // CR LF, LF and a lone CR each end a line; a final line end adds no empty line, but an empty
    // line between two others is kept.
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(DateTime, UnixTimeConvertsToDaysSince1899AndBack) {
    // Unix time 0 is day 25569, and half a day later adds 0.5; the round trip through the day
    // count is held to within 2 microseconds.
    EXPECT_DOUBLE_EQ(UnixMicrosToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(UnixMicrosToDateTime(86400LL * 1000000 / 2), 25569.5);
    int64_t micros = 1765550000123000LL;
    EXPECT_NEAR(static_cast<double>(DateTimeToUnixMicros(UnixMicrosToDateTime(micros))),
                static_cast<double>(micros), 2.0);
    EXPECT_EQ(FormatDateTime(UnixMicrosToDateTime(0)), "1970-01-01 00:00:00.000");
}

} // namespace
} // namespace quindral
