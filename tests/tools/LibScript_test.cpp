/*
 * Tests for the script parser and formatters. ParseAll drives ParseLibCall over a word list, the
 * way a command line is read, and the tests check the converted arguments, the error texts for bad
 * usage, single-line parsing, unescaping, real formatting and dump summaries.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "tools/LibScript.h"

using namespace quindral;

namespace {

// Reads every call of words, or gives the first error.
std::string ParseAll(const std::vector<std::string>& words, std::vector<TLibCall>* calls = nullptr) {
    // ParseLibCall advances at past each call it reads, so the loop ends once every word is
    // consumed or at the first error.
    std::size_t at = 0;
    std::string error;
    while (at < words.size()) {
        auto call = ParseLibCall(words, at, error);
        if (!call) return error;
        if (calls) calls->push_back(*call);
    }
    return {};
}

} // namespace

// Fourteen words give six calls; the doubled backslash in the source is a literal backslash-n that
// becomes a newline in Texts but stays as typed in the result line.
TEST(LibScript, CallsFollowEachOtherAndKeepTheirWordsAsGiven) {
    std::vector<TLibCall> calls;
    ASSERT_EQ(ParseAll({"LibOpen", "NIL:QD320003\\nNIL:QD375000", "2", "LibClose", "LibTime", "-1",
                        "LibTrace", "1e-3", "async", "LibEnable", "255", "WaitDump", "1000", "500"},
                       &calls),
              "");
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].Name, "LibOpen");
    EXPECT_EQ(calls[0].Texts[0], "NIL:QD320003\nNIL:QD375000");
    EXPECT_EQ(calls[0].Ints[1], 2);
    // ResultLine repeats the words as given, then the result, all separated by tabs.
    EXPECT_EQ(ResultLine(calls[0], "2"), "LibOpen\tNIL:QD320003\\nNIL:QD375000\t2\t2");
    EXPECT_EQ(ResultLine(calls[1], std::nullopt), "LibClose");
    EXPECT_EQ(calls[2].Reals[0], -1.0);
    EXPECT_EQ(calls[3].Reals[0], 1e-3);
    // "async" is stored as 1 in the integer slot of the trace kind argument.
    EXPECT_EQ(calls[3].Ints[1], 1);
    EXPECT_EQ(ResultLine(calls[3], "true"), "LibTrace\t1e-3\tasync\ttrue");
    EXPECT_EQ(calls[4].Ints[0], 255);
    EXPECT_EQ(calls[5].Ints[0], 1000);
    EXPECT_EQ(calls[5].Ints[1], 500);
}

// Each row must be refused with the words given (bad usage); the message names what is wrong.
TEST(LibScript, BadUsageIsRefusedWithWhatIsWrong) {
    // "libclose" shows names match case-sensitively; "+1" fails because from_chars takes no
    // leading plus; 2147483648 is one past the 32-bit maximum.
    const struct {
        std::vector<std::string> Words;
        const char* Error;
    } cases[] = {
        {{"LibFoo"}, "unknown function 'LibFoo' (see --help for the calls)"},
        {{"libclose"}, "unknown function 'libclose' (see --help for the calls)"},
        {{"LibOpen", "NIL:"}, "LibOpen takes 2 arguments (SPEC COUNT)"},
        // The next call's name where COUNT belongs: LibOpen is short of an argument.
        {{"LibOpen", "NIL:", "LibClose"}, "LibOpen takes 2 arguments (SPEC COUNT)"},
        {{"LibCount"}, "LibCount takes 1 argument (WHAT)"},
        {{"LibCount", "x"}, "LibCount: 'x' is not a whole number of 32 bits"},
        {{"LibCount", "1.5"}, "LibCount: '1.5' is not a whole number of 32 bits"},
        {{"LibCount", "+1"}, "LibCount: '+1' is not a whole number of 32 bits"},
        {{"LibSize", "2147483648"}, "LibSize: '2147483648' is not a whole number of 32 bits"},
        {{"LibSelect", "0", ""}, "LibSelect: '' is not a whole number of 32 bits"},
        {{"LibEnable", "256"}, "LibEnable: '256' is not a byte (0 to 255)"},
        {{"LibEnable", "-1"}, "LibEnable: '-1' is not a byte (0 to 255)"},
        {{"LibTime", "1s"}, "LibTime: '1s' is not a number"},
        {{"LibRate", "0x10"}, "LibRate: '0x10' is not a number"},
        {{"LibTrace", "1", "now"}, "LibTrace: 'now' is neither sync nor async"},
        {{"LibDump", "16777217"}, "LibDump: '16777217' is not a count of samples (at most 16777216)"},
        {{"Sleep", "-1"}, "Sleep: '-1' is not a number of milliseconds (0 or more)"},
        {{"WaitDump", "10"}, "WaitDump takes 2 arguments (COUNT TIMEOUT_MS)"},
    };
    // The streamed function name labels which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(ParseAll(c.Words), c.Error) << c.Words.front();
}

// What the library's own checks must see: values a caller can pass, however odd, read as given.
TEST(LibScript, OddButWellFormedNumbersReachTheLibrary) {
    std::vector<TLibCall> calls;
    // from_chars reads "nan", "inf" and "-inf"; a negative dump count and the 32-bit minimum pass
    // through untouched for the library to judge.
    ASSERT_EQ(ParseAll({"LibTime", "nan", "LibRate", "inf", "LibTrace", "-inf", "sync", "LibDump", "-5",
                        "LibSelect", "0", "-2147483648"},
                       &calls),
              "");
    EXPECT_TRUE(std::isnan(calls[0].Reals[0]));
    EXPECT_EQ(calls[1].Reals[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ(calls[2].Reals[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(calls[3].Ints[0], -5);
    EXPECT_EQ(calls[4].Ints[1], std::numeric_limits<int32_t>::min());
}

TEST(LibScript, ALineHoldsOneCallOrNothing) {
    std::string error;
    // Spaces, tabs and a trailing CR all separate words, and CallText joins them back with single
    // tabs.
    auto call = ParseLibLine("  LibSelect\t0  1 \r", error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(CallText(*call), "LibSelect\t0\t1");
    // Blank and comment lines give no call and an empty error, which is how a caller tells them
    // from bad lines.
    EXPECT_FALSE(ParseLibLine("", error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(ParseLibLine("   # a comment", error));
    EXPECT_EQ(error, "");
    // A second call on the line is reported through the first call's argument count.
    EXPECT_FALSE(ParseLibLine("LibClose LibClose", error));
    EXPECT_EQ(error, "LibClose takes 0 arguments, and a line holds one call");
    EXPECT_FALSE(ParseLibLine("LibCount 0 1", error));
    EXPECT_EQ(error, "LibCount takes 1 argument (WHAT), and a line holds one call");
}

TEST(LibScript, OnlyBackslashNIsANewline) {
    EXPECT_EQ(Unescape("a\\nb\\n"), "a\nb\n");
    // Only backslash-n is translated; backslash-t and a doubled backslash stay two characters
    // each.
    EXPECT_EQ(Unescape("a\\tb\\\\"), "a\\tb\\\\");
    // A lone trailing backslash has nothing after it and is kept.
    EXPECT_EQ(Unescape("end\\"), "end\\");
}

// Shortest text that reads back as the same double: the meter's rates and scales print exactly.
TEST(LibScript, RealsPrintInTheirShortestExactForm) {
    // -0 keeps its sign and 1e300 prints with an explicit exponent sign.
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {0.1, "0.1"},
        {-1.0, "-1"},
        {1e-10, "1e-10"},
        {3076923.076923077, "3076923.076923077"},
        {1.0 / 3, "0.3333333333333333"},
        {-0.0, "-0"},
        {1e300, "1e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatReal(c.Value), c.Text);
    EXPECT_EQ(FormatReal(std::nan("")), "nan");
    // Each printed text must parse back to the identical double.
    for (double v : {0.1, 1.0 / 3, 2.0 / 3e7, 1e-300, 123456.789e10}) {
        const std::string text = FormatReal(v);
        EXPECT_EQ(std::stod(text), v) << text;
    }
}

// What a dump wrote is told apart from the NaNs it was given.
TEST(LibScript, DumpSummaryCountsOnlyWhatWasWritten) {
    // NaN entries count as not written: three values remain, and (1.5 - 0.5 + 0) / 3 gives the
    // mean.
    const double n = std::nan("");
    const std::vector<double> partly = {1.5, -0.5, 0.0, n, n};
    EXPECT_EQ(DumpSummary(partly.data(), partly.size()),
              "written=3 min=-0.5 max=1.5 mean=0.3333333333333333");
    const std::vector<double> none = {n, n};
    // With nothing written, min, max and mean all print as nan.
    EXPECT_EQ(DumpSummary(none.data(), none.size()), "written=0 min=nan max=nan mean=nan");
    // A null array with zero count is never read.
    EXPECT_EQ(DumpSummary(nullptr, 0), "written=0 min=nan max=nan mean=nan");
}
