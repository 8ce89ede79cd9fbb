/*
 * Tests the emulator server end to end, over UDP and over a pseudo-terminal. Each test starts a
 * fresh server with a set of faults. It then talks to the server in one of two ways: through
 * TRawHost, which sees the exact reply packets, or through the link layer, which checks whether a
 * link opens and what it identifies. Serve, Faults and Connect build those pieces, and Data strips
 * a reply packet down to its answer. Every wait is bounded by HangMargin, so a hung server fails a
 * test instead of stalling it. Most tests run a table of rows, each row against its own server.
 */
#include "emulator/EmuServer.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

#include "link/KelError.h"
#include "link/KelLink.h"
#include "platform/TextUtil.h"
#include "platform/UdpSocket.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using namespace std::chrono_literals;

// Opening, reading or stopping that takes longer than this has hung; the real times are far shorter.
constexpr auto HangMargin = 60s;

// ttPty servers come from CreatePty, which takes no UDP options, so a reply tag only means
// anything for ttUdp.
enum TTransport { ttUdp, ttPty };

// Returns null when creation fails, after recording a non-fatal failure with the error text, so
// callers still need ASSERT_TRUE before using the server.
std::unique_ptr<TEmuServer> Serve(TTransport transport, const TEmuFaults& faults = {}, uint16_t tag = 0) {
    std::string error;
    TEmuUdpOptions udp;
    udp.ReplyTag = tag;
    auto server = transport == ttUdp ? TEmuServer::CreateUdp(udp, TEmuConfig{}, faults, &error)
                                     : TEmuServer::CreatePty(TEmuConfig{}, faults, &error);
    EXPECT_TRUE(server) << error;
    return server;
}

// The server's link text with tail in place of its own tag and pattern (UDP).
std::string UdpSpec(const TEmuServer& server, const std::string& tail) {
    return "UDP:127.0.0.1:" + HexUpper(server.Port(), 4) + tail;
}

// Every text is parsed into the same TEmuFaults, so later texts add to earlier ones. ParseFault
// returns an empty string on success; a refused text records a failure but the loop goes on.
TEmuFaults Faults(std::initializer_list<const char*> texts) {
    TEmuFaults faults;
    for (const char* text : texts)
        EXPECT_EQ(ParseFault(text, faults), "") << text;
    return faults;
}

// timeoutMs 0 keeps the link kind's own time-outs.
std::unique_ptr<TKelLink> Connect(const std::string& text, int timeoutMs = 0) {
    // An invalid spec returns null before any link is built.
    TKelLinkSpec spec(text);
    if (!spec.Valid) return nullptr;
    auto link = std::make_unique<TKelLink>(spec);
    if (timeoutMs > 0) link->Timeout = timeoutMs;
    // The link is moved out only when Open succeeds; otherwise the unique_ptr destroys it and null
    // is returned.
    return link->Open() ? std::move(link) : nullptr;
}

// Turns the thrown EKelLink into its errno so tables can compare errors. A read that returns gives
// leOK, and the data it read is discarded.
EKelLinkErrno ReadError(TKelLink& link, uint32_t count, int timeoutMs) {
    try {
        link.Read(count, timeoutMs);
    } catch (const EKelLink& e) {
        return e.Errno();
    }
    return leOK;
}

bool LooksGenerated(const std::string& identity) {
    // regex_match must cover the whole string, e.g. "AB12CD34": two letters, two digits, two
    // letters, two digits, and nothing else.
    return std::regex_match(identity, std::regex("[A-Z]{2}[0-9]{2}[A-Z]{2}[0-9]{2}"));
}

// A host without the link layer, to see exactly what the emulator puts on the wire.
class TRawHost {
public:
    explicit TRawHost(uint16_t port) {
        Socket.CreateSocket();
        // Port "0" lets the system pick a free local port; Connect then ties the socket to the
        // server's port alone.
        Socket.Bind("127.0.0.1", "0");
        Socket.Connect("127.0.0.1", std::to_string(port));
    }
    void Send(const std::string& command) {
        // Every packet starts with a one-byte sequence number. Sequence is uint8_t, so it wraps
        // from 255 back to 0.
        std::string packet(1, static_cast<char>(Sequence++));
        packet += command;
        Socket.SendBuffer(packet.data(), static_cast<int>(packet.size()));
    }
    // Reply packets until count have come (or the hang margin has passed).
    std::vector<std::string> Receive(std::size_t count) {
        std::vector<std::string> packets;
        const auto deadline = std::chrono::steady_clock::now() + HangMargin;
        // Polls in 50 ms steps. It returns fewer than count packets if the deadline passes, so
        // callers must check the size. An empty string from RecvPacket is taken as nothing
        // received.
        while (packets.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::string packet = Socket.RecvPacket(50);
            if (!packet.empty()) packets.push_back(packet);
        }
        return packets;
    }
    // Whatever arrives within ms: a reply that should never come shows up here unless it is very late.
    std::vector<std::string> ReceiveFor(int ms) {
        std::vector<std::string> packets;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Unlike Receive, this always waits the full ms, however many packets come.
        while (std::chrono::steady_clock::now() < deadline) {
            std::string packet = Socket.RecvPacket(10);
            if (!packet.empty()) packets.push_back(packet);
        }
        return packets;
    }

private:
    TUdpSocket Socket;
    uint8_t Sequence = 0;
};

std::string Data(const std::string& packet) {
    // Reply layout, as the tests check it: bytes 0 and 1 are the tag, high byte first; byte 3 is
    // the sequence number; the answer starts at byte 4. Byte 2 is not checked. A packet shorter
    // than four bytes yields an empty answer.
    return packet.size() >= 4 ? packet.substr(4) : std::string();
}

// Echo-only commands whose replies tell them apart: "[01]", "[02]", ...
std::string Literal(int i) {
    // Literal(1) is "[01]" and Literal(10) is "[0A]". The emulator echoes these back unchanged, so
    // a missing or altered reply shows which command it belonged to.
    return "[" + HexByte(static_cast<unsigned>(i)) + "]";
}

// Each "?" is answered with its echo "?\r" followed by the model "QD320003\r".
TEST(EmuServer, ReplyPacketsCarryTheTagAndASequenceNumberBeforeTheAnswer) {
    struct Row {
        const char* name;
        TEmuFaults faults;
        uint16_t tag;
        uint16_t sent; // tag on the wire
        std::size_t copies;
    } rows[] = {
        {"untagged", {}, 0, 0, 1},
        {"tagged", {}, 0xABCD, 0xABCD, 1},
        {"wrong tag", Faults({"wrong-tag=1"}), 0xABCD, 0x5432, 1},
        {"wrong tag of an untagged device", Faults({"wrong-tag=1"}), 0, 0xFFFF, 1},
        {"duplicated", Faults({"duplicate=1"}), 0xABCD, 0xABCD, 2},
    };
    for (const Row& row : rows) {
        auto server = Serve(ttUdp, row.faults, row.tag);
        ASSERT_TRUE(server);
        TRawHost host(server->Port());
        host.Send("?");
        host.Send("?");
        // With duplicate=1 each of the two replies comes twice, so four packets are awaited.
        std::vector<std::string> packets = host.Receive(2 * row.copies);
        ASSERT_EQ(packets.size(), 2 * row.copies) << row.name;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const std::string& packet = packets[i];
            ASSERT_GE(packet.size(), 4u) << row.name;
            EXPECT_EQ(static_cast<uint8_t>(packet[0]), row.sent >> 8) << row.name;
            EXPECT_EQ(static_cast<uint8_t>(packet[1]), row.sent & 0xFF) << row.name;
            EXPECT_EQ(Data(packet), "?\rQD320003\r") << row.name;
            // The index i / copies groups the copies. With copies 2, packets 0 and 1 carry
            // sequence s, and packets 2 and 3 carry s+1, masked to a byte for the wrap.
            const int copyOfFirst = static_cast<uint8_t>(packets[0][3]);
            EXPECT_EQ(static_cast<uint8_t>(packet[3]),
                      (copyOfFirst + static_cast<int>(i / row.copies)) & 0xFF)
                << row.name << ": copies share a sequence number, the next reply takes the next one";
        }
        // No packet beyond the expected ones may follow.
        EXPECT_TRUE(host.ReceiveFor(100).empty()) << row.name;
    }
}

// Counts run over replies: drop=3 loses the 3rd and the 6th, and corrupt-echo=2 alters the 2nd,
// 4th and 6th. The alteration flips bit 0x20 of the first byte, so '[' becomes '{'.
TEST(EmuServer, CountedFaultsStrikeEveryNthReply) {
    struct Row {
        const char* name;
        TEmuFaults faults;
        std::vector<std::string> replies; // to "[01]" ... "[07]"
    } rows[] = {
        {"no fault", {}, {"[01]", "[02]", "[03]", "[04]", "[05]", "[06]", "[07]"}},
        {"every third lost", Faults({"drop=3"}), {"[01]", "[02]", "[04]", "[05]", "[07]"}},
        {"every second echo corrupted",
         Faults({"corrupt-echo=2"}),
         {"[01]", "{02]", "[03]", "{04]", "[05]", "{06]", "[07]"}},
        {"every reply lost", Faults({"drop=1"}), {}},
    };
    for (const Row& row : rows) {
        auto server = Serve(ttUdp, row.faults);
        ASSERT_TRUE(server);
        TRawHost host(server->Port());
        for (int i = 1; i <= 7; ++i)
            host.Send(Literal(i));
        std::vector<std::string> data;
        // For drop=1 the expected count is 0, so Receive returns at once and only ReceiveFor
        // catches stray replies.
        for (const std::string& packet : host.Receive(row.replies.size()))
            data.push_back(Data(packet));
        // The last reply came, so any earlier one that was not lost has come too; wait a little for
        // stray ones all the same.
        for (const std::string& packet : host.ReceiveFor(100))
            data.push_back(Data(packet));
        EXPECT_EQ(data, row.replies) << row.name;
    }
}

// silence=3 answers three commands and then keeps taking commands unanswered, so Commands reaches
// 5. hangup=3 takes the 4th command without answering and closes the line, so the 5th is never
// taken and Commands stops at 4.
TEST(EmuServer, SilenceAndHangUpAnswerTheFirstCommandsThenNothing) {
    struct Row {
        const char* fault;
        bool hangsUp;
        int64_t commandsTaken; // a closed line takes no more
    } rows[] = {{"silence=3", false, 5}, {"hangup=3", true, 4}};
    for (const Row& row : rows) {
        auto server = Serve(ttUdp, Faults({row.fault}));
        ASSERT_TRUE(server);
        TRawHost host(server->Port());
        for (int i = 1; i <= 3; ++i)
            host.Send(Literal(i));
        EXPECT_EQ(host.Receive(3).size(), 3u) << row.fault;
        // The line must still be up after three answered commands; the hang-up comes only with the
        // next command.
        EXPECT_FALSE(server->HungUp()) << row.fault;
        host.Send(Literal(4));
        host.Send(Literal(5));
        const auto deadline = std::chrono::steady_clock::now() + HangMargin;
        std::vector<std::string> late;
        // Polls until the server has counted the commands. Anything that arrives meanwhile is
        // kept, and it must all be empty.
        while (server->Commands() < row.commandsTaken && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& packet : host.ReceiveFor(10))
                late.push_back(packet);
        }
        EXPECT_EQ(server->Commands(), row.commandsTaken) << row.fault;
        for (const std::string& packet : host.ReceiveFor(100))
            late.push_back(packet);
        EXPECT_THAT(late, testing::IsEmpty()) << row.fault;
        EXPECT_EQ(server->HungUp(), row.hangsUp) << row.fault;
    }
}

TEST(EmuServer, FaultsSetWhileServingCountFromTheNextCommand) {
    // silence=1 answers [01] and leaves [02] unanswered.
    auto server = Serve(ttUdp, Faults({"silence=1"}));
    ASSERT_TRUE(server);
    TRawHost host(server->Port());
    // Until the server has taken n commands; replies that come meanwhile are kept.
    std::vector<std::string> data;
    // Waits until the server has counted n commands, collecting the answers of any replies that
    // arrive meanwhile.
    const auto taken = [&](int64_t n) {
        const auto deadline = std::chrono::steady_clock::now() + HangMargin;
        while (server->Commands() < n && std::chrono::steady_clock::now() < deadline)
            for (const std::string& packet : host.ReceiveFor(10))
                data.push_back(Data(packet));
    };
    host.Send(Literal(1));
    host.Send(Literal(2));
    taken(2);
    // The silence that struck is lifted, and the new faults count their commands afresh.
    server->SetFaults(Faults({"silence=2", "corrupt-echo=2"}));
    for (int i = 3; i <= 5; ++i)
        host.Send(Literal(i));
    taken(5);
    for (const std::string& packet : host.ReceiveFor(100))
        data.push_back(Data(packet));
    std::string corrupted = Literal(4);
    corrupted[0] = static_cast<char>(corrupted[0] ^ 0x20);
    EXPECT_EQ(data, (std::vector<std::string>{Literal(1), Literal(3), corrupted}));
}

TEST(EmuServer, DelayedRepliesComeLateInOrderAndDoNotHoldUpShutdown) {
    // Each reply is held 200 ms, so the three replies cannot all be in before 200 ms have passed
    // since sending, and they must keep their order.
    auto server = Serve(ttUdp, Faults({"delay=200"}));
    ASSERT_TRUE(server);
    TRawHost host(server->Port());
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 1; i <= 3; ++i)
        host.Send(Literal(i));
    std::vector<std::string> packets = host.Receive(3);
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_GE(elapsed, 200ms);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Data(packets[static_cast<std::size_t>(i - 1)]), Literal(i));

    // 600000 ms is the largest delay ParseFault accepts (600001 is refused).
    auto slow = Serve(ttUdp, Faults({"delay=600000"}));
    ASSERT_TRUE(slow);
    TRawHost waiting(slow->Port());
    waiting.Send("?");
    const auto deadline = std::chrono::steady_clock::now() + HangMargin;
    // Waits until the command has been taken, so that a reply is surely pending when the server is
    // destroyed.
    while (slow->Commands() < 1 && std::chrono::steady_clock::now() < deadline)
        waiting.ReceiveFor(10);
    ASSERT_EQ(slow->Commands(), 1);
    const auto stopping = std::chrono::steady_clock::now();
    // Destroying the server must not wait out the pending ten-minute delay.
    slow.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, HangMargin) << "a pending reply blocked the stop";
}

// What the device sends of its own accord: a stream of 5-byte frames (sync byte, counter, two channels,
// logic lines counting with the frames) that runs until the host sends anything.
TEST(EmuServer, StreamFramesReachTheHostWholeAndInOrderUntilItSpeaks) {
    auto server = Serve(ttUdp);
    ASSERT_TRUE(server);
    TRawHost host(server->Port());
    const std::string program = "[21]@[01]s[37]@[03]s[38]@[01]s[36]@[a5]s[2e]@[40]s[2f]@[01]sT";
    // The program goes out as packets of at most 64 bytes.
    for (std::size_t at = 0; at < program.size(); at += 64)
        host.Send(program.substr(at, 64));
    std::string received;
    std::vector<std::string> packets;
    const auto deadline = std::chrono::steady_clock::now() + HangMargin;
    // The echo of the whole program must come first, followed by at least 2000 five-byte frames.
    while (received.size() < program.size() + 5 * 2000 && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& packet : host.ReceiveFor(10)) {
            packets.push_back(packet);
            received += Data(packet);
        }
    }
    ASSERT_GE(received.size(), program.size() + 5 * 2000);
    ASSERT_EQ(received.substr(0, program.size()), program);
    // Consecutive reply packets must step their sequence number by one, modulo 256, so no packet
    // was lost or reordered on the way.
    for (std::size_t i = 1; i < packets.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(packets[i][3]), static_cast<uint8_t>(packets[i - 1][3] + 1)) << i;
    const std::string stream = received.substr(program.size());
    // The first frame's counter can start anywhere. Later frames step from it in a byte, so a
    // first counter of 0xFE makes frame 3 expect 0x01.
    const uint8_t first = static_cast<uint8_t>(stream[1]);
    for (std::size_t at = 0; at + 5 <= stream.size(); at += 5) {
        ASSERT_EQ(static_cast<uint8_t>(stream[at]), 0xA5) << "frame " << at / 5;
        ASSERT_EQ(static_cast<uint8_t>(stream[at + 1]), static_cast<uint8_t>(first + at / 5))
            << "frame " << at / 5;
    }

    // Any byte stops the stream; "!" is just easy to spot in the last echo.
    host.Send("!");
    // The stream has stopped once the line stays quiet; it would never be quiet otherwise.
    std::string tail;
    // Reads in 200 ms windows until one window stays empty, or until the shared deadline passes.
    for (std::vector<std::string> more = host.ReceiveFor(200);
         !more.empty() && std::chrono::steady_clock::now() < deadline; more = host.ReceiveFor(200)) {
        for (const std::string& packet : more)
            tail += Data(packet);
    }
    EXPECT_THAT(host.ReceiveFor(200), testing::IsEmpty());
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back(), '!') << "the echo of the byte that stopped the stream comes last";
}

// Only 127.x.x.x addresses are accepted. The wildcard address, other addresses, host names (even
// "localhost") and the empty string are refused with an error that mentions loopback.
TEST(EmuServer, ListensOnlyOnLoopbackAddresses) {
    struct Row {
        const char* ip;
        bool accepted;
    } rows[] = {
        {"127.0.0.1", true},        {"127.0.0.2", true},  {"127.255.255.254", true}, {"0.0.0.0", false},
        {"example.invalid", false}, {"128.0.0.1", false}, {"localhost", false},      {"", false},
    };
    for (const Row& row : rows) {
        TEmuUdpOptions udp;
        udp.IPAddress = row.ip;
        std::string error;
        auto server = TEmuServer::CreateUdp(udp, TEmuConfig{}, {}, &error);
        EXPECT_EQ(server != nullptr, row.accepted) << row.ip;
        if (!row.accepted) {
            EXPECT_THAT(error, testing::HasSubstr("loopback")) << row.ip;
        }
        if (server) {
            // The spec repeats the address as given, followed by the port in four hex digits.
            EXPECT_THAT(server->Spec(), testing::MatchesRegex(std::string("UDP:") + row.ip + ":[0-9A-F]{4}"));
        }
    }
}

TEST(EmuServer, FaultTextsAreParsedOrRefused) {
    struct Row {
        const char* text;
        bool accepted;
    } rows[] = {
        {"drop=3", true},         {"duplicate=1", true}, {"wrong-tag=0", true},  {"delay=250", true},
        {"corrupt-echo=2", true}, {"silence=0", true},   {"hangup=10", true},    {"drop", false},
        {"drop=-1", false},       {"drop=x", false},     {"duplicate=2", false}, {"delay=600001", false},
        {"loss=3", false},        {"=3", false},         {"silence=", false},
    };
    for (const Row& row : rows) {
        TEmuFaults faults;
        EXPECT_EQ(ParseFault(row.text, faults).empty(), row.accepted) << row.text;
    }
    TEmuFaults faults = Faults(
        {"drop=3", "duplicate=1", "wrong-tag=1", "delay=250", "corrupt-echo=2", "silence=0", "hangup=10"});
    EXPECT_EQ(faults.Drop, 3);
    EXPECT_TRUE(faults.Duplicate);
    EXPECT_TRUE(faults.WrongTag);
    EXPECT_EQ(faults.DelayMs, 250);
    EXPECT_EQ(faults.CorruptEcho, 2);
    // silence=0 is stored as 0, distinct from no silence; in the link tests below it means silent
    // from the first command.
    EXPECT_EQ(faults.Silence, 0);
    EXPECT_EQ(faults.Hangup, 10);
}

// A fault list replaces every fault a running emulator had; a refused list must leave them as they were.
TEST(EmuServer, FaultListsReplaceEveryFaultOrLeaveThemAlone) {
    const TEmuFaults before = Faults({"drop=4", "delay=100"});
    struct Row {
        const char* text;
        bool accepted;
        int drop;
        int delayMs;
        std::optional<int> silence;
    } rows[] = {
        {"healthy", true, 0, 0, std::nullopt},
        {"  healthy\r", true, 0, 0, std::nullopt},
        {"silence=0", true, 0, 0, 0}, // faults not named are off
        {"drop=5 delay=300", true, 5, 300, std::nullopt},
        {"\tdrop=5\t  delay=300 ", true, 5, 300, std::nullopt},
        {"", false, 4, 100, std::nullopt}, // an empty line names nothing
        {"   ", false, 4, 100, std::nullopt},
        {"healthy drop=2", false, 4, 100, std::nullopt}, // healthy stands alone
        {"drop=2 healthy", false, 4, 100, std::nullopt},
        {"drop=2 loss=3", false, 4, 100, std::nullopt}, // one bad item refuses the whole line
        {"drop=2,delay=3", false, 4, 100, std::nullopt},
    };
    for (const Row& row : rows) {
        // Each row starts from drop=4 and delay=100, so a refused list shows up as those values
        // left unchanged.
        TEmuFaults faults = before;
        const std::string problem = ParseFaultList(row.text, faults);
        EXPECT_EQ(problem.empty(), row.accepted) << row.text << ": " << problem;
        EXPECT_EQ(faults.Drop, row.drop) << row.text;
        EXPECT_EQ(faults.DelayMs, row.delayMs) << row.text;
        EXPECT_EQ(faults.Silence, row.silence) << row.text;
    }
}

// Only the host's wishes decide: a tag or model pattern that the host names must match, while a
// host that names no tag accepts any tag. Duplicated packets and a short delay must not stop the
// link from opening.
TEST(EmuServer, LinkIdentifiesTheEmulatorOrRefusesItAsTheHostAsked) {
    struct Row {
        const char* name;
        TTransport transport;
        TEmuFaults faults;
        uint16_t tag;
        std::string tail; // UDP: after the port in the link text
        bool opens;
    } rows[] = {
        {"plain", ttUdp, {}, 0, "", true},
        {"tagged replies, tag asked", ttUdp, {}, 0xABCD, ":ABCD", true},
        {"tagged replies, any tag accepted", ttUdp, {}, 0xABCD, "", true},
        {"untagged replies, tag asked", ttUdp, {}, 0, ":ABCD", false},
        {"wrong tag", ttUdp, Faults({"wrong-tag=1"}), 0xABCD, ":ABCD", false},
        {"every packet twice", ttUdp, Faults({"duplicate=1"}), 0, "", true},
        {"every packet twice, tagged", ttUdp, Faults({"duplicate=1"}), 0xABCD, ":ABCD", true},
        {"short delay", ttUdp, Faults({"delay=50"}), 0, "", true},
        {"model pattern matches", ttUdp, {}, 0, "::QD32", true},
        {"model pattern does not match", ttUdp, {}, 0, "::QD37", false},
        {"silent", ttUdp, Faults({"silence=0"}), 0, "", false},
        {"every reply lost", ttUdp, Faults({"drop=1"}), 0, "", false},
        {"pseudo-terminal", ttPty, {}, 0, "", true},
        // Serial links give up on an echo after 100 ms: keep the delay well inside that under load.
        {"pseudo-terminal, short delay", ttPty, Faults({"delay=20"}), 0, "", true},
        {"pseudo-terminal, silent", ttPty, Faults({"silence=0"}), 0, "", false},
    };
    for (const Row& row : rows) {
        auto server = Serve(row.transport, row.faults, row.tag);
        ASSERT_TRUE(server);
        const std::string spec = row.transport == ttUdp ? UdpSpec(*server, row.tail) : server->Spec();
        // Rows that should fail use a 250 ms time-out so they fail quickly; rows that should open
        // keep the link kind's own time-outs.
        auto link = Connect(spec, row.opens ? 0 : 250);
        EXPECT_EQ(link != nullptr, row.opens) << row.name;
        if (!link) continue;
        EXPECT_EQ(link->GetModelId(), "QD320003") << row.name;
        // The identity text must have the generated form that LooksGenerated checks.
        EXPECT_TRUE(LooksGenerated(link->IdentText())) << row.name << ": " << link->IdentText();
        EXPECT_EQ(link->VendorText(), "KORVANIX") << row.name;
    }
}

// Only the time taken is checked. Whether such a line opens is left open, since it depends on
// where the fault strikes during identification.
TEST(EmuServer, FaultyLinesEndOpeningWithinTheTimeOuts) {
    struct Row {
        TTransport transport;
        const char* fault;
    } rows[] = {
        {ttUdp, "drop=2"},    {ttUdp, "corrupt-echo=2"}, {ttUdp, "delay=400"},      {ttUdp, "silence=4"},
        {ttUdp, "hangup=2"},  {ttPty, "drop=3"},         {ttPty, "corrupt-echo=3"}, {ttPty, "delay=400"},
        {ttPty, "silence=2"}, {ttPty, "hangup=2"},
    };
    for (const Row& row : rows) {
        auto server = Serve(row.transport, Faults({row.fault}));
        ASSERT_TRUE(server);
        const auto start = std::chrono::steady_clock::now();
        // A short reply time-out, so that a delay longer than it is a fault too.
        auto link = Connect(server->Spec(), 250);
        EXPECT_LT(std::chrono::steady_clock::now() - start, HangMargin) << row.fault;
    }
}

TEST(EmuServer, HangUpMakesTheLinkFail) {
    struct Row {
        TTransport transport;
        // After a hang-up, the pseudo-terminal reports a broken line. UDP has no connection to
        // break, so a read there can only time out.
        EKelLinkErrno error; // of a read after the hang-up
    } rows[] = {{ttPty, leBroken}, {ttUdp, leTimeOut}};
    for (const Row& row : rows) {
        // hangup=1 answers the first command and closes the line on the second.
        auto server = Serve(row.transport, Faults({"hangup=1"}));
        ASSERT_TRUE(server);
        auto link = std::make_unique<TKelLink>(TKelLinkSpec(server->Spec()));
        // Opens without identification, so that the one command the line serves is ours.
        link->NoEcho = true;
        ASSERT_TRUE(link->Open()) << server->Spec();
        link->Write("?");
        // 11 bytes is the echo "?\r" (2 bytes) plus "QD320003\r" (9 bytes).
        EXPECT_EQ(link->Read(11, 5000), "?\rQD320003\r") << server->Spec();
        link->Write("?");
        // A generous time-out: a hang would show as leTimeOut on the pseudo-terminal, not as a slow test.
        EXPECT_EQ(ReadError(*link, 11, row.transport == ttPty ? 30000 : 500), row.error) << server->Spec();
        EXPECT_TRUE(server->HungUp()) << server->Spec();
    }
}

TEST(EmuServer, MulticastHostReachesTheEmulatorInTheGroup) {
    // Multicast runs only when the test sees nothing but loopback, i.e. inside a private network
    // namespace.
    if (!test::OnlyLoopback())
        GTEST_SKIP() << "multicast only inside a private network namespace (scripts/netns)";
    TEmuUdpOptions udp;
    udp.Multicast = true;
    udp.ReplyTag = 0x1234;
    std::string error;
    auto server = TEmuServer::CreateUdp(udp, TEmuConfig{}, {}, &error);
    ASSERT_TRUE(server) << error;
    // The multicast spec carries the port and the reply tag, each as four upper-case hex digits.
    EXPECT_EQ(server->MulticastSpec(), "UDP:MULTICAST:" + HexUpper(server->Port(), 4) + ":1234");
    // TKelLink::Connect must reach the same server both by the group spec and by the plain unicast
    // spec.
    for (const std::string& spec : {server->MulticastSpec(), server->Spec()}) {
        TKelLinkSpec linkSpec(spec);
        auto link = TKelLink::Connect(linkSpec);
        ASSERT_TRUE(link) << spec;
        EXPECT_EQ(link->GetModelId(), "QD320003") << spec;
    }
}

TEST(EmuServer, TheConfiguredModelIsTheOneIdentified) {
    TEmuConfig config;
    config.Model = "QD375000";
    std::string error;
    // Default UDP options and faults; only the model differs, and it must replace QD320003 in the
    // identification.
    auto server = TEmuServer::CreateUdp({}, config, {}, &error);
    ASSERT_TRUE(server) << error;
    auto link = Connect(server->Spec());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->GetModelId(), "QD375000");
}

} // namespace
} // namespace quindral
