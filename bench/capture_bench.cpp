// One capture of N samples from the bench emulator, in process, over UDP loopback and over a
// pseudo-terminal: the trace, the upload and the way to volts, as quindral-capture does it. Next to it
// two floors on the same transport:
//   Upload  the same trace uploaded again through the driver (no trace, no trigger wait): what the
//           capture machine and the link's echo-checked commands cost for the upload alone;
//   Bytes   the same number of sample bytes with nothing else: one request, and a bare server answers
//           with the bytes in the emulator's packet sizes (UDP: 1024 bytes and a 4-byte header per
//           packet; pty: one write that the reader takes as it comes). It has no commands, no echoes,
//           no sample synthesis and no decoding, so it is the transport's own cost for that payload;
//   Convert the host's way from the uploaded bytes to volts alone;
//   Ratios  the three above in one run, as ratios (see BM_Ratios).
// The trace runs at the model's top rate on a 10 kHz sine, so the trigger wait stays below 100 us;
// counter trace_us is the physical length of the trace. A newer-family trace holds at most 12288
// samples: asked for 65536 it comes back with about 12k over the same time, at a lower rate.
// Counters: samples delivered and sample bytes uploaded per capture.
//   scripts/netns build/release/bench/capture_bench --benchmark_filter='Ratios|Convert'
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture/KelData.h"
#include "capture/KelDump.h"
#include "capture/KelRequest.h"
#include "capture/KelTrigger.h"
#include "capture/Quindral.h"
#include "emulator/EmuServer.h"
#include "link/KelError.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"
#include "machine/KelInput.h"
#include "platform/PseudoTerminal.h"
#include "platform/Thread.h"
#include "platform/UdpSocket.h"

using namespace quindral;

namespace {

enum class TTransport { Udp, Pty };

const char* Name(TTransport t) {
    return t == TTransport::Udp ? "udp" : "pty";
}

// An emulated device on one transport, opened by the driver and set up for one kind of capture.
// Members go in reverse: the capture's inputs, the driver, its link, then the emulator.
struct TDeviceUnderTest {
    std::unique_ptr<TEmuServer> Server;
    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TQuindral> Device;
    std::unique_ptr<TKelAnalog> Analog;
    std::unique_ptr<TKelTrigger> Trigger;
    double TopRate = 0; // read at opening: a modal clock's top rate follows the mode last used
    std::string Error;

    TKelCapture& Capture() { return *Device->Capture; }
};

std::unique_ptr<TDeviceUnderTest> OpenDevice(TTransport transport, const std::string& model) {
    auto d = std::make_unique<TDeviceUnderTest>();
    TEmuConfig config;
    config.Model = model;
    config.Channels[0] = {TEmuSignal::esSine, 10000, 1.0, 0, 0.5};
    d->Server = transport == TTransport::Udp ? TEmuServer::CreateUdp({}, config, {}, &d->Error)
                                             : TEmuServer::CreatePty(config, {}, &d->Error);
    if (!d->Server) return d;
    d->Link = TKelLink::Connect(TKelLinkSpec(d->Server->Spec()));
    if (d->Link) d->Device = TQuindral::Open(*d->Link);
    if (!d->Device) {
        d->Error = "no device on " + d->Server->Spec();
        return d;
    }
    TKelModel& m = *d->Device->Model;
    d->Analog = TKelAnalog::CreateFor(m);
    d->Analog->SetEnabled(0, true);
    d->Analog->SetRange(0, 2);
    d->Trigger = TKelTrigger::CreateFor(m, 2);
    d->Trigger->Channel = 0;
    d->Trigger->SetEdge(0);
    d->Trigger->Scale = d->Analog->Span(0) / 2;
    d->Trigger->SetVolts(0);
    d->TopRate = m.Clocks->MaxRate();
    return d;
}

// The capture of count samples at the top rate, handed over as a request: the controller's Assign
// marks what changed, and only then does Prepare choose a trace mode that holds the new count.
void SetCount(TDeviceUnderTest& d, int count) {
    TKelRequest request(0);
    request.SetAnalogInput(d.Analog.get());
    request.SetTrigger(d.Trigger.get());
    request.SetRate(d.TopRate);
    request.Size = count;
    request.SetCount(count);
    d.Capture().Assign(request);
}

// Sample bytes the last upload read from the device.
int64_t UploadedBytes(TKelCapture& capture) {
    int64_t bytes = 0;
    for (int k = 0; k < TKelCapture::DumpCount; ++k)
        if ((capture.DumpMask & (1u << k)) && capture.Dumps[static_cast<std::size_t>(k)])
            bytes += static_cast<int64_t>(capture.Dumps[static_cast<std::size_t>(k)]->Data.size());
    return bytes;
}

// What one capture delivered, through the result and the channel records as quindral-capture reads it.
struct TDelivered {
    bool Ok = false;
    std::string Error;
    TKelChannelSamples Raw; // as uploaded, on the 24-bit scale
    std::vector<double> Volts;
    double Rate = 0;
};

// trace: take a new trace (false: upload the last one again).
TDelivered CaptureOnce(TDeviceUnderTest& d, bool trace) {
    TKelCapture& capture = d.Capture();
    TDelivered delivered;
    capture.SelectChannels(1u << 0);
    try {
        capture.Prepare(trace, false);
        capture.Start(true, false);
    } catch (const EKelError& e) {
        delivered.Error = std::string("refused: ") + e.what();
        return delivered;
    }
    if (d.Device->GetState() != TKelCapture::dsFinished) {
        const TKelError error = d.Device->GetError();
        delivered.Error = error.Message + " (code " + std::to_string(error.Code) + ", state " +
                          std::to_string(error.State) + ", now " + std::to_string(d.Device->GetState()) + ")";
        d.Device->SetState(TKelCapture::dsIdle);
        return delivered;
    }
    TKelResultData result;
    result.AssignCapture(capture);
    d.Device->SetState(TKelCapture::dsIdle);
    delivered.Raw = result.Samples[0];
    TKelDeviceCapture records(0, *d.Device->Model);
    records.Assign(result);
    const TKelSample& sample = *records.ChannelCapture(0).Sample;
    delivered.Ok = true;
    delivered.Volts = sample.Data[0].Values;
    delivered.Rate = sample.Rate;
    return delivered;
}

// Opened devices, one per transport and model, kept across benchmarks: the older family's driver
// spends its generator question's time-out on opening. main() frees them before it returns.
std::map<std::string, std::unique_ptr<TDeviceUnderTest>>& Devices() {
    static std::map<std::string, std::unique_ptr<TDeviceUnderTest>> devices;
    return devices;
}

TDeviceUnderTest& DeviceFor(TTransport transport, const std::string& model, int count) {
    auto& slot = Devices()[std::string(Name(transport)) + "/" + model];
    if (!slot) slot = OpenDevice(transport, model);
    if (slot->Device) SetCount(*slot, count);
    return *slot;
}

// The sample bytes and samples one capture of this kind delivers.
struct TPayload {
    int64_t Bytes = 0;
    std::size_t Samples = 0;
    double TraceSeconds = 0;
    std::string Error;
};

TPayload PayloadOf(TTransport transport, const std::string& model, int count) {
    TDeviceUnderTest& d = DeviceFor(transport, model, count);
    if (!d.Device) return {0, 0, 0, d.Error};
    const TDelivered delivered = CaptureOnce(d, true);
    if (!delivered.Ok) return {0, 0, 0, "capture failed: " + delivered.Error};
    return {UploadedBytes(d.Capture()), delivered.Volts.size(), delivered.Volts.size() / delivered.Rate, {}};
}

void SetCounters(benchmark::State& state, const TPayload& payload) {
    state.counters["samples"] = static_cast<double>(payload.Samples);
    state.counters["bytes"] = static_cast<double>(payload.Bytes);
    state.counters["trace_us"] = payload.TraceSeconds * 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payload.Bytes);
}

void BM_Capture(benchmark::State& state, TTransport transport, const std::string& model, int count) {
    const TPayload payload = PayloadOf(transport, model, count);
    if (!payload.Error.empty()) {
        state.SkipWithError(payload.Error.c_str());
        return;
    }
    TDeviceUnderTest& d = DeviceFor(transport, model, count);
    for (auto _ : state) {
        const TDelivered delivered = CaptureOnce(d, true);
        if (!delivered.Ok) {
            state.SkipWithError(("capture failed: " + delivered.Error).c_str());
            return;
        }
        // Every capture of the same request delivers as many samples as the first.
        if (delivered.Volts.size() != payload.Samples) {
            state.SkipWithError("a capture delivered another number of samples");
            return;
        }
    }
    SetCounters(state, payload);
}

void BM_Upload(benchmark::State& state, TTransport transport, const std::string& model, int count) {
    const TPayload payload = PayloadOf(transport, model, count);
    if (!payload.Error.empty()) {
        state.SkipWithError(payload.Error.c_str());
        return;
    }
    TDeviceUnderTest& d = DeviceFor(transport, model, count);
    const TDelivered traced = CaptureOnce(d, true);
    for (auto _ : state) {
        const TDelivered again = CaptureOnce(d, false);
        // The upload alone must bring back the trace it was asked for, or it measures something else.
        // (Its channel record is not marked fresh, so compare what was uploaded, not the volts.)
        if (!again.Ok || again.Raw != traced.Raw) {
            state.SkipWithError(again.Ok ? "the second upload differs from the trace"
                                         : ("upload failed: " + again.Error).c_str());
            return;
        }
    }
    SetCounters(state, payload);
}

// Answers each request packet with Bytes payload bytes in packets shaped like the emulator's.
class TBareUdpServer : public TThread {
public:
    static constexpr std::size_t Piece = 1024;

    explicit TBareUdpServer(int64_t bytes) : TThread(true), Bytes(bytes) {
        Socket.CreateSocket();
        Socket.Bind("127.0.0.1", "0");
        Start();
    }
    ~TBareUdpServer() override {
        Terminate();
        WaitFor();
    }

    TUdpSocket Socket;
    const int64_t Bytes;

protected:
    void Execute() override {
        const std::string piece = std::string(4, '\0') + std::string(Piece, '\x5a');
        while (!Terminated()) {
            std::string ip;
            uint16_t port = 0;
            if (Socket.RecvPacketFrom(5, &ip, &port).size() < 2) continue;
            for (int64_t left = Bytes; left > 0; left -= static_cast<int64_t>(Piece)) {
                const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, Piece));
                Socket.SendTo(ip, port, std::string_view(piece).substr(0, 4 + n));
            }
        }
    }
};

// Holds both ends of a pseudo-terminal; its thread answers each byte on the master with Bytes bytes.
// The master does not block, so that a reader that gave up cannot keep the thread from ending.
class TBarePtyServer : public TThread {
public:
    explicit TBarePtyServer(int64_t bytes) : TThread(true), Bytes(bytes) {
        TPseudoTerminal pty;
        if (OpenPseudoTerminal(pty) != 0) return;
        Master = pty.Master;
        Slave = pty.Slave;
        Start();
    }
    ~TBarePtyServer() override {
        Terminate();
        WaitFor();
        if (Slave >= 0) ::close(Slave);
        if (Master >= 0) ::close(Master);
    }

    int Master = -1;
    int Slave = -1; // the reader's end
    const int64_t Bytes;

protected:
    void Execute() override {
        const std::string block(static_cast<std::size_t>(Bytes), '\x5a');
        std::size_t at = block.size(); // nothing to send until a request comes
        while (!Terminated()) {
            const bool sending = at < block.size();
            pollfd fd{Master, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
            if (::poll(&fd, 1, 5) <= 0) continue;
            if (!sending) {
                char request = 0;
                if (::read(Master, &request, 1) == 1) at = 0;
                continue;
            }
            const ssize_t n = ::write(Master, block.data() + at, block.size() - at);
            if (n > 0) at += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        }
    }
};

// One bare request and its payload of bytes on a transport, as the floor of an upload.
class TBareBytes {
public:
    TBareBytes(TTransport transport, int64_t bytes) : Bytes(bytes) {
        if (transport == TTransport::Udp) {
            Udp = std::make_unique<TBareUdpServer>(bytes);
            Client.CreateSocket();
            Client.Connect("127.0.0.1", std::to_string(Udp->Socket.LocalPort()));
        } else {
            Pty = std::make_unique<TBarePtyServer>(bytes);
            if (Pty->Slave < 0) Error = "no pseudo-terminal";
        }
    }

    // One request and all its bytes; false with Error set when the transport failed.
    bool Once() {
        if (Udp) {
            const std::string request(2, '\0');
            Client.SendBuffer(request.data(), static_cast<int>(request.size()));
            for (int64_t got = 0; got < Bytes;) {
                const std::string packet = Client.RecvPacket(1000);
                if (packet.size() <= 4) return Fail("a packet was lost on loopback");
                got += static_cast<int64_t>(packet.size()) - 4;
            }
            return true;
        }
        if (::write(Pty->Slave, "A", 1) != 1) return Fail("the pseudo-terminal refused the request");
        for (int64_t got = 0; got < Bytes;) {
            const ssize_t n = ::read(Pty->Slave, Buffer.data(), Buffer.size());
            if (n <= 0) return Fail("the pseudo-terminal closed");
            got += n;
        }
        return true;
    }

    std::string Error;

private:
    bool Fail(const char* why) {
        Error = why;
        return false;
    }

    const int64_t Bytes;
    std::unique_ptr<TBareUdpServer> Udp;
    TUdpSocket Client;
    std::unique_ptr<TBarePtyServer> Pty;
    std::vector<char> Buffer = std::vector<char>(65536);
};

void BM_Bytes(benchmark::State& state, TTransport transport, const std::string& model, int count) {
    const TPayload payload = PayloadOf(transport, model, count);
    if (!payload.Error.empty()) {
        state.SkipWithError(payload.Error.c_str());
        return;
    }
    TBareBytes bare(transport, payload.Bytes);
    for (auto _ : state) {
        if (!bare.Once()) {
            state.SkipWithError(bare.Error.c_str());
            return;
        }
    }
    SetCounters(state, payload);
}

// The host's way from uploaded bytes to volts: the capture's sample arrays, then the channel records.
void BM_Convert(benchmark::State& state, TTransport transport, const std::string& model, int count) {
    const TPayload payload = PayloadOf(transport, model, count);
    if (!payload.Error.empty()) {
        state.SkipWithError(payload.Error.c_str());
        return;
    }
    TDeviceUnderTest& d = DeviceFor(transport, model, count);
    if (!CaptureOnce(d, true).Ok) {
        state.SkipWithError("capture failed");
        return;
    }
    TKelCapture& capture = d.Capture();
    TKelDeviceCapture records(0, *d.Device->Model);
    TKelResultData result;
    for (auto _ : state) {
        for (auto& samples : capture.Samples)
            samples.clear();
        result.AssignCapture(capture);
        records.Assign(result);
        benchmark::DoNotOptimize(records.ChannelCapture(0).Sample->Data[0].Values.data());
    }
    SetCounters(state, payload);
}

template <typename F>
double MicrosecondsOf(F once) {
    const auto start = std::chrono::steady_clock::now();
    once();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// In one run, rounds of a capture, an upload alone and the bare bytes, as ratios of their medians:
//   upload_over_bytes   the upload against its bytes alone;
//   host_over_bytes     the same without the emulator's time working out its answers (the sample
//                       synthesis above all): what the link and the conversion to volts cost;
//   capture_over_floor  a capture against the device's own trace time plus the bytes.
void BM_Ratios(benchmark::State& state, TTransport transport, const std::string& model, int count) {
    constexpr int Rounds = 9;
    const TPayload payload = PayloadOf(transport, model, count);
    if (!payload.Error.empty()) {
        state.SkipWithError(payload.Error.c_str());
        return;
    }
    TDeviceUnderTest& d = DeviceFor(transport, model, count);
    TBareBytes bare(transport, payload.Bytes);
    std::vector<double> captureUs, uploadUs, deviceUs, bytesUs;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            bool ok = true;
            captureUs.push_back(MicrosecondsOf([&] { ok = CaptureOnce(d, true).Ok; }));
            const int64_t busy = d.Server->BusyNs();
            uploadUs.push_back(MicrosecondsOf([&] { ok = ok && CaptureOnce(d, false).Ok; }));
            deviceUs.push_back(static_cast<double>(d.Server->BusyNs() - busy) / 1000);
            bytesUs.push_back(MicrosecondsOf([&] { ok = ok && bare.Once(); }));
            if (!ok) {
                state.SkipWithError(("a round failed " + bare.Error).c_str());
                return;
            }
        }
    }
    const double capture = Median(captureUs), upload = Median(uploadUs), device = Median(deviceUs),
                 bytes = Median(bytesUs), trace = payload.TraceSeconds * 1e6;
    state.counters["capture_us"] = capture;
    state.counters["upload_us"] = upload;
    state.counters["device_us"] = device;
    state.counters["bytes_us"] = bytes;
    state.counters["trace_us"] = trace;
    state.counters["upload_over_bytes"] = upload / bytes;
    state.counters["host_over_bytes"] = (upload - device) / bytes;
    state.counters["capture_over_floor"] = capture / (trace + bytes);
}

void Register() {
    const char* models[] = {"QD320003", "QD375000"};
    const int counts[] = {1000, 5000, 65536};
    for (TTransport transport : {TTransport::Udp, TTransport::Pty})
        for (const char* model : models)
            for (int count : counts) {
                const std::string suffix =
                    std::string("/") + Name(transport) + "/" + model + "/" + std::to_string(count);
                for (auto [name, run] : {std::pair{"Capture", &BM_Capture}, std::pair{"Upload", &BM_Upload},
                                         std::pair{"Bytes", &BM_Bytes}, std::pair{"Convert", &BM_Convert}})
                    benchmark::RegisterBenchmark((name + suffix).c_str(), run, transport, std::string(model),
                                                 count)
                        ->UseRealTime()
                        ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark(("Ratios" + suffix).c_str(), &BM_Ratios, transport,
                                             std::string(model), count)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Register();
    benchmark::RunSpecifiedBenchmarks();
    Devices().clear();
    benchmark::Shutdown();
    return 0;
}
