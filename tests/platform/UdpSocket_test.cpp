/*
 * Checks the UDP socket wrapper over loopback: filtering by a connected peer, sharing a handle
 * without owning it, and failures on bad input or a closed socket, which return false or empty
 * results and set an error code.
 */
#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

namespace quindral {
namespace {

TEST(UdpSocket, ConnectedSocketReceivesOnlyFromItsPeer) {
    TUdpSocket device, stranger, host;
    ASSERT_TRUE(device.CreateSocket() && device.Bind("127.0.0.1", "0"));
    ASSERT_TRUE(stranger.CreateSocket() && stranger.Bind("127.0.0.1", "0"));
    ASSERT_TRUE(host.CreateSocket());
    ASSERT_TRUE(host.Connect("127.0.0.1", std::to_string(device.LocalPort())));

    ASSERT_EQ(host.SendBuffer("ping", 4), 4);
    std::string fromIp;
    uint16_t fromPort = 0;
    // The sender's address and port come back with the datagram; fromPort is the host socket's own
    // port.
    EXPECT_EQ(device.RecvPacketFrom(2000, &fromIp, &fromPort), "ping");
    EXPECT_EQ(fromIp, "127.0.0.1");

    // The stranger's datagram reaches the host's port, but the connected host drops it, so only
    // "reply" arrives and the next 50 ms wait times out.
    stranger.SendTo("127.0.0.1", fromPort, "spoof");
    device.SendTo("127.0.0.1", fromPort, "reply");
    EXPECT_EQ(host.RecvPacket(2000), "reply");
    EXPECT_EQ(host.RecvPacket(50), "");
    EXPECT_EQ(host.LastError(), TUdpSocket::ErrTimeout);
}

TEST(UdpSocket, AttachedObjectSharesTheHandleButDoesNotCloseIt) {
    TUdpSocket owner, peer;
    ASSERT_TRUE(owner.CreateSocket() && owner.Bind("127.0.0.1", "0"));
    ASSERT_TRUE(peer.CreateSocket());
    {
        TUdpSocket reader;
        reader.AttachHandle(owner.Handle());
        peer.SendTo("127.0.0.1", owner.LocalPort(), "one");
        EXPECT_EQ(reader.RecvPacket(2000), "one");
    }
    peer.SendTo("127.0.0.1", owner.LocalPort(), "two");
    EXPECT_EQ(owner.RecvPacket(2000), "two");
}

TEST(UdpSocket, BadAddressesAndNamesFailWithoutThrowing) {
    TUdpSocket socket;
    ASSERT_TRUE(socket.CreateSocket());
    EXPECT_FALSE(socket.Connect("not-an-address", "16385"));
    // 70000 is above the 16-bit port range.
    EXPECT_FALSE(socket.Connect("127.0.0.1", "70000"));
    EXPECT_EQ(TUdpSocket::ResolveName("127.0.0.9"), "127.0.0.9");
    EXPECT_EQ(TUdpSocket::ResolveName("localhost"), "127.0.0.1");
    socket.CloseSocket();
    EXPECT_EQ(socket.RecvPacket(1), "");
    EXPECT_EQ(socket.LastError(), TUdpSocket::ErrNotOpen);
}

} // namespace
} // namespace quindral
