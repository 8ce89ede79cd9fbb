// The words of quindral-lib: library calls written as a function name followed by its arguments, read
// from the command line or one per line of a script, and the text the tool prints for their results.
// Pure functions on text; nothing here calls the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quindral {

// How one argument word is read.
enum class TLibArg : uint8_t {
    Text,      // as it is, with "\n" turned into a newline
    Int,       // 32-bit decimal integer
    Byte,      // 0..255
    Real,      // decimal or exponent form, also nan and inf
    Millis,    // 0 .. 2^31 - 1 milliseconds
    DumpCount, // LibDump's COUNT: at most MaxDumpCount (the tool holds that many doubles)
    TraceKind, // sync or async
};

// The tool's own buffer for a dump is allocated per call; this keeps it to 128 MiB.
constexpr int64_t MaxDumpCount = 16 * 1024 * 1024;

struct TLibCallShape {
    const char* Name;
    std::vector<TLibArg> Args;
    const char* Usage; // the argument names for messages and --help, e.g. "SPEC COUNT"
};

// Every call the tool knows: the fifteen library functions, then Sleep and WaitDump.
const std::vector<TLibCallShape>& LibCallShapes();

struct TLibCall {
    std::string Name;
    std::vector<std::string> Given; // the arguments as they were written
    std::vector<int64_t> Ints;      // per argument: the integer read (0 where none)
    std::vector<double> Reals;      // per argument: the double read (0 where none)
    std::vector<std::string> Texts; // per argument: the text with its escapes turned (empty where none)
};

// Reads the call that starts at words[at] and moves at past it. On bad usage (an unknown function,
// too few arguments or another function name where an argument belongs, a number that does not read)
// returns nothing and says why in error.
std::optional<TLibCall> ParseLibCall(const std::vector<std::string>& words, std::size_t& at,
                                     std::string& error);
// A script line: exactly one call, or nothing for a blank line or one starting with '#' (error empty).
std::optional<TLibCall> ParseLibLine(const std::string& line, std::string& error);
// The words of a line, split at spaces and tabs.
std::vector<std::string> SplitWords(const std::string& line);

// Every "\n" (backslash, n) becomes a newline; nothing else changes.
std::string Unescape(const std::string& text);
// The shortest text that reads back as the same double ("0.1", "1e-10", "-0", "nan", "inf").
std::string FormatReal(double value);
// "written=K min=V max=V mean=V" over the values that are not NaN; min, max and mean are nan when
// nothing was written.
std::string DumpSummary(const double* values, std::size_t count);
// The call and its result, TAB-separated: name, arguments as given, then result unless it is nothing.
std::string ResultLine(const TLibCall& call, const std::optional<std::string>& result);
// The call as given, TAB-separated, without a result.
std::string CallText(const TLibCall& call);

} // namespace quindral
