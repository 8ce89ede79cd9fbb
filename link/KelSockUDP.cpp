#include "link/KelSockUDP.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "link/KelLink.h"
#include "link/KelWire.h"
#include "platform/DateTime.h"
#include "platform/Trace.h"

namespace quindral {

namespace {
// The demonstration devices' names are ours to resolve; anything else goes to the system resolver.
std::string ResolveHost(const std::string& name) {
    for (const TPublicDevice& device : PublicDevices) {
        if (name == device.HostName) return device.IPAddress;
    }
    return TUdpSocket::ResolveName(name);
}

// Replies wait in the system while nobody reads (a stream between two reads): room for more than the
// longest read, in packets of any size.
constexpr int ReceiveBufferBytes = 4 << 20;
} // namespace

TKelSockUDP::~TKelSockUDP() {
    Close();
}

bool TKelSockUDP::Open() {
    TKelLinkSpec& spec = *Link.Spec;
    if (!Socket.CreateSocket()) return false;
    {
        std::lock_guard lock(FLock);
        FIntake = TReplyIntake(spec.ReplyTag);
        FReplies.clear();
        FOverflow = false;
    }
    Socket.SetReceiveBuffer(ReceiveBufferBytes);
    if (spec.HostName == "MULTICAST") {
        if (!Socket.Bind("0.0.0.0", "0") || !Socket.SetMulticastTTL(1)) return false;
    } else if (spec.IPAddress.empty() && !spec.HostName.empty()) {
        spec.SetIPAddress(ResolveHost(spec.HostName));
    }
    PortText = std::to_string(spec.Port);
    return SetPeer();
}

bool TKelSockUDP::SetPeer() {
    return Socket.Connect(Link.Spec->IPAddress, PortText);
}

bool TKelSockMCAST::SetPeer() {
    return Socket.SetRemote(MulticastGroup, PortText);
}

void TKelSockUDP::Write(const std::string& text) {
    for (const std::string& packet : CommandPackets(text, Sequence)) {
        // A lost packet shows up as a missing echo, which the link reports.
        Socket.SendBuffer(packet.data(), static_cast<int>(packet.size()));
    }
}

void TKelSockUDP::ReceiveLocked(std::unique_lock<std::mutex>& lock, int waitMs) {
    FReceiving = true;
    // A Reset or Close before this point was seen by the caller under the lock.
    FWake.Clear();
    lock.unlock();
    std::vector<std::string> packets;
    std::string packet = Socket.RecvPacket(waitMs, FWake.Fd());
    while (!packet.empty()) {
        packets.push_back(std::move(packet));
        packet = Socket.RecvPacket(0);
    }
    lock.lock();
    FReceiving = false;
    for (const std::string& p : packets)
        Accept(p);
    FTurnFree.notify_all();
}

void TKelSockUDP::Accept(const std::string& packet) {
    std::string_view data;
    switch (FIntake.Take(packet, data)) {
    case TReplyVerdict::Short:
        break;
    case TReplyVerdict::Mismatch:
        if (Link.TraceMask & TKelLink::tmEvents)
            TraceLine(std::string("Mismatch: Cmd ") + packet[0] + "/" + FIntake.Tag[0] + " Data " +
                      packet[1] + "/" + FIntake.Tag[1]);
        break;
    case TReplyVerdict::Duplicate:
        if (Link.TraceMask & TKelLink::tmEvents)
            TraceLine("Duplicate: " + std::to_string(static_cast<unsigned char>(packet[3])));
        break;
    case TReplyVerdict::Accept:
        FReceived += data.size();
        if (FReplies.size() + data.size() > Link.MaxRead)
            FOverflow = true;
        else
            FReplies.append(data);
        break;
    }
}

void TKelSockUDP::DropLocked(std::unique_lock<std::mutex>& lock) {
    if (!FReceiving && !FClosing && Socket.Handle() >= 0) ReceiveLocked(lock, 0);
    FReplies.clear();
    FOverflow = false;
}

uint32_t TKelSockUDP::Available() {
    std::unique_lock lock(FLock);
    if (!FReceiving && !FClosing && Socket.Handle() >= 0) ReceiveLocked(lock, 0);
    return static_cast<uint32_t>(FReplies.size());
}

uint64_t TKelSockUDP::Received() {
    std::lock_guard lock(FLock);
    return FReceived;
}

std::string TKelSockUDP::Read(uint32_t count, int timeoutMs) {
    std::unique_lock lock(FLock);
    // Without a socket there is nothing to wait for.
    if (FClosing || Socket.Handle() < 0) throw EKelLink(leBroken);
    if (count > Link.MaxRead) throw EKelLink(leIllegal);
    const uint64_t resets = FResets;
    ++FWaiters;
    EKelLinkErrno status = leOK;
    int64_t deadline = SteadyMs() + timeoutMs;
    while (!FOverflow && FReplies.size() < count) {
        if (FResets != resets) {
            status = FResetReason;
            break;
        }
        if (FClosing || Socket.Handle() < 0) {
            status = leBroken;
            break;
        }
        const int64_t left = deadline - SteadyMs();
        if (left <= 0) {
            status = leTimeOut;
            break;
        }
        const std::size_t before = FReplies.size();
        if (FReceiving)
            FTurnFree.wait_for(lock, std::chrono::milliseconds(left));
        else
            ReceiveLocked(lock, static_cast<int>(left));
        // The time-out counts from the last byte that came.
        if (FReplies.size() > before) deadline = SteadyMs() + timeoutMs;
    }
    if (FOverflow && status == leOK) status = leReset;
    --FWaiters;
    if (status != leOK) {
        if (FWaiters == 0) DropLocked(lock);
        throw EKelLink(status);
    }
    std::string reply = FReplies.substr(0, count);
    FReplies.erase(0, count);
    return reply;
}

void TKelSockUDP::Reset(EKelLinkErrno reason) {
    std::unique_lock lock(FLock);
    if (FWaiters == 0) {
        DropLocked(lock);
        return;
    }
    // The last waiter to leave drops what was received.
    ++FResets;
    FResetReason = reason;
    FWake.Wake();
    FTurnFree.notify_all();
}

void TKelSockUDP::Close() {
    {
        std::lock_guard lock(FLock);
        FClosing = true;
        FWake.Wake();
        FTurnFree.notify_all();
    }
    // Waits for a receive under way to let go of the descriptor.
    Socket.CloseSocket();
    std::lock_guard lock(FLock);
    FClosing = false;
    FReplies.clear();
    FOverflow = false;
}

} // namespace quindral
