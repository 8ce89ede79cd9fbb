/*
 * Tests the serial port wrapper against a pseudo-terminal pair: the port opens the slave path
 * while the test drives the master end. Each test opens and configures the port, then sends or
 * receives and checks the byte counts and the error code left in LastError. An idle receive times
 * out with a transient error. A closed master reports a non-transient hang-up, and a missing
 * device or unopened port reports its own errors. The last test shows that a wake descriptor ends
 * an unlimited wait on both the serial port and a UDP socket.
 */
#include "platform/SerialPort.h"

#include <gtest/gtest.h>
#include <string>

#include "platform/DateTime.h"
#include "platform/UdpSocket.h"
#include "platform/WakeFd.h"
#include "tests/support/PtyPair.h"

namespace quindral {
namespace {

// Collects up to count bytes through repeated 20 ms receives and stops early at the deadline; a
// timed-out receive adds nothing, so the result can be shorter than count.
std::string ReceiveAll(TSerialPort& port, std::size_t count, int timeoutMs) {
    std::string out;
    int64_t deadline = SteadyMs() + timeoutMs;
    char buffer[256];
    while (out.size() < count && SteadyMs() < deadline) {
        int n = port.RecvBuffer(buffer, sizeof buffer, 20);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

TEST(SerialPort, RawModePassesEveryByteUnchangedBothWays) {
    test::TPtyPair pty;
    TSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.Config(1250000, 8, 'N', 1, false, true)) << port.LastError();

    // CR, LF, DEL, ^C, ^S, ^Q and 0xFF are what a terminal line discipline would rewrite or act on.
    std::string bytes = "\r\n\x7f\x03\x13\x11\xff[3f]|?\r";
    // SendString returns 0 on success and an error code otherwise.
    ASSERT_EQ(port.SendString(bytes), 0);
    EXPECT_EQ(pty.Receive(bytes.size(), 2000), bytes);

    // The reverse direction goes through ReceiveAll because the bytes may arrive over several
    // receives.
    pty.Send(bytes);
    EXPECT_EQ(ReceiveAll(port, bytes.size(), 2000), bytes);
}

TEST(SerialPort, WaitingDataCountsQueuedBytesAndAnIdleReceiveTimesOut) {
    test::TPtyPair pty;
    TSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.Config(115200, 8, 'N', 1, false, false));
    char buffer[16];
    // With nothing sent, a 10 ms receive returns 0 bytes and leaves ErrTimeout.
    EXPECT_EQ(port.RecvBuffer(buffer, sizeof buffer, 10), 0);
    EXPECT_EQ(port.LastError(), TSerialPort::ErrTimeout);
    EXPECT_TRUE(TSerialPort::IsTransientError(port.LastError()));

    pty.Send("abc");
    int64_t deadline = SteadyMs() + 2000;
    // A zero-length receive takes nothing off the line, so each pass only waits 5 ms until all
    // three bytes are queued.
    while (port.WaitingData() < 3 && SteadyMs() < deadline)
        port.RecvBuffer(buffer, 0, 5);
    EXPECT_EQ(port.WaitingData(), 3);
}

TEST(SerialPort, ClosedMasterIsAHangUpNotATimeOut) {
    test::TPtyPair pty;
    TSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.Config(115200, 8, 'N', 1, false, false));
    // Closing the master end makes the next receive report ErrHangUp instead of ErrTimeout.
    pty.CloseMaster();
    char buffer[16];
    EXPECT_EQ(port.RecvBuffer(buffer, sizeof buffer, 1000), 0);
    EXPECT_EQ(port.LastError(), TSerialPort::ErrHangUp);
    EXPECT_FALSE(TSerialPort::IsTransientError(port.LastError()));
}

TEST(SerialPort, MissingDeviceAndClosedPortReportErrors) {
    TSerialPort port;
    EXPECT_FALSE(port.Open("/dev/ttyQUINDRAL-none"));
    EXPECT_NE(port.LastError(), 0);
    char buffer[4];
    // After a failed Open the port counts as not open: receives return 0, and SendString returns
    // ErrPortNotOpen as its result.
    EXPECT_EQ(port.RecvBuffer(buffer, sizeof buffer, 1), 0);
    EXPECT_EQ(port.LastError(), TSerialPort::ErrPortNotOpen);
    EXPECT_EQ(port.SendString("x"), TSerialPort::ErrPortNotOpen);
}

// A receive that waits without limit ends when its wake descriptor is woken, with nothing received, and
// takes what arrived when bytes came instead; the wake stays readable until cleared.
TEST(WakeFd, EndsAnUnlimitedWaitOnASerialLineAndOnASocket) {
    test::TPtyPair pty;
    TSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.Config(115200, 8, 'N', 1, false, false));
    TUdpSocket socket;
    // Binding to port "0" leaves the choice of port to the system; LocalPort reads it back later.
    ASSERT_TRUE(socket.CreateSocket() && socket.Bind("127.0.0.1", "0"));
    TWakeFd wake;
    ASSERT_GE(wake.Fd(), 0);
    // The wake is set before either wait begins, so each call with timeout -1 returns at once with
    // nothing; the second call also ends because the wake stays set until Clear.
    wake.Wake();
    char buffer[16];
    EXPECT_EQ(port.RecvBuffer(buffer, sizeof buffer, -1, wake.Fd()), 0);
    EXPECT_EQ(port.LastError(), TSerialPort::ErrTimeout);
    EXPECT_EQ(socket.RecvPacket(-1, wake.Fd()), "");
    EXPECT_EQ(socket.LastError(), TUdpSocket::ErrTimeout);

    wake.Clear();
    pty.Send("ab");
    // With the wake cleared, the unlimited wait ends only when the two bytes arrive.
    EXPECT_EQ(port.RecvBuffer(buffer, sizeof buffer, -1, wake.Fd()), 2);
    TUdpSocket peer;
    ASSERT_TRUE(peer.CreateSocket());
    peer.SendTo("127.0.0.1", socket.LocalPort(), "one");
    EXPECT_EQ(socket.RecvPacket(-1, wake.Fd()), "one");
}

} // namespace
} // namespace quindral
