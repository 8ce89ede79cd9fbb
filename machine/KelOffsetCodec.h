// Packs a channel's offset corrections into one signed byte per calibration item of the model, for the
// device's flash store, and unpacks them again. Stateless apart from the chosen factor set.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quindral {

class TKelInputSetup;
class TKelOffset;

class TKelOffsetCodec {
public:
    static constexpr int SetCount = 2;
    static constexpr int KindCount = 5;
    static constexpr int MaxLength = 255;

    // Bytes per channel for this setup: one per calibration item, at most MaxLength.
    static int Length(const TKelInputSetup& setup);

    // i is limited to 0..SetCount - 1.
    void SelectSet(int i);
    int CurrentSet() const { return SetIndex; }
    // Steps per unit of a stored value of this kind in the current set.
    double Factor(int kind) const;

    // bytes receives Length(setup) bytes.
    void Encode(const TKelOffset& input, std::string& bytes) const;
    // Replaces the offset's table and Correction; missing bytes read as 0.
    void Decode(TKelOffset& input, const std::string& bytes) const;

    static const std::array<std::array<double, KindCount>, SetCount> Factors;
    int32_t SetIndex = 0;
};

} // namespace quindral
