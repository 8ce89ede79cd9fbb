/*
 * Builds the text lines of recorded files. Every number goes through FormatFileNumber, which
 * formats with std::to_chars (no locale), then swaps in the decimal separator and pads the
 * exponent. TFileLayout appends each field followed by its field separator. Locale date, time and
 * decimal forms are read through a newlocale handle made per call, so the process-wide locale is
 * never changed.
 */
#include "recording/FileLayout.h"

#include <charconv>
#include <cmath>
#include <langinfo.h>
#include <locale.h>

#include "platform/Rounding.h"

namespace quindral {

const std::array<const char*, StatCount> ColumnNames = {
    "Vpp", "Vrms", "Vavg", "Vmin",     "Vmax",  "FVMin", "FVMax", "Locked",   "Duty",    "Freq",
    "SR",  "TB",   "T",    "S/Period", "Peaks", "Size",  "Time",  "Corr Min", "Corr Max"};

// Precision for to_chars is digits after the point, hence digits - 1. Trace 1234.5678 with 7:
// "1.234568e+03", mantissa "1.234568", sign '+', exponent "03" padded to "003", giving
// "1.234568E+003". Digits below 1 act as 1: "1E+003".
std::string FormatFileNumber(double v, int32_t digits, char decimal) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, std::max(digits, 1) - 1);
    const std::string text(buf, r.ptr);
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    for (char& c : mantissa)
        if (c == '.') c = decimal;
    // Scientific to_chars always writes a sign after the 'e', so the sign and digits can be taken
    // at fixed offsets.
    const char sign = text[e + 1];
    std::string exponent = text.substr(e + 2);
    if (exponent.size() < 3) exponent.insert(0, 3 - exponent.size(), '0');
    return mantissa + "E" + sign + exponent;
}

namespace {

// A locale of one category as the environment names it, or the C locale's; freed with the object.
class TEnvLocale {
public:
    // An empty name takes the locale from the environment. If that fails the C locale is used, and
    // Handle may still be null, which callers check.
    explicit TEnvLocale(int mask) : Handle(newlocale(mask, "", locale_t(0))) {
        if (!Handle) Handle = newlocale(mask, "C", locale_t(0));
    }
    ~TEnvLocale() {
        if (Handle) freelocale(Handle);
    }
    TEnvLocale(const TEnvLocale&) = delete;
    TEnvLocale& operator=(const TEnvLocale&) = delete;
    locale_t Handle;
};

std::string TimeText(const char* form, const std::tm& t) {
    TEnvLocale loc(LC_TIME_MASK);
    char buf[128];
    // strftime_l gives 0 when the text does not fit in 128 bytes, so the result is then empty.
    const std::size_t n = loc.Handle ? strftime_l(buf, sizeof buf, form, &t, loc.Handle) : 0;
    return std::string(buf, n);
}

} // namespace

char LocaleDecimalSeparator() {
    TEnvLocale loc(LC_NUMERIC_MASK);
    if (!loc.Handle) return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, loc.Handle);
    // A separator of more than one byte cannot stand in a one-character field.
    return radix && radix[0] != '\0' && radix[1] == '\0' ? radix[0] : '.';
}

std::string LocaleDateText(const std::tm& t) {
    return TimeText("%x", t);
}

std::string LocaleTimeText(const std::tm& t) {
    return TimeText("%X", t);
}

std::tm DecodeLocal(TDateTime t, int32_t& milliseconds) {
    // A date-time already holds the local wall clock: decode it as if it were UTC.
    const int64_t micros = DateTimeToUnixMicros(t);
    const int64_t seconds = FloorDiv(micros, 1000000);
    milliseconds = static_cast<int32_t>(PositiveMod(micros, 1000000) / 1000);
    const std::time_t s = static_cast<std::time_t>(seconds);
    std::tm out{};
    // gmtime_r applies no time zone, so the fields keep the wall clock the date-time already
    // holds.
    gmtime_r(&s, &out);
    return out;
}

std::string ProposedFileName(const std::tm& t) {
    std::string name = "Chart-" + LocaleDateText(t) + "-" + LocaleTimeText(t) + ".csv";
    // Locale date and time forms may hold '/' (a path separator) and ':', so "12:30:05" becomes
    // "12-30-05".
    for (char& c : name)
        if (c == ':' || c == '/') c = '-';
    return name;
}

std::string StartTimeText(TDateTime t) {
    int32_t ms = 0;
    const std::tm fields = DecodeLocal(t, ms);
    return LocaleDateText(fields) + "-" + LocaleTimeText(fields) + "." + std::to_string(ms);
}

TFileLayout::TFileLayout(uint8_t format, char localeDecimal) {
    // Format 0 and any value from FileFormatCount up both give a comma; only format 2 uses the
    // locale's decimal separator.
    Field = format == 0 || format >= FileFormatCount ? ',' : '\t';
    Decimal = format == 2 ? localeDecimal : '.';
}

void TFileLayout::Number(std::string& line, double v, int32_t digits) const {
    // Every field, even the last number of a live line, is followed by Field, so such a line ends
    // with a separator before the newline.
    line += FormatFileNumber(v, digits, Decimal);
    line += Field;
}

void TFileLayout::Text(std::string& line, const std::string& text) const {
    line += text;
    line += Field;
}

std::string TFileLayout::HeaderLine(const std::string& fileName, const std::string& startTime,
                                    const std::string& version, const std::string& identifier) const {
    return "# Filename=" + fileName + " Time=" + startTime + " VN=QD" + version + " ID=" + identifier + "\n";
}

// Statistics appear in index order, the same order HistoryLine and LiveLine write values, so lines
// built with the same selected array line up. "Data" is the one name not followed by a separator.
std::string TFileLayout::ColumnLine(const std::array<bool, StatCount>& selected, bool includeData) const {
    std::string line;
    Text(line, "Time");
    Text(line, "Source");
    for (int32_t i = 0; i < StatCount; ++i)
        if (selected[static_cast<std::size_t>(i)]) Text(line, ColumnNames[static_cast<std::size_t>(i)]);
    if (includeData) {
        Text(line, "Size");
        line += "Data";
    }
    return line + "\n";
}

std::string TFileLayout::HistoryLine(double time, const std::string& source,
                                     const std::array<double, StatCount>& values,
                                     const std::array<bool, StatCount>& selected, bool includeData) const {
    std::string line;
    Number(line, time, TimeDigits);
    Text(line, source);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (selected[i]) Number(line, values[i], ValueDigits);
    // The history holds no frames, so with includeData only the length 0 is written, with no
    // trailing separator.
    if (includeData) line += '0';
    return line + "\n";
}

std::string TFileLayout::LiveLine(double time, const std::string& source,
                                  const std::array<double, StatCount>& values,
                                  const std::array<bool, StatCount>& selected,
                                  const std::vector<double>* frame) const {
    std::string line;
    Number(line, time, TimeDigits);
    Text(line, source);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (selected[i]) Number(line, values[i], ValueDigits);
    if (frame) {
        // The frame length is written in the same scientific form: 3 samples give "3.000000E+000".
        Number(line, static_cast<double>(frame->size()), ValueDigits);
        for (double v : *frame)
            Number(line, v, ValueDigits);
    }
    return line + "\n";
}

} // namespace quindral
