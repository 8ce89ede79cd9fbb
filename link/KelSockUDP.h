// UDP transports: unicast to one device (only its replies are received), and multicast to the device
// group (replies from any sender, told apart by their reply tag).
#pragma once

#include <cstdint>

#include "link/KelSock.h"
#include "platform/UdpSocket.h"

namespace quindral {

class TKelSockUDP : public TKelSockStream {
public:
    explicit TKelSockUDP(TKelLink& link) : TKelSockStream(link) {}
    ~TKelSockUDP() override;
    bool Open() override;
    void Write(const std::string& text) override;
    std::string Read(uint32_t count, int timeoutMs) override;
    void Close() override;

protected:
    std::unique_ptr<TKelStream> CreateStream() override;
    // Where packets go; unicast fixes the peer, multicast only sets a destination.
    virtual bool SetPeer();

    TUdpSocket Socket;
    std::string PortText;
    uint8_t Sequence = 0;
};

class TKelSockMCAST : public TKelSockUDP {
public:
    using TKelSockUDP::TKelSockUDP;

protected:
    bool SetPeer() override;
};

} // namespace quindral
