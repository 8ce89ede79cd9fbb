/*
 * Parses the fault settings a user types and counts commands, replies and packets, so that a
 * TEmuFaultGate can tell when each configured fault strikes. ParseFaultList splits a
 * blank-separated list into NAME=VALUE items and hands each to ParseFault, writing into a scratch
 * set so that the caller's faults change only when every item parses. The gate's counters only
 * grow: Every makes drop and corrupt-echo strike periodically in them, while silence and hangup
 * compare the command count with a threshold.
 */
#include "emulator/EmuFaults.h"

#include <algorithm>

#include "platform/TextUtil.h"

namespace quindral {

namespace {
// Long enough for any bench experiment, short enough that a typo does not stall a device for days.
constexpr int MaxDelayMs = 600000;
// The echo's letters turn into other letters (or control characters), which an echo check must notice.
constexpr char CorruptBit = 0x20;

// True on every nth count: n = 3 strikes at counts 3, 6 and 9; n = 0 never strikes, and the n > 0
// test keeps % from dividing by zero.
bool Every(int n, int64_t count) {
    return n > 0 && count % n == 0;
}
} // namespace

std::string ParseFault(std::string_view text, TEmuFaults& faults) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return "a fault is NAME=VALUE, not '" + std::string(text) + "'";
    const std::string name(text.substr(0, equals));
    const std::string valueText(text.substr(equals + 1));
    const std::optional<int32_t> value = ParseDecimal(valueText);
    // An empty result counts as unreadable text; negative numbers are refused here for every
    // fault.
    if (!value || *value < 0) return "fault " + name + " takes a whole number >= 0, not '" + valueText + "'";
    const bool flag = *value != 0;
    if ((name == "duplicate" || name == "wrong-tag") && *value > 1)
        return "fault " + name + " takes 0 or 1, not '" + valueText + "'";
    if (name == "drop")
        faults.Drop = *value;
    else if (name == "duplicate")
        faults.Duplicate = flag;
    else if (name == "wrong-tag")
        faults.WrongTag = flag;
    else if (name == "delay") {
        if (*value > MaxDelayMs) return "fault delay is at most " + std::to_string(MaxDelayMs) + " ms";
        faults.DelayMs = *value;
    } else if (name == "corrupt-echo")
        faults.CorruptEcho = *value;
    else if (name == "silence")
        faults.Silence = *value;
    else if (name == "hangup")
        faults.Hangup = *value;
    else
        return "unknown fault '" + name +
               "' (drop, duplicate, wrong-tag, delay, corrupt-echo, silence, hangup)";
    return {};
}

std::string ParseFaultList(std::string_view text, TEmuFaults& faults) {
    TEmuFaults parsed;
    bool named = false;
    std::size_t from = 0;
    for (;;) {
        from = text.find_first_not_of(" \t\r", from);
        if (from == std::string_view::npos) break;
        const std::size_t to = std::min(text.find_first_of(" \t\r", from), text.size());
        const std::string_view item = text.substr(from, to - from);
        from = to;
        // "healthy" counts only as the sole item; anywhere else it reaches ParseFault and fails
        // for want of an '='.
        if (item == "healthy" && !named && text.find_first_not_of(" \t\r", to) == std::string_view::npos) {
            faults = TEmuFaults{};
            return {};
        }
        named = true;
        if (std::string problem = ParseFault(item, parsed); !problem.empty()) return problem;
    }
    if (!named) return "name the faults (NAME=VALUE ...) or say healthy";
    // Replaces the whole set at once, so any fault not named goes back to off.
    faults = parsed;
    return {};
}

bool TEmuFaultGate::Command() {
    ++FCommands;
    return Answering();
}

bool TEmuFaultGate::Answering() const {
    // With Silence = 2, commands 1 and 2 are answered; from the third command on, FCommands is 3 >
    // 2 and nothing goes out.
    return !(FFaults.Silence && FCommands > *FFaults.Silence) && !HangUpDue();
}

bool TEmuFaultGate::HangUpDue() const {
    return FFaults.Hangup && FCommands > *FFaults.Hangup;
}

void TEmuFaultGate::ShapeReply(std::string& reply) {
    // Empty replies are not counted, so corrupt-echo's N counts only replies that carry bytes.
    if (reply.empty()) return;
    ++FReplies;
    if (Every(FFaults.CorruptEcho, FReplies)) reply[0] = static_cast<char>(reply[0] ^ CorruptBit);
}

bool TEmuFaultGate::PassPacket() {
    ++FPackets;
    return !Every(FFaults.Drop, FPackets);
}

} // namespace quindral
