#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "capture/KelAction.h"
#include "platform/DateTime.h"
#include "tests/capture/EmulatedCapture.h"

namespace quindral {
namespace {

using namespace test;

// What an earlier session left in the device's flash; no fault may change it.
constexpr const char* Identity = "AB12CD34";
constexpr const char* Label = "MYLABEL1";
// Replies carry this tag and the host asks for it, so that a reply with another tag is not one.
constexpr uint16_t ReplyTag = 0x5154;
// Far beyond every time-out a row meets: reaching it means the link or the driver hung.
constexpr int HangMs = 60000;

enum class TOpens { Yes, No };

// How a capture that meets the fault ends.
enum class TEnd {
    Finished,
    TimedOut,   // no answer in time: driver state 7, code 6
    Aborted,    // a wrong echo: the pending commands were dropped, state 8, code 2
    Broken,     // the line is gone: state 9, code 1
    LostAnswer, // a time-out, or an abort when the device went on talking after the lost echo (which
                // of the two depends on how the link happened to chunk the commands)
    Retried,    // lost answers are asked again: the capture finishes, or ends as LostAnswer
};

bool Ends(TEnd end, uint8_t state, uint8_t code) {
    const auto is = [&](uint8_t s, uint8_t c) { return state == s && code == c; };
    switch (end) {
    case TEnd::Finished:
        return state == TKelCapture::dsFinished;
    case TEnd::TimedOut:
        return is(TKelDriver::dsTimeOut, 6);
    case TEnd::Aborted:
        return is(TKelDriver::dsAborted, 2);
    case TEnd::Broken:
        return is(TKelDriver::dsFailed, 1);
    case TEnd::LostAnswer:
        return is(TKelDriver::dsTimeOut, 6) || is(TKelDriver::dsAborted, 2);
    case TEnd::Retried:
        return state == TKelCapture::dsFinished || is(TKelDriver::dsTimeOut, 6) || is(TKelDriver::dsAborted, 2);
    }
    return false;
}

// One fault on one family and line: what identification and a capture come to while it lasts.
struct TMatrixRow {
    const char* Name;
    const char* Model;
    int Range;
    TLine Line;
    TEmuFaults Faults;
    TOpens Opens;      // identification with the fault present from the first command
    TEnd End;          // a capture the fault strikes
    bool LineSurvives; // the device can be talked to again once the fault is gone
};

void PrintTo(const TMatrixRow& row, std::ostream* os) {
    *os << row.Name;
}

// The answers to "!" and "?" come; the first flash read's is lost and asked again.
const TEmuFaults Drop{.Drop = 3};
// Well within the echo time-out of each line (2 s over UDP, 100 ms on a serial line).
const TEmuFaults DelayUdp{.DelayMs = 200};
const TEmuFaults DelaySerial{.DelayMs = 20};
// After "!", "?" and one flash read; early in a capture.
const TEmuFaults HangUp{.Hangup = 3};

class CaptureFaultMatrix : public CaptureFromTheEmulator, public ::testing::WithParamInterface<TMatrixRow> {
protected:
    std::unique_ptr<TEmuServer> Start(const TMatrixRow& row) {
        TEmuConfig config;
        config.Model = row.Model;
        config.Channels[0] = Sine;
        config.Channels[1] = Square;
        config.Identity = Identity;
        config.Label = Label;
        if (row.Line == TLine::Pty) return TEmuServer::CreatePty(config);
        TEmuUdpOptions udp;
        udp.ReplyTag = ReplyTag;
        return TEmuServer::CreateUdp(udp, config);
    }

    // 64 bytes of flash: the label at 40, the identity at 48.
    static void ExpectFlashKept(TEmuServer& server, const std::string& when) {
        EXPECT_EQ(server.Flash(40, 8), Label) << when;
        EXPECT_EQ(server.Flash(48, 8), Identity) << when;
    }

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

    // One capture as the engine runs it, waiting no longer than HangMs for its end.
    uint8_t BoundedCapture() {
        TKelCapture& capture = *Device->Capture;
        Device->SetState(TKelCapture::dsIdle);
        capture.Prepare(true, false);
        capture.Start(false, false);
        const int64_t start = SteadyMs();
        EXPECT_TRUE(Device->WaitIdle(HangMs)) << "the capture hung";
        EXPECT_LT(SteadyMs() - start, HangMs);
        return Device->GetState();
    }

    void ExpectSine(const std::string& when) {
        const std::vector<double> volts = Volts(0, 0);
        ASSERT_GT(volts.size(), 1000u) << when;
        ExpectSignal(Measure(volts, DeliveredRate()), Sine, Analog->Span(0), when);
        ExpectSmoothSine(volts, Sine, DeliveredRate(), Analog->Span(0), when);
    }
};

// The device meets the fault from its first command on: identification opens the link or fails, and
// a link that opened reads the device's own strings once the fault is gone.
TEST_P(CaptureFaultMatrix, IdentificationEndsAsNamedAndKeepsTheFlash) {
    const TMatrixRow row = GetParam();
    std::unique_ptr<TEmuServer> server = Start(row);
    ASSERT_TRUE(server);
    server->SetFaults(row.Faults);
    auto link = std::make_unique<TKelLink>(TKelLinkSpec(server->Spec()));
    const int64_t start = SteadyMs();
    const bool opened = link->Open();
    EXPECT_LT(SteadyMs() - start, HangMs);
    EXPECT_EQ(opened, row.Opens == TOpens::Yes);
    if (opened && row.LineSurvives) {
        server->SetFaults({});
        EXPECT_EQ(link->GetModelId(), row.Model);
        EXPECT_EQ(link->IdentText(), Identity);
        EXPECT_EQ(link->LabelText(), Label);
    }
    link.reset();
    ExpectFlashKept(*server, "after identification");
}

// The device was identified and took a good capture; then the fault strikes. The capture ends as the
// row names it, and once the fault is gone the same driver captures the sine again.
TEST_P(CaptureFaultMatrix, CaptureEndsAsNamedAndTheNextOneWorks) {
    const TMatrixRow row = GetParam();
    Server = Start(row);
    ASSERT_TRUE(Server);
    Open(Server->Spec());
    SetUpSine(row.Range, 1e6, 10000);
    ASSERT_EQ(BoundedCapture(), TKelCapture::dsFinished) << Device->GetError().Message;

    Server->SetFaults(row.Faults);
    const uint8_t state = BoundedCapture();
    const TKelError error = Device->GetError();
    EXPECT_TRUE(Ends(row.End, state, error.Code))
        << "state " << int(state) << ", code " << int(error.Code) << ": " << error.Message;
    if (state == TKelCapture::dsFinished) ExpectSine("through the fault");

    if (row.LineSurvives) {
        Server->SetFaults({});
        Recover();
        ASSERT_EQ(BoundedCapture(), TKelCapture::dsFinished) << Device->GetError().Message;
        ExpectSine("after the fault");
    } else {
        EXPECT_TRUE(Server->HungUp());
    }
    Device.reset();
    Link.reset();
    ExpectFlashKept(*Server, "after the captures");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BothFamilies, CaptureFaultMatrix,
    ::testing::Values(
        // A lost answer: it is asked again, or its read fails; the next commands work.
        TMatrixRow{"DropNewerUdp",         "QD320003", 2, TLine::Udp, Drop,                TOpens::Yes,  TEnd::Retried,   true},
        TMatrixRow{"DropOlderUdp",         "QD375000", 1, TLine::Udp, Drop,                TOpens::Yes,  TEnd::Retried,   true},
        TMatrixRow{"DropNewerPty",         "QD320003", 2, TLine::Pty, Drop,                TOpens::Yes,  TEnd::Retried,   true},
        TMatrixRow{"DropOlderPty",         "QD375000", 1, TLine::Pty, Drop,                TOpens::Yes,  TEnd::Retried,   true},
        // Every packet twice: the second is recognised by its sequence number.
        TMatrixRow{"DuplicateNewerUdp",    "QD320003", 2, TLine::Udp, {.Duplicate = true}, TOpens::Yes,  TEnd::Finished,  true},
        TMatrixRow{"DuplicateOlderUdp",    "QD375000", 1, TLine::Udp, {.Duplicate = true}, TOpens::Yes,  TEnd::Finished,  true},
        // Replies with another tag are not replies: the device seems silent.
        TMatrixRow{"WrongTagNewerUdp",     "QD320003", 2, TLine::Udp, {.WrongTag = true},  TOpens::No,   TEnd::TimedOut,  true},
        TMatrixRow{"WrongTagOlderUdp",     "QD375000", 1, TLine::Udp, {.WrongTag = true},  TOpens::No,   TEnd::TimedOut,  true},
        // Late, but within the echo time-out.
        TMatrixRow{"DelayNewerUdp",        "QD320003", 2, TLine::Udp, DelayUdp,            TOpens::Yes,  TEnd::Finished,  true},
        TMatrixRow{"DelayOlderUdp",        "QD375000", 1, TLine::Udp, DelayUdp,            TOpens::Yes,  TEnd::Finished,  true},
        TMatrixRow{"DelayNewerPty",        "QD320003", 2, TLine::Pty, DelaySerial,         TOpens::Yes,  TEnd::Finished,  true},
        TMatrixRow{"DelayOlderPty",        "QD375000", 1, TLine::Pty, DelaySerial,         TOpens::Yes,  TEnd::Finished,  true},
        // A wrong echo: the pending commands are dropped and the waiting read aborted.
        TMatrixRow{"CorruptEchoNewerUdp",  "QD320003", 2, TLine::Udp, {.CorruptEcho = 1},  TOpens::No,   TEnd::Aborted,   true},
        TMatrixRow{"CorruptEchoOlderUdp",  "QD375000", 1, TLine::Udp, {.CorruptEcho = 1},  TOpens::No,   TEnd::Aborted,   true},
        TMatrixRow{"CorruptEchoNewerPty",  "QD320003", 2, TLine::Pty, {.CorruptEcho = 1},  TOpens::No,   TEnd::Aborted,   true},
        TMatrixRow{"CorruptEchoOlderPty",  "QD375000", 1, TLine::Pty, {.CorruptEcho = 1},  TOpens::No,   TEnd::Aborted,   true},
        TMatrixRow{"SilenceNewerUdp",      "QD320003", 2, TLine::Udp, {.Silence = 0},      TOpens::No,   TEnd::TimedOut,  true},
        TMatrixRow{"SilenceOlderUdp",      "QD375000", 1, TLine::Udp, {.Silence = 0},      TOpens::No,   TEnd::TimedOut,  true},
        TMatrixRow{"SilenceNewerPty",      "QD320003", 2, TLine::Pty, {.Silence = 0},      TOpens::No,   TEnd::TimedOut,  true},
        TMatrixRow{"SilenceOlderPty",      "QD375000", 1, TLine::Pty, {.Silence = 0},      TOpens::No,   TEnd::TimedOut,  true},
        // The serial line goes: every read fails as broken from then on. (Over UDP it is silence.)
        TMatrixRow{"HangUpNewerPty",       "QD320003", 2, TLine::Pty, HangUp,              TOpens::Yes,  TEnd::Broken,    false},
        TMatrixRow{"HangUpOlderPty",       "QD375000", 1, TLine::Pty, HangUp,              TOpens::Yes,  TEnd::Broken,    false}),
    [](const ::testing::TestParamInfo<TMatrixRow>& info) { return std::string(info.param.Name); });
// clang-format on

} // namespace
} // namespace quindral
