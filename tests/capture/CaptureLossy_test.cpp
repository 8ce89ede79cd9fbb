// Captures over a UDP line that loses reply packets, and over one whose device falls silent.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "link/KelError.h"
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

// Over a period of the sine in a capture small enough that one upload takes a few reply packets, and
// one whose uploads take more packets than a loss every seventh packet lets through in a row.
constexpr double Rate = 1e6;
constexpr int32_t ShortCount = 1200;
constexpr int32_t LongCount = 8000;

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
    // The family's emulator over UDP, one capture of count samples without losses as the reference,
    // then faults from the next command on.
    void StartLossy(const TFamily& family, int32_t count, const TEmuFaults& faults) {
        Count = count;
        Serve(family.Model);
        SetUpSine(family.Range, Rate, Count);
        ASSERT_EQ(BoundedCapture(), TKelCapture::dsFinished) << Device->GetError().Message;
        Reference = ExpectSine("without losses");
        Device->Capture->ResetData();
        Server->SetFaults(faults);
    }

    // One capture as the engine runs it, on the driver's worker; the state it ends in.
    uint8_t BoundedCapture() {
        TKelCapture& capture = *Device->Capture;
        Device->SetState(TKelCapture::dsIdle);
        capture.Prepare(true, false);
        capture.Start(false, false);
        EXPECT_TRUE(Device->WaitIdle(HangMs)) << "the capture hung";
        return Device->GetState();
    }

    // The sine as the channel's record hands it on: its extremes, no sample out of place, as many
    // samples at the rate it states as the time asked for holds, and the sine's frequency at that rate,
    // the same as in the capture without losses.
    double ExpectSine(const std::string& when) {
        const TKelSample& record = RecordOf(0);
        const std::vector<double> volts = record.Data[0].Values;
        const double rate = record.Rate;
        EXPECT_EQ(static_cast<int32_t>(volts.size()), record.Count) << when;
        EXPECT_GE(volts.size(), static_cast<std::size_t>(Count)) << when;
        EXPECT_NEAR(static_cast<double>(volts.size()) / rate, Count / Rate, Count / Rate / 50) << when;
        EXPECT_NEAR(HalfPeriodFrequency(volts, rate), Sine.Frequency, Sine.Frequency / 100) << when;
        const TSignalFacts facts = Measure(volts, rate);
        const double step = Analog->Span(0) / 256;
        EXPECT_NEAR(facts.Max, Sine.Offset + Sine.Amplitude, 2 * step) << when;
        EXPECT_NEAR(facts.Min, Sine.Offset - Sine.Amplitude, 2 * step) << when;
        ExpectSmoothSine(volts, Sine, rate, Analog->Span(0), when);
        const double frequency = HalfPeriodFrequency(volts, rate);
        EXPECT_GT(frequency, 0) << when;
        if (Reference > 0) {
            EXPECT_NEAR(frequency, Reference, Reference / 100) << when;
        }
        return frequency;
    }

    int32_t Count = ShortCount;
    double Reference = 0; // the sine's frequency without losses (Hz); 0 before it is known
};

// Lost uploads are asked again, lost echoes of register writes sent again, and a capture whose trace
// lost its command's echo or its end report runs again: only the command and its reply, the registers
// being known to have arrived, so the run again is too short for the next loss to strike it too.
TEST_F(CaptureOverALossyLine, EverySeventhPacketLostStillGivesTheSine) {
    for (const TFamily& family : Families) {
        SCOPED_TRACE(family.Model);
        StartLossy(family, ShortCount, TEmuFaults{.Drop = 7});
        for (int i = 0; i < 5; ++i) {
            const uint8_t state = BoundedCapture();
            ASSERT_EQ(state, TKelCapture::dsFinished)
                << "capture " << i << ": " << Device->GetError().Message;
            ExpectSine("capture " + std::to_string(i));
            Device->Capture->ResetData();
        }
    }
}

// An upload longer than the stretch a loss every seventh packet leaves whole: only the missing part
// is asked again, in pieces from their own start addresses, and the pieces join without a hole or a
// piece twice (the sine stays smooth and keeps its period).
TEST_F(CaptureOverALossyLine, UploadsLongerThanTheLossPeriodAreAskedAgainInPieces) {
    for (const TFamily& family : Families) {
        SCOPED_TRACE(family.Model);
        StartLossy(family, LongCount, TEmuFaults{.Drop = 7});
        ASSERT_EQ(BoundedCapture(), TKelCapture::dsFinished) << Device->GetError().Message;
        ExpectSine("with losses");
    }
}

// Too many losses to rescue every capture: each one either gives the sine or fails as a time-out or an
// abort, never with other samples.
TEST_F(CaptureOverALossyLine, EveryThirdPacketLostNeverGivesWrongSamples) {
    for (const TFamily& family : Families) {
        SCOPED_TRACE(family.Model);
        StartLossy(family, ShortCount, TEmuFaults{.Drop = 3});
        for (int i = 0; i < 2; ++i) {
            const uint8_t state = BoundedCapture();
            const TKelError error = Device->GetError();
            if (state == TKelCapture::dsFinished) {
                ExpectSine("capture " + std::to_string(i));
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
        StartLossy(family, ShortCount, TEmuFaults{.Silence = 0});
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
    Server->SetFaults(TEmuFaults{.Silence = 0});
    TKelLink link{TKelLinkSpec(Server->Spec())};
    const int64_t start = SteadyMs();
    EXPECT_FALSE(link.Open());
    EXPECT_LT(SteadyMs() - start, SilentReportMs);
}

// A reply that lost one packet in its middle times out with the rest of it come: the line delivers,
// so a lost echo right after it is sent again rather than taken for a device that fell silent.
TEST_F(CaptureOverALossyLine, ATimeOutAfterPartOfAReplyIsNoSignOfSilence) {
    TEmuConfig config;
    config.Model = "QD320003";
    Server = TEmuServer::CreateUdp({}, config);
    ASSERT_TRUE(Server);
    TKelLink link{TKelLinkSpec(Server->Spec())};
    ASSERT_TRUE(link.Open());
    // Packet 1: the echo of the upload's registers (6000 samples, one chunk); packets 2 to 7: the
    // upload, of which 4 is lost; packet 8: the echo of the next write, lost too.
    Server->SetFaults(TEmuFaults{.Drop = 4});
    link.StartOperation();
    link.Write("1c@70sn17s16@01s");
    link.Write("A");
    try {
        link.Read(6000, 1000);
        ADD_FAILURE() << "a reply that lost a packet was read whole";
    } catch (const EKelLink& e) {
        EXPECT_EQ(e.Errno(), leTimeOut);
        EXPECT_TRUE(link.LastReplyLost());
    }
    EXPECT_FALSE(link.Silent());
    link.WriteRepeatable("10@00s");
    try {
        EXPECT_TRUE(link.WaitSent(HangMs)) << "the write hung";
    } catch (const EKelLink& e) {
        ADD_FAILURE() << "the write was given up: " << LinkErrorName(e.Errno());
    }
    EXPECT_FALSE(link.Silent());
    EXPECT_EQ(link.Ask("?", 10), "\rQD320003\r");
}

} // namespace
} // namespace quindral
