// Serves one emulated device over a real transport: UDP on a loopback address (optionally also the
// device multicast group) or the master side of a pseudo-terminal. Each server owns one thread, the
// only one that touches the device and the transport; the destructor stops and joins it. Faults
// (EmuFaults.h) shape what goes back to the host. Time-outs and delays are in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "emulator/EmuDevice.h"
#include "emulator/EmuFaults.h"
#include "platform/Thread.h"

namespace quindral {

class TEmuLine;

struct TEmuUdpOptions {
    std::string IPAddress = "127.0.0.1"; // any 127.x.y.z; other addresses are refused
    uint16_t Port = 0;                   // 0: an ephemeral port
    uint16_t ReplyTag = 0;               // the first two bytes of every reply packet
    bool Multicast = false; // also receive the device group at the same port (joined on 127.0.0.1)
};

// True for a dotted IPv4 address in 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& ip);

class TEmuServer final : public TThread {
public:
    // A running server, or nullptr with the reason in *error when the transport cannot be opened.
    static std::unique_ptr<TEmuServer> CreateUdp(const TEmuUdpOptions& udp, const TEmuConfig& config,
                                                 const TEmuFaults& faults = {}, std::string* error = nullptr);
    static std::unique_ptr<TEmuServer> CreatePty(const TEmuConfig& config, const TEmuFaults& faults = {},
                                                 std::string* error = nullptr);
    ~TEmuServer() override;

    // The link text a host opens: "UDP:127.0.0.1:<4 hex digits>[:<tag>]" or "TTY:/dev/pts/<n>".
    const std::string& Spec() const { return FSpec; }
    // "UDP:MULTICAST:<port>[:<tag>]" when the server receives the group, else empty.
    const std::string& MulticastSpec() const { return FMulticastSpec; }
    // The UDP port the server receives on; 0 for a pseudo-terminal.
    uint16_t Port() const { return FPort; }
    // Commands received so far (UDP packets or pseudo-terminal reads); any thread.
    int64_t Commands() const { return FCommands.load(); }
    // Time the device spent working out its answers (upload samples included), in nanoseconds; a
    // benchmark tells the device's share of an exchange from the host's with it. Any thread.
    int64_t BusyNs() const { return FBusyNs.load(); }
    // The line was closed by the hang-up fault; any thread.
    bool HungUp() const { return FHungUp.load(); }
    // count bytes of the device's identity flash from address from, as they were after the last
    // command; any thread.
    std::string Flash(int from, int count);
    // Replaces the faults for every command received after the call returns, their counters starting
    // again at 0, so that a fault can strike after the host has identified the device; any thread.
    void SetFaults(const TEmuFaults& faults);

protected:
    void Execute() override;

private:
    TEmuServer(std::unique_ptr<TEmuLine> line, const TEmuConfig& config, const TEmuFaults& faults);
    // Starts serving line, or nothing (error says why).
    static std::unique_ptr<TEmuServer> Launch(std::unique_ptr<TEmuLine> line, const TEmuConfig& config,
                                              const TEmuFaults& faults, const std::string& spec,
                                              const std::string& multicastSpec, uint16_t port,
                                              std::string* error);
    void Wake();
    std::optional<TEmuFaults> TakeNewFaults();

    std::unique_ptr<TEmuLine> FLine;
    TEmuConfig FConfig;
    TEmuFaults FFaults;
    std::string FSpec;
    std::string FMulticastSpec;
    uint16_t FPort = 0;
    int FWakeFd = -1; // eventfd that ends the serving thread's poll
    std::atomic<int64_t> FCommands{0};
    std::atomic<int64_t> FBusyNs{0};
    std::atomic<bool> FHungUp{false};
    std::mutex FFaultLock;
    std::optional<TEmuFaults> FNewFaults; // guarded by FFaultLock
    std::mutex FFlashLock;
    std::string FFlash; // guarded by FFlashLock
};

} // namespace quindral
