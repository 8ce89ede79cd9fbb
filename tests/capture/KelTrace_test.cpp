/*
 * Tests for the trace acquisitions of the older and newer device families. TKelTraceDelay,
 * TKelTraceDelaySlow, TKelTraceDS and TKelTrace are each reached by asking the test device for a
 * mode number. Offline tests cover strict hex parsing, delay quantisation, limits on averaging and
 * count, the slowest rate that still fits the buffer, page rounding, framing of older replies, and
 * turning an end address into a start position. The KelTraceWire fixture then drives
 * TKelTraceDS::Run against a scripted device to check how status lines are read, stops, timeouts
 * and errors.
 */
#include "capture/KelTrace.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "capture/KelAction.h"
#include "capture/KelCapture.h"
#include "link/KelError.h"
#include "machine/KelDriver.h"
#include "tests/capture/AcquireDevice.h"
#include "tests/capture/ScriptedDevice.h"

namespace quindral {
namespace {

using test::OpenAcquireDevice;

// ParseHexLine accepts exactly Digits hex digits followed by a carriage return and returns the
// value. Any other input gives an empty optional and never throws. It rejects signs, blanks,
// embedded NULs and the wrong length.
TEST(KelTrace, HexRepliesParseWithoutThrowing) {
    struct TCase {
        std::string Line;
        int Digits;
        std::optional<uint32_t> Value;
    };
    const TCase cases[] = {
        {"00\r", 2, 0},
        {"A5\r", 2, 0xA5},
        {"0000fFfF\r", 8, 0xFFFF},
        {"FFFFFFFF\r", 8, 0xFFFFFFFF},
        {"07", 2, std::nullopt},         // no carriage return
        {"0x\r", 2, std::nullopt},       // not a digit
        {"+1\r", 2, std::nullopt},       // a sign a lenient parser would take
        {" 1\r", 2, std::nullopt},       // leading blank
        {"001\r", 2, std::nullopt},      // too long
        {"0000001G\r", 8, std::nullopt}, // bad digit at the end
        {std::string("0\0\r", 3), 2, std::nullopt},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseHexLine(c.Line, c.Digits), c.Value) << c.Line;
}

TEST(KelTrace, DelayIsQuantisedToTheTimingUnit) {
    auto d = OpenAcquireDevice("NIL:QD330000"); // family 6, older
    auto* trace = d.Acquire<TKelTraceDelay>(0);
    ASSERT_NE(trace, nullptr);
    struct TCase {
        double Seconds;
        int32_t Count;
        bool Short;
        double Quantised;
    };
    // The delay is 7.4e-6 plus 2e-6 per count above 1, rounded down. For 20e-6: (20 - 7.4) / 2 =
    // 6.3, giving 6 units and count 7, which quantises to 19.4e-6. For 1e-3: 496.3 gives 496 and
    // count 497. ShortDelay is set only when the request is at or below the base.
    const TCase cases[] = {
        {0, 1, true, 7.4e-6},         // nothing asked: the shortest delay the path allows
        {7.4e-6, 1, true, 7.4e-6},    // at the base
        {7.401e-6, 1, false, 7.4e-6}, // just past it
        {9.4e-6, 2, false, 9.4e-6},   // one unit more
        {20e-6, 7, false, 19.4e-6},   // rounds down to whole units
        {1e-3, 497, false, 999.4e-6},
    };
    for (const TCase& c : cases) {
        trace->SetDelay(c.Seconds);
        EXPECT_EQ(trace->DelayCount, c.Count) << c.Seconds;
        EXPECT_EQ(trace->ShortDelay != 0, c.Short) << c.Seconds;
        EXPECT_NEAR(trace->GetDelay(), c.Quantised, 1e-12) << c.Seconds;
    }
}

TEST(KelTrace, AveragingAndCountsKeepTheirLimits) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    auto* trace = d.Acquire<TKelTraceDS>(0);
    ASSERT_NE(trace, nullptr);
    trace->SetAveraging(0);
    trace->SetRate(1000);
    trace->SetCount(100);
    // RawSize is Count times the averaging: 100 * 4 = 400. Changing the averaging keeps Count and
    // recomputes RawSize.
    trace->SetAveraging(4);
    EXPECT_EQ(trace->RawSize, 400) << "the count is kept across a change of averaging";
    EXPECT_EQ(trace->GetCount(), 100);
    // Averaging is clamped to 0..511, and Count stays at 100 each time.
    trace->SetAveraging(600);
    EXPECT_EQ(trace->GetAveraging(), 511);
    EXPECT_EQ(trace->GetCount(), 100);
    trace->SetAveraging(-2);
    EXPECT_EQ(trace->GetAveraging(), 0);
    EXPECT_EQ(trace->GetCount(), 100);

    // More samples than the mode's buffer lowers the rate in proportion.
    trace->SetCount(2 * trace->Descriptor.BufferLength);
    EXPECT_EQ(trace->GetCount(), trace->Descriptor.BufferLength);
    EXPECT_DOUBLE_EQ(trace->GetRate(), 500);

    // SumCount is held between 1 and the averaging count. With averaging 0 it stays at 1.
    trace->SetAveraging(20);
    trace->SetSumCount(50);
    EXPECT_EQ(trace->GetSumCount(), 20) << "no more than the averaging count";
    trace->SetSumCount(0);
    EXPECT_EQ(trace->GetSumCount(), 1);
    trace->SetAveraging(0);
    trace->SetSumCount(5);
    EXPECT_EQ(trace->GetSumCount(), 1) << "nothing is summed without averaging";

    // Family 9 limits SumCount to 8 even when the averaging count is 20.
    auto small = OpenAcquireDevice("NIL:QX420000"); // family 9 sums at most 8
    auto* shot = small.Acquire<TKelTrace>(0);
    ASSERT_NE(shot, nullptr);
    shot->SetAveraging(20);
    shot->SetSumCount(50);
    EXPECT_EQ(shot->GetSumCount(), 8);
}

TEST(KelTrace, MinRateIsTheSlowestRateThatFitsTheBuffer) {
    auto d = OpenAcquireDevice("NIL:QD320003");
    auto* trace = d.Acquire<TKelTraceDS>(0);
    ASSERT_NE(trace, nullptr);
    TKelCapture& c = d.Capture();
    trace->Request = &c;
    // GetMinRate divides RawRate by how many whole copies of Count fit the buffer, at most 511 and
    // at least 1. A non-zero BufferLimit takes the buffer's place.
    trace->RawRate = 12e6;
    trace->SetAveraging(0);
    struct TCase {
        int32_t Count;
        int32_t Limit;
        double MinRate;
    };
    const TCase cases[] = {
        {1000, 0, 1e6},      // 12288 div 1000 = 12
        {10, 0, 12e6 / 511}, // limited to the averaging cap
        {1000, 2000, 6e6},   // the buffer limit counts
        {20000, 0, 12e6},    // does not fit at all: no averaging
    };
    for (const TCase& k : cases) {
        c.BufferLimit = k.Limit;
        trace->Count = k.Count;
        EXPECT_DOUBLE_EQ(trace->GetMinRate(), k.MinRate) << k.Count << " " << k.Limit;
    }
    c.BufferLimit = 0;
}

TEST(KelTrace, SlowModeOneRoundsItsSizeToPages) {
    auto d = OpenAcquireDevice("NIL:QD330000");
    auto* trace = d.Acquire<TKelTraceDelaySlow>(1);
    ASSERT_NE(trace, nullptr);
    EXPECT_DOUBLE_EQ(trace->RawRate, 1e6) << "mode 1 runs at the timing clock";
    TKelCapture& c = d.Capture();
    c.Rate = 1e6;
    c.Size = 1000;
    c.Count = 1000;
    c.Acquisition = trace;
    // Configure copies Size into RawSize unchanged. Program writes the size rounded up to a whole
    // 1024 page into register 25 and the mode into the low 5 bits of register 20.
    trace->Configure(c);
    EXPECT_EQ(trace->RawSize, 1000);
    trace->Program();
    EXPECT_EQ(trace->Registers().GetReg(25), 1024u);
    EXPECT_EQ(trace->Registers().GetReg(20) & 0x1F, 1u);

    c.Size = 1024;
    trace->Configure(c);
    trace->Program();
    EXPECT_EQ(trace->Registers().GetReg(25), 1024u) << "a whole page stays as it is";
}

TEST(KelTrace, OlderReplyMustBeFramed) {
    auto d = OpenAcquireDevice("NIL:QD330000");
    auto* trace = d.Acquire<TKelTraceDelay>(0);
    ASSERT_NE(trace, nullptr);
    // An older reply is a carriage return, four hex digits and a carriage return. ParseReply
    // throws EKelLink with leProtocol for a missing or misplaced return, a bad digit, an empty
    // body or too many digits.
    EXPECT_EQ(trace->ReplyLength(), 6);
    EXPECT_EQ(trace->ParseReply("\r1234\r"), 0x1234u);
    for (const std::string bad : {"1234\r\r", "\r1234 ", "\r12G4\r", "\r\r", "\r123456789\r"}) {
        try {
            trace->ParseReply(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EKelLink& e) {
            EXPECT_EQ(e.Errno(), leProtocol) << bad;
        }
    }
    // Family 7 replies are two characters longer; ParseReply skips the two extra leading digits
    // and keeps the last four.
    auto seven = OpenAcquireDevice("NIL:QD340000"); // family 7 sends two digits above its range
    auto* other = seven.Acquire<TKelTraceDelay>(0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ReplyLength(), 8);
    EXPECT_EQ(other->ParseReply("\rAB1234\r"), 0x1234u);
}

TEST(KelTrace, OlderEndAddressGivesTheFirstSample) {
    auto d = OpenAcquireDevice("NIL:QD330000");
    auto* trace = d.Acquire<TKelTraceDelay>(0);
    ASSERT_NE(trace, nullptr);
    TKelCapture& c = d.Capture();
    trace->Request = &c;
    // The start is the end address minus the samples before and after the trigger. One post tick
    // at this rate is 2 samples, so 100 + 2 = 102 are subtracted.
    trace->PreCount = 100;
    trace->PostTicks = 1;
    trace->RawRate = 1e6; // one post-trigger tick of 2 us: 2 samples
    c.BufferBase = 0;
    // 50 - 102 is negative, so the device's buffer length is added to wrap to the buffer's end.
    trace->TakeEnd(50);
    const int32_t length = trace->GetBufferLength();
    EXPECT_EQ(trace->GetPosition(), 50 - 102 + length) << "wraps to the end of the buffer";
    EXPECT_EQ(trace->Positions[0], trace->GetPosition());

    // A buffer limit narrows what the trace may take, not the ring the device wrote: an end address
    // past the limit stays where it is.
    c.BufferLimit = 1000;
    ASSERT_EQ(trace->GetBufferLength(), 1000);
    trace->TakeEnd(24747);
    EXPECT_EQ(trace->GetPosition(), 24747 - 102);
    trace->TakeEnd(50);
    EXPECT_EQ(trace->GetPosition(), 50 - 102 + length) << "wraps at the device's end, not the limit's";
    c.BufferLimit = 0;
}

// Newer-family traces against a device that answers from a script.
class KelTraceWire : public ::testing::Test {
protected:
    // Must be called after the script is set up, because the spec string passed to
    // OpenAcquireDevice comes from Device. RawSize 1000 is the amount subtracted from the end
    // address in the position checks.
    void Open() {
        d = OpenAcquireDevice(Device.Spec());
        ASSERT_TRUE(d.Driver);
        trace = d.Acquire<TKelTraceDS>(0);
        ASSERT_NE(trace, nullptr);
        trace->Request = &d.Capture();
        trace->SetAveraging(0);
        trace->RawSize = 1000;
        trace->MinTimeout = 200;
    }

    test::TScriptedDevice Device{"QD320003"};
    test::TAcquireDevice d;
    TKelTraceDS* trace = nullptr;
};

// Lines reporting status 02 (running) and 04 (progress, carrying an extra two-digit field) are
// read and skipped. The 00 line ends the trace, and the second of its two addresses is used.
TEST_F(KelTraceWire, RunningStatusIsReadUntilTheFinalOne) {
    Device.With([](test::TScriptVM& vm) {
        // Two running reports and a progress report (2 + 8 digits) before the end.
        vm.Add('D', "02\r00000010\r02\r00000020\r04\r3f\r00001000\r00\r00000100\r00000200\r");
        return 0;
    });
    Open();
    d.Capture().Untriggered = 1;
    d.Capture().DataFresh = 1;
    // Untriggered is reset to 0 because the final status is 0, a real trigger. No 'K' stop is
    // sent.
    trace->Run();
    EXPECT_EQ(d.Capture().Untriggered, 0) << "status 0 is a genuine trigger";
    EXPECT_EQ(d.Capture().DataFresh, 0);
    // Position is (end + 1 + 12288 - RawSize) % 12288. Here the end is 0x200, so the result is
    // (513 + 11288) % 12288 = 11801.
    EXPECT_EQ(trace->GetPosition(), (0x201 + 12288 - 1000) % 12288);
    EXPECT_EQ(d.Link->Available(), 0u) << "all four status lines were read";
    EXPECT_EQ(Device.With([](test::TScriptVM& vm) { return vm.Seen('K'); }), 0);
}

TEST_F(KelTraceWire, MalformedStatusIsADeviceError) {
    Open();
    for (const std::string reply :
         {"07\r", "0x\r", "00 ", "00\r0000001G\r00000200\r", "04\r1x\r12345678\r"}) {
        // Each malformed reply is one line too short, a bad digit, a missing return, or a bad
        // address or progress field. All of them must end Run with EKelDevice code 7.
        Device.With([&](test::TScriptVM& vm) {
            vm.Add('D', reply);
            return 0;
        });
        try {
            trace->Run();
            ADD_FAILURE() << "accepted " << reply;
        } catch (const EKelDevice& e) {
            EXPECT_EQ(e.Code(), 7) << reply;
        }
        // Leftover bytes are drained so the next case starts with an empty link.
        d.Link->ReadSoft(1024, 50); // what the failed trace left unread
    }
}

TEST_F(KelTraceWire, SilentDeviceIsStoppedOnlyWhenUntriggeredIsAllowed) {
    Open();
    // With Untriggered 0 the trace waits for a status line and fails with leTimeOut after
    // MinTimeout, because the device sends nothing.
    d.Capture().Untriggered = 0;
    try {
        trace->Run();
        ADD_FAILURE() << "a silent device without auto-trigger must time out";
    } catch (const EKelLink& e) {
        EXPECT_EQ(e.Errno(), leTimeOut);
    }
    // 'K' is answered with status 01 and end address 0x100, which gives position (257 + 11288) %
    // 12288.
    Device.With([](test::TScriptVM& vm) {
        vm.Add('K', "01\r00000000\r00000100\r");
        return 0;
    });
    d.Capture().Untriggered = 1;
    // With Untriggered allowed, the silent trace is stopped with one 'K'. Untriggered stays 1
    // because status 01 is not a trigger.
    trace->Run();
    EXPECT_EQ(Device.With([](test::TScriptVM& vm) { return vm.Seen('K'); }), 1);
    EXPECT_EQ(d.Capture().Untriggered, 1) << "a stopped trace is not a trigger";
    EXPECT_EQ(trace->GetPosition(), (0x101 + 12288 - 1000) % 12288);
}

// The status that answers "K" is the one the trace ends with: it is read, never discarded with
// whatever else was pending, however soon after the "K" it arrives.
TEST_F(KelTraceWire, StoppedTraceReadsTheStatusThatAnswersTheStop) {
    Open();
    constexpr int Runs = 4;
    // Four stop answers are queued up front. Each run must consume exactly its own answer, or the
    // position would come from the wrong line and the link would not end empty.
    Device.With([](test::TScriptVM& vm) {
        for (int i = 0; i < Runs; ++i)
            vm.Add('K', "01\r00000000\r00000100\r");
        return 0;
    });
    for (int i = 0; i < Runs; ++i) {
        d.Capture().Untriggered = 1;
        trace->Run();
        EXPECT_EQ(Device.With([](test::TScriptVM& vm) { return vm.Seen('K'); }), i + 1) << "one stop a trace";
        EXPECT_EQ(trace->GetPosition(), (0x101 + 12288 - 1000) % 12288);
    }
    EXPECT_EQ(d.Link->Available(), 0u);
}

} // namespace
} // namespace quindral
