// quindral-emulator: a bench Quindral device on a UDP loopback address or a pseudo-terminal, with
// configurable signals and faults. Its first output line names the link a host opens; it runs until
// SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "emulator/EmuFamily.h"
#include "emulator/EmuServer.h"
#include "link/KelLinkSpec.h"
#include "platform/TextUtil.h"
#include "tools/CommandLine.h"
#include "tools/StopSignal.h"

using namespace quindral;

namespace {

// Upper bound on a channel's FREQ in hertz, checked in ParseChannel.
constexpr double MaxFrequency = 1e9; // Hz

// Stop signals come first; when they cannot be installed, SIGPIPE is left as it was and main ends
// with 1.
bool InstallSignals() {
    if (!InstallStopSignals()) return false;
    // A reader of our output that goes away must not end the device.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// The whole text must be one number. from_chars must use up every character, so "1.5x" and " 2"
// fail, and so does empty text. from_chars also reads "inf" and "nan", which is why callers check
// isfinite.
std::optional<double> ParseNumber(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty fields are kept, so there is always one part more than there are separators. For example,
// "a::b" gives "a", "" and "b", and "" gives a single empty part.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + 1)
        parts.emplace_back(text.substr(from, at - from));
    parts.emplace_back(text.substr(from));
    return parts;
}

// "N=SHAPE:FREQ:AMPL[:OFFSET[:DUTY]]" into config's channel N; a message for the user on failure.
std::string ParseChannel(const std::string& text, TEmuConfig& config) {
    // The names are distinct, so at most one entry matches a SHAPE field.
    static const std::pair<const char*, TEmuSignal::TShape> shapes[] = {{"sine", TEmuSignal::esSine},
                                                                        {"square", TEmuSignal::esSquare},
                                                                        {"triangle", TEmuSignal::esTriangle},
                                                                        {"dc", TEmuSignal::esDC},
                                                                        {"noise", TEmuSignal::esNoise}};
    // This usage text is built once, and each refusal below appends its reason in parentheses.
    const std::string usage = "--ch takes N=SHAPE:FREQ:AMPL[:OFFSET[:DUTY]], not '" + text + "'";
    const std::size_t equals = text.find('=');
    // The '=' must sit at index 1, so N is exactly one digit from 0 to 3. A missing '=' gives npos
    // and fails here too. "2=sine:50:1" passes, while "12=sine:50:1" does not.
    if (equals != 1 || text[0] < '0' || text[0] > '3') return usage + " (N is a channel 0-3)";
    // substr(2) skips "N=". The fields are SHAPE, FREQ and AMPL, then optionally OFFSET and DUTY.
    const std::vector<std::string> fields = SplitAt(std::string_view(text).substr(2), ':');
    if (fields.size() < 3 || fields.size() > 5) return usage;
    TEmuSignal signal;
    bool known = false;
    // The loop has no break. It only sets the shape when a name matches exactly, and the match is
    // case-sensitive.
    for (const auto& [name, shape] : shapes) {
        if (fields[0] == name) {
            signal.Shape = shape;
            known = true;
        }
    }
    if (!known) return usage + " (SHAPE is sine, square, triangle, dc or noise)";
    // Field i goes to numbers[i-1], giving FREQ, AMPL, OFFSET and DUTY in that order. Slots beyond
    // the fields given stay empty.
    std::optional<double> numbers[4];
    for (std::size_t i = 1; i < fields.size(); ++i) {
        numbers[i - 1] = ParseNumber(fields[i]);
        if (!numbers[i - 1]) return usage + " ('" + fields[i] + "' is not a number)";
    }
    // This rejects the inf and nan that ParseNumber accepts. Empty slots are skipped.
    for (const std::optional<double>& number : numbers)
        if (number && !std::isfinite(*number)) return usage + " (numbers are finite)";
    // At least three fields passed the check above, so numbers[0] and numbers[1] are always set.
    signal.Frequency = *numbers[0];
    signal.Amplitude = *numbers[1];
    // When OFFSET or DUTY is not given, the signal keeps the value TEmuSignal starts with.
    if (numbers[2]) signal.Offset = *numbers[2];
    if (numbers[3]) signal.Duty = *numbers[3];
    if (signal.Frequency < 0 || signal.Amplitude < 0) return usage + " (FREQ and AMPL are >= 0)";
    // Far above any converter's rate, and low enough that the phase never overflows to infinity.
    if (signal.Frequency > MaxFrequency) return usage + " (FREQ is at most 1e9 Hz)";
    if (signal.Duty < 0 || signal.Duty > 1) return usage + " (DUTY is 0..1)";
    // Index 0..3 was checked above. A later --ch for the same N replaces the earlier signal.
    config.Channels[static_cast<std::size_t>(text[0] - '0')] = signal;
    return {};
}

// "N=VOLTS" into config's zero error of analog input N.
std::string ParseZeroError(const std::string& text, TEmuConfig& config) {
    const std::string usage = "--zero-error takes N=VOLTS, not '" + text + "'";
    // A size of at least 3 leaves at least one character after "N=" to read as VOLTS.
    if (text.size() < 3 || text[1] != '=' || text[0] < '0' || text[0] > '3')
        return usage + " (N is a channel 0-3)";
    // For example, "1=-0.02" stores -0.02 as the zero error of input 1.
    const std::optional<double> volts = ParseNumber(std::string_view(text).substr(2));
    if (!volts || !std::isfinite(*volts)) return usage + " (VOLTS is a finite number)";
    config.ZeroError[static_cast<std::size_t>(text[0] - '0')] = *volts;
    return {};
}

// "counter" switches the logic lines to counting. Otherwise the text must be 0x or 0X followed by
// at most 0xFF, and a fixed pattern also turns counting off. For example, "0xA5" stores 165.
std::string ParseLogic(const std::string& text, TEmuConfig& config) {
    if (text == "counter") {
        config.LogicCounter = true;
        return {};
    }
    std::optional<uint32_t> pattern;
    // The size check demands at least one digit after the prefix. Without the prefix, pattern
    // stays empty and the text is refused.
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X")))
        pattern = ParseHex(text.substr(2));
    if (!pattern || *pattern > 0xFF) return "--logic takes counter or 0xNN, not '" + text + "'";
    config.LogicCounter = false;
    config.LogicPattern = static_cast<uint8_t>(*pattern);
    return {};
}

// "ADDR[:PORT]" with a decimal port (default the device port 16385).
std::string ParseUdp(const std::string& text, TEmuUdpOptions& udp) {
    // With no colon, substr(0, npos) keeps the whole text as the address.
    const std::size_t colon = text.find(':');
    udp.IPAddress = text.substr(0, colon);
    std::optional<int32_t> port = ParseDecimal(DefaultPortText);
    if (colon != std::string::npos) port = ParseDecimal(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535)
        return "--udp takes ADDR[:PORT] with a decimal port 0..65535, not '" + text + "'";
    udp.Port = static_cast<uint16_t>(*port);
    // The port is checked before the address, so a bad port is reported even when the address is
    // also refused.
    if (!IsLoopbackAddress(udp.IPAddress))
        return "--udp only listens on loopback addresses (127.x.y.z), not '" + udp.IPAddress + "'";
    return {};
}

// A model is accepted only with exactly 8 characters, each an uppercase letter or a digit. main
// uppercases the model first, so lowercase input passes. An empty model fails on its size.
std::string CheckModel(const std::string& model) {
    bool plain = model.size() == 8;
    for (char c : model)
        plain = plain && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    return plain ? std::string()
                 : "--model takes an 8-character identifier such as QD320003, not '" + model + "'";
}

// Faults the pseudo-terminal cannot carry; a message for the user, empty when faults fit the line.
std::string CheckFaultsFitLine(bool pty, const TEmuFaults& faults) {
    // Under --udp every fault fits, and so does a pseudo-terminal list without these two.
    if (pty && (faults.Duplicate || faults.WrongTag)) return "the duplicate and wrong-tag faults need --udp";
    return {};
}

// Reads fault lists from standard input while the device serves, one a line; each replaces the faults
// for the commands that follow and is acknowledged on standard output. Main thread only.
class TFaultControl {
public:
    // The server is held by reference, so it must outlive this object, as it does in main.
    TFaultControl(TEmuServer& server, bool pty) : Server(server), Pty(pty) {}

    // Reads what standard input holds; false once it is closed (the faults then stay as they are).
    bool Read() {
        char buf[512];
        const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        // EINTR and EAGAIN keep the control alive. Any other read error counts like a closed
        // input.
        if (got < 0) return errno == EINTR || errno == EAGAIN;
        if (got == 0) return false;
        // Pending keeps a partial line across reads until its newline arrives.
        Pending.append(buf, static_cast<std::size_t>(got));
        // Each complete line is applied in the order received, without its newline.
        for (std::size_t end; (end = Pending.find('\n')) != std::string::npos;) {
            Apply(Pending.substr(0, end));
            Pending.erase(0, end + 1);
        }
        // A line this long is not a fault list; dropping it keeps the buffer bounded.
        if (Pending.size() > MaxLine) Pending.clear();
        return true;
    }

private:
    static constexpr std::size_t MaxLine = 4096;

    // A fresh TEmuFaults is parsed, so a refused line never touches the server's current faults.
    void Apply(const std::string& line) {
        TEmuFaults faults;
        std::string problem = ParseFaultList(line, faults);
        // The line check only runs when the list parsed.
        if (problem.empty()) problem = CheckFaultsFitLine(Pty, faults);
        if (!problem.empty()) {
            std::fprintf(stderr, "quindral-emulator: fault list refused, the faults stay as they were: %s\n",
                         problem.c_str());
            return;
        }
        // The acknowledgement is printed only after SetFaults. It is flushed so a host reading
        // through a pipe sees it at once.
        Server.SetFaults(faults);
        std::printf("faults %s\n", Trim(line).c_str());
        std::fflush(stdout);
    }

    TEmuServer& Server;
    bool Pty;
    std::string Pending;
};

// Waits for SIGINT or SIGTERM, applying fault lists from standard input when control is given; false
// when the server's thread ended first.
bool WaitForStop(const TEmuServer& server, TFaultControl* control) {
    // The stop descriptor is always polled. Standard input is polled only while count is 2.
    pollfd fds[2] = {{StopSignalFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    nfds_t count = control ? 2 : 1;
    // The short wait only notices a server thread that failed; stopping comes through the pipe.
    for (;;) {
        // poll returns 0 on the 500 ms timeout or -1 on an interrupted wait. Either way it falls
        // through to the Ended check.
        const int n = ::poll(fds, count, 500);
        // A stop signal wins over input that arrived in the same wake-up.
        if (n > 0 && fds[0].revents) return true;
        // Once Read reports closed input, count drops to 1. This stops standard input from being
        // polled again, since it would keep waking poll.
        if (n > 0 && count == 2 && fds[1].revents && !control->Read()) count = 1;
        if (server.Ended()) return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "A bench Quindral device on loopback UDP or a pseudo-terminal. The first output line is\n"
        "\"listening SPEC\", SPEC being the link a host opens (quindral-scan SPEC); with --multicast a\n"
        "second line names the group link. Runs until SIGINT or SIGTERM, then prints\n"
        "\"stopped after N commands\" (UDP packets or pseudo-terminal reads received).\n"
        "Models with a separate generator (QD340000, QD350000, QD375000, QD376000) carry one.\n"
        "Faults (--fault NAME=VALUE): drop=N loses every Nth reply packet; duplicate=1 sends every\n"
        "packet twice; wrong-tag=1 tags replies with the complement of --tag; delay=MS holds back\n"
        "everything the device says; corrupt-echo=N flips a bit of the first byte of every Nth\n"
        "reply; silence=N answers N commands, then nothing; hangup=N answers N commands, then\n"
        "closes the line. With --faults-from-stdin each line read while serving is a fault list,\n"
        "\"NAME=VALUE ...\" or \"healthy\", that replaces every fault for the commands received after it\n"
        "and is acknowledged with a line \"faults LIST\" (a refused list leaves the faults alone).",
        "quindral-emulator"};
    std::string udpText;
    bool pty = false;
    std::string model = "QD320003";
    std::vector<std::string> channels;
    std::vector<std::string> zeroErrors;
    std::string logic;
    std::vector<std::string> faultTexts;
    bool multicast = false;
    std::string tagText;
    int playbackInput = -1;
    bool faultsFromStdin = false;
    auto* udpOption =
        app.add_option("--udp", udpText,
                       "listen on UDP ADDR (127.x.y.z) at decimal PORT (16385; 0 any free port)")
            ->type_name("ADDR[:PORT]");
    auto* ptyOption = app.add_flag("--pty", pty, "serve a pseudo-terminal; the host opens TTY:<path>");
    udpOption->excludes(ptyOption);
    app.add_option("--model", model, "model identifier the device reports, any case (QD320003)")
        ->type_name("ID");
    app.add_option("--ch", channels,
                   "signal of channel N (0-3); SHAPE sine, square, triangle, dc or noise, "
                   "FREQ Hz, AMPL and OFFSET volts, DUTY 0..1")
        ->type_name("N=SHAPE:FREQ:AMPL[:OFFSET[:DUTY]]");
    app.add_option("--zero-error", zeroErrors,
                   "analog input N adds VOLTS to all it carries, on every range (an uncalibrated zero)")
        ->type_name("N=VOLTS");
    app.add_option("--logic", logic, "logic lines: counter, or a fixed pattern 0xNN")
        ->type_name("counter|0xNN");
    app.add_option("--fault", faultTexts, "inject a fault (see above)")->type_name("NAME=VALUE");
    app.add_flag("--multicast", multicast, "also receive the device multicast group (UDP only)");
    app.add_option("--tag", tagText, "UDP reply tag, 4 hexadecimal digits (none)")->type_name("HHHH");
    app.add_option("--playback-input", playbackInput,
                   "analog input N hears the playback output of the models that have one (none)")
        ->check(CLI::Range(0, 3))
        ->type_name("N");
    app.add_flag("--faults-from-stdin", faultsFromStdin,
                 "read fault lists from standard input while serving (see above)");
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;
    auto usage = [](const std::string& message) {
        std::fprintf(stderr, "quindral-emulator: %s\n", message.c_str());
        return 2;
    };
    // This is true when neither --udp nor --pty was given, and also when both were given (which
    // the excludes rule already refuses).
    if (udpText.empty() == !pty) return usage("give --udp ADDR[:PORT] or --pty");
    TEmuConfig config;
    TEmuFaults faults;
    TEmuUdpOptions udp;
    // The model is uppercased before CheckModel, so "qd320003" is accepted as QD320003.
    for (char& c : model)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Each parser below runs only while error is empty, so only the first problem is reported.
    std::string error = CheckModel(model);
    config.Model = model;
    // A model that carries a separate generator answers the host's question for it.
    config.Nested = EmuGenerator(model);
    config.PlaybackInput = playbackInput;
    for (const std::string& text : channels)
        if (error.empty()) error = ParseChannel(text, config);
    for (const std::string& text : zeroErrors)
        if (error.empty()) error = ParseZeroError(text, config);
    if (error.empty() && !logic.empty()) error = ParseLogic(logic, config);
    for (const std::string& text : faultTexts)
        if (error.empty()) error = ParseFault(text, faults);
    if (error.empty() && !udpText.empty()) error = ParseUdp(udpText, udp);
    // The tag must be exactly 4 characters of hexadecimal. ReplyTag gets 0 on failure, but the set
    // error ends the run anyway.
    if (error.empty() && !tagText.empty()) {
        std::optional<uint32_t> tag = tagText.size() == 4 ? ParseHex(tagText) : std::nullopt;
        if (!tag) error = "--tag takes 4 hexadecimal digits, not '" + tagText + "'";
        udp.ReplyTag = static_cast<uint16_t>(tag.value_or(0));
    }
    if (error.empty() && pty && (multicast || !tagText.empty())) error = "--multicast and --tag need --udp";
    // Faults from the command line meet the same pseudo-terminal rule as the lists read from
    // standard input.
    if (error.empty()) error = CheckFaultsFitLine(pty, faults);
    if (!error.empty()) return usage(error);
    udp.Multicast = multicast;

    // The stop signals are installed before the server starts, so a signal can never arrive
    // unhandled while it runs.
    if (!InstallSignals()) {
        std::fprintf(stderr, "quindral-emulator: cannot install the signal handlers\n");
        return 1;
    }
    // On failure the factory leaves its reason in error, and it is printed below.
    auto server = pty ? TEmuServer::CreatePty(config, faults, &error)
                      : TEmuServer::CreateUdp(udp, config, faults, &error);
    if (!server) {
        std::fprintf(stderr, "quindral-emulator: %s\n", error.c_str());
        return 1;
    }
    // The flush makes the link specification reach a host waiting on a pipe before the device
    // serves.
    std::printf("listening %s\n", server->Spec().c_str());
    if (!server->MulticastSpec().empty()) std::printf("listening %s\n", server->MulticastSpec().c_str());
    std::fflush(stdout);
    // The control is always built, but it is passed to WaitForStop only with --faults-from-stdin.
    TFaultControl control(*server, pty);
    // false means the server's thread ended by itself, and its fatal exception text is reported
    // with exit status 1.
    if (!WaitForStop(*server, faultsFromStdin ? &control : nullptr)) {
        std::fprintf(stderr, "quindral-emulator: the device stopped: %s\n", server->FatalException().c_str());
        return 1;
    }
    // A clean stop prints how many commands were received and exits with 0.
    std::printf("stopped after %lld commands\n", static_cast<long long>(server->Commands()));
    return 0;
}
