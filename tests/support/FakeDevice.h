// Devices for link tests: the simulated device's interpreter behind a real UDP socket or the master
// side of a pseudo-terminal, with faults on demand (wrong tag, duplicates, short packets, corrupted
// echo, delay, silence). Each serves from its own thread until destroyed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/KelVM.h"
#include "link/KelWire.h"
#include "platform/TextUtil.h"
#include "platform/Thread.h"
#include "platform/UdpSocket.h"
#include "tests/support/PtyPair.h"

namespace quindral::test {

struct TFakeOptions {
    std::string Model = "QD320003";
    uint16_t ReplyTag = 0;   // first two bytes of every reply packet
    bool Duplicate = false;  // every reply packet twice
    bool ShortFirst = false; // a 4-byte packet before every reply
    int DelayMs = 0;         // before answering anything
    bool CorruptEcho = false;
    bool Silent = false;
    bool ShortId = false;    // "?" answered with fewer than 10 bytes
    bool UnframedId = false; // "?" answered with 10 bytes that lack the CRs around the identifier
    std::string AuxId = {};  // identifier of a device behind this one; empty: nothing behind it answers
    int DropNth = 0;         // the answer to the Nth command received (from 1) is lost; 0 none
};

class TFakeVM : public TKelVM {
public:
    TFakeVM(const std::string& id, bool shortId, const std::string& auxId = "", bool unframedId = false)
        : TKelVM(id), FShortId(shortId), FUnframedId(unframedId), FAuxId(auxId) {
        Opcodes[static_cast<uint8_t>('x')] = opInner;
        Opcodes[static_cast<uint8_t>('|')] = opInnerLast;
    }

protected:
    static constexpr uint8_t opInner = 0x20;
    static constexpr uint8_t opInnerLast = 0x21;

    bool Execute(uint8_t op) override {
        if (op == opIdentify && FShortId) {
            Reply += "\rQD\r";
            return true;
        }
        if (op == opIdentify && FUnframedId) {
            Reply += "Q" + FId + "3";
            return true;
        }
        // A device behind this one: collects the wrapped command and answers its "?" after the extra byte.
        if (op == opInner || op == opInnerLast) {
            FInner += static_cast<char>(Registers[regValue]);
            if (op == opInner) return true;
            Reply += '\0';
            if (FInner == "?" && !FAuxId.empty()) Reply += "\r" + FAuxId + "\r";
            FInner.clear();
            return true;
        }
        return TKelVM::Execute(op);
    }

public:
    // Text written into the flash from address on, as an earlier session would have left it.
    void SetFlash(int address, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            Flash[(static_cast<std::size_t>(address) + i) % Flash.size()] = static_cast<uint8_t>(text[i]);
    }

private:
    bool FShortId;
    bool FUnframedId;
    std::string FAuxId;
    std::string FInner;
};

class TFakeDevice : public TThread {
public:
    // vm: the interpreter to serve with; none: a TFakeVM for the options' model.
    explicit TFakeDevice(const TFakeOptions& options, std::unique_ptr<TKelVM> vm = nullptr)
        : TThread(true), Options(options),
          VM(vm ? std::move(vm)
                : std::make_unique<TFakeVM>(options.Model, options.ShortId, options.AuxId,
                                            options.UnframedId)) {}

    std::vector<std::string> Received() {
        std::lock_guard lock(FLock);
        return FReceived;
    }
    // f(interpreter) under the device's lock, so that it may change while the device serves.
    template <typename F>
    auto WithVM(F f) {
        std::lock_guard lock(FLock);
        return f(*VM);
    }
    // From now on the device hears commands but answers none (or answers again).
    void SetSilent(bool silent) {
        std::lock_guard lock(FLock);
        Options.Silent = silent;
    }
    std::string Flash(int from, int count) {
        std::lock_guard lock(FLock);
        std::string out;
        for (int i = from; i < from + count; ++i)
            out += static_cast<char>(VM->FlashByte(static_cast<uint8_t>(i)));
        return out;
    }

protected:
    // Runs the received command bytes and returns what the device sends back.
    std::string Answer(const std::string& received) {
        std::lock_guard lock(FLock);
        FReceived.push_back(received);
        if (Options.Silent) return {};
        VM->Run(received);
        std::string reply = VM->Take(0);
        if (static_cast<int>(FReceived.size()) == Options.DropNth) return {};
        if (Options.CorruptEcho && !reply.empty()) reply[0] = static_cast<char>(reply[0] ^ 0x20);
        return reply;
    }

    TFakeOptions Options;
    std::mutex FLock;
    std::unique_ptr<TKelVM> VM;
    std::vector<std::string> FReceived;
};

class TFakeUdpDevice : public TFakeDevice {
public:
    // Multicast: listens on the group (joined on loopback) at an ephemeral port.
    explicit TFakeUdpDevice(const TFakeOptions& options, bool multicast = false,
                            std::unique_ptr<TKelVM> vm = nullptr)
        : TFakeDevice(options, std::move(vm)) {
        Socket.CreateSocket();
        if (multicast) {
            Socket.Bind("0.0.0.0", "0");
            Socket.AddMembership(MulticastGroupText, "127.0.0.1");
        } else {
            Socket.Bind("127.0.0.1", "0");
        }
        Start();
    }
    ~TFakeUdpDevice() override {
        Terminate();
        WaitFor();
    }
    uint16_t Port() const { return Socket.LocalPort(); }
    // The link text for this device: "UDP:127.0.0.1:<port>[:<tag>[:<pattern>]]".
    std::string Spec(const std::string& tail = "") const { return "UDP:127.0.0.1:" + HexPort() + tail; }
    std::string HexPort() const { return HexUpper(Port(), 4); }
    static constexpr const char* MulticastGroupText = "230.10.10.10";

protected:
    void Execute() override {
        uint8_t sequence = 0;
        while (!Terminated()) {
            std::string fromIp;
            uint16_t fromPort = 0;
            std::string packet = Socket.RecvPacketFrom(5, &fromIp, &fromPort);
            if (packet.size() < 2) continue;
            std::string reply = Answer(packet.substr(1));
            if (reply.empty()) continue;
            if (Options.DelayMs > 0 && WaitTerminate(Options.DelayMs)) break;
            if (Options.ShortFirst) Socket.SendTo(fromIp, fromPort, std::string("\0\0\0\0", 4));
            for (std::size_t at = 0; at < reply.size(); at += 1024) {
                std::string out = {static_cast<char>(Options.ReplyTag >> 8),
                                   static_cast<char>(Options.ReplyTag & 0xFF), '\0',
                                   static_cast<char>(sequence++)};
                out += reply.substr(at, 1024);
                Socket.SendTo(fromIp, fromPort, out);
                if (Options.Duplicate) Socket.SendTo(fromIp, fromPort, out);
            }
        }
    }

private:
    TUdpSocket Socket;
};

class TFakePtyDevice : public TFakeDevice {
public:
    explicit TFakePtyDevice(const TFakeOptions& options) : TFakeDevice(options) { Start(); }
    ~TFakePtyDevice() override {
        Terminate();
        WaitFor();
    }
    std::string Spec() const { return "TTY:" + Pty.SlavePath(); }
    // Closes the master side from the serving thread, as pulling the adapter would; returns once closed.
    void Unplug() {
        FUnplug = true;
        FUnplugged.WaitFor();
    }

protected:
    void Execute() override {
        while (!Terminated()) {
            if (FUnplug) {
                Pty.CloseMaster();
                FUnplugged.SetEvent();
                WaitTerminate(-1);
                break;
            }
            pollfd p{Pty.Master(), POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            if (!(p.revents & POLLIN)) {
                // No one has the line open yet.
                WaitTerminate(5);
                continue;
            }
            char buffer[4096];
            ssize_t n = ::read(Pty.Master(), buffer, sizeof buffer);
            if (n <= 0) continue;
            std::string reply = Answer(std::string(buffer, static_cast<std::size_t>(n)));
            if (Options.DelayMs > 0 && WaitTerminate(Options.DelayMs)) break;
            if (!reply.empty()) Pty.Send(reply);
        }
    }

private:
    TPtyPair Pty;
    std::atomic<bool> FUnplug{false};
    TEvent FUnplugged{true, false};
};

} // namespace quindral::test
