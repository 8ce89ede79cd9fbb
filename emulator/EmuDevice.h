// A bench device: the command language of a real device, with sample memory filled from signal
// generators, traces, uploads and streams. One thread at a time (the transport that serves it); time
// is handed in by the caller, so tests can run it on a clock of their own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quindral {

using TEmuClock = std::chrono::steady_clock;
using TEmuTime = TEmuClock::time_point;

struct TEmuSignal {
    enum TShape { esSine, esSquare, esTriangle, esDC, esNoise };
    TShape Shape = esSine;
    double Frequency = 1000; // Hz
    double Amplitude = 1;    // volts, peak
    double Offset = 0;       // volts
    double Duty = 0.5;       // 0..1, square waves
};

struct TEmuConfig {
    std::string Model = "QD320003"; // model identifier answered to "?"
    std::array<TEmuSignal, 4> Channels{};
    // Volts the input stage of each analog input adds to whatever it carries, on every source and range:
    // the zero error an offset calibration measures and takes out on the host. 0: an ideal input.
    std::array<double, 4> ZeroError{};
    bool LogicCounter = true; // logic lines count up at the sample rate; else LogicPattern
    uint8_t LogicPattern = 0;
    uint64_t Seed = 1;    // noise
    std::string Identity; // 8 characters written into the identity flash at start; empty: erased flash
    std::string Label;    // the same for the label, 8 bytes before the identity
    std::string Nested;   // model identifier of a machine behind the device ("x" and "|"); empty: none
    // Device seconds per second of the caller's clock: above 1 a slow trace or stream runs its course
    // in less of the caller's time. Not above 0: 1.
    double Speed = 1;
    // The analog input the playback output is wired back to (older families with an output of their
    // own); -1: none, the output goes nowhere.
    int PlaybackInput = -1;
};

class TEmuDevice {
public:
    explicit TEmuDevice(const TEmuConfig& config);
    ~TEmuDevice();
    TEmuDevice(const TEmuDevice&) = delete;
    TEmuDevice& operator=(const TEmuDevice&) = delete;

    // Runs the bytes the host sent; returns what the device sends back at once (echoes, reports,
    // status lines, upload data).
    std::string Receive(std::string_view bytes, TEmuTime now);
    // What the device sends of its own accord by now (a trace finishing, stream frames).
    std::string Produce(TEmuTime now);
    // When Produce will next have something to send; nothing while the device is idle.
    std::optional<TEmuTime> NextDue() const;

    const TEmuConfig& Config() const;
    // The device's register file and identity flash, for tests and diagnostics.
    uint8_t Register(uint8_t address) const;
    uint8_t FlashByte(uint8_t address) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace quindral
