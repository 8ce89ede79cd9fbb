// A model's capability set: small numbers that say what a device family can do. Code branches on these,
// never on model names.
#pragma once

#include <bitset>

namespace quindral {

using TKelCapabilities = std::bitset<256>;

// Capability 33 marks the newer family (compact literals, modal clock, register layout B).
constexpr int CapNewer = 33;

} // namespace quindral
