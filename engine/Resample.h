// Resampling of evenly spaced values: interpolation (nearest, linear, Catmull-Rom cubic) for higher or
// slightly lower rates, and decimation into means, minima or maxima for much lower ones. step is the
// number of source values per output value; ratio its inverse. Pure functions.
#pragma once

#include <cstdint>
#include <vector>

namespace quindral {

// Interpolation kinds.
constexpr uint8_t ikNearest = 0;
constexpr uint8_t ikLinear = 1;
constexpr uint8_t ikCubic = 2;

// The interpolation used at step: cubic becomes linear above 0.5.
uint8_t InterpolationKind(uint8_t kind, double step);
// Source position of the first output value (cubic needs one value before it).
int32_t InterpolationStart(uint8_t kind);
// Source values the interpolation needs beyond the count it covers.
int32_t InterpolationMargin(uint8_t kind);
// The output count for n source values at step: nearest above step 1, else the kind's interpolation;
// at most maxCount, and never so many that a value would read past the source.
int32_t ResampledCount(int32_t n, double step, uint8_t kind, int32_t maxCount);
// count values of src at step with the given (effective) kind; src itself when count is 0 or a value
// would read past it.
std::vector<double> Interpolate(uint8_t kind, const std::vector<double>& src, double step, int32_t count);
// count values, each the mean (k 0), minimum (k 1) or maximum (k 2) of the source values that fall into
// it at ratio (at most 0.5); trailing values without source values repeat the last one. Other k: zeros.
std::vector<double> Decimate(uint8_t k, const std::vector<double>& src, double ratio, int32_t count);

} // namespace quindral
