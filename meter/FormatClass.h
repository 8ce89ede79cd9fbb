// Numbers as the screen shows them: a fixed count of significant figures with an SI prefix chosen
// inside a permitted prefix range, then the unit; the same text read back; time spans in words and as
// a clock. Pure text work, no locale: the decimal separator is ".". One thread at a time per object.
#pragma once

#include <cstdint>
#include <string>

namespace quindral {

class TFormatClass {
public:
    static constexpr int32_t PrefixCount = 9;
    static constexpr int32_t NoPrefix = 4; // index of the single-blank "prefix"
    // Index 0 "p" (1e-12) .. 8 "T" (1e12).
    static const char* PrefixText(int32_t index);

    // value rounded to digits + 1 significant figures, scaled to a prefix of minPrefix..maxPrefix that
    // brings it into 1..1000 where the range allows, and printed with digits significant figures. Both
    // roundings are decimal, half away from zero; "-0" is never printed. Indexes above 8 count as 8; a
    // maxPrefix below minPrefix counts as minPrefix; digits are kept to 1..17.
    std::string FormatValue(double value, int32_t digits, const std::string& unit, uint32_t minPrefix,
                            uint32_t maxPrefix);
    // A number (digits, "-", ".") and an optional prefix letter after it; ok false and 0.0 when the
    // text does not start with a number. Never throws.
    static double ParseValue(const std::string& text, bool& ok);
    // "1 d 2 h 3 m 4.50 s": whole units from the whole seconds (counted down, never up), the seconds
    // with their fraction; "0 s" for zero. A negative span gets a leading "-".
    static std::string FormatDuration(double seconds);
    // "mm:ss", "hh:mm:ss" or "dd:hh:mm:ss" of the whole seconds; "00:00" for zero.
    static std::string FormatClock(double seconds);

    int32_t LastPrefix() const { return FLastPrefix; }
    uint32_t MinPrefix() const { return FMinPrefix; }
    uint32_t MaxPrefix() const { return FMaxPrefix; }

private:
    uint32_t FMinPrefix = 0;
    uint32_t FMaxPrefix = 8;
    int32_t FLastPrefix = NoPrefix;
};

} // namespace quindral
