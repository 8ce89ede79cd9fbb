// The signal generators behind the emulated inputs, and the converter codes of a voltage. Pure
// functions of time, so any stretch of sample memory can be produced again on demand.
#pragma once

#include <cstdint>

#include "emulator/EmuDevice.h"

namespace quindral {

// Volts of a generator at t seconds. Noise is a function of (seed, channel, t) only, so a sample
// read twice has one value.
double SignalVolts(const TEmuSignal& signal, double t, uint64_t seed, int channel);

// Volts the converter passes on a span: full scale is span, centred on 0 V.
double ClipVolts(double volts, double span);

// Converter codes of a voltage on a span, clipped at the converter's limits: 8-bit offset binary
// (128 = 0 V) and signed 16-bit.
uint8_t Code8(double volts, double span);
int16_t Code16(double volts, double span);
// A signed 16-bit word whose low nibble is given (a stream's sync marker) and whose upper 12 bits are
// the nearest 12-bit code to the voltage with that nibble below it.
uint16_t NibbleWord(double volts, double span, int nibble);

// The logic lines at sample index n.
uint8_t LogicByte(const TEmuConfig& config, int64_t n);

// The first time after t at which the periodic signal crosses level in the given sense; a negative
// result when it never does (DC, noise, or a level outside its swing).
double NextCrossing(const TEmuSignal& signal, double t, double level, bool falling);

} // namespace quindral
