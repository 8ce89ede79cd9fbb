#include "link/KelSockUDP.h"

#include <cstring>

#include "link/KelLink.h"
#include "link/KelStream.h"
#include "link/KelWire.h"

namespace quindral {

namespace {
// The demonstration devices' names are ours to resolve; anything else goes to the system resolver.
std::string ResolveHost(const std::string& name) {
    for (const TPublicDevice& device : PublicDevices) {
        if (name == device.HostName) return device.IPAddress;
    }
    return TUdpSocket::ResolveName(name);
}
} // namespace

TKelSockUDP::~TKelSockUDP() {
    Close();
}

bool TKelSockUDP::Open() {
    TKelLinkSpec& spec = *Link.Spec;
    if (!Socket.CreateSocket()) return false;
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

std::string TKelSockUDP::Read(uint32_t count, int timeoutMs) {
    // Without a socket there is nothing to wait for.
    if (Socket.Handle() < 0) throw EKelLink(leBroken);
    return EnsureStream().Queue.ReadTimed(count, timeoutMs);
}

void TKelSockUDP::Close() {
    StopStream();
    Socket.CloseSocket();
}

std::unique_ptr<TKelStream> TKelSockUDP::CreateStream() {
    return std::make_unique<TKelStreamUDP>(Link, Socket.Handle(), Link.Spec->ReplyTag);
}

} // namespace quindral
