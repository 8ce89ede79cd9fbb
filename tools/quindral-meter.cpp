// quindral-meter: the meter's pieces from the command line. "measure" connects as the meter does (or
// plays a frame from a file) and prints the nineteen statistics of one channel as the meter's screen
// shows them; "format" writes and reads numbers and time spans exactly as the screen does.
#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "meter/FormatClass.h"
#include "meter/KelLibDriver.h"
#include "meter/KelLibForward.h"
#include "platform/Rounding.h"
#include "platform/TextUtil.h"
#include "recording/FileLayout.h"
#include "tools/CommandLine.h"
#include "tools/MeterSettings.h"

using namespace quindral;

namespace {

// Holds the parsed arguments of every format subcommand at once. Value serves both "value" and
// "field", and Seconds serves both "duration" and "clock", so only the fields of the subcommand
// that was given carry meaning.
struct TFormatArgs {
    double Value = 0.0;
    int Digits = 4;
    std::string Unit;
    unsigned MinPrefix = 0;
    unsigned MaxPrefix = 8;
    std::string Text;
    double Seconds = 0.0;
    bool Time = false;
    int FileFormat = 0;
};

// Numbers are read as the program writes them ("nan" and "inf" included), negative ones too.
void AddNumber(CLI::App* command, const std::string& name, double& value, const std::string& help) {
    command->add_option(name, value, help)->required()->allow_extra_args(false);
}

void AddFormat(CLI::App& app, TFormatArgs& args) {
    CLI::App* format = app.add_subcommand("format", "write or read a value as the meter's screen does");
    // CLI11 takes a count of 1 as exactly one subcommand. RunFormat depends on this because it
    // treats "clock" as the case left over when no other subcommand matched.
    format->require_subcommand(1);

    CLI::App* value = format->add_subcommand(
        "value",
        "V with DIGITS significant figures, an SI prefix from MINPREFIX to MAXPREFIX (0 p, 1 n, 2 u, "
        "3 m, 4 none, 5 k, 6 M, 7 G, 8 T) and UNIT");
    AddNumber(value, "V", args.Value, "the value");
    value->add_option("DIGITS", args.Digits, "significant figures")->required()->check(CLI::Range(1, 17));
    value->add_option("UNIT", args.Unit, "unit text (may be empty)")->required();
    // Each prefix bound is range-checked on its own here. Their order against each other is
    // checked in RunFormat, which rejects a minimum above the maximum.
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

    CLI::App* field = format->add_subcommand(
        "field", "V as one field of a recorded file, followed by the format's field separator");
    AddNumber(field, "V", args.Value, "the value");
    field->add_flag("--time", args.Time, "as the Time field (10 significant digits instead of 7)");
    field
        ->add_option("--format", args.FileFormat,
                     "0 comma and point, 1 tab and point, 2 tab and the locale's decimal separator")
        ->check(CLI::Range(0, 2));
}

// std::to_chars without a format gives the shortest text that reads back to the same double, and
// 64 bytes covers any double. It writes no terminator, so the string ends at r.ptr.
std::string Shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Dispatches on whichever format subcommand was parsed. Status 2 marks a usage error, 1 marks text
// that could not be read, and 0 marks success.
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
        // ParseValue reports success through ok, not through the returned number. A failed read
        // prints "invalid" instead of the number and exits with 1.
        const double v = TFormatClass::ParseValue(args.Text, ok);
        std::printf("%s\n", ok ? Shortest(v).c_str() : "invalid");
        return ok ? 0 : 1;
    }
    if (format.got_subcommand("field")) {
        // The layout turns the format index into a decimal character and a field character. The
        // field character is printed right after the number, so the output ends in the separator,
        // for example a comma for format 0.
        const TFileLayout layout(static_cast<uint8_t>(args.FileFormat), LocaleDecimalSeparator());
        std::printf(
            "%s%c\n",
            FormatFileNumber(args.Value, args.Time ? TimeDigits : ValueDigits, layout.Decimal).c_str(),
            layout.Field);
        return 0;
    }
    if (format.got_subcommand("duration")) {
        std::printf("%s\n", TFormatClass::FormatDuration(args.Seconds).c_str());
        return 0;
    }
    // Only "clock" can reach this point, since exactly one subcommand was required.
    std::printf("%s\n", TFormatClass::FormatClock(args.Seconds).c_str());
    return 0;
}

// Duration, when present, replaces Cycles as the end of a measurement. Rate and Interval are used
// only when frames are played from a file.
struct TMeasureArgs {
    std::string Spec;
    std::string Samples;
    double Rate = 0.0;
    double Interval = 0.02; // seconds: a meter cycle takes two 10 ms timer ticks
    int Channel = 0;
    int Cycles = 20;
    std::optional<double> Duration;
    TMeterSettings Settings;
    bool Raw = false;
    bool ListChannels = false;
    bool ListRates = false;
};

// Far beyond the longest cycle a working device takes (5000 samples at the slowest rate and a trace's
// time-outs).
constexpr int CycleTimeoutMs = 30000;
// Cycles in a row without a new frame of the channel before the device counts as lost. A working
// device delivers every cycle (its traces trigger by themselves at the latest after their time-out), and
// each failed cycle has already waited out the library's time-outs; one failure may be a passing one.
constexpr int MaxEmptyCycles = 2;
constexpr const char* ConnectFailed = "Failed to connect to a Quindral. Click SETUP.";

// The option links split the inputs. --samples and --rate each need the other, --interval is
// allowed only with --samples, and --cycles excludes --duration. The choice between SPEC and
// --samples is checked in RunMeasure, because SPEC is an optional positional. The subcommand is
// returned so main can ask whether it was parsed.
CLI::App* AddMeasure(CLI::App& app, TMeasureArgs& a) {
    CLI::App* m = app.add_subcommand(
        "measure",
        "connect as the meter does (or play --samples) and print the nineteen statistics of a channel");
    m->add_option("SPEC", a.Spec, "link specification of the device (read as a one-line link list)");
    auto* samples =
        m->add_option("--samples", a.Samples,
                      "frame file: one volt value per line, or TIME,VOLTS lines; '#' lines skipped");
    auto* rate =
        m->add_option("--rate", a.Rate, "sample rate of the --samples frame, Hz")->check(CLI::PositiveNumber);
    auto* interval = m->add_option("--interval", a.Interval, "seconds between played frames (default 0.02)")
                         ->check(CLI::PositiveNumber);
    samples->needs(rate);
    rate->needs(samples);
    interval->needs(samples);
    m->add_option("--channel", a.Channel, "channel index in the driver's order (default 0)")
        ->check(CLI::NonNegativeNumber);
    auto* cycles =
        m->add_option("--cycles", a.Cycles, "frames to collect (default 20)")->check(CLI::PositiveNumber);
    auto* duration =
        m->add_option("--duration", a.Duration, "seconds to measure instead of a number of frames")
            ->check(CLI::PositiveNumber);
    cycles->excludes(duration);
    AddMeterSettings(m, a.Settings);
    m->add_flag("--raw", a.Raw, "print value and uncertainty as numbers (%.7e)");
    m->add_flag("--list-channels", a.ListChannels, "print the channel names in the driver's order");
    m->add_flag("--list-rates", a.ListRates, "print the probed sample rates");
    return m;
}

// Formats with a printf pattern into a 64-character buffer, which is enough for the short patterns
// passed here. snprintf would cut any longer output.
std::string Fixed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The value as the meter's column shows it: integer statistics rounded first, duty as "d / 100-d%".
std::string ValueText(TFormatClass& formatter, const TCaptureStore& store, const TMeasStat& stat, int32_t i) {
    // With duty 37.5 the text is "37.5 / 62.5%". A non-continuous statistic averaging 12.6 is
    // first rounded to 13, and only then given 4 figures over the full prefix range.
    double v = store.Average(i).Value();
    if (i == StatDuty) return Fixed("%.1f", v) + " / " + Fixed("%.1f", 100.0 - v) + "%";
    if (!store.Continuous(i)) v = static_cast<double>(SafeRound(v));
    return formatter.FormatValue(v, 4, stat.Unit, 0, 8);
}

std::string ErrorText(double e) {
    // NoUncertainty is a sentinel that is compared exactly. Any other value is shown as a
    // percentage with two decimals, so 0.127 becomes "±0.13%".
    return e == TCaptureStore::NoUncertainty ? "N/A" : "±" + Fixed("%.2f", e) + "%";
}

// Prints one tab-separated line per statistic index, from 0 to StatCount()-1, containing the
// index, the name, the value and the error. Raw mode prints the averages unrounded and without the
// duty form.
void PrintStatistics(TKelLibDriver& driver, const meter::TChannel& c, bool raw) {
    TFormatClass formatter;
    const TCaptureStore& store = *c.Store;
    for (int32_t i = 0; i < TKelLibDriver::StatCount(); ++i) {
        const TMeasStat stat = driver.Stat(i);
        const double value = store.Average(i).Value();
        const double error = store.Error(i).Value();
        if (raw)
            std::printf("%d\t%s\t%.7e\t%.7e\n", i, stat.Name.c_str(), value, error);
        else
            std::printf("%d\t%s\t%s\t%s\n", i, stat.Name.c_str(),
                        ValueText(formatter, store, stat, i).c_str(), ErrorText(error).c_str());
    }
}

int NoFrame(int channel) {
    std::fprintf(stderr,
                 "quindral-meter: no frame of channel %d was collected; check the signal and the link, or "
                 "measure longer (--cycles, --duration)\n",
                 channel);
    return 1;
}

int DeviceLost(int channel, int collected) {
    std::fprintf(
        stderr,
        "quindral-meter: the device stopped delivering frames of channel %d after %d; check the link "
        "and that the device is on, then measure again\n",
        channel, collected);
    return 1;
}

// Plays the same frame from the file once per cycle through a driver that is never connected,
// filling channel 0 only. A non-zero channel is therefore a usage error.
int MeasureSamples(const TMeasureArgs& a) {
    if (a.Channel != 0) {
        std::fprintf(stderr, "quindral-meter: --samples plays one channel; --channel must be 0\n");
        return 2;
    }
    std::vector<double> frame;
    std::string problem;
    if (!ReadSamples(a.Samples, frame, problem)) {
        std::fprintf(stderr, "quindral-meter: %s\n", problem.c_str());
        return 2;
    }
    TKelLibDriver driver(std::make_unique<TKelLibForward>());
    meter::TChannel& c = driver.Channel(0);
    c.Name = "Samples";
    // Listing needs nothing but the arguments, so it answers before the frame length is checked
    // and before anything is played.
    if (a.ListChannels || a.ListRates) {
        if (a.ListChannels) std::printf("%s\n", c.Name.c_str());
        if (a.ListRates) std::printf("%s\n", Shortest(a.Rate).c_str());
        return 0;
    }
    // A frame shorter than the store's minimum is reported as if no frame had been collected, with
    // status 1, and is not played.
    if (frame.size() < static_cast<std::size_t>(TCaptureStore::MinFrameLength)) return NoFrame(0);
    c.Enabled = true;
    ApplyMeterSettings(driver, c, a.Settings);
    // A duration becomes a count of cycles, rounded up. For example, 0.05 s at 0.02 s gives 2.5,
    // which becomes 3 cycles. A tiny duration still plays one cycle.
    const int cycles =
        a.Duration ? std::max(1, static_cast<int>(std::ceil(*a.Duration / a.Interval))) : a.Cycles;
    for (int k = 0; k < cycles; ++k) {
        // Frame k is stamped at k·Interval. It then goes through CollectFrame, Track and NextFrame
        // in that order, once per cycle.
        driver.CollectFrame(c, frame, a.Rate, k * a.Interval, 0.0);
        driver.Track(c);
        driver.NextFrame();
    }
    PrintStatistics(driver, c, a.Raw);
    return 0;
}

// Connects through the link list built from SPEC and enables the requested channel. It then
// collects frames cycle by cycle until the count or the duration is reached, disconnects, and only
// then prints the statistics kept in the channel's store.
int MeasureDevice(const TMeasureArgs& a) {
    TKelLibDriver driver(std::make_unique<TKelLibForward>());
    {
        TListFile list(a.Spec);
        bool demo = false;
        if (list.Path.empty() || !driver.Connect(list.Path, demo)) {
            std::fprintf(stderr, "%s\n", ConnectFailed);
            return 1;
        }
    }
    if (a.ListChannels || a.ListRates) {
        if (a.ListChannels)
            for (auto& c : driver.Channels)
                std::printf("%s\n", c->Name.c_str());
        if (a.ListRates)
            for (int32_t i = 0; i < driver.Rates.Count(); ++i)
                std::printf("%s\n", Shortest(driver.Rates.Get(i)).c_str());
        driver.Disconnect();
        return 0;
    }
    // A channel index beyond the device's channels is a usage error, status 2. The device is
    // disconnected before returning.
    if (a.Channel >= driver.ChannelCount()) {
        std::fprintf(stderr,
                     "quindral-meter: the device has no channel %d; it has %d (see --list-channels)\n",
                     a.Channel, driver.ChannelCount());
        driver.Disconnect();
        return 2;
    }
    driver.EnableChannel(a.Channel, true);
    // Channel 0 is switched off whenever another channel is requested, so it does not keep running
    // beside the chosen one.
    if (a.Channel != 0) driver.EnableChannel(0, false);
    driver.SelectChannel(a.Channel);
    meter::TChannel& c = driver.Channel(a.Channel);
    ApplyMeterSettings(driver, c, a.Settings);

    // A steady clock keeps elapsed time safe from changes to the wall clock.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int collected = 0;
    int empty = 0;
    bool lost = false;
    // With --duration, the loop ends on time however many frames arrived. Time is checked only
    // between cycles, so a measurement can overrun by one cycle.
    while (a.Duration ? elapsed() < *a.Duration : collected < a.Cycles) {
        driver.Poll();
        // A cycle that does not finish within the time-out marks the device as lost at once.
        if (!driver.WaitCycleComplete(CycleTimeoutMs)) {
            lost = true;
            break;
        }
        driver.Poll();
        // An empty cycle adds to the run of misses, and a new frame resets it to 0. With
        // MaxEmptyCycles at 2, a second miss in a row ends the loop as lost.
        if (!c.HasNewData) {
            if (++empty >= MaxEmptyCycles) {
                lost = true;
                break;
            }
            continue;
        }
        empty = 0;
        ++collected;
        // NextFrame is called only after a frame has been counted, never after an empty cycle.
        driver.NextFrame();
    }
    // Readings of a measurement cut short would pass for the ones asked for. Said before closing, which
    // waits for a lost device's time-outs once more.
    const int status = lost ? DeviceLost(a.Channel, collected) : collected == 0 ? NoFrame(a.Channel) : 0;
    driver.Disconnect();
    if (status != 0) return status;
    PrintStatistics(driver, c, a.Raw);
    return 0;
}

int RunMeasure(const TMeasureArgs& a) {
    // Both given or both missing are equally wrong, because exactly one source of frames must be
    // chosen.
    if (a.Spec.empty() == a.Samples.empty()) {
        std::fprintf(stderr, "quindral-meter: measure takes either SPEC or --samples FILE --rate HZ\n");
        return 2;
    }
    return a.Samples.empty() ? MeasureDevice(a) : MeasureSamples(a);
}

} // namespace

// Exactly one subcommand is required. ParseCommandLine returns an exit status when parsing itself
// ends the run; otherwise the parsed subcommand is run.
int main(int argc, char** argv) {
    CLI::App app("The meter's measurement pieces from the command line.", "quindral-meter");
    app.require_subcommand(1);
    TFormatArgs formatArgs;
    AddFormat(app, formatArgs);
    TMeasureArgs measureArgs;
    CLI::App* measure = AddMeasure(app, measureArgs);
    if (auto exit = ParseCommandLine(app, argc, argv)) return *exit;
    if (measure->parsed()) return RunMeasure(measureArgs);
    // "format" is the only subcommand other than "measure", so it must be the one that was given.
    return RunFormat(*app.get_subcommand("format"), formatArgs);
}
