#include "emulator/EmuServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "link/KelLinkSpec.h"
#include "platform/PseudoTerminal.h"
#include "platform/TextUtil.h"
#include "platform/UdpSocket.h"

namespace quindral {

// One transport, used only by the serving thread once the server runs.
class TEmuLine {
public:
    virtual ~TEmuLine() = default;
    // Descriptors to wait on, with the events wanted now.
    virtual void AddPollFds(std::vector<pollfd>& fds) const = 0;
    // One command the host sent (a packet or what one read gets), without waiting; nothing when none.
    virtual std::optional<std::string> ReadCommand() = 0;
    // Sends one piece of at most MaxPiece() bytes of what the device says.
    virtual void Send(std::string_view piece) = 0;
    virtual std::size_t MaxPiece() const = 0;
    // Moves on output that had to wait for the host to read.
    virtual void Flush() {}
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Takes the faults that shape packets on this line.
    virtual void SetFaults(const TEmuFaults&) {}
};

namespace {

// A reply larger than this goes out in several packets; the host joins them in its reply queue.
constexpr std::size_t UdpReplyPiece = 1024;
// Commands taken in one round before the device's own output gets its turn again.
constexpr int MaxCommandsPerRound = 64;
// What the pseudo-terminal keeps for a host that does not read; more is lost, as on a full serial line.
constexpr std::size_t MaxPtyPending = 1u << 20;

std::string SystemError(int error) {
    return std::strerror(error);
}

class TEmuUdpLine final : public TEmuLine {
public:
    TEmuUdpLine(const TEmuUdpOptions& options, const TEmuFaults& faults)
        : FOptions(options), FDuplicate(faults.Duplicate), FWrongTag(faults.WrongTag) {}

    bool Open(std::string& error) {
        if (!IsLoopbackAddress(FOptions.IPAddress)) {
            error = "'" + FOptions.IPAddress + "' is not a loopback address (127.x.y.z)";
            return false;
        }
        const std::string where = FOptions.IPAddress + ":" + std::to_string(FOptions.Port);
        if (!FSocket.CreateSocket() || !FSocket.Bind(FOptions.IPAddress, std::to_string(FOptions.Port))) {
            error = "cannot listen on UDP " + where + ": " + SystemError(FSocket.LastError());
            return false;
        }
        if (!FOptions.Multicast) return true;
        // Bound to the group address, this socket gets only the group's packets; unicast stays on the
        // first socket, which also sends every reply.
        const std::string port = std::to_string(FSocket.LocalPort());
        if (!FGroup.CreateSocket() || !FGroup.Bind(MulticastGroup, port) ||
            !FGroup.AddMembership(MulticastGroup, "127.0.0.1")) {
            error = std::string("cannot join the multicast group ") + MulticastGroup + " at port " + port +
                    " on 127.0.0.1: " + SystemError(FGroup.LastError());
            return false;
        }
        return true;
    }

    uint16_t Port() const { return FSocket.LocalPort(); }

    void AddPollFds(std::vector<pollfd>& fds) const override {
        fds.push_back({FSocket.Handle(), POLLIN, 0});
        if (FOptions.Multicast) fds.push_back({FGroup.Handle(), POLLIN, 0});
    }

    std::optional<std::string> ReadCommand() override {
        for (TUdpSocket* socket : {&FSocket, &FGroup}) {
            while (socket->Handle() >= 0) {
                std::string ip;
                uint16_t port = 0;
                std::string packet = socket->RecvPacketFrom(0, &ip, &port);
                if (packet.empty() && socket->LastError() != 0) break;
                // A group member on loopback in a private namespace sends without a source address.
                if (ip == "0.0.0.0") ip = "127.0.0.1";
                // Answering anyone else would send packets off this machine.
                if (!IsLoopbackAddress(ip) || packet.size() < 2) continue;
                FPeerIp = ip;
                FPeerPort = port;
                return packet.substr(1);
            }
        }
        return std::nullopt;
    }

    // Replies go to the host that sent the latest command.
    void Send(std::string_view piece) override {
        if (FPeerIp.empty()) return;
        const uint16_t tag = FWrongTag ? static_cast<uint16_t>(~FOptions.ReplyTag) : FOptions.ReplyTag;
        std::string packet = {static_cast<char>(tag >> 8), static_cast<char>(tag & 0xFF), '\0',
                              static_cast<char>(FSequence++)};
        packet += piece;
        FSocket.SendTo(FPeerIp, FPeerPort, packet);
        if (FDuplicate) FSocket.SendTo(FPeerIp, FPeerPort, packet);
    }

    std::size_t MaxPiece() const override { return UdpReplyPiece; }

    void Close() override {
        FGroup.CloseSocket();
        FSocket.CloseSocket();
    }

    bool IsOpen() const override { return FSocket.Handle() >= 0; }

    void SetFaults(const TEmuFaults& faults) override {
        FDuplicate = faults.Duplicate;
        FWrongTag = faults.WrongTag;
    }

private:
    TEmuUdpOptions FOptions;
    bool FDuplicate;
    bool FWrongTag;
    TUdpSocket FSocket;
    TUdpSocket FGroup;
    std::string FPeerIp;
    uint16_t FPeerPort = 0;
    uint8_t FSequence = 0;
};

class TEmuPtyLine final : public TEmuLine {
public:
    ~TEmuPtyLine() override { Close(); }

    bool Open(std::string& error) {
        TPseudoTerminal pty;
        if (const int e = OpenPseudoTerminal(pty); e != 0) {
            error = "cannot open a pseudo-terminal: " + SystemError(e);
            return false;
        }
        // Our own slave descriptor stays open: it keeps the line up between hosts, without it the
        // master reports a hang-up for as long as no host has the line open.
        FMaster = pty.Master;
        FSlave = pty.Slave;
        FSlavePath = pty.SlavePath;
        return true;
    }

    const std::string& SlavePath() const { return FSlavePath; }

    void AddPollFds(std::vector<pollfd>& fds) const override {
        fds.push_back({FMaster, static_cast<short>(POLLIN | (FPending.empty() ? 0 : POLLOUT)), 0});
    }

    std::optional<std::string> ReadCommand() override {
        if (FMaster < 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    void Send(std::string_view piece) override {
        FPending.append(piece.substr(0, MaxPtyPending - std::min(MaxPtyPending, FPending.size())));
        Flush();
    }

    std::size_t MaxPiece() const override { return MaxPtyPending; }

    void Flush() override {
        while (!FPending.empty() && FMaster >= 0) {
            const ssize_t n = ::write(FMaster, FPending.data(), FPending.size());
            if (n <= 0) return; // the host has not read yet: poll says when it has
            FPending.erase(0, static_cast<std::size_t>(n));
        }
    }

    // The slave first, so that nothing keeps the line up once the master goes: the host sees a hang-up.
    void Close() override {
        if (FSlave >= 0) ::close(FSlave);
        if (FMaster >= 0) ::close(FMaster);
        FSlave = FMaster = -1;
        FPending.clear();
    }

    bool IsOpen() const override { return FMaster >= 0; }

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
    std::string FPending;
};

// Milliseconds until due, rounded up so that the wait never ends just before it; -1 waits for ever.
int TimeoutMs(std::optional<TEmuTime> due, TEmuTime now) {
    if (!due) return -1;
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(*due - now).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 1, 24 * 3600 * 1000));
}

} // namespace

bool IsLoopbackAddress(const std::string& ip) {
    in_addr addr{};
    if (::inet_pton(AF_INET, ip.c_str(), &addr) != 1) return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

TEmuServer::TEmuServer(std::unique_ptr<TEmuLine> line, const TEmuConfig& config, const TEmuFaults& faults)
    : TThread(true), FLine(std::move(line)), FConfig(config), FFaults(faults),
      FWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TEmuServer::~TEmuServer() {
    Terminate();
    Wake();
    WaitFor();
    if (FWakeFd >= 0) ::close(FWakeFd);
}

std::unique_ptr<TEmuServer> TEmuServer::CreateUdp(const TEmuUdpOptions& udp, const TEmuConfig& config,
                                                  const TEmuFaults& faults, std::string* error) {
    std::string message;
    auto line = std::make_unique<TEmuUdpLine>(udp, faults);
    if (!line->Open(message)) {
        if (error) *error = message;
        return nullptr;
    }
    const uint16_t port = line->Port();
    const std::string tail = ":" + HexUpper(port, 4) + (udp.ReplyTag ? ":" + HexUpper(udp.ReplyTag, 4) : "");
    const std::string multicastSpec = udp.Multicast ? "UDP:MULTICAST" + tail : "";
    return Launch(std::move(line), config, faults, "UDP:" + udp.IPAddress + tail, multicastSpec, port, error);
}

std::unique_ptr<TEmuServer> TEmuServer::CreatePty(const TEmuConfig& config, const TEmuFaults& faults,
                                                  std::string* error) {
    std::string message;
    auto line = std::make_unique<TEmuPtyLine>();
    if (!line->Open(message)) {
        if (error) *error = message;
        return nullptr;
    }
    const std::string spec = "TTY:" + line->SlavePath();
    return Launch(std::move(line), config, faults, spec, "", 0, error);
}

std::unique_ptr<TEmuServer> TEmuServer::Launch(std::unique_ptr<TEmuLine> line, const TEmuConfig& config,
                                               const TEmuFaults& faults, const std::string& spec,
                                               const std::string& multicastSpec, uint16_t port,
                                               std::string* error) {
    std::unique_ptr<TEmuServer> server(new TEmuServer(std::move(line), config, faults));
    if (server->FWakeFd < 0) {
        if (error) *error = "cannot create an eventfd: " + SystemError(errno);
        return nullptr;
    }
    server->FPort = port;
    server->FSpec = spec;
    server->FMulticastSpec = multicastSpec;
    server->Start();
    return server;
}

void TEmuServer::Wake() {
    if (FWakeFd < 0) return;
    const uint64_t one = 1;
    const ssize_t written = ::write(FWakeFd, &one, sizeof one);
    (void)written; // a full counter wakes the thread just the same
}

void TEmuServer::SetFaults(const TEmuFaults& faults) {
    std::lock_guard lock(FFaultLock);
    FNewFaults = faults;
}

std::string TEmuServer::Flash(int from, int count) {
    std::lock_guard lock(FFlashLock);
    if (from < 0 || count < 0 || static_cast<std::size_t>(from) >= FFlash.size()) return {};
    return FFlash.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

std::optional<TEmuFaults> TEmuServer::TakeNewFaults() {
    std::lock_guard lock(FFaultLock);
    std::optional<TEmuFaults> faults;
    faults.swap(FNewFaults);
    return faults;
}

void TEmuServer::Execute() {
    struct TOutgoing {
        TEmuTime Due;
        std::string Bytes;
    };
    TEmuDevice device(FConfig);
    TEmuFaultGate gate(FFaults);
    const auto copyFlash = [&] {
        std::string flash(256, '\0');
        for (std::size_t a = 0; a < flash.size(); ++a)
            flash[a] = static_cast<char>(device.FlashByte(static_cast<uint8_t>(a)));
        std::lock_guard lock(FFlashLock);
        FFlash = std::move(flash);
    };
    copyFlash();
    // Everything the device says waits here for the delay fault, in the order it was said.
    std::deque<TOutgoing> outgoing;
    auto delay = std::chrono::milliseconds(FFaults.DelayMs);
    auto queue = [&](std::string bytes, TEmuTime now) {
        if (!bytes.empty()) outgoing.push_back({now + delay, std::move(bytes)});
    };
    auto flushDue = [&](TEmuTime now) {
        for (; !outgoing.empty() && outgoing.front().Due <= now; outgoing.pop_front()) {
            const std::string& bytes = outgoing.front().Bytes;
            for (std::size_t at = 0; at < bytes.size(); at += FLine->MaxPiece()) {
                if (gate.PassPacket()) FLine->Send(std::string_view(bytes).substr(at, FLine->MaxPiece()));
            }
        }
        FLine->Flush();
    };
    std::vector<pollfd> fds;
    while (!Terminated()) {
        const TEmuTime now = TEmuClock::now();
        std::optional<TEmuTime> wakeAt;
        if (FLine->IsOpen()) {
            if (auto due = device.NextDue(); due && *due <= now) {
                std::string produced = device.Produce(now);
                if (gate.Answering()) queue(std::move(produced), now);
            }
            flushDue(now);
        }
        fds.assign(1, pollfd{FWakeFd, POLLIN, 0});
        if (FLine->IsOpen()) {
            FLine->AddPollFds(fds);
            wakeAt = device.NextDue();
            if (!outgoing.empty() && (!wakeAt || outgoing.front().Due < *wakeAt))
                wakeAt = outgoing.front().Due;
        }
        if (::poll(fds.data(), fds.size(), TimeoutMs(wakeAt, now)) < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "emulator poll");
        if (fds[0].revents & POLLIN) {
            uint64_t wakes = 0;
            const ssize_t got = ::read(FWakeFd, &wakes, sizeof wakes);
            (void)got; // only termination wakes the thread, and the loop checks for it
        }
        for (int i = 0; i < MaxCommandsPerRound && FLine->IsOpen(); ++i) {
            std::optional<std::string> command = FLine->ReadCommand();
            if (!command) break;
            ++FCommands;
            // Looked for once the command is in: faults set before the host sent it apply to it.
            if (std::optional<TEmuFaults> faults = TakeNewFaults()) {
                gate = TEmuFaultGate(*faults);
                delay = std::chrono::milliseconds(faults->DelayMs);
                FLine->SetFaults(*faults);
            }
            if (!gate.Command()) {
                if (gate.HangUpDue()) {
                    // Said before the line closes: a host that sees the break may ask at once.
                    FHungUp = true;
                    FLine->Close();
                    outgoing.clear();
                }
                continue;
            }
            const TEmuTime at = TEmuClock::now();
            std::string reply = device.Receive(*command, at);
            FBusyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(TEmuClock::now() - at).count();
            copyFlash();
            gate.ShapeReply(reply);
            queue(std::move(reply), at);
            // Now, while the line still knows who sent this command.
            flushDue(at);
        }
    }
}

} // namespace quindral
