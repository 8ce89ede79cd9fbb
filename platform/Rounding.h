// The one place for rounding: Round is half to even; Div and Mod truncate toward zero; Frac keeps the
// sign of its argument.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quindral {

inline int64_t Round(double x) {
    return static_cast<int64_t>(std::nearbyint(x));
}
inline double Frac(double x) {
    return x - std::trunc(x);
}
inline int64_t Trunc(double x) {
    return static_cast<int64_t>(std::trunc(x));
}
inline int64_t Div(int64_t a, int64_t b) {
    return a / b;
}
inline int64_t Mod(int64_t a, int64_t b) {
    return a % b;
}
// Round for values that may lie outside the 64-bit range or be NaN (0).
inline int64_t SafeRound(double x) {
    if (std::isnan(x)) return 0;
    return Round(std::clamp(x, -9.0e18, 9.0e18));
}
// The remainder in 0 .. m - 1 whatever the sign of a (ring positions); 0 for m below 1.
inline int64_t PositiveMod(int64_t a, int64_t m) {
    if (m <= 0) return 0;
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}
// Rounds toward minus infinity; 0 for a modulus that is not positive.
inline int64_t FloorDiv(int64_t a, int64_t m) {
    if (m <= 0) return 0;
    return (a - PositiveMod(a, m)) / m;
}
inline int32_t ClampInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace quindral
