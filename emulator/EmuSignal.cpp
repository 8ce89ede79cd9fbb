#include "emulator/EmuSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Rounding.h"

namespace quindral {

namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Uniform in [-1, 1), from the time in nanoseconds so that it does not depend on how it is sampled.
double Noise(double t, uint64_t seed, int channel) {
    const auto ns = static_cast<uint64_t>(std::llround(t * 1e9));
    const uint64_t h = Mix(Mix(seed * 4 + static_cast<uint64_t>(channel)) ^ ns);
    return static_cast<double>(h >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

// sin(2 pi phase) for phase in [0, 1], from a table of one period and the angle-sum rule with short
// series for the small remainder: as exact as std::sin to within an ulp or two, at a fraction of its cost
// (uploads compute one value per sample).
double SinTurns(double phase) {
    constexpr int N = 1024;
    constexpr double Step = 2 * std::numbers::pi / N;
    struct TTable {
        double Sin[N + 1];
        double Cos[N + 1];
        TTable() {
            for (int k = 0; k <= N; ++k) {
                Sin[k] = std::sin(Step * k);
                Cos[k] = std::cos(Step * k);
            }
        }
    };
    static const TTable table;
    const double x = phase * N;
    const int k = std::clamp(static_cast<int>(x), 0, N);
    const double b = (x - k) * Step;
    const double b2 = b * b;
    const double sinB = b * (1 - b2 / 6 * (1 - b2 / 20 * (1 - b2 / 42)));
    const double cosB = 1 - b2 / 2 * (1 - b2 / 12 * (1 - b2 / 30));
    return table.Sin[k] * cosB + table.Cos[k] * sinB;
}

double Duty(const TEmuSignal& signal) {
    return std::clamp(signal.Duty, 0.0, 1.0);
}

// One cycle, phase in [0, 1), on the scale -1..+1.
double Wave(const TEmuSignal& signal, double phase) {
    const double duty = Duty(signal);
    switch (signal.Shape) {
    case TEmuSignal::esSine:
        return SinTurns(phase);
    case TEmuSignal::esSquare:
        return phase < duty ? 1.0 : -1.0;
    case TEmuSignal::esTriangle:
        if (phase < duty) return -1.0 + 2.0 * phase / duty;
        return 1.0 - 2.0 * (phase - duty) / (1.0 - duty);
    default:
        return 0;
    }
}

bool Periodic(const TEmuSignal& signal) {
    return signal.Shape == TEmuSignal::esSine || signal.Shape == TEmuSignal::esSquare ||
           signal.Shape == TEmuSignal::esTriangle;
}

// Phase in [0, 1) at which the wave crosses u (-1..+1) in the given sense; negative when it never does.
double CrossingPhase(const TEmuSignal& signal, double u, bool falling) {
    const double duty = Duty(signal);
    switch (signal.Shape) {
    case TEmuSignal::esSine: {
        const double a = std::asin(u) / (2 * std::numbers::pi); // rising, in [-1/4, 1/4]
        const double p = falling ? 0.5 - a : a;
        return p - std::floor(p);
    }
    case TEmuSignal::esSquare:
        return falling ? duty : 0.0;
    case TEmuSignal::esTriangle:
        return falling ? duty + (1.0 - u) / 2 * (1.0 - duty) : (u + 1.0) / 2 * duty;
    default:
        return -1;
    }
}

} // namespace

double SignalVolts(const TEmuSignal& signal, double t, uint64_t seed, int channel) {
    switch (signal.Shape) {
    case TEmuSignal::esDC:
        return signal.Offset;
    case TEmuSignal::esNoise:
        return signal.Offset + signal.Amplitude * Noise(t, seed, channel);
    default: {
        const double cycles = signal.Frequency * t;
        return signal.Offset + signal.Amplitude * Wave(signal, cycles - std::floor(cycles));
    }
    }
}

double ClipVolts(double volts, double span) {
    return std::clamp(volts, -span / 2, span / 2);
}

uint8_t Code8(double volts, double span) {
    if (span <= 0) return 128;
    return static_cast<uint8_t>(std::clamp<int64_t>(Round(volts / span * 256) + 128, 0, 255));
}

int16_t Code16(double volts, double span) {
    if (span <= 0) return 0;
    return static_cast<int16_t>(std::clamp<int64_t>(Round(volts / span * 65536), -32768, 32767));
}

uint16_t NibbleWord(double volts, double span, int nibble) {
    const double scaled = span <= 0 ? 0 : volts / span * 65536;
    const int64_t code = std::clamp<int64_t>(Round((scaled - nibble) / 16), -2048, 2047);
    return static_cast<uint16_t>(code * 16 + nibble);
}

uint8_t LogicByte(const TEmuConfig& config, int64_t n) {
    return config.LogicCounter ? static_cast<uint8_t>(n & 0xFF) : config.LogicPattern;
}

double NextCrossing(const TEmuSignal& signal, double t, double level, bool falling) {
    if (!Periodic(signal) || signal.Frequency <= 0 || signal.Amplitude <= 0) return -1;
    const double u = (level - signal.Offset) / signal.Amplitude;
    if (u <= -1 || u > 1) return -1;
    const double phase = CrossingPhase(signal, u, falling);
    if (phase < 0) return -1;
    const double cycle = std::ceil(signal.Frequency * t - phase);
    return (cycle + phase) / signal.Frequency;
}

} // namespace quindral
