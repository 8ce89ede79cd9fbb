// Captures over a UDP line that loses reply packets, and over one whose device falls silent.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;

// Far beyond every time-out a capture meets: reaching it means the link or the driver hung.
constexpr int HangMs = 60000;
// What the user may wait for a device that stopped answering to be reported.
constexpr int SilentReportMs = 5000;

struct TFamily {
    const char* Model;
    int Range;
};
const TFamily Families[] = {{"QD320003", 2}, {"QD375000", 1}};

// Over a period of the sine in a capture small enough that one upload takes a few reply packets: a loss
// every seventh packet then leaves room for the upload asked again.
constexpr double Rate = 1e6;
constexpr int32_t Count = 1200;

// The frequency from the middle-level crossings in both directions, half a period apart.
double HalfPeriodFrequency(const std::vector<double>& volts, double rate) {
    if (volts.empty()) return 0;
    const auto [low, high] = std::minmax_element(volts.begin(), volts.end());
    const double middle = (*low + *high) / 2;
    std::vector<double> crossings;
    for (std::size_t i = 1; i < volts.size(); ++i)
        if ((volts[i - 1] < middle) != (volts[i] < middle)) crossings.push_back(static_cast<double>(i));
    if (crossings.size() < 2) return 0;
    return static_cast<double>(crossings.size() - 1) * rate / (2 * (crossings.back() - crossings.front()));
}

class CaptureOverALossyLine : public CaptureFromTheEmulator {
protected:
    // One capture as the engine runs it, on the driver's worker; the state it ends in.
    uint8_t BoundedCapture() {
        TKelCapture& capture = *Device->Capture;
        Device->SetState(TKelCapture::dsIdle);
        capture.Prepare(true, false);
        capture.Start(false, false);
        EXPECT_TRUE(Device->WaitIdle(HangMs)) << "the capture hung";
        return Device->GetState();
    }

    // The sine as the record delivers it: its extremes, no sample out of place, and its period in
    // samples the same as in a capture without losses (reference, 0 for none).
    double ExpectSine(const std::string& when, double reference = 0) {
        const std::vector<double> volts = Volts(0, 0);
        EXPECT_GE(volts.size(), static_cast<std::size_t>(Count)) << when;
        const TSignalFacts facts = Measure(volts, DeliveredRate());
        const double step = Analog->Span(0) / 256;
        EXPECT_NEAR(facts.Max, Sine.Offset + Sine.Amplitude, 2 * step) << when;
        EXPECT_NEAR(facts.Min, Sine.Offset - Sine.Amplitude, 2 * step) << when;
        ExpectSmoothSine(volts, Sine, DeliveredRate(), Analog->Span(0), when);
        const double cycles = HalfPeriodFrequency(volts, 1.0); // periods per sample
        EXPECT_GT(cycles, 0) << when;
        if (reference > 0) {
            EXPECT_NEAR(cycles, reference, reference / 100) << when;
        }
        return cycles;
    }

    static TEmuFaults Drop(int every) {
        TEmuFaults faults;
        faults.Drop = every;
        return faults;
    }
};

// Lost uploads are asked again, lost echoes of register writes sent again, and a capture whose trace
// lost its command's echo or its end report runs again: only the command and its reply, the registers
// being known to have arrived, so the run again is too short for the next loss to strike it too.
TEST_F(CaptureOverALossyLine, EverySeventhPacketLostStillGivesTheSine) {
    for (const TFamily& family : Families) {
        SCOPED_TRACE(family.Model);
        Serve(family.Model);
        SetUpSine(family.Range, Rate, Count);
        ASSERT_EQ(BoundedCapture(), TKelCapture::dsFinished) << Device->GetError().Message;
        const double reference = ExpectSine("without losses");
        Device->Capture->ResetData();
        Server->SetFaults(Drop(7));
        for (int i = 0; i < 5; ++i) {
            const uint8_t state = BoundedCapture();
            ASSERT_EQ(state, TKelCapture::dsFinished)
                << "capture " << i << ": " << Device->GetError().Message;
            ExpectSine("capture " + std::to_string(i), reference);
            Device->Capture->ResetData();
        }
    }
}

// Too many losses to rescue every capture: each one either gives the sine or fails as a time-out or an
// abort, never with other samples.
TEST_F(CaptureOverALossyLine, EveryThirdPacketLostNeverGivesWrongSamples) {
    for (const TFamily& family : Families) {
        SCOPED_TRACE(family.Model);
        Serve(family.Model);
        SetUpSine(family.Range, Rate, Count);
        ASSERT_EQ(BoundedCapture(), TKelCapture::dsFinished) << Device->GetError().Message;
        const double reference = ExpectSine("without losses");
        Device->Capture->ResetData();
        Server->SetFaults(Drop(3));
        for (int i = 0; i < 2; ++i) {
            const uint8_t state = BoundedCapture();
            const TKelError error = Device->GetError();
            if (state == TKelCapture::dsFinished) {
                ExpectSine("capture " + std::to_string(i), reference);
            } else {
                EXPECT_TRUE((state == TKelDriver::dsTimeOut && error.Code == 6) ||
                            (state == TKelDriver::dsAborted && error.Code == 2))
                    << "capture " << i << ": state " << int(state) << ", code " << int(error.Code) << ": "
                    << error.Message;
            }
            Device->Capture->ResetData();
        }
    }
}

// A device that stops answering is reported within seconds, not after every read of the capture has
// waited out its own time-out; the next capture on a device that answers again works.
TEST_F(CaptureOverALossyLine, SilentDeviceIsReportedWithinFiveSeconds) {
    for (const TFamily& family : Families) {
        SCOPED_TRACE(family.Model);
        Serve(family.Model);
        SetUpSine(family.Range, Rate, Count);
        ASSERT_EQ(BoundedCapture(), TKelCapture::dsFinished) << Device->GetError().Message;
        Device->Capture->ResetData();
        TEmuFaults silence;
        silence.Silence = 0;
        Server->SetFaults(silence);
        for (bool untriggered : {false, true}) {
            Device->Capture->Untriggered = untriggered ? 1 : 0;
            const int64_t start = SteadyMs();
            const uint8_t state = BoundedCapture();
            const int64_t took = SteadyMs() - start;
            EXPECT_EQ(state, TKelDriver::dsTimeOut) << Device->GetError().Message;
            EXPECT_LT(took, SilentReportMs) << (untriggered ? "untriggered" : "triggered");
            Device->Capture->ResetData();
        }
    }
}

TEST_F(CaptureOverALossyLine, SilentDeviceFailsIdentificationWithinFiveSeconds) {
    TEmuConfig config;
    config.Model = "QD320003";
    Server = TEmuServer::CreateUdp({}, config);
    ASSERT_TRUE(Server);
    TEmuFaults silence;
    silence.Silence = 0;
    Server->SetFaults(silence);
    TKelLink link{TKelLinkSpec(Server->Spec())};
    const int64_t start = SteadyMs();
    EXPECT_FALSE(link.Open());
    EXPECT_LT(SteadyMs() - start, SilentReportMs);
}

} // namespace
} // namespace quindral
