/*
 * Wraps one IPv4 UDP descriptor behind a shared_mutex. Sends, receives and option calls hold it
 * shared, while creating, attaching, setting the remote and closing hold it exclusively. A close
 * therefore waits for a send or receive in progress to leave, which is why a receive can be ended
 * early through wakeFd. Address texts are checked by SetSockAddr, whose failures set
 * ErrBadAddress, and system failures store errno in FLastError. Use is CreateSocket, then Bind or
 * Connect and options, then sends and receives (possibly from another thread), then CloseSocket.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/TextUtil.h"

namespace quindral {

TUdpSocket::~TUdpSocket() {
    CloseSocket();
}

bool TUdpSocket::CreateSocket() {
    // Returns true without change while any descriptor is held, including an attached one.
    if (FFd.load() >= 0) return true;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FLastError = errno;
        return false;
    }
    std::unique_lock lock(FLock);
    FFd = fd;
    FOwner = true;
    FLastError = 0;
    return true;
}

void TUdpSocket::AttachHandle(int fd) {
    std::unique_lock lock(FLock);
    FFd = fd;
    FOwner = false;
}

// The port must be whole decimal text from 0 to 65535, so "8080 " with a trailing blank fails. The
// ip must be a dotted IPv4 address, because names are not looked up here. The port is stored in
// network byte order.
bool TUdpSocket::SetSockAddr(const std::string& ip, const std::string& port, sockaddr_in& addr) {
    auto number = ParseDecimal(port);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    if (!number || *number < 0 || *number > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        FLastError = ErrBadAddress;
        return false;
    }
    addr.sin_port = htons(static_cast<uint16_t>(*number));
    return true;
}

bool TUdpSocket::Bind(const std::string& ip, const std::string& port) {
    sockaddr_in addr{};
    if (!SetSockAddr(ip, port, addr)) return false;
    std::shared_lock lock(FLock);
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        FLastError = errno;
        return false;
    }
    FLastError = 0;
    return true;
}

bool TUdpSocket::SetMulticastTTL(int ttl) {
    // The option takes one byte, so values above 255 wrap: 256 becomes 0.
    unsigned char value = static_cast<unsigned char>(ttl);
    std::shared_lock lock(FLock);
    if (::setsockopt(FFd, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value) != 0) {
        FLastError = errno;
        return false;
    }
    return true;
}

bool TUdpSocket::SetReceiveBuffer(int bytes) {
    std::shared_lock lock(FLock);
    if (::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        FLastError = errno;
        return false;
    }
    return true;
}

bool TUdpSocket::SetMulticastInterface(const std::string& ip) {
    in_addr addr{};
    if (::inet_pton(AF_INET, ip.c_str(), &addr) != 1) {
        FLastError = ErrBadAddress;
        return false;
    }
    std::shared_lock lock(FLock);
    if (::setsockopt(FFd, IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof addr) != 0) {
        FLastError = errno;
        return false;
    }
    return true;
}

bool TUdpSocket::AddMembership(const std::string& group, const std::string& interfaceIp) {
    ip_mreq req{};
    if (::inet_pton(AF_INET, group.c_str(), &req.imr_multiaddr) != 1 ||
        ::inet_pton(AF_INET, interfaceIp.c_str(), &req.imr_interface) != 1) {
        FLastError = ErrBadAddress;
        return false;
    }
    std::shared_lock lock(FLock);
    if (::setsockopt(FFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) != 0) {
        FLastError = errno;
        return false;
    }
    return true;
}

std::string TUdpSocket::ResolveName(const std::string& name) {
    in_addr probe{};
    // A dotted address is returned unchanged without a lookup.
    if (::inet_pton(AF_INET, name.c_str(), &probe) == 1) return name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return {};
    char text[INET_ADDRSTRLEN] = {};
    // Only the first IPv4 result is used; the list must be freed after its address is copied to
    // text.
    auto* addr = reinterpret_cast<sockaddr_in*>(result->ai_addr);
    ::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text);
    ::freeaddrinfo(result);
    return text;
}

bool TUdpSocket::Connect(const std::string& ip, const std::string& port) {
    sockaddr_in addr{};
    if (!SetSockAddr(ip, port, addr)) return false;
    std::shared_lock lock(FLock);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        FLastError = errno;
        return false;
    }
    FLastError = 0;
    return true;
}

bool TUdpSocket::SetRemote(const std::string& ip, const std::string& port) {
    sockaddr_in addr{};
    if (!SetSockAddr(ip, port, addr)) return false;
    std::unique_lock lock(FLock);
    FRemote = addr;
    FHasRemote = true;
    return true;
}

int TUdpSocket::SendBuffer(const void* data, int len) {
    // The shared lock is held across the send so CloseSocket cannot close the descriptor mid-call.
    // Without SetRemote the socket must be connected for send to succeed. MSG_NOSIGNAL keeps a
    // failed send from raising SIGPIPE.
    std::shared_lock lock(FLock);
    int fd = FFd;
    if (fd < 0) return -1;
    ssize_t n = FHasRemote ? ::sendto(fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&FRemote), sizeof FRemote)
                           : ::send(fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    return n < 0 ? -1 : static_cast<int>(n);
}

int TUdpSocket::SendTo(const std::string& ip, uint16_t port, std::string_view data) {
    sockaddr_in addr{};
    // The port is turned back into text to reuse SetSockAddr's checks.
    if (!SetSockAddr(ip, std::to_string(port), addr)) return -1;
    std::shared_lock lock(FLock);
    ssize_t n = ::sendto(FFd, data.data(), data.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return n < 0 ? -1 : static_cast<int>(n);
}

std::string TUdpSocket::RecvPacket(int timeoutMs, int wakeFd) {
    return RecvPacketFrom(timeoutMs, nullptr, nullptr, wakeFd);
}

std::string TUdpSocket::RecvPacketFrom(int timeoutMs, std::string* fromIp, uint16_t* fromPort, int wakeFd) {
    std::shared_lock lock(FLock);
    int fd = FFd;
    if (fd < 0) {
        FLastError = ErrNotOpen;
        return {};
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // With a negative wakeFd only the socket entry is polled.
    int rc = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (rc <= 0) {
        // errno is read only when poll failed, because rc == 0 short-circuits. An interrupted poll
        // counts as a time-out, so callers treat both alike.
        FLastError = rc == 0 || errno == EINTR ? ErrTimeout : errno;
        return {};
    }
    // Only wakeFd fired: reported as a time-out. wakeFd is not read here, so it stays readable
    // until its owner clears it.
    if (p[0].revents == 0) {
        FLastError = ErrTimeout;
        return {};
    }
    // 65536 bytes exceeds the largest IPv4 UDP payload, so no datagram is cut short.
    char buffer[65536];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
        FLastError = errno == EAGAIN ? ErrTimeout : errno;
        return {};
    }
    FLastError = 0;
    if (fromIp) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        *fromIp = text;
    }
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return std::string(buffer, static_cast<std::size_t>(n));
}

void TUdpSocket::CloseSocket() {
    std::unique_lock lock(FLock);
    // The exchange happens under the exclusive lock, after every shared holder has left. A second
    // call finds -1 and does nothing, and an attached descriptor is only forgotten.
    int fd = FFd.exchange(-1);
    if (fd >= 0 && FOwner) ::close(fd);
    FOwner = false;
}

uint16_t TUdpSocket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Takes no lock; after CloseSocket getsockname fails on -1 and 0 is returned.
    if (::getsockname(FFd.load(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

} // namespace quindral
