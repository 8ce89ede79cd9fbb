// The link's own cost, each figure measured in one run:
//   LinkCommandAndReply     one echo-checked command and its 4-byte reply through a link to a device on
//                           UDP loopback;
//   BareUdpRequestReply     the floor: the same request and reply between two bare UDP sockets;
//   CommandOverBare         both in one run, alternating, as the ratio of their medians; "pinned" runs
//                           every thread on CPU 0, "unpinned" lets the system place them;
//   IdleLink                an open UDP or pseudo-terminal link after a read (which starts a serial
//                           line's reader thread) and no traffic for 10 s: CPU of the link's threads
//                           (percent of one core) and their wake-ups per second.
//   scripts/netns build/release/bench/link_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/KelLink.h"
#include "platform/DateTime.h"
#include "platform/Thread.h"
#include "platform/UdpSocket.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/PtyPair.h"

using namespace quindral;

namespace {

constexpr const char* Command = "[11]@[05]sr";

void BM_LinkCommandAndReply(benchmark::State& state) {
    test::TFakeUdpDevice device({});
    auto link = TKelLink::Connect(TKelLinkSpec(device.Spec()));
    if (!link) {
        state.SkipWithError("device did not open");
        return;
    }
    for (auto _ : state) {
        link->Write(Command);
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

struct TBareClient {
    TBareServer Server;
    TUdpSocket Client;
    const std::string Request = std::string(1, '\0') + Command;

    TBareClient() {
        Client.CreateSocket();
        Client.Connect("127.0.0.1", std::to_string(Server.Socket.LocalPort()));
    }
    std::string RoundTrip() {
        Client.SendBuffer(Request.data(), static_cast<int>(Request.size()));
        return Client.RecvPacket(1000);
    }
};

void BM_BareUdpRequestReply(benchmark::State& state) {
    TBareClient bare;
    for (auto _ : state)
        benchmark::DoNotOptimize(bare.RoundTrip());
}
BENCHMARK(BM_BareUdpRequestReply)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs every thread created from now until destruction on CPU 0 (when pinned).
class TPinned {
public:
    explicit TPinned(bool pinned) {
        sched_getaffinity(0, sizeof FSaved, &FSaved);
        if (!pinned) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~TPinned() { sched_setaffinity(0, sizeof FSaved, &FSaved); }

private:
    cpu_set_t FSaved{};
};

template <typename F>
double MicrosecondsEach(int count, F once) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        once();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           count;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// range(0): 1 pinned, 0 unpinned.
void BM_CommandOverBare(benchmark::State& state) {
    constexpr int Rounds = 9;
    constexpr int PerRound = 2000;
    const TPinned pinned(state.range(0) != 0);
    test::TFakeUdpDevice device({});
    auto link = TKelLink::Connect(TKelLinkSpec(device.Spec()));
    if (!link) {
        state.SkipWithError("device did not open");
        return;
    }
    TBareClient bare;
    std::vector<double> linkUs, bareUs;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            linkUs.push_back(MicrosecondsEach(PerRound, [&] {
                link->Write(Command);
                benchmark::DoNotOptimize(link->Read(4));
            }));
            bareUs.push_back(MicrosecondsEach(PerRound, [&] { benchmark::DoNotOptimize(bare.RoundTrip()); }));
        }
    }
    const double l = Median(linkUs), b = Median(bareUs);
    state.counters["link_us"] = l;
    state.counters["bare_us"] = b;
    state.counters["ratio"] = l / b;
}
BENCHMARK(BM_CommandOverBare)
    ->ArgName("pinned")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// CPU time (ns) and times scheduled of every thread of this process but the calling one.
struct TThreadUse {
    double CpuNs = 0;
    double Runs = 0;
};

TThreadUse OtherThreadsUse() {
    TThreadUse use;
    const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return use;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self) continue;
        std::ifstream stat("/proc/self/task/" + tid + "/schedstat");
        double cpu = 0, wait = 0, runs = 0;
        if (stat >> cpu >> wait >> runs) {
            use.CpuNs += cpu;
            use.Runs += runs;
        }
    }
    ::closedir(dir);
    return use;
}

// An open link with its reader running and nothing to receive; range(0): 0 UDP, 1 pseudo-terminal.
void BM_IdleLink(benchmark::State& state) {
    constexpr int Seconds = 10;
    TUdpSocket peer;
    peer.CreateSocket();
    peer.Bind("127.0.0.1", "0");
    test::TPtyPair pty;
    const std::string text =
        state.range(0) == 0 ? "UDP:127.0.0.1:" + HexUpper(peer.LocalPort(), 4) : "TTY:" + pty.SlavePath();
    TKelLink link{TKelLinkSpec(text)};
    link.Spec->ModelPattern = "-";
    if (!link.Open()) {
        state.SkipWithError("link did not open");
        return;
    }
    link.ReadSoft(1, 10); // starts a serial line's reader
    for (auto _ : state) {
        const TThreadUse before = OtherThreadsUse();
        std::this_thread::sleep_for(std::chrono::seconds(Seconds));
        const TThreadUse after = OtherThreadsUse();
        state.counters["cpu_pct"] = (after.CpuNs - before.CpuNs) / (Seconds * 1e9) * 100;
        state.counters["wakeups_per_s"] = (after.Runs - before.Runs) / Seconds;
    }
    link.Close();
}
BENCHMARK(BM_IdleLink)->ArgName("pty")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
