// quindral-lib: runs calls of the library's procedural interface in order, as the application makes
// them, and prints one TAB-separated line per call: the function, its arguments as given, its result.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agency/KelLib.h"
#include "agency/Lib.h"
#include "platform/Thread.h"
#include "tools/CommandLine.h"
#include "tools/LibScript.h"

using namespace quindral;

namespace {

constexpr int ExitTimeOut = 4;
constexpr std::size_t LinkCapacity = 512;
constexpr auto WaitDumpInterval = std::chrono::milliseconds(10);

// Every line goes out whole and at once, also when the deadline strikes in the middle of a call.
std::mutex OutputLock;

void PrintLine(const std::string& line) {
    std::lock_guard lock(OutputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Ends the process with ExitTimeOut when the run is not over within its time: a call into the library
// that does not return cannot be stopped in any other way. The tool's main owns it and stops it.
class TDeadline : public TThread {
public:
    explicit TDeadline(int ms) : TThread(true), FMs(ms) { Start(); }
    ~TDeadline() override {
        Terminate();
        WaitFor();
    }
    void SetRunning(const std::string& call) {
        std::lock_guard lock(FLock);
        FRunning = call;
    }

protected:
    void Execute() override {
        if (WaitTerminate(FMs)) return;
        std::string running;
        {
            std::lock_guard lock(FLock);
            running = FRunning;
        }
        std::lock_guard lock(OutputLock);
        std::fprintf(stdout, "TIMEOUT\t%s\n", running.c_str());
        std::fflush(stdout);
        std::_Exit(ExitTimeOut);
    }

private:
    const int FMs;
    std::mutex FLock;
    std::string FRunning;
};

std::string Bool(bool value) {
    return value ? "true" : "false";
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// A dump into count NaNs: its result, the summary of what it wrote, then (samples) each value.
struct TDumpOutcome {
    int Result = 0;
    std::vector<double> Buffer;
};

TDumpOutcome Dump(int64_t count) {
    TDumpOutcome out;
    out.Buffer.assign(count > 0 ? static_cast<std::size_t>(count) : 0,
                      std::numeric_limits<double>::quiet_NaN());
    // A buffer is always given, so that the library's own check of count is what a negative one meets.
    double none = std::numeric_limits<double>::quiet_NaN();
    out.Result = LibDump(static_cast<int>(count), out.Buffer.empty() ? &none : out.Buffer.data());
    return out;
}

void PrintDump(const TLibCall& call, const TDumpOutcome& out, bool samples) {
    PrintLine(ResultLine(call, std::to_string(out.Result)) + "\t" +
              DumpSummary(out.Buffer.data(), out.Buffer.size()));
    if (!samples) return;
    for (std::size_t i = 0; i < out.Buffer.size(); ++i)
        PrintLine("sample\t" + std::to_string(i) + "\t" + FormatReal(out.Buffer[i]));
}

int Int(const TLibCall& call, std::size_t i) {
    return static_cast<int>(call.Ints[i]);
}

// Makes one call and prints its lines.
void Run(const TLibCall& call, bool samples) {
    const std::string& f = call.Name;
    std::optional<std::string> result;
    if (f == "LibOpen") {
        result = std::to_string(LibOpen(call.Texts[0].c_str(), Int(call, 1)));
    } else if (f == "LibClose") {
        LibClose();
    } else if (f == "LibCount") {
        result = std::to_string(LibCount(Int(call, 0)));
    } else if (f == "LibSelect") {
        result = std::to_string(LibSelect(Int(call, 0), Int(call, 1)));
    } else if (f == "LibMode") {
        result = std::to_string(LibMode(Int(call, 0)));
    } else if (f == "LibTime") {
        result = FormatReal(LibTime(call.Reals[0]));
    } else if (f == "LibRate") {
        result = FormatReal(LibRate(call.Reals[0]));
    } else if (f == "LibSize") {
        result = std::to_string(LibSize(Int(call, 0)));
    } else if (f == "LibEnable") {
        result = Bool(LibEnable(static_cast<uint8_t>(call.Ints[0])));
    } else if (f == "LibTrace") {
        result = Bool(LibTrace(call.Reals[0], call.Ints[1] != 0));
    } else if (f == "LibDump") {
        PrintDump(call, Dump(call.Ints[0]), samples);
        return;
    } else if (f == "LibRange") {
        result = FormatReal(LibRange(Int(call, 0)));
    } else if (f == "LibName") {
        result = Text(LibName());
    } else if (f == "LibLink") {
        char buffer[LinkCapacity];
        result = Text(LibLink(buffer, sizeof buffer));
    } else if (f == "LibInfo") {
        result = Text(LibInfo(Int(call, 0)));
    } else if (f == "Sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(call.Ints[0]));
    } else if (f == "WaitDump") {
        // Polls as an application collecting an asynchronous trace would.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(call.Ints[1]);
        TDumpOutcome out = Dump(call.Ints[0]);
        while (out.Result != call.Ints[0] && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(WaitDumpInterval);
            out = Dump(call.Ints[0]);
        }
        PrintDump(call, out, samples);
        return;
    }
    PrintLine(ResultLine(call, result));
}

std::string CallsHelp() {
    std::string text = "Calls (a function name, then its arguments as separate words):\n";
    for (const TLibCallShape& shape : LibCallShapes())
        text += std::string("  ") + shape.Name + (*shape.Usage ? " " : "") + shape.Usage + "\n";
    return text;
}

// Reads the calls of a script: one per line; blank lines and lines starting with '#' are skipped.
// Bad usage ends the tool with 2 at the line that has it, after the calls before it ran.
class TScript {
public:
    explicit TScript(std::istream& in) : FIn(in) {}
    // The next call, or nothing at the end; error is set on bad usage.
    std::optional<TLibCall> Next(std::string& error) {
        std::string line;
        while (std::getline(FIn, line)) {
            ++FLine;
            auto call = ParseLibLine(line, error);
            if (!error.empty()) error = "line " + std::to_string(FLine) + ": " + error;
            if (call || !error.empty()) return call;
        }
        return std::nullopt;
    }

private:
    std::istream& FIn;
    int FLine = 0;
};

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "quindral-lib [--script FILE|-] [--deadline SECONDS] [--samples] [CALL ...]\n"
        "Runs calls of the Quindral device library's procedural interface in order and prints one line\n"
        "per call, TAB-separated: the function name, each argument as given, then the result (integers\n"
        "in decimal, doubles in their shortest exact form, true/false, texts as they are; LibClose has\n"
        "no result). LibDump and WaitDump give a buffer of COUNT NaNs and add a field\n"
        "'written=K min=V max=V mean=V' over the values the call wrote; with --samples a line\n"
        "'sample<TAB>i<TAB>v' per value follows. A \\n inside an argument is a newline (link lists for\n"
        "LibOpen). Options come before the calls. With --script the calls come one per line (blank\n"
        "lines and lines starting with # are skipped) and each line is printed as its call ends; a bad\n"
        "line ends the run with 2 after the calls before it ran.\n"
        "Exit status: 0 every call ran, 2 bad usage (unknown function, wrong number of arguments, a\n"
        "number that does not read), 4 the --deadline passed (the call then running is printed as\n"
        "TIMEOUT<TAB>call).",
        "quindral-lib"};
    app.footer(CallsHelp() +
               "  Sleep waits MS milliseconds; WaitDump calls LibDump every 10 ms until it returns\n"
               "  COUNT or TIMEOUT_MS passed, and prints the last result.");
    std::string script;
    double deadline = 0;
    bool samples = false;
    app.add_option("--script", script, "read the calls from FILE, one per line, or from standard input (-)")
        ->type_name("FILE|-");
    app.add_option("--deadline", deadline, "seconds the whole run may take (no limit)")->type_name("SECONDS");
    app.add_flag("--samples", samples, "print every value of a dump");
    // Calls go to the end of the line unparsed: their negative numbers are no options.
    app.prefix_command();
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;
    const std::vector<std::string> words = app.remaining();

    if (app.count("--deadline") && !(deadline > 0 && std::isfinite(deadline))) {
        std::fprintf(stderr, "quindral-lib: --deadline takes a number of seconds above 0\n");
        return 2;
    }
    if (!script.empty() && !words.empty()) {
        std::fprintf(stderr, "quindral-lib: give the calls either with --script or on the command line\n");
        return 2;
    }
    std::ifstream file;
    if (!script.empty() && script != "-") {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "quindral-lib: cannot read the script '%s'\n", script.c_str());
            return 2;
        }
    }

    // Calls on the command line are all read before the first one runs.
    std::vector<TLibCall> calls;
    for (std::size_t at = 0; at < words.size();) {
        std::string error;
        auto call = ParseLibCall(words, at, error);
        if (!call) {
            std::fprintf(stderr, "quindral-lib: %s\n", error.c_str());
            return 2;
        }
        calls.push_back(std::move(*call));
    }

    std::optional<TDeadline> watch;
    if (deadline > 0)
        watch.emplace(
            static_cast<int>(std::min(std::ceil(deadline * 1000), double(std::numeric_limits<int>::max()))));
    auto run = [&](const TLibCall& call) {
        if (watch) watch->SetRunning(CallText(call));
        Run(call, samples);
    };
    int status = 0;
    if (script.empty()) {
        for (const TLibCall& call : calls)
            run(call);
    } else {
        TScript lines(script == "-" ? std::cin : file);
        std::string error;
        while (auto call = lines.Next(error))
            run(*call);
        if (!error.empty()) {
            std::fprintf(stderr, "quindral-lib: %s\n", error.c_str());
            status = 2;
        }
    }
    // The library's threads end before the tool does; a deadline still watches the closing.
    if (watch) watch->SetRunning("FreeLib");
    FreeLib();
    return status;
}
