/*
 * Reads the system and steady clocks and converts between Unix microseconds and date-times, whose
 * whole part counts days and whose fraction is the time of day.
 */
#include "platform/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quindral {

int64_t MicroTime() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SteadyMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

TDateTime UnixMicrosToDateTime(int64_t micros) {
    // Example: 86,400,000,000 µs is one day, giving 25569 + 1 = 25570.
    return UnixDateDelta + static_cast<double>(micros) / (MSecsPerDay * 1000.0);
}

int64_t DateTimeToUnixMicros(TDateTime t) {
    return std::llround((t - UnixDateDelta) * MSecsPerDay * 1000.0);
}

TDateTime Now() {
    // Local time, as the user's wall clock shows it.
    int64_t micros = MicroTime();
    time_t secs = static_cast<time_t>(micros / 1000000);
    struct tm local {};
    localtime_r(&secs, &local);
    // The local offset is added before conversion, so the result carries wall-clock time and
    // FormatDateTime prints it through gmtime without a second shift.
    return UnixMicrosToDateTime(micros + static_cast<int64_t>(local.tm_gmtoff) * 1000000);
}

std::string FormatDateTime(TDateTime t) {
    int64_t micros = DateTimeToUnixMicros(t);
    // Floors toward minus infinity so ms stays within 0 .. 999: micros -1 gives secs -1 and ms
    // 999.
    time_t secs = static_cast<time_t>(micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000);
    int ms = static_cast<int>((micros - static_cast<int64_t>(secs) * 1000000) / 1000);
    struct tm utc {};
    gmtime_r(&secs, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

} // namespace quindral
