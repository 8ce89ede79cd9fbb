// Small text helpers shared by the library: byte-string text, ASCII case, hexadecimal, comma text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindral {

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b); // ASCII case-insensitive
// Case-insensitive ordering for sorted lists.
int CompareText(std::string_view a, std::string_view b);

// Two lower-case hexadecimal digits of the low byte of value ("hh").
std::string HexByte(unsigned value);
// Upper-case hexadecimal of at least minDigits digits.
std::string HexUpper(uint32_t value, int minDigits);

// Whole-text conversions: no sign unless allowed, no blanks, no overflow; nullopt otherwise.
std::optional<int32_t> ParseDecimal(std::string_view text);
std::optional<uint32_t> ParseHex(std::string_view text);

// Comma text: items joined by ","; an item holding a blank (space, tab, CR, LF), comma or quote, and a
// lone empty item, is double-quoted (quotes doubled). Parsing also trims blanks around unquoted items.
std::string JoinCommaText(const std::vector<std::string>& items);
std::vector<std::string> SplitCommaText(std::string_view text);

// Lines split at LF, CR LF or CR; a final empty line is not returned.
std::vector<std::string> SplitLines(std::string_view text);

std::string Trim(std::string_view text);

} // namespace quindral
