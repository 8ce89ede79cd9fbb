#include "link/KelLink.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <regex>
#include <thread>

#include "link/KelSockNIL.h"
#include "link/KelSockUDP.h"
#include "platform/DateTime.h"
#include "platform/Event.h"
#include "platform/TextUtil.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using test::TFakeOptions;
using test::TFakePtyDevice;
using test::TFakeUdpDevice;

std::unique_ptr<TKelLink> Connect(const std::string& text) {
    return TKelLink::Connect(TKelLinkSpec(text));
}

// As Connect, with a short reply time-out so that devices that never answer fail fast.
std::unique_ptr<TKelLink> ConnectQuick(const std::string& text) {
    TKelLinkSpec spec(text);
    if (!spec.Valid) return nullptr;
    auto link = std::make_unique<TKelLink>(spec);
    link->Timeout = 250;
    return link->Open() ? std::move(link) : nullptr;
}

EKelLinkErrno ReadError(TKelLink& link, uint32_t count, int timeoutMs = 0) {
    try {
        link.Read(count, timeoutMs);
    } catch (const EKelLink& e) {
        return e.Errno();
    }
    return leOK;
}

// Standard output while action runs; the capture ends even when action throws.
std::string CaptureTrace(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    try {
        action();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Whether the device got command within timeoutMs, asking nothing of the link meanwhile.
bool ReceivedWithin(test::TFakeDevice& device, const std::string& command, int timeoutMs) {
    const int64_t deadline = SteadyMs() + timeoutMs;
    for (;;) {
        const auto received = device.Received();
        if (std::find(received.begin(), received.end(), command) != received.end()) return true;
        if (SteadyMs() >= deadline) return false;
        TEvent pause(true, false);
        pause.WaitFor(5);
    }
}

bool LooksGenerated(const std::string& identity) {
    return std::regex_match(identity, std::regex("[A-Z]{2}[0-9]{2}[A-Z]{2}[0-9]{2}"));
}

TEST(KelLink, SimulatedDeviceIdentifiesWithDefaultStringsWrittenIntoItsFlash) {
    auto link = Connect("NIL:QD375000");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->SpecText(), "NIL:QD375000:SIMULATE:KORVANIX");
    EXPECT_EQ(link->GetModelId(), "QD375000");
    EXPECT_EQ(link->IdentText(), "SIMULATE");
    EXPECT_EQ(link->VendorText(), "KORVANIX");
    EXPECT_EQ(link->LabelText(), "SIMULATE");
    EXPECT_EQ(link->CodeText(), "");
    EXPECT_TRUE(link->IsSimulated());

    // 64 bytes of flash: label 40-47, identity 48-55, vendor 56-63, code 36-39 (left erased).
    TKelVM& vm = dynamic_cast<TKelSockNIL&>(*link->Sock).VM();
    std::string flash;
    for (int a = 36; a < 64; ++a)
        flash += static_cast<char>(vm.FlashByte(static_cast<uint8_t>(a)));
    EXPECT_EQ(flash, std::string(4, '\xff') + "SIMULATESIMULATEKORVANIX");
}

TEST(KelLink, IdentityStringsLiveAtTheEndOfA256ByteFlash) {
    TFakeOptions options;
    options.Model = "QZ000001";
    TFakeUdpDevice device(options);
    auto link = Connect(device.Spec());
    ASSERT_TRUE(link);
    std::string identity = link->IdentText();
    EXPECT_TRUE(LooksGenerated(identity)) << identity;
    EXPECT_EQ(device.Flash(240, 8), identity);
    EXPECT_EQ(device.Flash(248, 8), "KORVANIX");
    EXPECT_EQ(device.Flash(232, 8), identity) << "a blank label takes the identity";
    EXPECT_EQ(device.Flash(228, 4), std::string(4, '\xff'));
    EXPECT_EQ(link->LabelText(), identity);
}

TEST(KelLink, WithoutAKnownFlashSizeIdentityIsKeptInMemoryOnly) {
    TFakeOptions options;
    options.Model = "AB000000"; // no flash size known for this identifier
    TFakeUdpDevice device(options);
    auto link = Connect(device.Spec());
    ASSERT_TRUE(link);
    std::string identity = link->IdentText();
    EXPECT_TRUE(LooksGenerated(identity)) << identity;
    EXPECT_EQ(link->IdentText(), identity) << "generated once, then kept";
    EXPECT_EQ(link->VendorText(), "KORVANIX");
    for (const std::string& packet : device.Received())
        EXPECT_EQ(packet.find("]sw"), std::string::npos) << packet;
}

TEST(KelLink, UdpDeviceIdentifiesWithAndWithoutReplyTagAndThroughDuplicatesAndShortPackets) {
    struct Row {
        const char* name;
        TFakeOptions options;
        std::string tail; // after the port in the link text
        bool opens;
    } rows[] = {
        {"plain", {}, "", true},
        {"tagged replies, tag asked", {.ReplyTag = 0xABCD}, ":ABCD", true},
        {"tagged replies, any tag accepted", {.ReplyTag = 0xABCD}, "", true},
        {"untagged replies, tag asked", {}, ":ABCD", false},
        {"wrong tag", {.ReplyTag = 0x1234}, ":ABCD", false},
        {"every packet twice", {.Duplicate = true}, "", true},
        {"header-only packets in between", {.ShortFirst = true}, "", true},
        {"model pattern matches", {}, "::QD32", true},
        {"model pattern does not match", {}, "::QD37", false},
        {"identifier too short", {.ShortId = true}, "", false},
        // Ten bytes, but not an identifier framed by CRs: no device of family 0 with a 10-character name.
        {"identifier without its framing", {.UnframedId = true}, "", false},
        {"silent", {.Silent = true}, "", false},
    };
    for (const Row& row : rows) {
        TFakeUdpDevice device(row.options);
        auto link = ConnectQuick(device.Spec(row.tail));
        EXPECT_EQ(link != nullptr, row.opens) << row.name;
        if (link) {
            EXPECT_EQ(link->GetModelId(), "QD320003") << row.name;
        }
    }
}

TEST(KelLink, PatternDashOpensWithoutTalkingToTheDevice) {
    TFakeUdpDevice device({});
    auto link = Connect(device.Spec("::-"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsOpen);
    EXPECT_TRUE(device.Received().empty());
}

TEST(KelLink, UdpTransportSendsSequencedPacketsOfAtMost64Bytes) {
    TFakeUdpDevice device({});
    auto link = Connect(device.Spec("::-"));
    ASSERT_TRUE(link);
    // The link never hands the transport more than a chunk; the transport must split larger writes itself.
    link->Sock->Write(std::string(130, 'x'));
    std::vector<std::string> received;
    int64_t deadline = SteadyMs() + 5000;
    while ((received = device.Received()).size() < 3 && SteadyMs() < deadline) {
        TEvent pause(true, false);
        pause.WaitFor(5);
    }
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], std::string(64, 'x'));
    EXPECT_EQ(received[1], std::string(64, 'x'));
    EXPECT_EQ(received[2], "xx");
}

TEST(KelLink, CommandsGoOutInChunksEndingAtStopCharactersAndEachIsTraced) {
    TFakeUdpDevice device({});
    auto link = Connect(device.Spec());
    ASSERT_TRUE(link);
    std::size_t before = device.Received().size();
    link->TraceMask = TKelLink::tmTraffic;
    std::string reply;
    std::string trace = CaptureTrace([&] {
        link->Write("[0a]@>[0b]@!U[11]@[05]sr");
        reply = link->Read(4);
    });
    EXPECT_EQ(reply, "\rff\r");
    auto received = device.Received();
    EXPECT_THAT(std::vector<std::string>(received.begin() + static_cast<long>(before), received.end()),
                testing::ElementsAre("[0a]@>", "[0b]@!", "U", "[11]@[05]sr"));
    EXPECT_THAT(trace,
                testing::HasSubstr("Issued: [0a]@>\nIssued: [0b]@!\nIssued: U\nIssued: [11]@[05]sr\n"));
    EXPECT_THAT(trace, testing::HasSubstr(" Reply: 4 -> (unprintable)\n"));
}

TEST(KelLink, ReadWaitsUntilTheCommandWasEchoed) {
    // The device answers late; a read that did not wait for the echo would take the echo as its reply.
    TFakeOptions options;
    options.DelayMs = 150;
    TFakeUdpDevice device(options);
    auto link = Connect(device.Spec("::-"));
    ASSERT_TRUE(link);
    link->Write("?");
    EXPECT_EQ(link->Read(10), "\rQD320003\r");
    // The longest time-out a caller can ask for is a long wait, not one wrapped round by the latency.
    link->Write("?");
    EXPECT_EQ(link->Read(10, std::numeric_limits<int>::max()), "\rQD320003\r");
}

// Commands from several threads all go out, each thread's in its order, whether the link thread sends
// them or a client that reads next sends them itself; the read gets its own reply, and a write nobody
// reads still goes out.
TEST(KelLink, CommandsFromSeveralWritersAllGoOutAndTheNextReadGetsItsReply) {
    TFakeUdpDevice device({});
    auto link = Connect(device.Spec("::-"));
    ASSERT_TRUE(link);
    constexpr int Writes = 100;
    for (int round = 0; round < 3; ++round) {
        {
            std::vector<std::jthread> writers;
            for (char writer : {'a', 'b'})
                writers.emplace_back([&link, writer] {
                    for (int i = 0; i < Writes; ++i) {
                        char command[16];
                        std::snprintf(command, sizeof command, "[2%c]@[%02x]s", writer, i);
                        link->Write(command);
                    }
                });
        }
        link->Write("?");
        ASSERT_EQ(link->Read(10, 5000), "\rQD320003\r") << round;
    }
    // Nobody reads or waits for this one: the link thread sends it on its own.
    link->Write("[2c]@[02]s");
    EXPECT_TRUE(ReceivedWithin(device, "[2c]@[02]s", 10000)) << "a write nobody claimed never went out";
    link->Write("[2c]@[01]s");
    ASSERT_TRUE(link->WaitSent(10000));
    std::map<char, int> next;
    bool last = false;
    for (const std::string& received : device.Received()) {
        if (received.size() == 10 && received.starts_with("[2") && received[2] != 'c') {
            char expected[16];
            std::snprintf(expected, sizeof expected, "[2%c]@[%02x]s", received[2],
                          next[received[2]] % Writes);
            EXPECT_EQ(received, expected);
            ++next[received[2]];
        }
        last = last || received == "[2c]@[01]s";
    }
    EXPECT_EQ(next['a'], 3 * Writes);
    EXPECT_EQ(next['b'], 3 * Writes);
    EXPECT_TRUE(last);
}

TEST(KelLink, CorruptedEchoAbortsTheWaitingReader) {
    TFakeOptions options;
    options.CorruptEcho = true;
    TFakeUdpDevice device(options);
    auto link = Connect(device.Spec("::-"));
    ASSERT_TRUE(link);
    link->TraceMask = TKelLink::tmEvents;
    EKelLinkErrno error = leOK;
    std::string trace = CaptureTrace([&] {
        link->Write("?");
        error = ReadError(*link, 10, 5000);
    });
    EXPECT_EQ(error, leAbort);
    EXPECT_THAT(trace, testing::HasSubstr(" Error: protocol ? <> \x1f"));
    EXPECT_THAT(trace, testing::HasSubstr("Raised: leProtocol"));
}

// Abort from another thread fails a read that waits for its reply at once, and the link works after.
TEST(KelLink, AbortFailsAReadWaitingForItsReplyAtOnce) {
    test::TPtyPair pty;
    auto link = std::make_unique<TKelLink>(TKelLinkSpec("TTY:" + pty.SlavePath()));
    link->NoEcho = true; // opens without identifying
    ASSERT_TRUE(link->Open());
    link->NoEcho = false;
    link->Timeout = 30000;
    std::jthread device([&pty, &link] {
        if (pty.Receive(1, 5000) != "A") return;
        pty.Send("A"); // the echo, and no reply
        TEvent never(true, false);
        never.WaitFor(200); // the read is waiting for its reply by now, or soon
        link->Abort();
    });
    link->Write("A");
    const int64_t before = SteadyMs();
    EXPECT_EQ(ReadError(*link, 4, 30000), leAbort);
    EXPECT_LT(SteadyMs() - before, 15000) << "failed by the abort, not by its time-out";
    device.join();
    link->Write("B");
    ASSERT_EQ(pty.Receive(1, 5000), "B");
    pty.Send("B7");
    EXPECT_EQ(link->Read(1, 3000), "7");
}

// On UDP the reading thread waits on the socket itself: an abort must reach it there.
TEST(KelLink, AbortFailsAUdpReadWaitingForItsReplyAtOnce) {
    TFakeUdpDevice device({});
    auto link = Connect(device.Spec("::-"));
    ASSERT_TRUE(link);
    link->Timeout = 30000;
    std::jthread aborter([&device, &link] {
        // The register write is echoed and has no reply.
        if (!ReceivedWithin(device, "[2c]@[05]s", 5000)) return;
        TEvent never(true, false);
        never.WaitFor(200); // the read is waiting for its reply by now, or soon
        link->Abort();
    });
    link->Write("[2c]@[05]s");
    const int64_t before = SteadyMs();
    EXPECT_EQ(ReadError(*link, 4, 30000), leAbort);
    EXPECT_LT(SteadyMs() - before, 15000) << "failed by the abort, not by its time-out";
    aborter.join();
    link->Write("?");
    EXPECT_EQ(link->Read(10, 5000), "\rQD320003\r");
}

TEST(KelLink, LateEchoIsNeverTakenForTheReply) {
    // A device that echoes after the link gave up waiting: the echo must not shift the reply.
    test::TPtyPair pty;
    auto link = std::make_unique<TKelLink>(TKelLinkSpec("TTY:" + pty.SlavePath()));
    link->NoEcho = true; // opens without identifying; echoes are checked again below
    ASSERT_TRUE(link->Open());
    link->NoEcho = false;
    link->Timeout = 50;
    std::jthread device([&pty] {
        if (pty.Receive(1, 5000) != "A") return;
        TEvent never(true, false);
        never.WaitFor(400); // the device's own slowness, far beyond the echo time-out
        pty.Send("AWXYZ");
    });
    link->Write("A");
    std::string reply;
    EKelLinkErrno error = leOK;
    try {
        reply = link->Read(4, 3000);
    } catch (const EKelLink& e) {
        error = e.Errno();
    }
    device.join();
    // A machine too slow to time out first would see the echo in time and the right reply.
    if (error == leOK)
        EXPECT_EQ(reply, "WXYZ");
    else
        EXPECT_EQ(error, leTimeOut);
    // After a drain, as the driver's recovery does, the link talks again.
    link->ReadSoft(300, 200);
    link->Write("B");
    ASSERT_EQ(pty.Receive(1, 5000), "B");
    pty.Send("B7");
    EXPECT_EQ(link->Read(1, 3000), "7");
}

TEST(KelLink, ReadsFailCleanlyOnTimeOutAndOversizedRequests) {
    auto link = Connect("NIL:");
    ASSERT_TRUE(link);
    EXPECT_EQ(ReadError(*link, 131073), leIllegal);
    EXPECT_EQ(ReadError(*link, 1, 10), leTimeOut);
    EXPECT_EQ(link->ReadSoft(1, 10), "");
    // The link still works afterwards.
    link->Write("?");
    EXPECT_EQ(link->Read(10), "\rQD320003\r");
}

TEST(KelLink, NestedCommandIsTracedAndWrapped) {
    TFakeUdpDevice device({});
    auto link = ConnectQuick(device.Spec("::-"));
    ASSERT_TRUE(link);
    link->TraceMask = TKelLink::tmNested | TKelLink::tmTraffic;
    std::string trace = CaptureTrace([&] {
        link->Write("?", 1);
        link->ReadSoft(1, 50);
    });
    EXPECT_THAT(trace, testing::HasSubstr("\tCommand: ?\nIssued: [3f]|\n"));
    EXPECT_THAT(device.Received(), testing::Contains("[3f]|"));
}

TEST(KelLink, SerialDeviceIdentifiesOverAPseudoTerminal) {
    TFakePtyDevice device({});
    auto link = Connect(device.Spec());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->GetModelId(), "QD320003");
    EXPECT_TRUE(LooksGenerated(link->IdentText()));
    EXPECT_EQ(link->VendorText(), "KORVANIX");
}

TEST(KelLink, UnpluggedSerialAdapterFailsReadsWithBrokenInsteadOfHanging) {
    TFakePtyDevice device({});
    auto link = Connect(device.Spec());
    ASSERT_TRUE(link);
    device.Unplug();
    link->Write("?");
    // A generous time-out: a hang would show as leTimeOut, not as a slow test.
    EXPECT_EQ(ReadError(*link, 10, 30000), leBroken);
    EXPECT_EQ(ReadError(*link, 1, 30000), leBroken);
}

// A reader sleeps until its line delivers: a reply that comes long after the last traffic still arrives,
// and closing the link stops the sleeping reader with nothing arriving to wake it.
TEST(KelLink, IdleReaderDeliversALateReplyAndStopsWhenTheLinkCloses) {
    TFakeOptions late;
    late.DelayMs = 300;
    TFakeUdpDevice udp(late);
    TFakePtyDevice pty(late);
    for (const std::string& text : {udp.Spec(), pty.Spec()}) {
        auto link = std::make_unique<TKelLink>(TKelLinkSpec(text));
        link->Spec->ModelPattern = "-";
        link->Timeout = 10000;
        ASSERT_TRUE(link->Open()) << text;
        // The reader starts with this read and then has nothing to receive for a while.
        EXPECT_EQ(link->ReadSoft(1, 200), "") << text;
        link->Write("?");
        EXPECT_EQ(link->Read(10, 10000), "\rQD320003\r") << text;
        EXPECT_EQ(ReadError(*link, 1, 50), leTimeOut) << text << ": a read with nothing coming times out";
        const int64_t before = SteadyMs();
        link->Close();
        // Generous: a reader that is never woken would hold Close for ever.
        EXPECT_LT(SteadyMs() - before, 5000) << text;
    }
}

// A read before the serial link is open fails with leBroken; opening afterwards gets a working line.
TEST(KelLink, SerialLinkReadBeforeOpeningFailsAndThenOpensNormally) {
    TFakePtyDevice device({});
    TKelLink link{TKelLinkSpec(device.Spec())};
    EXPECT_EQ(ReadError(link, 1, 30000), leBroken);
    ASSERT_TRUE(link.Open());
    EXPECT_EQ(link.GetModelId(), "QD320003");
}

TEST(KelLink, MulticastReachesADeviceInTheGroupAndAcceptsItsUnicastReply) {
    if (!test::OnlyLoopback())
        GTEST_SKIP() << "multicast only inside a private network namespace (scripts/netns)";
    TFakeUdpDevice device({}, true);
    TKelLinkSpec spec("UDP:MULTICAST:" + device.HexPort());
    ASSERT_EQ(spec.Kind, lkMCAST);
    auto link = TKelLink::Connect(spec);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->GetModelId(), "QD320003");
}

// A device on either line, with its answer to the first command received (after the link opened
// without identifying) lost.
struct TLossyDevice {
    std::unique_ptr<test::TFakeDevice> Device;
    std::string Spec;
};

TLossyDevice LossyDevice(bool udp, const TFakeOptions& options) {
    if (udp) {
        auto device = std::make_unique<TFakeUdpDevice>(options);
        std::string spec = device->Spec("::-");
        return {std::move(device), spec};
    }
    auto device = std::make_unique<TFakePtyDevice>(options);
    std::string spec = device->Spec() + ":-";
    return {std::move(device), spec};
}

TEST(KelLink, ALostAnswerFailsOnlyTheReadItBelongsToAndTheNextCommandsWork) {
    const std::string flashRead = "[11]@[05]sr"; // answered "\rff\r" by erased flash
    for (bool udp : {true, false}) {
        for (bool lostHasAReply : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (udp ? "UDP" : "pseudo-terminal")
                         << (lostHasAReply ? ", a read's answer lost" : ", a write's answer lost"));
            TFakeOptions options;
            options.DelayMs = 20;
            options.DropNth = 1;
            TLossyDevice lossy = LossyDevice(udp, options);
            auto link = Connect(lossy.Spec);
            ASSERT_TRUE(link);
            link->Timeout = 600; // the echo time-out: short for the test, long enough for a loaded machine
            if (lostHasAReply) {
                link->Write(flashRead);
                EXPECT_EQ(ReadError(*link, 4), leTimeOut) << "reported to its own read";
            } else {
                link->Write("[05]@[01]s"); // nothing read after it
                // Commands queued behind it would go with it; these come once the link gave up on it.
                link->Idle.WaitFor(5000);
            }
            int failed = 0;
            for (int i = 0; i < 10; ++i) {
                link->Write(flashRead);
                try {
                    EXPECT_EQ(link->Read(4), "\rff\r");
                } catch (const EKelLink& e) {
                    ++failed;
                    ADD_FAILURE() << "read " << i << ": " << LinkErrorName(e.Errno());
                }
            }
            EXPECT_EQ(failed, 0);
        }
    }
}

// Identification reads the identity strings one flash byte per round trip; whichever answer is lost,
// what the device holds stays as it was.
TEST(KelLink, ALostAnswerDuringIdentificationNeverRewritesIdentityOrLabel) {
    for (int lost = 1; lost <= 32; ++lost) {
        SCOPED_TRACE(testing::Message() << "answer " << lost << " lost");
        TFakeOptions options;
        options.DropNth = lost;
        TFakeUdpDevice device(options);
        device.WithVM([](TKelVM& vm) {
            auto& fake = static_cast<test::TFakeVM&>(vm);
            fake.SetFlash(40, "MYLABEL1"); // 64 bytes of flash: label at 40, identity at 48
            fake.SetFlash(48, "AB12CD34");
            return 0;
        });
        auto link = std::make_unique<TKelLink>(TKelLinkSpec(device.Spec()));
        link->Timeout = 50;
        link->Latency = 0.001;
        if (link->Open()) {
            // Strings that could not be read are asked again, and come back as the device holds them.
            EXPECT_EQ(link->IdentText(), "AB12CD34");
            EXPECT_EQ(link->LabelText(), "MYLABEL1");
        }
        link.reset();
        EXPECT_EQ(device.Flash(40, 8), "MYLABEL1");
        EXPECT_EQ(device.Flash(48, 8), "AB12CD34");
    }
}

TEST(KelLink, ReopenAsksTheDeviceAgainAndFailsWhenNoDeviceAnswers) {
    TFakeUdpDevice device({});
    auto link = ConnectQuick(device.Spec());
    ASSERT_TRUE(link);
    const std::string identity = link->IdentText();
    const auto asked = [&] {
        const auto received = device.Received();
        return std::count(received.begin(), received.end(), "?");
    };
    link->Close();
    device.SetSilent(true);
    for (bool sameDeviceCheck : {true, false}) {
        link->VerifySameDevice = sameDeviceCheck;
        const auto before = asked();
        EXPECT_FALSE(link->Reopen()) << "same-device check " << sameDeviceCheck;
        EXPECT_FALSE(link->IsOpen);
        EXPECT_GT(asked(), before) << "the identifier is asked, not remembered";
    }
    device.SetSilent(false);
    link->VerifySameDevice = true;
    EXPECT_TRUE(link->Reopen());
    EXPECT_EQ(link->IdentText(), identity);
    EXPECT_EQ(device.Flash(48, 8), identity);
}

// The largest read the link allows must fit into the reply queue of every line with a reader thread.
TEST(KelLink, AReadOfTheLargestSizeIsServedOnUdpAndSerialLines) {
    std::string payload(131072, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    const auto waitQueued = [](TKelLink& link, uint32_t count) {
        const int64_t deadline = SteadyMs() + 10000;
        while (link.Available() < count && SteadyMs() < deadline) {
            TEvent pause(true, false);
            pause.WaitFor(1);
        }
    };
    {
        TUdpSocket peer;
        peer.CreateSocket();
        peer.Bind("127.0.0.1", "0");
        auto link = Connect("UDP:127.0.0.1:" + HexUpper(peer.LocalPort(), 4) + "::-");
        ASSERT_TRUE(link);
        link->NoEcho = true;
        link->Write("x");
        std::string ip;
        uint16_t port = 0;
        ASSERT_EQ(peer.RecvPacketFrom(5000, &ip, &port).substr(1), "x");
        EXPECT_EQ(link->ReadSoft(1, 1), "") << "starts the reader";
        // In bursts the socket buffer takes whole, so that no packet is lost on the way.
        uint8_t sequence = 0;
        for (std::size_t at = 0; at < payload.size(); at += 1024) {
            peer.SendTo(ip, port,
                        std::string{0, 0, 0, static_cast<char>(sequence++)} + payload.substr(at, 1024));
            if (sequence % 16 == 0) waitQueued(*link, static_cast<uint32_t>(at + 1024));
        }
        EXPECT_EQ(link->Read(131072, 5000), payload) << "UDP";
    }
    {
        test::TPtyPair pty;
        auto link = std::make_unique<TKelLink>(TKelLinkSpec("TTY:" + pty.SlavePath()));
        link->NoEcho = true;
        ASSERT_TRUE(link->Open());
        EXPECT_EQ(link->ReadSoft(1, 1), "") << "starts the reader";
        pty.Send(payload);
        waitQueued(*link, 131072);
        EXPECT_EQ(link->Read(131072, 5000), payload) << "serial";
    }
}

TEST(KelLink, ResetOfTheSimulatedDeviceLeavesNoFailurePending) {
    auto link = Connect("NIL:");
    ASSERT_TRUE(link);
    link->Sock->Reset(leAbort); // no read waits
    EXPECT_EQ(ReadError(*link, 1, 50), leTimeOut) << "a read that starts later waits its time";
    link->Write("?");
    EXPECT_EQ(link->Read(10), "\rQD320003\r");
}

TEST(KelLink, NoDeviceMeansNoLink) {
    TUdpSocket closed;
    closed.CreateSocket();
    closed.Bind("127.0.0.1", "0");
    char port[8];
    std::snprintf(port, sizeof port, "%04X", closed.LocalPort());
    // Nothing listens on the UDP port: the socket is closed before the link opens.
    std::string silentUdp = std::string("UDP:127.0.0.1:") + port;
    closed.CloseSocket();
    for (const std::string& text :
         {std::string("TTY:/dev/ttyQUINDRAL-none"), silentUdp, std::string("nonsense")})
        EXPECT_FALSE(ConnectQuick(text)) << text;
}

} // namespace
} // namespace quindral
