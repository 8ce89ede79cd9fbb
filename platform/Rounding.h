// The one place for rounding: Round is half to even; Div and Mod truncate toward zero; Frac keeps the
// sign of its argument.
#pragma once

#include <cmath>
#include <cstdint>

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

} // namespace quindral
