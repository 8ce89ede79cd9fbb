// An IPv4 datagram socket over BSD sockets. Addresses and ports are texts ("127.0.0.1", "16385").
// One thread may receive while another sends; the owner closes. A second object may be attached to
// the same descriptor (for a reader thread); only the object that created the socket closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <netinet/in.h>

namespace quindral {

class TUdpSocket {
public:
    static constexpr int ErrTimeout = 10001;
    static constexpr int ErrNotOpen = 10007;
    static constexpr int ErrBadAddress = 10009;

    TUdpSocket() = default;
    ~TUdpSocket();
    TUdpSocket(const TUdpSocket&) = delete;
    TUdpSocket& operator=(const TUdpSocket&) = delete;

    bool CreateSocket();
    bool Bind(const std::string& ip, const std::string& port);
    bool SetMulticastTTL(int ttl);
    // Room the system keeps for packets that arrived and were not taken yet (it may grant less).
    bool SetReceiveBuffer(int bytes);
    // Outgoing multicast leaves through the interface with this address.
    bool SetMulticastInterface(const std::string& ip);
    bool AddMembership(const std::string& group, const std::string& interfaceIp);
    // Dotted IPv4 address of a name (a dotted text is returned as it is); empty when it does not resolve.
    static std::string ResolveName(const std::string& name);
    // Fixes the peer: sends go there and only its packets are received.
    bool Connect(const std::string& ip, const std::string& port);
    // Destination of SendBuffer on an unconnected socket; packets from anyone are still received.
    bool SetRemote(const std::string& ip, const std::string& port);
    // Sends one packet; returns the bytes sent or -1.
    int SendBuffer(const void* data, int len);
    int SendTo(const std::string& ip, uint16_t port, std::string_view data);
    // One packet, or empty on time-out or error (LastError says which). timeoutMs < 0 waits without
    // limit; a readable wakeFd (>= 0) ends the wait early with nothing.
    std::string RecvPacket(int timeoutMs, int wakeFd = -1);
    std::string RecvPacketFrom(int timeoutMs, std::string* fromIp, uint16_t* fromPort, int wakeFd = -1);
    void CloseSocket();

    int LastError() const { return FLastError.load(); }
    int Handle() const { return FFd.load(); }
    // Shares another object's descriptor without taking over closing it.
    void AttachHandle(int fd);
    uint16_t LocalPort() const;

private:
    bool SetSockAddr(const std::string& ip, const std::string& port, sockaddr_in& addr);

    std::shared_mutex FLock; // shared while using the descriptor, exclusive to close it
    std::atomic<int> FFd{-1};
    bool FOwner = false;
    std::atomic<int> FLastError{0};
    sockaddr_in FRemote{};
    bool FHasRemote = false;
};

} // namespace quindral
