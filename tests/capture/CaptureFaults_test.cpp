#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "capture/KelAction.h"
#include "tests/capture/EmulatedCapture.h"
#include "tests/capture/ScriptedDevice.h"

namespace quindral {
namespace {

using namespace test;

// A capture that meets a fault: the device was identified and took good captures, then the fault
// strikes from the next command on.
struct TFaultCase {
    const char* Name;
    const char* Model;
    int Range;
    TLine Line;
    // The faults, given the commands a capture takes once the device holds the settings.
    TEmuFaults (*Faults)(int64_t commandsPerCapture);
    uint8_t State; // the driver's failure state
    uint8_t Code;  // its error code
    int Traces;    // traces completed before the failure
    bool LineSurvives;
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << c.Name;
}

TEmuFaults Silence(int64_t) {
    return {.Silence = 0};
}

TEmuFaults CorruptEcho(int64_t) {
    return {.CorruptEcho = 1};
}

// At the last command of the capture: the upload of its last chunk, after the first ones came.
TEmuFaults HangUpMidUpload(int64_t commandsPerCapture) {
    return {.Hangup = static_cast<int>(commandsPerCapture - 1)};
}

class CaptureMeetsAFault : public CaptureFromTheEmulator, public ::testing::WithParamInterface<TFaultCase> {
protected:
    // What the engine does after a failed capture: forget what the device was told and what came back,
    // drain the line, and start from idle.
    void Recover() {
        Device->Capture->ResetData();
        Link->ReadSoft(300, 100);
        for (int round = 0; round < 16; ++round) {
            Device->Action->Issue(TKelAction::acDrain);
            if (Link->ReadSoft(300, 100).empty()) break;
        }
        Device->SetState(TKelCapture::dsIdle);
    }
};

TEST_P(CaptureMeetsAFault, EndsInAFailureStateWithItsCode) {
    const TFaultCase c = GetParam();
    Serve(c.Model, c.Line);
    SetUpSine(c.Range, 1e6, 10000);
    Run(); // sends every setting
    const int64_t before = Server->Commands();
    Run();
    const int64_t perCapture = Server->Commands() - before;
    const int32_t traces = Device->Capture->Time.Count;

    Server->SetFaults(c.Faults(perCapture));
    const uint8_t state = Capture();
    EXPECT_EQ(state, c.State);
    EXPECT_EQ(Device->GetError().Code, c.Code) << Device->GetError().Message;
    EXPECT_EQ(Device->Capture->Time.Count - traces, c.Traces);

    if (!c.LineSurvives) {
        EXPECT_TRUE(Server->HungUp());
        Device.reset(); // and it does not hang
        return;
    }
    // The device is well again: the same driver captures as before.
    Server->SetFaults({});
    Recover();
    Run();
    const std::vector<double> volts = Volts(0, 0);
    ASSERT_GT(volts.size(), 1000u);
    ExpectSignal(Measure(volts, DeliveredRate()), Sine, Analog->Span(0), "after recovering");
    ExpectSmoothSine(volts, Sine, DeliveredRate(), Analog->Span(0), "after recovering");
}

INSTANTIATE_TEST_SUITE_P(
    CaptureBothFamilies, CaptureMeetsAFault,
    ::testing::Values(
        // No echo comes: the link times out.
        TFaultCase{"SilentNewerOverUdp", "QD320003", 2, TLine::Udp, Silence, 7, 6, 0, true},
        TFaultCase{"SilentOlderOverPty", "QD375000", 1, TLine::Pty, Silence, 7, 6, 0, true},
        // The link thread drops what was pending and aborts the reader.
        TFaultCase{"CorruptEchoNewerOverPty", "QD320003", 2, TLine::Pty, CorruptEcho, 8, 2, 0, true},
        TFaultCase{"CorruptEchoOlderOverUdp", "QD375000", 1, TLine::Udp, CorruptEcho, 8, 2, 0, true},
        // The serial line breaks after the trace: every read fails from then on.
        TFaultCase{"HangUpMidUploadOlderOverPty", "QD375000", 1, TLine::Pty, HangUpMidUpload, 9, 1, 1,
                   false}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Name); });

// Faults of the line that the host rides out: the capture comes back whole.
struct THarmlessCase {
    const char* Name;
    const char* Model;
    int Range;
    TEmuFaults Faults;
};

void PrintTo(const THarmlessCase& c, std::ostream* os) {
    *os << c.Name;
}

class CaptureRidesOut : public CaptureFromTheEmulator, public ::testing::WithParamInterface<THarmlessCase> {};

TEST_P(CaptureRidesOut, AndTheSineComesBackWhole) {
    const THarmlessCase c = GetParam();
    Serve(c.Model);
    Server->SetFaults(c.Faults);
    SetUpSine(c.Range, 1e6, 10000);
    Run();
    const std::vector<double> volts = Volts(0, 0);
    ASSERT_EQ(volts.size(), 10000u);
    ExpectSignal(Measure(volts, DeliveredRate()), Sine, Analog->Span(0), c.Name);
    ExpectSmoothSine(volts, Sine, DeliveredRate(), Analog->Span(0), c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    CaptureBothFamilies, CaptureRidesOut,
    ::testing::Values(THarmlessCase{"DuplicatedPacketsNewer", "QD320003", 2, {.Duplicate = true}},
                      THarmlessCase{"DuplicatedPacketsOlder", "QD375000", 1, {.Duplicate = true}},
                      // Well within the 2 s the link waits for an echo over UDP.
                      THarmlessCase{"SlowRepliesNewer", "QD320003", 2, {.DelayMs = 50}}),
    [](const ::testing::TestParamInfo<THarmlessCase>& info) { return std::string(info.param.Name); });

struct TUnframedCase {
    const char* Model;
    int Range;
    const char* Reply; // to the trace command
};

void PrintTo(const TUnframedCase& c, std::ostream* os) {
    *os << c.Model;
}

class CaptureUnframedReply : public CaptureFromTheEmulator,
                             public ::testing::WithParamInterface<TUnframedCase> {};

// A trace reply that is not framed by carriage returns is a protocol failure, whatever the family.
TEST_P(CaptureUnframedReply, FailsTheCaptureWithCode7) {
    const TUnframedCase c = GetParam();
    test::TScriptedDevice device(c.Model);
    device.With([&](test::TScriptVM& vm) {
        vm.Add('D', c.Reply);
        return 0;
    });
    Open(device.Spec());
    SetUpSine(c.Range, 1e6, 1000);
    EXPECT_EQ(Capture(), TKelDriver::dsFailed);
    EXPECT_EQ(Device->GetError().Code, 7) << Device->GetError().Message;
    EXPECT_EQ(Device->Capture->Time.Count, 0);
    EXPECT_EQ(device.With([](test::TScriptVM& vm) { return vm.Seen('A'); }), 0) << "no upload after it";
    Device.reset();
    Link.reset();
}

INSTANTIATE_TEST_SUITE_P(CaptureBothFamilies, CaptureUnframedReply,
                         ::testing::Values(
                             // The status line of the newer family, without its carriage returns.
                             TUnframedCase{"QD320003", 2, "00 00000100 00000200 "},
                             // The older family's end address, without the carriage return in front.
                             TUnframedCase{"QD375000", 1, "0001F4\r\r"}),
                         [](const ::testing::TestParamInfo<TUnframedCase>& info) {
                             return std::string(info.param.Model);
                         });

} // namespace
} // namespace quindral
