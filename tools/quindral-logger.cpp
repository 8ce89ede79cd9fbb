// quindral-logger: the chart recorder without a screen. Connects as the meter does (or replays a frame
// file), runs the meter's timer steps and records (a live line per chart sample, as RECORD does) or saves
// (the whole history once at the end, as SAVE does). Standard output: the connection first, the file's
// absolute path at the end. A lost device is reported on stderr and reconnected with a growing pause;
// the file keeps every line. SIGINT and SIGTERM end the run cleanly.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "meter/KelLibDriver.h"
#include "meter/KelLibForward.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "recording/MeterTimer.h"
#include "recording/Store.h"
#include "tools/CommandLine.h"
#include "tools/StopSignal.h"
#include "tools/MeterSettings.h"

using namespace quindral;

namespace {


// Waits up to ms for SIGINT or SIGTERM; true when one came. The logger's timer: every wait is a tick.
bool WaitForStop(int ms) {
    // There is a single descriptor: the one the stop signals make readable.
    pollfd stop{StopSignalFd(), POLLIN, 0};
    // A fixed deadline means a retry after EINTR waits only for what remains. For example, with ms
    // 100 and an interruption after 30 ms, the retry polls 70 ms.
    const int64_t deadline = SteadyMs() + ms;
    for (;;) {
        const int64_t left = std::max<int64_t>(deadline - SteadyMs(), 0);
        const int n = ::poll(&stop, 1, static_cast<int>(left));
        if (n > 0) return true;
        // n == 0 is the timeout. left == 0 means a zero-length poll has already been made, as with
        // WaitForStop(0).
        if (n == 0 || left == 0) return false;
        // Only EINTR retries. Any other poll error reads as no stop.
        if (errno != EINTR) return false;
    }
}

// Duration and TimeBuffer are optional, so that not given differs from any value.
struct TArgs {
    std::string Spec;
    std::string Replay;
    double Rate = 0.0;
    double Interval = 0.0;
    int Frames = 0;
    std::optional<double> Duration;
    bool Record = false;
    bool Save = false;
    std::string Out;
    std::string Dir;
    int Format = 0;
    std::string Stats;
    bool IncludeData = false;
    double RecordAfter = 0.0;
    double Cursor = 0.0;
    std::optional<double> TimeBuffer;
    std::string Channels;
    double LossSeconds = 5.0;
    TMeterSettings Settings;
};

constexpr double TickSeconds = TMeterTimer::TickSeconds;
// With the doubling below, the waits run 0.5, 1, 2, 4, 8, 8, ... seconds.
constexpr double FirstPause = 0.5; // seconds before the first reconnection attempt; doubled up to MaxPause
constexpr double MaxPause = 8.0;

// Usage errors end with 2, and Failure ends with 1.
int Usage(const std::string& text) {
    std::fprintf(stderr, "quindral-logger: %s\n", text.c_str());
    return 2;
}

int Failure(const std::string& text) {
    std::fprintf(stderr, "quindral-logger: %s\n", text.c_str());
    return 1;
}

// Statistic indices or column names, comma-separated, or "none".
bool ParseStats(const std::string& text, std::array<bool, StatCount>& selected, std::string& problem) {
    if (text == "none") {
        selected.fill(false);
        return true;
    }
    // A list replaces the default selection rather than adding to it.
    selected.fill(false);
    for (const std::string& item : SplitCommaText(text)) {
        // Each item is tried first as a decimal index, then as a column name compared with
        // SameText.
        std::optional<int32_t> index = ParseDecimal(item);
        if (!index) {
            for (int32_t i = 0; i < StatCount; ++i)
                if (SameText(item, ColumnNames[static_cast<std::size_t>(i)])) index = i;
        }
        // This also refuses a decimal index outside 0..StatCount-1, such as 19.
        if (!index || *index < 0 || *index >= StatCount) {
            problem =
                "--stats: '" + item +
                "' is neither a statistic index 0-18 nor a column name (Vpp, Vrms, "
                "Vavg, Vmin, Vmax, FVMin, FVMax, Locked, Duty, Freq, SR, TB, T, S/Period, Peaks, Size, Time, "
                "Corr Min, Corr Max)";
            return false;
        }
        selected[static_cast<std::size_t>(*index)] = true;
    }
    return true;
}

// Duplicates are dropped and the result is sorted, so "3,1,3" gives 1, 3. An empty result is
// refused with a problem text.
bool ParseChannels(const std::string& text, std::vector<int32_t>& out, std::string& problem) {
    out.clear();
    for (const std::string& item : SplitCommaText(text)) {
        const std::optional<int32_t> index = ParseDecimal(item);
        if (!index || *index < 0) {
            problem = "--channels: '" + item +
                      "' is not a channel index (0, 1, ...; see quindral-meter measure "
                      "SPEC --list-channels)";
            return false;
        }
        if (std::find(out.begin(), out.end(), *index) == out.end()) out.push_back(*index);
    }
    std::sort(out.begin(), out.end());
    if (out.empty()) problem = "--channels names no channel";
    return !out.empty();
}

std::string Absolute(const std::string& path) {
    // A path with a leading '/' is kept as it is. Otherwise the working folder is prefixed:
    // "log.txt" in /home/u becomes /home/u/log.txt. When getcwd fails, the path is returned
    // unchanged.
    if (!path.empty() && path[0] == '/') return path;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return path;
    return std::string(buf) + "/" + path;
}

// Three decimals are used, so 2.5 prints as "2.500".
std::string SecondsText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// The run shared by the device and the replay: the store, its recorder and the file.
class TLogger {
public:
    // Timer is handed the parameter clock, not the member Clock, which is declared after Timer and
    // is moved into only after Timer is built. Store is declared before Timer, so it is already
    // constructed when Timer takes it.
    TLogger(const TArgs& args, TKelLibDriver& driver, std::function<double()> clock)
        : Args(args), Driver(driver), Timer(driver, Store, clock), Clock(std::move(clock)) {
        Store.SetDriver(driver);
    }

    // After the (first) connection: the store, the recorder's choices and the file's name.
    void Begin(const std::array<bool, StatCount>& selected, const std::string& path) {
        // Start comes before the recorder is used, because the lines below go through
        // Store.Recorder.
        Store.Start();
        TRecorder& r = *Store.Recorder;
        r.Clock = Clock;
        r.Selected = selected;
        r.Format = static_cast<uint8_t>(Args.Format);
        r.IncludeData = Args.IncludeData;
        // Failed is what the run loops check after each step to end the run with 1.
        r.OnFailure = [this](const std::string& text) {
            std::fprintf(stderr, "quindral-logger: recording stopped: %s\n", text.c_str());
            Failed = true;
        };
        Driver.CursorTime = Args.Cursor;
        Path = path;
    }

    // Starts recording once --record-after has passed; false when the file cannot be written.
    bool MaybeStartRecording(double now) {
        // Nothing is done, reporting success, when not recording, when already started, or before
        // --record-after. Started is set before the attempt, so a failed start is never retried.
        if (!Args.Record || Started || now < Args.RecordAfter) return true;
        Started = true;
        if (Store.Recorder->StartRecording(Path)) return true;
        std::fprintf(stderr, "quindral-logger: cannot start recording: %s\n",
                     Store.Recorder->LastError.c_str());
        Failed = true;
        return false;
    }

    // The end of the run: a save writes the history, a recording stops. The exit status.
    int Finish() {
        // --save writes the whole history at the end. Otherwise the recording stops, and the run
        // fails when it failed or never started.
        if (Args.Save) {
            if (!Store.Recorder->Save(Path)) return Failure("cannot save: " + Store.Recorder->LastError);
        } else {
            Store.Recorder->StopRecording();
            if (Failed) return 1;
            if (!Started)
                return Failure("the run ended before --record-after " + SecondsText(Args.RecordAfter) +
                               " s; nothing was recorded (give a longer --duration)");
        }
        // The path goes out only on success, as the last line of standard output.
        std::printf("%s\n", Path.c_str());
        return 0;
    }

    const TArgs& Args;
    TKelLibDriver& Driver;
    TStore Store;
    TMeterTimer Timer;
    std::function<double()> Clock;
    std::string Path;
    bool Started = false;
    bool Failed = false;
};

int RunReplay(const TArgs& a, const std::array<bool, StatCount>& selected, const std::string& path) {
    std::vector<double> frame;
    std::string problem;
    // An unreadable frame file ends the run with status 2.
    if (!ReadSamples(a.Replay, frame, problem)) return Usage(problem);
    if (frame.size() < static_cast<std::size_t>(TCaptureStore::MinFrameLength))
        return Usage(a.Replay + " holds " + std::to_string(frame.size()) +
                     " samples; a frame needs at least " + std::to_string(TCaptureStore::MinFrameLength));
    if (!a.Channels.empty() && a.Channels != "0")
        return Usage("--replay plays channel 0 alone; --channels must be 0");

    TKelLibDriver driver(std::make_unique<TKelLibForward>());
    // The replay's clock is this local, read by reference through the lambda, so it must stay
    // alive as long as the logger does.
    double now = 0.0;
    TLogger logger(a, driver, [&now] { return now; });
    // Channel 0 is set up by hand because no device describes it.
    meter::TChannel& c = driver.Channel(0);
    c.Name = "BNC Ch A";
    c.Enabled = true;
    ApplyMeterSettings(driver, c, a.Settings);
    driver.OpenTime = Now();
    std::printf("replay\t%s\n", Absolute(a.Replay).c_str());
    std::fflush(stdout);
    logger.Begin(selected, path);

    int played = 0;
    // Frame k is played at k times the interval. With an interval of 0.5 and --duration 1, frames
    // at 0 and 0.5 play, and the one at 1.0 stops the loop.
    for (; played < a.Frames; ++played) {
        const double t = played * a.Interval;
        if (a.Duration && t >= *a.Duration) break;
        // A zero wait only checks for SIGINT or SIGTERM, so the replay runs without pausing but
        // still stops on a signal.
        if (WaitForStop(0)) break;
        // The clock is moved before the frame is collected, so the recorder sees the frame's own
        // time.
        now = t;
        driver.CollectFrame(c, frame, a.Rate, t, 0.0);
        driver.Track(c);
        if (!logger.MaybeStartRecording(t)) return 1;
        // One chart sample is taken per replayed frame.
        logger.Timer.ChartSample();
        if (logger.Failed) return 1;
    }
    // The clock stands at the next frame's slot, so every frame played is in the past.
    now = played * a.Interval;
    return logger.Finish();
}

// Enables the channels asked for (without --channels, those of 0 and 1 the device has), disables the
// others and applies the settings. False when a channel asked for is not there.
bool SetUpChannels(TKelLibDriver& driver, const TArgs& a, std::vector<int32_t> channels) {
    // Without --channels, the defaults 0 and 1 are trimmed to what the device has, so a
    // one-channel device gets just 0. Channels asked for explicitly must all exist.
    if (a.Channels.empty()) std::erase_if(channels, [&](int32_t k) { return k >= driver.ChannelCount(); });
    for (int32_t k : channels)
        if (k >= driver.ChannelCount()) return false;
    // Every channel is switched on or off, so none keeps its state from an earlier connection.
    // Settings go only to the enabled ones.
    for (int32_t k = 0; k < driver.ChannelCount(); ++k) {
        const bool on = std::find(channels.begin(), channels.end(), k) != channels.end();
        driver.EnableChannel(k, on);
        if (on) ApplyMeterSettings(driver, driver.Channel(k), a.Settings);
    }
    return true;
}

bool StartsWithNil(const std::string& link) {
    // The comparison is case-insensitive, so "NIL:" and "nil:" both count.
    return LowerCase(link).starts_with("nil:");
}

int RunDevice(const TArgs& a, const std::array<bool, StatCount>& selected, const std::string& path,
              const std::vector<int32_t>& channels) {
    TKelLibDriver driver(std::make_unique<TKelLibForward>());
    // An empty list path means SPEC names no link, and it is reported like a device that did not
    // answer.
    const TListFile list(a.Spec);
    bool demo = false;
    if (list.Path.empty() || !driver.Connect(list.Path, demo))
        return Failure("no device answered on " + a.Spec +
                       "; check that it is on and the link is right (quindral-scan " + a.Spec +
                       ") (connection state " + std::to_string(driver.ConnectionState) + ")");
    // The library answers a link that does not open with its simulated device, which captures nothing.
    if (StartsWithNil(driver.LinkText) && !StartsWithNil(a.Spec)) {
        // The link text is copied before Disconnect, so the message names it whatever Disconnect
        // does to the driver.
        const std::string link = driver.LinkText;
        driver.Disconnect();
        return Failure("no device answered on " + a.Spec + " (the library offered its simulated device " +
                       link + ", which captures nothing); check that the device is on and the link is right");
    }
    // The first output line is tab-separated: the link, the model identifier and the identity.
    std::printf("connected\t%s\t%s\t%s\n", driver.LinkText.c_str(), driver.ModelId.c_str(),
                driver.Identity.c_str());
    std::fflush(stdout);
    if (!SetUpChannels(driver, a, channels)) {
        driver.Disconnect();
        return Usage("--channels: the device has " + std::to_string(driver.ChannelCount()) +
                     " channels (see quindral-meter measure SPEC --list-channels)");
    }
    // The history span is chosen by exact equality with one of the driver's values. If none
    // matches, the current index stays.
    if (a.TimeBuffer) {
        for (int32_t i = 0; i < driver.TimeBuffer.Count(); ++i)
            if (driver.TimeBuffer.Values->Get(i) == *a.TimeBuffer) driver.TimeBuffer.SetIndex(i);
    }
    driver.KeepTimeOrigin = true;

    // On a device, the clock is the driver's seconds since it opened. KeepTimeOrigin is set just
    // above.
    TLogger logger(a, driver, [&driver] { return driver.SecondsSinceOpen(); });
    logger.Begin(selected, path);
    logger.Timer.Connected = true;
    double lastFrame = 0.0;
    // Only a sample that covered at least one channel counts as a frame for the loss check.
    logger.Timer.OnChartSample = [&](const std::vector<int32_t>& sampled) {
        if (!sampled.empty()) lastFrame = driver.SecondsSinceOpen();
    };

    bool stop = false;
    // Each pass checks --duration, maybe starts recording, runs one timer step, checks for loss,
    // then waits one tick.
    while (!stop) {
        const double now = driver.SecondsSinceOpen();
        if (a.Duration && now >= *a.Duration) break;
        if (!logger.MaybeStartRecording(now)) break;
        logger.Timer.Step();
        if (logger.Failed) break;
        // For example, with --loss-after 5 and the last frame at 12.0 s, a pass at 17.2 s counts
        // the device as lost.
        if (driver.SecondsSinceOpen() - lastFrame > a.LossSeconds) {
            std::fprintf(stderr,
                         "quindral-logger: lost the device at %s s (no frame for %s s); reconnecting\n",
                         SecondsText(driver.SecondsSinceOpen()).c_str(), SecondsText(a.LossSeconds).c_str());
            driver.Disconnect();
            double pause = FirstPause;
            for (;;) {
                // A signal during a pause ends the whole run, not just the reconnecting.
                if (WaitForStop(static_cast<int>(pause * 1000))) {
                    stop = true;
                    break;
                }
                // When --duration passes while reconnecting, the inner loop ends and the outer
                // loop's duration check stops the run.
                if (a.Duration && driver.SecondsSinceOpen() >= *a.Duration) break;
                // The library's simulated device is accepted only when SPEC itself named a nil:
                // link, just as on the first connection.
                if (driver.Connect(list.Path, demo) &&
                    (StartsWithNil(a.Spec) || !StartsWithNil(driver.LinkText)) &&
                    SetUpChannels(driver, a, channels)) {
                    std::fprintf(stderr, "quindral-logger: reconnected at %s s\n",
                                 SecondsText(driver.SecondsSinceOpen()).c_str());
                    // The store restarts after the reconnection. The recorder's file keeps the
                    // lines already written.
                    logger.Store.Start(true);
                    break;
                }
                // Each failed attempt is disconnected before the next pause.
                driver.Disconnect();
                pause = std::min(pause * 2, MaxPause);
                std::fprintf(stderr, "quindral-logger: no answer at %s s; next attempt in %s s\n",
                             SecondsText(driver.SecondsSinceOpen()).c_str(), SecondsText(pause).c_str());
            }
            // lastFrame is reset, so the new connection has the full --loss-after before it can
            // count as lost again.
            lastFrame = driver.SecondsSinceOpen();
            continue;
        }
        // The tick's wait is also where a stop signal ends the loop.
        if (WaitForStop(static_cast<int>(TickSeconds * 1000))) stop = true;
    }
    // A failed run exits with 1 without calling Finish. The driver is disconnected in either case.
    const int status = logger.Failed ? 1 : logger.Finish();
    driver.Disconnect();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app("Records the meter's measurements to a delimited text file without a screen: connects to "
                 "SPEC as the meter does, or replays --replay FILE (frame k at k x --interval seconds).",
                 "quindral-logger");
    TArgs a;
    auto* spec =
        app.add_option("SPEC", a.Spec, "link specification of the device (read as a one-line link list)");
    auto* replay =
        app.add_option("--replay", a.Replay, "frame file to replay: one volt value per line, or TIME,VOLTS");
    auto* rate =
        app.add_option("--rate", a.Rate, "sample rate of the replayed frame, Hz")->check(CLI::PositiveNumber);
    auto* interval = app.add_option("--interval", a.Interval, "seconds between replayed frames")
                         ->check(CLI::PositiveNumber);
    auto* frames = app.add_option("--frames", a.Frames, "frames to replay")->check(CLI::PositiveNumber);
    // A replay needs its rate, interval and frame count, and excludes SPEC. The three options in
    // turn need --replay.
    replay->needs(rate)->needs(interval)->needs(frames)->excludes(spec);
    rate->needs(replay);
    interval->needs(replay);
    frames->needs(replay);
    app.add_option("--duration", a.Duration, "seconds to run (default: until SIGINT or SIGTERM)")
        ->check(CLI::PositiveNumber);
    auto* record = app.add_flag("--record", a.Record,
                                "record: history from the cursor, then a line per sample (default)");
    auto* save = app.add_flag("--save", a.Save, "save the whole history once at the end");
    record->excludes(save);
    auto* out = app.add_option("--out", a.Out, "the file to write");
    auto* dir =
        app.add_option("--dir", a.Dir, "folder for the proposed file name (default: the home folder)");
    out->excludes(dir);
    app.add_option("--format", a.Format,
                   "0 comma and point, 1 tab and point, 2 tab and the locale's separator")
        ->check(CLI::Range(0, 2));
    app.add_option("--stats", a.Stats,
                   "statistic indices or column names, comma-separated, or none "
                   "(default: Vpp,Vrms,Vavg,Vmin,Vmax,Locked,Duty,Freq,SR,T)");
    app.add_flag("--include-data", a.IncludeData, "also write each live line's captured frame");
    app.add_option("--record-after", a.RecordAfter, "seconds of charting before recording starts (default 0)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--cursor", a.Cursor,
                   "seconds of history before the newest sample a recording starts with")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--time-buffer", a.TimeBuffer,
                   "chart history span: 600, 1200, 3600, 7200, 18000, 36000 or 86400 s (seconds per sample: "
                   "0.02 up to 780 s, then span / 16384)")
        ->check(CLI::IsMember({600.0, 1200.0, 3600.0, 7200.0, 18000.0, 36000.0, 86400.0}));
    app.add_option("--channels", a.Channels, "channel indices to log, comma-separated (default 0,1)");
    app.add_option("--loss-after", a.LossSeconds,
                   "seconds without a frame before the device counts as lost (5)")
        ->check(CLI::PositiveNumber);
    AddMeterSettings(&app, a.Settings);
    if (auto exit = ParseCommandLine(app, argc, argv)) return *exit;

    // Exactly one source is required: a device SPEC or a replay file.
    if (a.Spec.empty() == a.Replay.empty())
        return Usage("give either SPEC or --replay FILE --rate HZ --interval S --frames K");
    // Recording is the default mode whenever --save is not given.
    if (!a.Save) a.Record = true;
    std::array<bool, StatCount> selected{};
    for (int32_t i = 0; i < StatCount; ++i)
        selected[static_cast<std::size_t>(i)] = (TRecorder::DefaultSelection >> i) & 1u;
    std::string problem;
    if (!a.Stats.empty() && !ParseStats(a.Stats, selected, problem)) return Usage(problem);
    std::vector<int32_t> channels{0, 1};
    // Channels default to 0 and 1 unless --channels is given.
    if (!a.Channels.empty() && !ParseChannels(a.Channels, channels, problem)) return Usage(problem);

    std::string path = a.Out;
    if (path.empty()) {
        std::string folder = a.Dir.empty() ? HomeDir() : a.Dir;
        // With no --dir and no home folder, there is nowhere to propose a file name.
        if (folder.empty()) return Usage("HOME is not set; give --dir or --out");
        int32_t ms = 0;
        // The proposed name comes from the local time now. The milliseconds read into ms are not
        // used.
        path = folder + "/" + ProposedFileName(DecodeLocal(Now(), ms));
    }
    // The path is made absolute here, so the path printed at the end is absolute even for a
    // relative --out.
    path = Absolute(path);
    // The stop signals are installed before either run, since both wait on them.
    if (!InstallStopSignals())
        return Failure("cannot install the signal handlers (error " + std::to_string(errno) + ")");
    if (!a.Replay.empty()) return RunReplay(a, selected, path);
    // A replay names its one channel; a device gets channels 0 and 1 unless told, where it has them.
    return RunDevice(a, selected, path, channels);
}
