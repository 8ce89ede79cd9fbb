/*
 * Turns script words into TLibCall values by matching a fixed table of call shapes, and prints
 * calls and numbers back as text. ParseLibCall finds the shape by name, then takes exactly as many
 * following words as the shape has argument kinds, converting each by kind into Ints, Reals or
 * Texts at the argument's position while keeping the raw word in Given. ParseLibLine splits one
 * line and insists it holds a single call. CallText and ResultLine rebuild lines from Given, so
 * output echoes words as typed; FormatReal and DumpSummary format results.
 */
#include "tools/LibScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quindral {

// The Usage text feeds the argument count errors, so changing it changes those messages.
const std::vector<TLibCallShape>& LibCallShapes() {
    using A = TLibArg;
    static const std::vector<TLibCallShape> shapes = {
        {"LibOpen", {A::Text, A::Int}, "SPEC COUNT"},
        {"LibClose", {}, ""},
        {"LibCount", {A::Int}, "WHAT"},
        {"LibSelect", {A::Int, A::Int}, "WHAT INDEX"},
        {"LibMode", {A::Int}, "MODE"},
        {"LibTime", {A::Real}, "SECONDS"},
        {"LibRate", {A::Real}, "HZ"},
        {"LibSize", {A::Int}, "N"},
        {"LibEnable", {A::Byte}, "FLAG"},
        {"LibTrace", {A::Real, A::TraceKind}, "TIMEOUT sync|async"},
        {"LibDump", {A::DumpCount}, "COUNT"},
        {"LibRange", {A::Int}, "INDEX"},
        {"LibName", {}, ""},
        {"LibLink", {}, ""},
        {"LibInfo", {A::Int}, "WHAT"},
        {"Sleep", {A::Millis}, "MS"},
        {"WaitDump", {A::DumpCount, A::Millis}, "COUNT TIMEOUT_MS"},
    };
    return shapes;
}

namespace {

// Linear, case-sensitive search; an unknown name gives null.
const TLibCallShape* FindShape(const std::string& name) {
    const auto& shapes = LibCallShapes();
    const auto it =
        std::find_if(shapes.begin(), shapes.end(), [&](const TLibCallShape& s) { return name == s.Name; });
    return it == shapes.end() ? nullptr : &*it;
}

// The whole word as a decimal integer.
std::optional<int64_t> ReadInt(const std::string& word) {
    int64_t value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // The whole word must be consumed: "1.5" stops at the dot and fails; a leading plus and values
    // beyond 64 bits are refused by from_chars.
    if (ec != std::errc() || ptr != end || word.empty()) return std::nullopt;
    return value;
}

std::optional<double> ReadReal(const std::string& word) {
    double value = 0;
    const char* end = word.data() + word.size();
    // from_chars accepts "nan", "inf" and exponents, but "0x10" reads only the 0 and leaves "x10",
    // so it fails.
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc() || ptr != end || word.empty()) return std::nullopt;
    return value;
}

// "LibOpen takes 2 arguments (SPEC COUNT)"
std::string ArgCountText(const TLibCallShape& shape) {
    const std::size_t n = shape.Args.size();
    // One argument takes the singular; zero drops the parenthesised usage, giving "LibClose takes
    // 0 arguments".
    return std::string(shape.Name) + " takes " + std::to_string(n) + (n == 1 ? " argument" : " arguments") +
           (n ? std::string(" (") + shape.Usage + ")" : std::string());
}

std::string Quoted(const std::string& word) {
    return "'" + word + "'";
}

// Reads word as kind into the call's argument i; says what is wrong otherwise.
bool ReadArg(TLibArg kind, const std::string& word, TLibCall& call, std::size_t i, std::string& error) {
    const std::string where = call.Name + ": ";
    // Reading into 64 bits first lets out-of-range values like 2147483648 parse, then fail the
    // range check with the same message as a non-number.
    auto inRange = [&](int64_t lo, int64_t hi, const char* what) {
        const auto value = ReadInt(word);
        if (!value || *value < lo || *value > hi) {
            error = where + Quoted(word) + " is not " + what;
            return false;
        }
        call.Ints[i] = *value;
        return true;
    };
    constexpr int64_t int32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();
    switch (kind) {
    case TLibArg::Text:
        call.Texts[i] = Unescape(word);
        return true;
    case TLibArg::Int:
        return inRange(int32Min, int32Max, "a whole number of 32 bits");
    case TLibArg::Byte:
        return inRange(0, 255, "a byte (0 to 255)");
    case TLibArg::Millis:
        return inRange(0, int32Max, "a number of milliseconds (0 or more)");
    case TLibArg::DumpCount:
        // The lower bound is the 32-bit minimum, so negative counts reach the library; only the
        // upper bound is enforced here.
        return inRange(int32Min, MaxDumpCount, "a count of samples (at most 16777216)");
    case TLibArg::Real: {
        const auto value = ReadReal(word);
        if (!value) {
            error = where + Quoted(word) + " is not a number";
            return false;
        }
        call.Reals[i] = *value;
        return true;
    }
    case TLibArg::TraceKind:
        if (word != "sync" && word != "async") {
            error = where + Quoted(word) + " is neither sync nor async";
            return false;
        }
        // The trace kind is stored as 1 for async, 0 for sync.
        call.Ints[i] = word == "async" ? 1 : 0;
        return true;
    }
    return false;
}

} // namespace

std::optional<TLibCall> ParseLibCall(const std::vector<std::string>& words, std::size_t& at,
                                     std::string& error) {
    // Cleared first so the error is empty whenever a call is returned.
    error.clear();
    if (at >= words.size()) {
        error = "no call to read";
        return std::nullopt;
    }
    const TLibCallShape* shape = FindShape(words[at]);
    if (shape == nullptr) {
        error = "unknown function " + Quoted(words[at]) + " (see --help for the calls)";
        return std::nullopt;
    }
    TLibCall call;
    call.Name = shape->Name;
    const std::size_t n = shape->Args.size();
    // All three vectors are sized to the argument count so ReadArg can write slot i of whichever
    // one its kind uses; other slots stay zero or empty.
    call.Ints.assign(n, 0);
    call.Reals.assign(n, 0);
    call.Texts.assign(n, {});
    const std::string wrongCount = ArgCountText(*shape);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t w = at + 1 + i;
        // A function name where an argument belongs is the next call: this one is short of arguments.
        if (w >= words.size() || FindShape(words[w]) != nullptr) {
            error = wrongCount;
            return std::nullopt;
        }
        call.Given.push_back(words[w]);
        if (!ReadArg(shape->Args[i], words[w], call, i, error)) return std::nullopt;
    }
    // at moves only on success; after an error it still points at the failed call's name.
    at += 1 + n;
    return call;
}

// Only space, tab and CR separate words; runs of them produce no empty words.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

std::optional<TLibCall> ParseLibLine(const std::string& line, std::string& error) {
    error.clear();
    const std::vector<std::string> words = SplitWords(line);
    // SplitWords never yields an empty word, so front() of the first word exists; any first word
    // starting with '#' makes a comment.
    if (words.empty() || words.front().front() == '#') return std::nullopt;
    std::size_t at = 0;
    auto call = ParseLibCall(words, at, error);
    if (call && at != words.size()) {
        // FindShape cannot fail here because the call's name was copied from a shape.
        error = ArgCountText(*FindShape(call->Name)) + ", and a line holds one call";
        return std::nullopt;
    }
    return call;
}

std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FormatReal(double value) {
    char text[64];
    // A double's shortest form fits easily in 64 characters; a failure would print "?".
    const auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : std::string("?");
}

std::string DumpSummary(const double* values, std::size_t count) {
    std::size_t written = 0;
    double lo = std::nan(""), hi = std::nan(""), sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        // The first written value seeds lo and hi, so their NaN starting values are never
        // compared.
        lo = written ? std::min(lo, v) : v;
        hi = written ? std::max(hi, v) : v;
        sum += v;
        ++written;
    }
    // No written values give a NaN mean rather than dividing by zero.
    const double mean = written ? sum / static_cast<double>(written) : std::nan("");
    return "written=" + std::to_string(written) + " min=" + FormatReal(lo) + " max=" + FormatReal(hi) +
           " mean=" + FormatReal(mean);
}

std::string CallText(const TLibCall& call) {
    std::string line = call.Name;
    // Given holds the words as typed, so "1e-3" prints as 1e-3, not as the converted double.
    for (const std::string& word : call.Given)
        line += "\t" + word;
    return line;
}

std::string ResultLine(const TLibCall& call, const std::optional<std::string>& result) {
    std::string line = CallText(call);
    if (result) line += "\t" + *result;
    return line;
}

} // namespace quindral
