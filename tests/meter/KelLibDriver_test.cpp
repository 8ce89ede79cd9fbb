/*
 * Tests the driver over the scripted library: connecting from a file of link lines, probing the
 * sample rates the device reaches, capture cycles run on a capture thread, and how range, time
 * base and channel choice respond. The fixture hands the library to the driver but keeps a raw
 * pointer to script it and read its call log; that pointer is valid as long as Driver holds it. A
 * cycle is a Poll that starts a capture, a wait for the capture thread and a second Poll that
 * collects. Tests call NextFrame after a cycle before they read its averages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "meter/KelLibDriver.h"
#include "tests/meter/FakeKelLib.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using test::TFakeKelLib;
using testing::ElementsAre;

class MeterDriver : public ::testing::Test {
protected:
    MeterDriver() {
        auto lib = std::make_unique<TFakeKelLib>();
        // Taken before the move, since lib is empty afterwards; Driver owns the library from here
        // on.
        Fake = lib.get();
        Driver = std::make_unique<TKelLibDriver>(std::move(lib));
    }

    // The default list holds a comment line and one link the scripted library answers.
    bool Connect(const std::string& list = "# the bench scope\nNIL:QD375000\n") {
        bool demo = false;
        return Driver->Connect(Dir.WriteFile("quindral.prb", list), demo);
    }

    // One whole cycle: request, wait for the capture thread, collect. False when it never completes.
    bool Cycle() {
        Driver->Poll();
        // Gives up after the limit of 30000 and fails the cycle rather than hang the test.
        if (!Driver->WaitCycleComplete(30000)) return false;
        // The second Poll collects the finished capture; only after it is the driver idle.
        Driver->Poll();
        return Driver->IsCapturing() == TCaptureThread::Idle;
    }

    test::TTempDir Dir;
    TFakeKelLib* Fake = nullptr;
    std::unique_ptr<TKelLibDriver> Driver;
};

TEST_F(MeterDriver, ConnectBuildsOneChannelPerConnectorPodAndLogicLine) {
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Driver->ConnectionState, 2);
    std::vector<std::string> names;
    std::vector<int32_t> indexes;
    for (auto& c : Driver->Channels) {
        names.push_back(c->Name);
        // Index times ten plus connector packs both into one number. BNC Ch A is index 0 on
        // connector 1, giving 1; POD Ch A is index 0 on connector 0, giving 0; logic lines are
        // indexes 4 to 11 on connector 0.
        indexes.push_back(c->Index * 10 + c->Connector.Value);
    }
    EXPECT_THAT(names, ElementsAre("BNC Ch A", "BNC Ch B", "POD Ch A", "POD Ch B", "Logic 0", "Logic 1",
                                   "Logic 2", "Logic 3", "Logic 4", "Logic 5", "Logic 6", "Logic 7"));
    EXPECT_THAT(indexes, ElementsAre(1, 11, 0, 10, 40, 50, 60, 70, 80, 90, 100, 110));
    // After connecting only channel 0 is enabled, and ModelId comes from the library's info
    // string.
    EXPECT_TRUE(Driver->Channel(0).Enabled);
    EXPECT_EQ(Driver->EnabledChannelCount(), 1);
    EXPECT_EQ(Driver->ModelId, "QD375000");
    EXPECT_EQ(Driver->Channel(0).Range->CurrentRange().FullScale, 10.0);
    EXPECT_EQ(Driver->Channel(2).Range->CurrentRange().FullScale, 10.0);
    EXPECT_EQ(Driver->Channel(2).Range->Ranges.size(), 2u) << "the pod keeps its own ranges";
}

TEST_F(MeterDriver, RateProbeClimbsByCubeRootsOfTwoAndLeavesTheDeviceAtItsHighestRate) {
    ASSERT_TRUE(Connect());
    const TDblList& rates = Driver->Rates;
    ASSERT_GT(rates.Count(), 10);
    // The library rounds to whole hertz: 1000 × 2^(1/3) ≈ 1259.9 and 1000 × 2^(2/3) ≈ 1587.4 read
    // back as 1260 and 1587.
    EXPECT_EQ(rates.Get(0), 1260.0);
    EXPECT_EQ(rates.Get(1), 1587.0);
    EXPECT_EQ(rates.LastValue(), Fake->MaxRate);
    for (int32_t i = 1; i < rates.Count(); ++i)
        EXPECT_GT(rates.Get(i), rates.Get(i - 1));
    // The probe ends on the highest rate, so both device and time base are at MaxRate after
    // connecting.
    EXPECT_EQ(Fake->Rate, Fake->MaxRate);
    EXPECT_EQ(Driver->Channel(0).TimeBase->Rate(), Fake->MaxRate);
}

// Below its slowest clock a device divides it by whole numbers and rounds a request down: asking for a
// little more than 7812.5 Hz (the clock halved) gets 7812.5 Hz again until 15625 Hz is reached.
TEST_F(MeterDriver, RateProbeClimbsPastRatesADeviceRepeatsWhileRoundingDown) {
    // Each request is answered with the highest grid rate at or below it, so several requests in a
    // row can get the same rate; each grid rate must still appear once, in order.
    Fake->RateGrid = {1302.0, 1562.0, 1953.0, 3125.0, 3906.0, 5208.0, 7812.0, 15625.0, 31250.0, 50000.0};
    ASSERT_TRUE(Connect());
    std::vector<double> rates;
    for (int32_t i = 0; i < Driver->Rates.Count(); ++i)
        rates.push_back(Driver->Rates.Get(i));
    EXPECT_THAT(rates, ElementsAre(1302.0, 1562.0, 1953.0, 3125.0, 3906.0, 5208.0, 7812.0, 15625.0, 31250.0,
                                   50000.0));
    EXPECT_EQ(Fake->Rate, 50000.0) << "the device is left at its highest rate";
    // Bounds the requests, so the probe cannot keep asking once it has reached 50000.
    EXPECT_LT(Fake->CountCalls("Rate"), 40) << "the probe ends soon after the highest rate";
}

TEST_F(MeterDriver, RateProbeStopsAtAFailureAndConnectFailsWithoutARate) {
    // Three rate requests are answered, then every one fails; the list keeps the three it got.
    Fake->RateFailsAfter = 3;
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Driver->Rates.Count(), 3);
    EXPECT_EQ(Driver->Rates.Get(0), 1260.0);
    Driver->Disconnect();

    // RateCalls counts across connections, so it is reset here for the very first request to fail.
    Fake->RateFailsAfter = 0;
    Fake->RateCalls = 0;
    EXPECT_FALSE(Connect());
    EXPECT_EQ(Driver->ConnectionState, 1);
    EXPECT_EQ(Driver->Rates.Count(), 0);
    EXPECT_FALSE(Driver->Capture);
    // With no rate at all, connecting fails with state 1, no capture object and the library closed
    // again.
    EXPECT_FALSE(Fake->Opened) << "the library is closed again";
}

TEST_F(MeterDriver, ConnectFailsWithoutAListFileOrAnAnsweringDevice) {
    bool demo = true;
    // A missing list file fails before any Open and clears the demo flag.
    EXPECT_FALSE(Driver->Connect(Dir.Path() + "/missing.prb", demo));
    EXPECT_FALSE(demo);
    EXPECT_EQ(Driver->ConnectionState, 1);
    EXPECT_EQ(Fake->CountCalls("Open"), 0);

    Fake->OpenWorks = false;
    EXPECT_FALSE(Connect("NIL:QD375000\nUDP:ORVALE\n"));
    EXPECT_EQ(Driver->ConnectionState, 1);
    // With the device not answering, each of the two links is tried once.
    EXPECT_EQ(Fake->CountCalls("Open"), 2);
}

TEST_F(MeterDriver, TheDemonstrationDeviceIsRecognisedByItsLink) {
    Fake->LinkText = "UDP:orvale.localhost";
    bool demo = false;
    // The demonstration device is told apart by the link the library reports.
    ASSERT_TRUE(Driver->Connect(Dir.WriteFile("quindral.prb", "UDP:orvale.localhost\n"), demo));
    EXPECT_TRUE(demo);
    EXPECT_EQ(Driver->LinkText, "UDP:orvale.localhost");
}

TEST(MeterLinkList, TakesUpToFourLinkLinesWithoutComments) {
    test::TTempDir dir;
    std::vector<std::string> out;
    // Blanks around a link are trimmed. Whole-line comments, a line with a trailing comment, text
    // that is no link and a lowercase prefix are skipped. Reading stops after four links, so
    // NIL:QD320002 is never taken.
    const std::string path =
        dir.WriteFile("list.prb", "  NIL:QD375000  \n# UDP:ORVALE\nUDP:ORVALE # lab\nhello\nusb:/dev/x\n"
                                  "TTY:/dev/ttyS0\nUSB:/dev/ttyUSB0\nUDP:MERU\nNIL:QD320002\n");
    ASSERT_TRUE(TKelLibDriver::ReadLinkList(path, out));
    EXPECT_THAT(out, ElementsAre("NIL:QD375000", "TTY:/dev/ttyS0", "USB:/dev/ttyUSB0", "UDP:MERU"));
    EXPECT_FALSE(TKelLibDriver::ReadLinkList(dir.Path() + "/none", out));
}

// The duration written can move the device to another clock: the frame is measured at the rate its
// samples came at, not the one answered before.
TEST_F(MeterDriver, AFrameTakesTheRateInEffectAfterTheDurationIsWritten) {
    // Each duration write slows the library's clock by 3%, from 100000 Hz to 97000 Hz on the
    // first, so the stored rate must be the current one and not MaxRate.
    Fake->TimeClockFactor = 0.97;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Cycle());
    const TCaptureStore& store = *Driver->Channel(0).Store;
    EXPECT_EQ(store.SampleRate, Fake->Rate);
    EXPECT_NE(store.SampleRate, Fake->MaxRate);
}

TEST_F(MeterDriver, ACycleCapturesOnlyTheEnabledChannelAndMeasuresItsFrame) {
    ASSERT_TRUE(Connect());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Cycle());
        Driver->NextFrame();
    }
    // One trace per cycle, since only channel 0 is enabled.
    EXPECT_EQ(Fake->Traces, 3);
    EXPECT_TRUE(Driver->Channel(0).HasNewData);
    EXPECT_FALSE(Driver->Channel(1).HasNewData);
    const TCaptureStore& store = *Driver->Channel(0).Store;
    EXPECT_NEAR(store.Average(StatPeakToPeak).Value(), 2.0, 0.01);
    EXPECT_NEAR(store.Average(StatRms).Value(), std::sqrt(0.5), 0.01);
    EXPECT_EQ(store.SampleRate, Fake->MaxRate);
    // Ten periods in 1000 samples are too many: the capture was shortened to 500 and locked.
    EXPECT_EQ(store.Samples().size(), 500u);
    EXPECT_TRUE(Driver->Channel(0).Locked());
    // Only the captured input was enabled for its trace.
    EXPECT_TRUE(Fake->Enabled[0]);
    EXPECT_FALSE(Fake->Enabled[1]);
    EXPECT_FALSE(Fake->Enabled[4]);
}

// Every write of the timing is a new setup the device settles into: a cycle asking for the timing the
// last one left writes none, and a failed trace has the next cycle write it again.
TEST_F(MeterDriver, ACycleKeepsTheTimingTheLastOneLeftUnlessATraceFailed) {
    ASSERT_TRUE(Connect());
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Cycle());
        Driver->NextFrame();
    }
    ASSERT_TRUE(Driver->Channel(0).Locked());
    // Counted once the timing has locked after six cycles; the next three cycles must leave these
    // counts unchanged.
    const int times = Fake->CountCalls("Time");
    const int sizes = Fake->CountCalls("Size 0");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Cycle());
        Driver->NextFrame();
        EXPECT_TRUE(Driver->Channel(0).HasNewData) << i;
    }
    EXPECT_EQ(Fake->CountCalls("Time"), times) << "the same timing is not written again";
    EXPECT_EQ(Fake->CountCalls("Size 0"), sizes);
    // The next trace fails; the cycle after it must write the duration once more and measure at
    // the rate that write left.
    Fake->TraceOutcomes = {false};
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Fake->CountCalls("Time"), times + 1) << "written again after the failed trace";
    EXPECT_EQ(Driver->Channel(0).Store->SampleRate, Fake->Rate);
}

// Capture times count from the connection; a reconnection that keeps the origin goes on from there, so a
// gap shows as a jump, and without it they start again.
TEST_F(MeterDriver, CaptureTimesCountFromTheConnectionAndGoOnAcrossAKeptOrigin) {
    ASSERT_TRUE(Connect());
    double last = -1.0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Cycle());
        const double t = Driver->Channel(0).Store->Average(StatTime).Last();
        EXPECT_GE(t, 0.0);
        EXPECT_LE(t, Driver->SecondsSinceOpen());
        // Each capture time lies between 0 and the seconds since opening and never goes back.
        EXPECT_GE(t, last) << "cycle " << i;
        last = t;
    }
    Driver->KeepTimeOrigin = true;
    const int64_t origin = Driver->OpenSteady;
    Driver->Disconnect();
    ASSERT_TRUE(Connect());
    // With KeepTimeOrigin the reconnection reuses OpenSteady, so times continue from before the
    // gap.
    EXPECT_EQ(Driver->OpenSteady, origin);
    ASSERT_TRUE(Cycle());
    EXPECT_GE(Driver->Channel(0).Store->Average(StatTime).Last(), last);
    Driver->KeepTimeOrigin = false;
    Driver->Disconnect();
    ASSERT_TRUE(Connect());
    // Without it the origin is taken afresh, later than before.
    EXPECT_GT(Driver->OpenSteady, origin);
}

TEST_F(MeterDriver, ShortOrEmptyFramesAreNotComputedAndLeaveTheReadingsClean) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Cycle());
    Driver->NextFrame();
    const TCaptureStore& store = *Driver->Channel(0).Store;
    const double vpp = store.Average(StatPeakToPeak).Value();
    // Dumps of 0, 5 or 400 samples fall short of the 500-sample frame the capture locked to. Each
    // must yield no new data and leave the averaged Vpp as it was.
    for (int count : {0, 5, 400}) {
        Fake->DumpCounts = {count};
        ASSERT_TRUE(Cycle());
        EXPECT_FALSE(Driver->Channel(0).HasNewData) << count << " samples";
        Driver->NextFrame();
        EXPECT_EQ(store.Average(StatPeakToPeak).Value(), vpp) << count << " samples";
    }
    // A failed trace also yields no data; the next good cycle brings Vpp back to 2 with no NaN in
    // the rms.
    Fake->TraceOutcomes = {false};
    ASSERT_TRUE(Cycle());
    EXPECT_FALSE(Driver->Channel(0).HasNewData) << "a failed trace";
    ASSERT_TRUE(Cycle());
    Driver->NextFrame();
    EXPECT_TRUE(Driver->Channel(0).HasNewData);
    EXPECT_NEAR(store.Average(StatPeakToPeak).Value(), 2.0, 0.01);
    EXPECT_FALSE(std::isnan(store.Average(StatRms).Value()));
}

TEST_F(MeterDriver, RangeAndTimeBaseMoveOnlyOnNewFrames) {
    double amplitude = 9.0;
    // The signal reads amplitude by reference, so a change between cycles changes what the next
    // dump returns.
    Fake->Signal = [&amplitude](int, double t) {
        return amplitude * std::sin(2 * std::numbers::pi * 50 * t);
    };
    ASSERT_TRUE(Connect());
    meter::TChannel& c = Driver->Channel(0);
    ASSERT_EQ(c.Range->CurrentRange().FullScale, 10.0);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(c.Range->CurrentRange().FullScale, 40.0) << "9 V is above 0.8 of 10 V";
    const int32_t rateIndex = c.TimeBase->RateIndex;
    const int32_t samples = c.TimeBase->Samples;

    amplitude = 60.0;
    // 60 V would need a larger range, but the three failed traces bring no frame, so range, rate
    // index and sample count must hold.
    Fake->TraceOutcomes = {false, false, false};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Cycle());
    EXPECT_EQ(c.Range->CurrentRange().FullScale, 40.0);
    EXPECT_EQ(c.TimeBase->RateIndex, rateIndex);
    EXPECT_EQ(c.TimeBase->Samples, samples);

    ASSERT_TRUE(Cycle());
    // The first good frame at 60 V moves the range to 100 V.
    EXPECT_EQ(c.Range->CurrentRange().FullScale, 100.0);
}

TEST_F(MeterDriver, LibraryCallsOfTheUserInterfaceWaitForAnIdleCycle) {
    ASSERT_TRUE(Connect());
    // Calls are counted by thread, so only the test thread's own library calls are compared.
    const auto ui = std::this_thread::get_id();
    Driver->Poll(); // a cycle is now under way
    const int enables = Fake->CountCalls("Enable", ui);
    const int ranges = Fake->CountCalls("Range", ui);
    // Both would call the library, but a cycle is under way, so those calls wait; only the flag
    // changes now.
    Driver->EnableChannel(1, true);
    Driver->Channel(2).SetConnector(0);
    EXPECT_EQ(Fake->CountCalls("Enable", ui), enables);
    EXPECT_EQ(Fake->CountCalls("Range", ui), ranges);
    EXPECT_TRUE(Driver->Channel(1).Enabled) << "the flag itself changes at once";

    ASSERT_TRUE(Driver->WaitCycleComplete(30000));
    Driver->Poll(); // collect
    EXPECT_EQ(Fake->CountCalls("Enable", ui), enables);
    // One trace so far, from the cycle started before the calls were made.
    EXPECT_EQ(Fake->Traces, 1);
    ASSERT_TRUE(Cycle()); // the held calls go first, then channels 0 and 1 are captured
    EXPECT_EQ(Fake->CountCalls("Enable", ui), enables + 1);
    EXPECT_GT(Fake->CountCalls("Range", ui), ranges);
    // Three traces: one in the first cycle, then channels 0 and 1 in the second.
    EXPECT_EQ(Fake->Traces, 3);
}

TEST_F(MeterDriver, NoWakeUpIsLostHoweverFastThePollsCome) {
    ASSERT_TRUE(Connect());
    // Ten thousand back-to-back cycles, each of which must complete within the wait limit.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(Cycle()) << "cycle " << i << " never completed";
    EXPECT_EQ(Fake->Traces, 10000);
}

TEST_F(MeterDriver, DisconnectEndsTheCaptureThreadBeforeItTouchesTheChannels) {
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(Connect());
        // Only this round's calls are checked.
        Fake->ClearLog();
        Driver->Poll(); // the thread may be anywhere in its capture when Disconnect comes
        Driver->Disconnect();
        EXPECT_FALSE(Driver->Capture);
        EXPECT_EQ(Driver->ConnectionState, 0);
        // No call by another thread may follow the test thread's first call of the round, and the
        // last call must be Close from the test thread.
        ASSERT_EQ(Fake->OtherThreadCallAfter(std::this_thread::get_id()), "")
            << "the capture thread called it after Disconnect began";
        const auto calls = Fake->Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().Text, "Close");
        EXPECT_EQ(calls.back().Thread, std::this_thread::get_id());
    }
}

TEST_F(MeterDriver, EnablingAndDisablingKeepsTheCurrentChannelOnAnEnabledOne) {
    ASSERT_TRUE(Connect());
    // Disabling the only enabled channel leaves none.
    Driver->EnableChannel(0, false);
    EXPECT_EQ(Driver->EnabledChannelCount(), 0);
    Driver->EnableChannel(3, true);
    EXPECT_EQ(Driver->CurrentChannel, 3) << "the only enabled channel";
    // A further enabled channel does not take over the current one; disabling the current one
    // moves it to the channel left enabled.
    Driver->EnableChannel(5, true);
    EXPECT_EQ(Driver->CurrentChannel, 3);
    Driver->EnableChannel(3, false);
    EXPECT_EQ(Driver->CurrentChannel, 5);
    EXPECT_TRUE(Driver->ChannelsChanged);
    // Index 12 is past the twelve channels, so nothing changes.
    Driver->EnableChannel(12, true);
    EXPECT_EQ(Driver->EnabledChannelCount(), 1);
}

TEST_F(MeterDriver, PollWithoutAConnectionDoesNothing) {
    Driver->Poll();
    EXPECT_EQ(Driver->IsCapturing(), TCaptureThread::Idle);
    EXPECT_TRUE(Fake->Calls().empty());
    // Even unconnected, a current channel object is returned.
    ASSERT_NE(Driver->CurrentChannelObject(), nullptr);
}

TEST(MeterInfoList, GrowsPastItsFirstCapacityAndChecksIndexes) {
    TInfoList list;
    // Twenty-five entries make the list grow. Get(25) and Put(-1) must throw out_of_range, and
    // Get's message names the index.
    for (int i = 0; i < 25; ++i) {
        TChannelInfo info;
        info.Channel = i;
        list.Add(info);
    }
    EXPECT_EQ(list.Count(), 25);
    EXPECT_EQ(list.Get(24).Channel, 24);
    TChannelInfo info;
    info.Valid = 1;
    list.Put(3, info);
    EXPECT_EQ(list.Get(3).Valid, 1);
    try {
        list.Get(25);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index 25 is out of bounds.");
    }
    EXPECT_THROW(list.Put(-1, info), std::out_of_range);
}

} // namespace
} // namespace quindral
