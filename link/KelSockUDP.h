// UDP transports: unicast to one device (only its replies are received), and multicast to the device
// group (replies from any sender, told apart by their reply tag). There is no reader thread: the thread
// that waits for bytes takes the packets off the socket itself, so that a reply wakes the thread that
// wants it and no other. One thread receives at a time; others waiting meanwhile are handed what it
// took. Reset and Close wake a receiving thread at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/KelSock.h"
#include "link/KelWire.h"
#include "platform/UdpSocket.h"
#include "platform/WakeFd.h"

namespace quindral {

class TKelSockUDP : public TKelSock {
public:
    explicit TKelSockUDP(TKelLink& link) : TKelSock(link) {}
    ~TKelSockUDP() override;
    bool Open() override;
    void Write(const std::string& text) override;
    // Reply bytes received and not yet read, the packets waiting on the socket included.
    uint32_t Available() override;
    // Exactly count bytes; leTimeOut when no reply byte came for timeoutMs, leReset when more came
    // than the link can hold unread (it is dropped rather than handed out with a hole in it), leBroken
    // on a closed socket, or the reason of a Reset made while waiting. A failed read that no other
    // read waits on drops what was received.
    std::string Read(uint32_t count, int timeoutMs) override;
    void Reset(EKelLinkErrno reason) override;
    uint64_t Received() override;
    void Close() override;

protected:
    // Where packets go; unicast fixes the peer, multicast only sets a destination.
    virtual bool SetPeer();

    TUdpSocket Socket;
    std::string PortText;
    uint8_t Sequence = 0;

private:
    // Takes the packets on the socket into FReplies: the first within waitMs (0: only those waiting
    // now), then every one behind it. Called holding lock with no other thread receiving; lets go of
    // it while in the system.
    void ReceiveLocked(std::unique_lock<std::mutex>& lock, int waitMs);
    void Accept(const std::string& packet);
    // Drops the reply bytes received, those still on the socket included.
    void DropLocked(std::unique_lock<std::mutex>& lock);

    std::mutex FLock;
    std::condition_variable FTurnFree;
    // Guarded by FLock.
    bool FReceiving = false;
    std::string FReplies;
    bool FOverflow = false;
    uint64_t FReceived = 0;
    int32_t FWaiters = 0;
    uint64_t FResets = 0;
    EKelLinkErrno FResetReason = leAbort;
    bool FClosing = false;
    // Used only by the receiving thread.
    TReplyIntake FIntake;
    // Makes a receiving thread's wait on the socket end early.
    TWakeFd FWake;
};

class TKelSockMCAST : public TKelSockUDP {
public:
    using TKelSockUDP::TKelSockUDP;

protected:
    bool SetPeer() override;
};

} // namespace quindral
