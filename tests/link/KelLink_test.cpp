#include "link/KelLink.h"

#include <cstdio>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

#include "link/KelSockNIL.h"
#include "link/KelSockUDP.h"
#include "platform/DateTime.h"
#include "platform/Event.h"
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
