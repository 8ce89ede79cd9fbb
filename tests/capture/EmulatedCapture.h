// End-to-end captures: a driver on a device served over a real line (the bench emulator, or a scripted
// device), its analog inputs and trigger, and what the tests measure in the samples that come back.
// The server outlives the link, the link outlives the driver.
#pragma once

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "capture/KelCapture.h"
#include "capture/KelData.h"
#include "capture/Quindral.h"
#include "emulator/EmuServer.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"

namespace quindral::test {

// What the emulator plays on its first two analog channels.
inline const TEmuSignal Sine{TEmuSignal::esSine, 1000, 1.0, 0, 0.5};
inline const TEmuSignal Square{TEmuSignal::esSquare, 250, 0.5, 0.25, 0.5};

enum class TLine { Udp, Pty };

inline std::string LineName(TLine line) {
    return line == TLine::Udp ? "Udp" : "Pty";
}

struct TSignalFacts {
    double Min = 0;
    double Max = 0;
    double Mean = 0;
    double Frequency = 0; // from rising crossings of the level half-way between Min and Max
};

inline TSignalFacts Measure(const std::vector<double>& volts, double rate) {
    TSignalFacts f;
    if (volts.empty()) return f;
    f.Min = *std::min_element(volts.begin(), volts.end());
    f.Max = *std::max_element(volts.begin(), volts.end());
    double sum = 0;
    for (double v : volts)
        sum += v;
    f.Mean = sum / static_cast<double>(volts.size());
    const double middle = (f.Min + f.Max) / 2;
    std::vector<double> crossings;
    for (std::size_t i = 1; i < volts.size(); ++i)
        if (volts[i - 1] < middle && volts[i] >= middle) crossings.push_back(static_cast<double>(i));
    if (crossings.size() >= 2)
        f.Frequency =
            static_cast<double>(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
    return f;
}

// The extremes and the frequency of what the emulator plays, within two codes of an 8-bit converter
// over span and one percent of the frequency. The mean is the caller's: it depends on the stretch.
inline void ExpectSignal(const TSignalFacts& f, const TEmuSignal& s, double span, const std::string& what) {
    const double step = span / 256;
    EXPECT_NEAR(f.Max, s.Offset + s.Amplitude, 2 * step) << what;
    EXPECT_NEAR(f.Min, s.Offset - s.Amplitude, 2 * step) << what;
    EXPECT_NEAR(f.Frequency, s.Frequency, s.Frequency / 100) << what;
}

// A sine's samples, in order and none lost or out of place: no step between neighbours is larger than
// the sine's steepest slope allows, plus two codes.
inline void ExpectSmoothSine(const std::vector<double>& volts, const TEmuSignal& s, double rate, double span,
                             const std::string& what) {
    const double limit = 2 * 3.141592653589793 * s.Frequency * s.Amplitude / rate + 2 * span / 256;
    for (std::size_t i = 1; i < volts.size(); ++i)
        if (std::abs(volts[i] - volts[i - 1]) > limit) {
            ADD_FAILURE() << what << ": a jump of " << volts[i] - volts[i - 1] << " V at sample " << i
                          << " of " << volts.size();
            return;
        }
}

class CaptureFromTheEmulator : public ::testing::Test {
protected:
    // The emulator playing Sine on channel 0 and Square on channel 1.
    void Serve(const std::string& model, TLine line = TLine::Udp) {
        TEmuConfig config;
        config.Model = model;
        config.Channels[0] = Sine;
        config.Channels[1] = Square;
        Serve(config, line);
    }

    void Serve(const TEmuConfig& config, TLine line = TLine::Udp) {
        Device.reset();
        Link.reset();
        Server = line == TLine::Pty ? TEmuServer::CreatePty(config) : TEmuServer::CreateUdp({}, config);
        ASSERT_TRUE(Server);
        Open(Server->Spec());
    }

    void Open(const std::string& spec) {
        Device.reset(); // the driver uses its link to the end
        Link = TKelLink::Connect(TKelLinkSpec(spec));
        ASSERT_TRUE(Link) << spec;
        Device = TQuindral::Open(*Link);
        ASSERT_TRUE(Device) << spec;
    }

    // Analog channels of the mask enabled at one range, the trigger on channel 0 at 0 V. The controller
    // takes copies: change these and set them again.
    void SetUpInputs(uint32_t channels, int range, int edge = 0) {
        TKelModel& model = *Device->Model;
        Analog = TKelAnalog::CreateFor(model);
        for (int ch = 0; ch < 2; ++ch) {
            Analog->SetEnabled(ch, (channels >> ch & 1u) != 0);
            Analog->SetRange(ch, range);
        }
        Trigger = TKelTrigger::CreateFor(model, 2);
        Trigger->Channel = 0;
        Trigger->SetEdge(edge);
        Trigger->SetLevel(0);
        TKelCapture& capture = *Device->Capture;
        capture.SetAnalogInput(Analog.get());
        capture.SetTrigger(Trigger.get());
    }

    // A trace of count samples of channel 0 at rate, triggered on the sine (edge 0 rising, 1 falling).
    void SetUpSine(int range, double rate, int32_t count, int edge = 0) {
        SetUpInputs(1u << 0, range, edge);
        TKelCapture& capture = *Device->Capture;
        capture.SetMode(0);
        capture.SetRate(rate);
        capture.Size = count;
        capture.SetCount(count);
        capture.Source = 0;
        capture.SelectChannels(1u << 0);
    }

    // Prepares and runs one capture from idle, as the engine does; the driver's state at the end.
    uint8_t Capture(bool apply = true) {
        TKelCapture& capture = *Device->Capture;
        Device->SetState(TKelCapture::dsIdle);
        capture.Prepare(apply, false);
        capture.Start(true, false);
        return Device->GetState();
    }

    void Run(bool apply = true) {
        ASSERT_EQ(Capture(apply), TKelCapture::dsFinished) << Device->GetError().Message;
    }

    // Samples per second of what GetChannelData delivers: the acquisition may have had to take fewer
    // than asked, to fit the request into its buffer.
    double DeliveredRate() const { return Device->Capture->Rate * Device->Capture->Ratio; }

    // The samples of a logical channel in volts of an analog channel's span.
    std::vector<double> Volts(int logical, int analog) {
        const TKelChannelSamples raw = Device->Capture->GetChannelData(logical);
        const double span = Analog->Span(analog);
        std::vector<double> volts;
        for (int32_t v : raw)
            volts.push_back(v * span / 16777216.0);
        return volts;
    }

    // The record of an analog channel as the engine hands it on after the last capture: values in
    // volts with their own rate and time axis.
    const TKelSample& RecordOf(int channel) {
        Result = std::make_unique<TKelResultData>();
        Result->AssignCapture(*Device->Capture);
        Records = std::make_unique<TKelDeviceCapture>(0, *Device->Model);
        Records->Assign(*Result);
        return *Records->ChannelCapture(channel).Sample;
    }

    std::unique_ptr<TEmuServer> Server;
    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TKelResultData> Result;
    std::unique_ptr<TKelDeviceCapture> Records;
    std::unique_ptr<TQuindral> Device;
    std::unique_ptr<TKelAnalog> Analog;
    std::unique_ptr<TKelTrigger> Trigger;
};

} // namespace quindral::test
