// Faults an emulator server injects into what goes back to the host, each off by default, and the
// counters that decide when each strikes. A TEmuFaultGate belongs to one server thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quindral {

struct TEmuFaults {
    int Drop = 0;                 // every Nth reply packet (pseudo-terminal: reply write) is lost; 0 none
    bool Duplicate = false;       // UDP: every reply packet goes out twice
    bool WrongTag = false;        // UDP: reply packets carry the complement of the reply tag
    int DelayMs = 0;              // everything the device sends leaves this much later, in order
    int CorruptEcho = 0;          // every Nth reply has a bit of its first byte flipped; 0 none
    std::optional<int> Silence{}; // commands answered; from the next command on nothing goes out
    std::optional<int> Hangup{};  // commands answered; the next command closes the line
};

// Sets the fault that "NAME=VALUE" names (drop, duplicate, wrong-tag, delay, corrupt-echo, silence,
// hangup); returns a message for the user, empty on success.
std::string ParseFault(std::string_view text, TEmuFaults& faults);
// A whole set of faults: "healthy" (none), or NAME=VALUE items separated by blanks, every fault not named
// off. faults is left unchanged on failure; returns a message for the user, empty on success.
std::string ParseFaultList(std::string_view text, TEmuFaults& faults);

class TEmuFaultGate {
public:
    explicit TEmuFaultGate(const TEmuFaults& faults) : FFaults(faults) {}

    // Counts a received command; false when the device no longer answers it.
    bool Command();
    // Whether the device still sends anything, answers or output of its own accord.
    bool Answering() const;
    // A command came after the last one the line serves: close it now.
    bool HangUpDue() const;
    // A reply of the device to one command, after the corrupt-echo fault.
    void ShapeReply(std::string& reply);
    // Counts one outgoing packet; false when it is to be lost.
    bool PassPacket();

private:
    TEmuFaults FFaults;
    int64_t FCommands = 0;
    int64_t FReplies = 0;
    int64_t FPackets = 0;
};

} // namespace quindral
