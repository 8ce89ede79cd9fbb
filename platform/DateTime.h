// Wall-clock time as a date-time (days since 30 December 1899, fraction = time of day) and in
// microseconds; a steady millisecond clock for time-outs.
#pragma once

#include <cstdint>
#include <string>

namespace quindral {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double UnixDateDelta = 25569.0; // 1970-01-01 as a date-time

TDateTime Now();
int64_t MicroTime(); // microseconds since 1970-01-01 UTC
int64_t SteadyMs();  // milliseconds on the steady clock, for time-outs only
// Microseconds on the steady clock: time axes that must never step back (the meter's capture times).
int64_t SteadyMicros();

TDateTime UnixMicrosToDateTime(int64_t micros);
int64_t DateTimeToUnixMicros(TDateTime t);
// Local time as "YYYY-MM-DD hh:mm:ss.zzz".
std::string FormatDateTime(TDateTime t);

} // namespace quindral
