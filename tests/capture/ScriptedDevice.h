// A device for acquisition tests: the simulated device's interpreter behind a UDP socket on 127.0.0.1,
// answering the capture commands (D, A, T, K) from a script the test fills. Registers written by the
// host are kept, so an answer may depend on them. Serves from its own thread until destroyed.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "link/KelVM.h"
#include "platform/Thread.h"
#include "platform/UdpSocket.h"

namespace quindral::test {

class TScriptVM : public TKelVM {
public:
    // What a command character answers, after its echo; empty: nothing.
    using TAnswer = std::function<std::string(const TScriptVM&)>;

    explicit TScriptVM(const std::string& id) : TKelVM(id) {
        for (char c : std::string("DAKT"))
            Opcodes[static_cast<uint8_t>(c)] = static_cast<uint8_t>(opFirstCommand + (c - 'A'));
    }

    // Each command character takes its answers in order; once they are used up it answers nothing.
    void Add(char command, TAnswer answer) { FAnswers[command].push_back(std::move(answer)); }
    void Add(char command, const std::string& reply) {
        Add(command, [reply](const TScriptVM&) { return reply; });
    }
    int Seen(char command) const {
        auto it = FSeen.find(command);
        return it == FSeen.end() ? 0 : it->second;
    }
    using TKelVM::Register;

protected:
    static constexpr uint8_t opFirstCommand = 0x40;

    bool Execute(uint8_t op) override {
        if (op < opFirstCommand || op >= opFirstCommand + 26) return TKelVM::Execute(op);
        const char command = static_cast<char>('A' + (op - opFirstCommand));
        ++FSeen[command];
        auto& answers = FAnswers[command];
        if (!answers.empty()) {
            Reply += answers.front()(*this);
            answers.pop_front();
        }
        return true;
    }

private:
    std::map<char, std::deque<TAnswer>> FAnswers;
    std::map<char, int> FSeen;
};

class TScriptedDevice : public TThread {
public:
    explicit TScriptedDevice(const std::string& model) : TThread(true), VM(model) {
        Socket.CreateSocket();
        Socket.Bind("127.0.0.1", "0");
        Start();
    }
    ~TScriptedDevice() override {
        Terminate();
        WaitFor();
    }

    // The script may be changed while the device serves.
    template <typename F>
    auto With(F f) {
        std::lock_guard lock(FLock);
        return f(VM);
    }
    std::string Spec() const {
        static const char digits[] = "0123456789ABCDEF";
        const uint16_t p = Socket.LocalPort();
        return std::string("UDP:127.0.0.1:") + digits[p >> 12] + digits[(p >> 8) & 15] +
               digits[(p >> 4) & 15] + digits[p & 15];
    }

protected:
    void Execute() override {
        uint8_t sequence = 0;
        while (!Terminated()) {
            std::string fromIp;
            uint16_t fromPort = 0;
            const std::string packet = Socket.RecvPacketFrom(5, &fromIp, &fromPort);
            if (packet.size() < 2) continue;
            std::string reply;
            {
                std::lock_guard lock(FLock);
                std::string rest = packet.substr(1);
                while (!rest.empty()) {
                    rest = VM.Feed(rest);
                    if (!rest.empty()) rest.erase(0, 1);
                }
                reply = VM.Take(0);
            }
            for (std::size_t at = 0; at < reply.size(); at += 1024) {
                std::string out = {'\0', '\0', '\0', static_cast<char>(sequence++)};
                out += reply.substr(at, 1024);
                Socket.SendTo(fromIp, fromPort, out);
            }
        }
    }

private:
    std::mutex FLock;
    TScriptVM VM;
    TUdpSocket Socket;
};

} // namespace quindral::test
