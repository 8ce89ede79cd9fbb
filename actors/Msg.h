// The fixed 56-byte request and reply record that crosses threads by value, and its 16-byte datum.
// What a datum's value holds depends on the message kind.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quindral {

struct TDatum {
    uint64_t Tag = 0;
    uint64_t Value = 0;

    int32_t AsInt() const { return static_cast<int32_t>(static_cast<uint32_t>(Value)); }
    void SetInt(int32_t v) { Value = static_cast<uint32_t>(v); }
    double AsReal() const { return std::bit_cast<double>(Value); }
    void SetReal(double v) { Value = std::bit_cast<uint64_t>(v); }
    uint8_t AsByte() const { return static_cast<uint8_t>(Value); }
    void SetByte(uint8_t v) { Value = v; }
    // A reference to text that the sender keeps alive until the reply.
    const char* AsText() const { return reinterpret_cast<const char*>(static_cast<uintptr_t>(Value)); }
    void SetText(const char* v) { Value = reinterpret_cast<uintptr_t>(v); }
};

struct TMsg {
    uint8_t Kind = 0;  // 0: no message
    uint8_t Reply = 0; // the sender waits for a reply
    TDatum A;
    TDatum B;
    TDatum C;
};

static_assert(sizeof(TDatum) == 16);
static_assert(offsetof(TDatum, Tag) == 0 && offsetof(TDatum, Value) == 8);
static_assert(sizeof(TMsg) == 56);
static_assert(offsetof(TMsg, Kind) == 0);
static_assert(offsetof(TMsg, Reply) == 1);
static_assert(offsetof(TMsg, A) == 8);
static_assert(offsetof(TMsg, B) == 24);
static_assert(offsetof(TMsg, C) == 40);

using TMsgs = std::vector<TMsg>;

} // namespace quindral
