// Reads a fuzz input as a few small choices followed by a byte string; past its end every choice is 0,
// so any input is usable and short inputs choose the first cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quindral::fuzz {

class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, std::size_t size) : FText(reinterpret_cast<const char*>(data), size) {}

    uint8_t Byte() {
        if (FText.empty()) return 0;
        const auto b = static_cast<uint8_t>(FText.front());
        FText.remove_prefix(1);
        return b;
    }
    // A little-endian number of bytes bytes (1 to 4).
    uint32_t Number(int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // The next piece up to a separator byte (not included), or the rest.
    std::string Piece(char separator) {
        const std::size_t at = FText.find(separator);
        std::string piece(FText.substr(0, at));
        FText.remove_prefix(at == std::string_view::npos ? FText.size() : at + 1);
        return piece;
    }
    std::string Rest() {
        std::string rest(FText);
        FText = {};
        return rest;
    }
    bool Empty() const { return FText.empty(); }

private:
    std::string_view FText;
};

} // namespace quindral::fuzz
