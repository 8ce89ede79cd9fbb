// A device for acquisition tests: the simulated device's interpreter behind a UDP socket on 127.0.0.1,
// answering the capture commands (D, A, T, K, W) from a script the test fills. Registers written by the
// host are kept, so an answer may depend on them. Serves from its own thread until destroyed.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link/KelVM.h"
#include "tests/support/FakeDevice.h"

namespace quindral::test {

class TScriptVM : public TKelVM {
public:
    // What a command character answers, after its echo; empty: nothing.
    using TAnswer = std::function<std::string(const TScriptVM&)>;

    explicit TScriptVM(const std::string& id) : TKelVM(id) {
        for (char c : std::string("DAKTW"))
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

// Holds the fake device rather than deriving from it: its thread starts in its constructor.
class TScriptedDevice {
public:
    explicit TScriptedDevice(const std::string& model)
        : Device(TFakeOptions{.Model = model}, false, std::make_unique<TScriptVM>(model)) {}

    // The script may be changed while the device serves.
    template <typename F>
    auto With(F f) {
        return Device.WithVM([&f](TKelVM& vm) { return f(static_cast<TScriptVM&>(vm)); });
    }
    std::string Spec() const { return Device.Spec(); }

private:
    TFakeUdpDevice Device;
};

} // namespace quindral::test
