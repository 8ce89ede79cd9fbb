/*
 * Formats values with SI prefixes, parses them back and writes durations. FormatValue turns the
 * double into an exact decimal and rounds it. It then steps the prefix three decimal orders at a
 * time inside the allowed range, and rounds again to the decimals that keep the asked number of
 * digits. It records the prefix it chose. ParseValue reads a leading number and an optional prefix
 * letter. FormatDuration and FormatClock split whole seconds into days, hours, minutes and
 * seconds.
 */
#include "meter/FormatClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/TextUtil.h"

namespace quindral {

namespace {

// An exact decimal: Digits (no leading zeros, "0" for zero) times 10^Exp. Rounding on it is free of the
// binary representation's near-halves (2.675 is a half here, as the user reads it).
struct TDecimal {
    bool Negative = false;
    std::string Digits = "0";
    int32_t Exp = 0;

    bool IsZero() const { return Digits == "0"; }
    // floor(log10 |v|) of a non-zero value.
    int32_t Order() const { return static_cast<int32_t>(Digits.size()) - 1 + Exp; }

    // The shortest decimal that reads back as v (v finite).
    static TDecimal From(double v) {
        TDecimal d;
        d.Negative = std::signbit(v);
        if (v == 0.0) return d;
        char buf[64];
        // to_chars without a precision writes the shortest text that reads back exactly. 2.675
        // gives "2.675e+00", so Digits becomes "2675" with Exp 0 - 3 = -3.
        const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
        const std::string text(buf, r.ptr);
        const std::size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        int32_t fraction = 0;
        if (const std::size_t dot = mantissa.find('.'); dot != std::string::npos) {
            fraction = static_cast<int32_t>(mantissa.size() - dot - 1);
            mantissa.erase(dot, 1);
        }
        d.Digits = mantissa;
        d.Exp = std::stoi(text.substr(e + 1)) - fraction;
        d.Normalise();
        return d;
    }

    void Normalise() {
        const std::size_t first = Digits.find_first_not_of('0');
        if (first == std::string::npos) {
            Digits = "0";
            Exp = 0;
            return;
        }
        Digits.erase(0, first);
        // Trailing zeros move into the exponent, so "1200" with Exp 0 becomes "12" with Exp 2.
        while (Digits.size() > 1 && Digits.back() == '0') {
            Digits.pop_back();
            ++Exp;
        }
    }

    // Drops the last `drop` digits, half away from zero.
    void DropDigits(std::size_t drop) {
        if (drop == 0) return;
        // When every digit is dropped, zeros are put in front so that one digit remains to carry
        // into. For example, "7" with drop 1 becomes "07" and rounds up to "1" with Exp + 1.
        if (Digits.size() <= drop) Digits.insert(0, drop + 1 - Digits.size(), '0');
        // The decision looks only at the first dropped digit, and the sign is kept apart from the
        // digits, so halves round away from zero. "2675" with drop 1 becomes "268".
        const bool up = Digits[Digits.size() - drop] >= '5';
        Digits.resize(Digits.size() - drop);
        Exp += static_cast<int32_t>(drop);
        if (up) {
            std::size_t i = Digits.size();
            // A carry through nines turns "999" plus one into "1000", which Normalise then makes
            // "1" with Exp + 3.
            while (i > 0 && Digits[i - 1] == '9')
                Digits[--i] = '0';
            if (i == 0)
                Digits.insert(0, 1, '1');
            else
                ++Digits[i - 1];
        }
        Normalise();
    }

    void RoundSignificant(int32_t figures) {
        if (!IsZero() && Digits.size() > static_cast<std::size_t>(figures))
            DropDigits(Digits.size() - static_cast<std::size_t>(figures));
    }

    void RoundDecimals(int32_t decimals) {
        // Exp below -decimals means more fraction digits than asked. With Exp -4 and 3 decimals,
        // one digit is dropped.
        if (!IsZero() && Exp < -decimals) DropDigits(static_cast<std::size_t>(-decimals - Exp));
    }

    // Fixed-point text with `decimals` places (after RoundDecimals).
    std::string Fixed(int32_t decimals) const {
        // After RoundDecimals, Exp + decimals is never negative, so the append count is valid.
        std::string scaled = Digits; // the value times 10^decimals, as an integer
        if (IsZero())
            scaled = "0";
        else
            scaled.append(static_cast<std::size_t>(Exp + decimals), '0');
        // Leading zeros give a value below one its integer digit: "5" with 3 decimals becomes
        // "0005", then "0.005".
        if (scaled.size() < static_cast<std::size_t>(decimals) + 1)
            scaled.insert(0, static_cast<std::size_t>(decimals) + 1 - scaled.size(), '0');
        if (decimals > 0) scaled.insert(scaled.size() - static_cast<std::size_t>(decimals), 1, '.');
        // A result that rounds to all zeros takes no minus sign, so "-0.00" never appears.
        const bool zero = scaled.find_first_not_of("0.") == std::string::npos;
        return (Negative && !zero ? "-" : "") + scaled;
    }
};

// Index i stands for 10^(3i - 12): "p" is 10^-12, " " is 10^0 and "T" is 10^12.
const char* const Prefixes[TFormatClass::PrefixCount] = {"p", "n", "u", "m", " ", "k", "M", "G", "T"};

// Seconds with two decimals and a point, whatever the user's locale writes.
std::string SecondsText(double seconds) {
    char buf[400];
    // The buffer has room for the fixed digits of any finite double. If the conversion fails, the
    // number is left empty.
    const auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 2);
    return std::string(buf, r.ec == std::errc{} ? r.ptr : buf) + " s";
}

std::string WholeUnitsText(int64_t n, double fraction) {
    // For example, n = 90061 with fraction 0.5 gives "1 d 1 h 1 m 1.50 s". Parts that are zero are
    // left out.
    const int64_t days = n / 86400;
    const int64_t hours = (n % 86400) / 3600;
    const int64_t minutes = (n % 3600) / 60;
    const double seconds = fraction + static_cast<double>(n % 60);
    std::string text;
    if (days != 0) text += std::to_string(days) + " d ";
    if (hours != 0) text += std::to_string(hours) + " h ";
    if (minutes != 0) text += std::to_string(minutes) + " m ";
    if (seconds != 0.0) text += SecondsText(seconds);
    // Trim removes the trailing space left when the seconds part is zero.
    return Trim(text);
}

// Whole seconds counted down; spans beyond what a 64-bit count holds are cut to it.
int64_t WholeSeconds(double t) {
    return static_cast<int64_t>(std::floor(std::min(t, 9.0e15)));
}

} // namespace

const char* TFormatClass::PrefixText(int32_t index) {
    return Prefixes[std::clamp(index, 0, PrefixCount - 1)];
}

std::string TFormatClass::FormatValue(double value, int32_t digits, const std::string& unit,
                                      uint32_t minPrefix, uint32_t maxPrefix) {
    FMinPrefix = minPrefix;
    FMaxPrefix = maxPrefix;
    // Limits past the table are cut to its last entry, and a maximum below the minimum is raised
    // to it.
    const int32_t lo = static_cast<int32_t>(std::min<uint32_t>(minPrefix, PrefixCount - 1));
    const int32_t hi = std::max(lo, static_cast<int32_t>(std::min<uint32_t>(maxPrefix, PrefixCount - 1)));
    digits = std::clamp(digits, 1, 17);
    int32_t p = NoPrefix;
    FLastPrefix = p;
    if (!std::isfinite(value))
        return Trim(std::string(std::isnan(value) ? "NaN" : value > 0 ? "INF" : "-INF") + "  " + unit);

    TDecimal v = TDecimal::From(value);
    // A first rounding to one digit more than asked. The final rounding after the prefix is chosen
    // sets the decimals.
    v.RoundSignificant(digits + 1);
    for (;;) {
        // Values below 10^-15 in the current prefix print as zero.
        if (v.IsZero() || v.Order() < -15) {
            v = TDecimal{};
            break;
        }
        const int32_t order = v.Order();
        int direction = 0; // +1 up (larger prefix), -1 down
        // Bringing the prefix into the allowed range comes first, then keeping the order in 0 ..
        // 2. For example, 0.0012345 with 4 digits moves down once, to "m", with Digits "12345" and
        // Exp -4 (order 0).
        if (p < lo)
            direction = 1;
        else if (p > hi)
            direction = -1;
        else if (order >= 3)
            direction = 1;
        else if (order < 0)
            direction = -1;
        // The loop stops at the range's end even when the order is still out of 0 .. 2, so a large
        // value under a low maximum keeps many integer digits.
        if (direction == 0 || (direction < 0 && p == lo) || (direction > 0 && p == hi)) break;
        p += direction;
        v.Exp -= 3 * direction;
    }
    FLastPrefix = p;
    const int32_t magnitude = v.IsZero() ? 0 : v.Order();
    // Decimals are whatever the integer digits leave of the asked digits: 4 digits give "1.235",
    // "12.35" or "123.5".
    const int32_t decimals = std::max(0, magnitude < 1   ? digits - 1
                                         : magnitude < 2 ? digits - 2
                                                         : digits - 3);
    v.RoundDecimals(decimals);
    return Trim(v.Fixed(decimals) + " " + Prefixes[p] + unit);
}

double TFormatClass::ParseValue(const std::string& text, bool& ok) {
    ok = false;
    const std::string trimmed = Trim(text);
    // The number is the leading run of digits, minus signs and points, and from_chars must consume
    // all of it, so "1.2.3" fails.
    const std::size_t end = trimmed.find_first_not_of("0123456789-.");
    const std::string number = trimmed.substr(0, end);
    double value = 0.0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || r.ec != std::errc{} || r.ptr != number.data() + number.size()) return 0.0;
    const std::string rest = end == std::string::npos ? "" : Trim(trimmed.substr(end));
    // Only the first character after the number is matched, and case counts, so "m" and "M"
    // differ. Text after the prefix letter, or a letter that matches no prefix, is ignored, and ok
    // is still set.
    for (int32_t i = 0; i < PrefixCount && !rest.empty(); ++i) {
        if (i == NoPrefix || rest[0] != Prefixes[i][0]) continue;
        // Read again with the power in the text, so that 2.5m is the double nearest 0.0025.
        const std::string scaled = number + "e" + std::to_string(i * 3 - 12);
        const auto s = std::from_chars(scaled.data(), scaled.data() + scaled.size(), value);
        if (s.ec != std::errc{}) return 0.0;
        break;
    }
    ok = true;
    return value;
}

std::string TFormatClass::FormatDuration(double seconds) {
    if (seconds == 0.0) return "0 s";
    if (!std::isfinite(seconds)) return SecondsText(seconds);
    // Negative spans are written as their size with a leading minus.
    if (seconds < 0.0) return "-" + FormatDuration(-seconds);
    const int64_t n = WholeSeconds(seconds);
    return WholeUnitsText(n, seconds - std::floor(seconds));
}

std::string TFormatClass::FormatClock(double seconds) {
    if (!std::isfinite(seconds)) return "--:--";
    // A negative value under one whole second shows as "00:00" without a sign, because the negated
    // value has no whole second.
    if (seconds < 0.0 && WholeSeconds(-seconds) > 0) return "-" + FormatClock(-seconds);
    const int64_t n = std::max<int64_t>(0, WholeSeconds(seconds));
    const auto days = static_cast<long long>(n / 86400);
    const auto hours = static_cast<long long>((n % 86400) / 3600);
    const auto minutes = static_cast<long long>((n % 3600) / 60);
    const auto secs = static_cast<long long>(n % 60);
    char buf[64];
    // %.2lld pads each field to at least two digits: 3725 seconds give "01:02:05".
    if (days != 0)
        std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld:%.2lld", days, hours, minutes, secs);
    else if (hours != 0)
        std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", hours, minutes, secs);
    else
        std::snprintf(buf, sizeof buf, "%.2lld:%.2lld", minutes, secs);
    return buf;
}

} // namespace quindral
