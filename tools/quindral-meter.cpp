// quindral-meter: the meter's pieces from the command line. "format" writes and reads numbers and time
// spans exactly as the meter's screen does; each subcommand prints one line.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "meter/FormatClass.h"
#include "tools/CommandLine.h"

using namespace quindral;

namespace {

struct TFormatArgs {
    double Value = 0.0;
    int Digits = 4;
    std::string Unit;
    unsigned MinPrefix = 0;
    unsigned MaxPrefix = 8;
    std::string Text;
    double Seconds = 0.0;
};

// Numbers are read as the program writes them ("nan" and "inf" included), negative ones too.
void AddNumber(CLI::App* command, const std::string& name, double& value, const std::string& help) {
    command->add_option(name, value, help)->required()->allow_extra_args(false);
}

void AddFormat(CLI::App& app, TFormatArgs& args) {
    CLI::App* format = app.add_subcommand("format", "write or read a value as the meter's screen does");
    format->require_subcommand(1);

    CLI::App* value = format->add_subcommand(
        "value",
        "V with DIGITS significant figures, an SI prefix from MINPREFIX to MAXPREFIX (0 p, 1 n, 2 u, "
        "3 m, 4 none, 5 k, 6 M, 7 G, 8 T) and UNIT");
    AddNumber(value, "V", args.Value, "the value");
    value->add_option("DIGITS", args.Digits, "significant figures")->required()->check(CLI::Range(1, 17));
    value->add_option("UNIT", args.Unit, "unit text (may be empty)")->required();
    value->add_option("MINPREFIX", args.MinPrefix, "smallest prefix index")
        ->required()
        ->check(CLI::Range(0, 8));
    value->add_option("MAXPREFIX", args.MaxPrefix, "largest prefix index")
        ->required()
        ->check(CLI::Range(0, 8));

    CLI::App* parse = format->add_subcommand("parse", "read TEXT (a number with an optional prefix letter)");
    parse->add_option("TEXT", args.Text, "the text")->required();

    CLI::App* duration = format->add_subcommand("duration", "S seconds as days, hours, minutes, seconds");
    AddNumber(duration, "S", args.Seconds, "seconds");
    CLI::App* clock = format->add_subcommand("clock", "S seconds as a clock, mm:ss up to dd:hh:mm:ss");
    AddNumber(clock, "S", args.Seconds, "seconds");
}

std::string Shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int RunFormat(const CLI::App& format, const TFormatArgs& args) {
    if (format.got_subcommand("value")) {
        if (args.MinPrefix > args.MaxPrefix) {
            std::fprintf(stderr,
                         "quindral-meter: MINPREFIX %u is above MAXPREFIX %u; give the range low to high\n",
                         args.MinPrefix, args.MaxPrefix);
            return 2;
        }
        TFormatClass formatter;
        std::printf("%s\n",
                    formatter.FormatValue(args.Value, args.Digits, args.Unit, args.MinPrefix, args.MaxPrefix)
                        .c_str());
        return 0;
    }
    if (format.got_subcommand("parse")) {
        bool ok = false;
        const double v = TFormatClass::ParseValue(args.Text, ok);
        std::printf("%s\n", ok ? Shortest(v).c_str() : "invalid");
        return ok ? 0 : 1;
    }
    if (format.got_subcommand("duration")) {
        std::printf("%s\n", TFormatClass::FormatDuration(args.Seconds).c_str());
        return 0;
    }
    std::printf("%s\n", TFormatClass::FormatClock(args.Seconds).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app("The meter's measurement pieces from the command line.", "quindral-meter");
    app.require_subcommand(1);
    TFormatArgs formatArgs;
    AddFormat(app, formatArgs);
    if (auto exit = ParseCommandLine(app, argc, argv)) return *exit;
    return RunFormat(*app.get_subcommand("format"), formatArgs);
}
