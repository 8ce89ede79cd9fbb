/*
 * ASCII-only text helpers: case mapping and case-insensitive ordering, hexadecimal output,
 * whole-text number parsing, comma text, line splitting and trimming. JoinCommaText and
 * SplitCommaText are a pair. The writer quotes exactly the items the reader would otherwise trim,
 * split or lose, so a joined list reads back as the same items. A blank here is always one of
 * space, tab, CR or LF (IsBlank), both for trimming and for deciding to quote.
 */
#include "platform/TextUtil.h"

#include <algorithm>
#include <charconv>

namespace quindral {

namespace {
// Only ASCII letters change; bytes above 127 pass through untouched, so multibyte UTF-8 sequences
// are never altered or matched across case.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

std::string UpperCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Upper);
    return out;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return CompareText(a, b) == 0;
}

// Bytes are upper-cased, then compared as unsigned, so bytes above 127 sort after all ASCII. When
// one text is a prefix of the other, the shorter sorts first: "ab" against "ABC" gives -1.
int CompareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(Upper(a[i]));
        unsigned char y = static_cast<unsigned char>(Upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Only the low byte counts: 0x1A3 gives "a3".
std::string HexByte(unsigned value) {
    static const char digits[] = "0123456789abcdef";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// Digits come out low nibble first and are inserted at the front. The do-while makes 0 give "0".
// minDigits only pads and never truncates: 0xABC with 2 gives "ABC", with 5 gives "00ABC".
std::string HexUpper(uint32_t value, int minDigits) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < minDigits)
        out.insert(out.begin(), '0');
    return out;
}

// from_chars takes a leading '-' but not '+' or blanks. The end check rejects trailing text such
// as "12a", and an out-of-range value fails with result_out_of_range, so both give nullopt.
std::optional<int32_t> ParseDecimal(std::string_view text) {
    int32_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<uint32_t> ParseHex(std::string_view text) {
    uint32_t value = 0;
    // A "0x" prefix is not accepted either: "0x1F" parses the "0", stops at 'x' and fails the end
    // check.
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string JoinCommaText(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& item = items[i];
        // Unquoted items are trimmed when read back, and a lone empty item would read as no item.
        const bool quote = item.find_first_of(" \t\r\n,\"") != std::string::npos || (item.empty() && items.size() == 1);
        if (!quote) {
            out += item;
            continue;
        }
        // Embedded quotes are doubled: a"b is written "a""b". An empty item among others is
        // written as nothing, so ["", "x"] gives ",x".
        out += '"';
        for (char c : item) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Each pass skips leading blanks, reads one quoted or unquoted item, then steps past one comma.
// After a closing quote, anything up to the next comma is dropped: "ab"cd,x gives ab and x. A
// quote that is never closed takes the rest of the text.
std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i <= text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        std::string item;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    // A doubled quote inside quotes stands for one quote and does not end the
                    // item.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < text.size() && text[i] != ',')
                ++i;
        } else {
            std::size_t end = text.find(',', i);
            if (end == std::string_view::npos) end = text.size();
            item = Trim(text.substr(i, end - i));
            i = end;
        }
        items.push_back(item);
        if (i >= text.size()) break;
        ++i; // the comma
        // A trailing comma yields a final empty item: "a," gives ["a", ""].
        if (i == text.size()) {
            items.emplace_back();
            break;
        }
    }
    // Empty or all-blank text gives no items. A quoted empty text ("") still gives one empty item,
    // because its trimmed text is not empty; this matches how JoinCommaText writes a lone empty
    // item.
    if (items.size() == 1 && items[0].empty() && Trim(text).empty()) items.clear();
    return items;
}

// LF, CR or CR LF each end one line: "a\r\n\nb" gives ["a", "", "b"], while "a\n" gives only
// ["a"].
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

} // namespace quindral
