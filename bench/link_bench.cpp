// Round trip of one echo-checked command and its reply through a link to a device on UDP loopback,
// next to the floor: a bare request and reply between two UDP sockets on the same loopback.
//   build/test/bench/link_bench
#include <benchmark/benchmark.h>

#include "link/KelLink.h"
#include "platform/Thread.h"
#include "platform/UdpSocket.h"
#include "tests/support/FakeDevice.h"

using namespace quindral;

namespace {

void BM_LinkCommandAndReply(benchmark::State& state) {
    test::TFakeUdpDevice device({});
    auto link = TKelLink::Connect(TKelLinkSpec(device.Spec()));
    if (!link) {
        state.SkipWithError("device did not open");
        return;
    }
    for (auto _ : state) {
        link->Write("[11]@[05]sr");
        benchmark::DoNotOptimize(link->Read(4));
    }
}
BENCHMARK(BM_LinkCommandAndReply)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Answers every packet with the same bytes the device above would send: echo plus a 4-byte report.
class TBareServer : public TThread {
public:
    TBareServer() : TThread(true) {
        Socket.CreateSocket();
        Socket.Bind("127.0.0.1", "0");
        Start();
    }
    ~TBareServer() override {
        Terminate();
        WaitFor();
    }
    TUdpSocket Socket;

protected:
    void Execute() override {
        while (!Terminated()) {
            std::string ip;
            uint16_t port = 0;
            std::string packet = Socket.RecvPacketFrom(5, &ip, &port);
            if (packet.size() < 2) continue;
            Socket.SendTo(ip, port, std::string(4, '\0') + packet.substr(1) + "\rff\r");
        }
    }
};

void BM_BareUdpRequestReply(benchmark::State& state) {
    TBareServer server;
    TUdpSocket client;
    client.CreateSocket();
    client.Connect("127.0.0.1", std::to_string(server.Socket.LocalPort()));
    const std::string request = std::string(1, '\0') + "[11]@[05]sr";
    for (auto _ : state) {
        client.SendBuffer(request.data(), static_cast<int>(request.size()));
        benchmark::DoNotOptimize(client.RecvPacket(1000));
    }
}
BENCHMARK(BM_BareUdpRequestReply)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
