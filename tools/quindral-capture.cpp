// quindral-capture: opens one device, captures the chosen analog channels once with the program's own
// capture path (controller, result, channel records) and prints each channel's samples in volts, as
// CSV lines or as one JSON object.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "capture/KelData.h"
#include "capture/KelManager.h"
#include "capture/KelRequest.h"
#include "capture/KelTrigger.h"
#include "capture/KelWave.h"
#include "link/KelError.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"
#include "link/KelWire.h"
#include "machine/KelInput.h"
#include "platform/TextUtil.h"
#include "tools/CommandLine.h"
#include "tools/LinkProblem.h"

using namespace quindral;
using json = nlohmann::ordered_json;

namespace {

constexpr int DefaultRange = 2;
// Points of one cycle of the played sine.
constexpr int PlayPoints = 256;

struct TOptions {
    std::string Spec;
    int Mode = 0;
    std::string ChannelList = "0";
    double Rate = 1e6;
    int Count = 1000;
    std::optional<int> Range;
    std::string Trigger = "auto";
    double Level = 0;
    double PreTrigger = 0;
    double Play = 0; // Hz of the sine played back during the trace (request mode 7); 0 none
    bool Json = false;
};

// One channel as its record delivered it.
struct TChannelResult {
    int Channel = 0;
    double Rate = 0;
    double Time = 0;
    double Range = 0; // volts spanned by the full scale
    std::vector<double> Volts;
};

// Bad usage found after the device answered (its channels and ranges are only known then).
struct EUsage {
    std::string Message;
};

// A capture that failed: the driver's error record, or the same fields for a refusal on our thread.
struct ECaptureFailed {
    int Code = 0;
    int State = 0;
    std::string Address;
    std::string Message;
    int Active = 0;    // 2: the link failed (Message then holds the link's code)
    std::string Words; // what happened, when known without asking the device
};

// A failure this tool finds itself, told in words only.
ECaptureFailed Failure(TQuindral& device, const std::string& words) {
    return {0, device.GetState(), device.Link->AddressText(), "", 0, words};
}

// Driver error codes and states the words below tell apart.
constexpr int CodeAborted = 2;
constexpr int CodeNotIdle = 3;
constexpr int CodeRefused = 4;
constexpr int CodeNoAcquisition = 5;
constexpr int CodeTimeOut = 6;
constexpr int CodeProtocol = 7;
constexpr int StateTraceDue = 3;
// What is read away before the identity question of StillAnswers.
constexpr uint32_t StaleBytes = 300;
constexpr int StaleMs = 100;
// Older devices whose trace a time-out may end.
constexpr int CapTimeOutEnds = 10;

// Request modes: what each one captures, for --help and refusals.
constexpr std::pair<int, const char*> RequestModes[] = {
    {0, "trace"},
    {1, "dual-channel trace (models with chopped channels)"},
    {2, "dual-channel trace (other models)"},
    {3, "analog with logic lines"},
    {4, "logic lines"},
    {5, "stream"},
    {7, "trace while playing back"},
};

// "0", "0,1": distinct channel numbers 0..3 in the order given; empty on a malformed list.
std::vector<int> ParseChannels(const std::string& text) {
    std::vector<int> channels;
    for (const std::string& item : SplitCommaText(text)) {
        if (item.size() != 1 || item[0] < '0' || item[0] > '3') return {};
        const int ch = item[0] - '0';
        if (std::find(channels.begin(), channels.end(), ch) != channels.end()) return {};
        channels.push_back(ch);
    }
    return channels;
}

// What is wrong with the numbers given, or empty.
std::string UsageProblem(const TOptions& o) {
    // The upper limit is the device's, known once it answered.
    if (!(o.Rate > 0 && std::isfinite(o.Rate))) return "--rate takes a rate above 0 Hz";
    if (std::none_of(std::begin(RequestModes), std::end(RequestModes),
                     [&](const auto& mode) { return mode.first == o.Mode; }))
        return "--mode " + std::to_string(o.Mode) + " is not a request mode (see --help)";
    if (o.Count < 1) return "--count takes a number of samples above 0";
    if (!(o.PreTrigger >= 0 && std::isfinite(o.PreTrigger))) return "--pretrigger takes seconds, 0 or more";
    if (!std::isfinite(o.Level)) return "--level takes volts";
    return {};
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

int RangeCount(const TKelAnalog& analog, int ch) {
    const auto& sources = analog.Setup.Sources;
    if (sources.empty()) return 0;
    const int last = static_cast<int>(sources.size()) - 1;
    const int source = std::clamp(analog.Channel(ch).Source, 0, last);
    return static_cast<int>(sources[static_cast<std::size_t>(source)].Spans.size());
}

void SetUpInput(TKelAnalog& analog, const std::vector<int>& channels, const TOptions& o) {
    for (int ch : channels) {
        if (ch >= analog.ChannelCount())
            throw EUsage{"channel " + std::to_string(ch) + " is not on this device (it has " +
                         std::to_string(analog.ChannelCount()) + " analog channels)"};
        const int ranges = RangeCount(analog, ch);
        if (o.Range && (*o.Range < 0 || *o.Range >= ranges))
            throw EUsage{"--range " + std::to_string(*o.Range) + " is not a range of channel " +
                         std::to_string(ch) + " (0.." + std::to_string(ranges - 1) + ")"};
        analog.SetEnabled(ch, true);
        analog.SetRange(ch, o.Range.value_or(std::min(DefaultRange, ranges - 1)));
    }
    // The trigger compares on the first channel's converter scale, which ends at half its span.
    const double half = analog.Span(channels.front()) / 2;
    if (o.Trigger != "none" && std::fabs(o.Level) > half)
        throw EUsage{"--level " + Number(o.Level) + " V is outside channel " +
                     std::to_string(channels.front()) + "'s range (" + Number(2 * half) + " V span, " +
                     Number(-half) + " V to " + Number(half) +
                     " V); give a level inside it or a larger --range"};
}

// The request modes model has a trace mode for, as "0, 1, 3".
std::string ModesOf(TKelCapture& capture) {
    std::string list;
    for (const auto& [mode, name] : RequestModes) {
        capture.SetMode(static_cast<uint8_t>(mode));
        if (capture.GetModeMask() == 0) continue;
        list += (list.empty() ? "" : ", ") + std::to_string(mode);
    }
    return list;
}

// A capture of more than a second says so before it starts: the device's own samples at its own rate.
void SayHowLong(TKelCapture& capture, int ch) {
    const TKelRaw* acquisition = capture.Acquisition;
    if (acquisition == nullptr || !(acquisition->RawRate > 0)) return;
    const double seconds = acquisition->RawSize / acquisition->RawRate;
    if (seconds <= 1) return;
    std::fprintf(
        stderr,
        "quindral-capture: channel %d: %d samples at %s Hz take %s s, plus the wait for the trigger\n", ch,
        acquisition->RawSize, Number(acquisition->RawRate).c_str(), Number(seconds).c_str());
}

// The fastest rate the device samples this request at: what it chooses when asked for the fastest
// rate there is. Leaves the driver idle and the request as it was.
double FastestRate(TQuindral& device) {
    TKelCapture& capture = *device.Capture;
    const double asked = capture.Rate;
    capture.SetRate(TKelRequest::MaxRate);
    capture.Prepare(true, false);
    const double fastest = capture.Acquisition != nullptr ? capture.Acquisition->RawRate : 0;
    device.SetState(TKelCapture::dsIdle);
    capture.SetRate(asked);
    return fastest;
}

// One trace of the setup with ch as the source channel, turned into ch's channel record.
TChannelResult CaptureChannel(TQuindral& device, int ch) {
    TKelCapture& capture = *device.Capture;
    capture.Source = ch;
    // In the plain modes logical channel 0 carries the source channel's samples.
    capture.SelectChannels(1u << 0);
    // New data are due: a stream reads its next block only then (a trace takes a new one anyway).
    capture.Invalidate();
    capture.Prepare(true, false);
    SayHowLong(capture, ch);
    capture.Start(true, false);
    if (device.GetState() != TKelCapture::dsFinished) {
        const TKelError error = device.GetError();
        throw ECaptureFailed{error.Code, error.State, error.Address, error.Message, error.Active, {}};
    }
    TKelResultData result;
    result.AssignCapture(capture);
    device.SetState(TKelCapture::dsIdle);
    TKelDeviceCapture records(0, *device.Model);
    records.Assign(result);
    TKelChannelCapture& record = records.ChannelCapture(ch);
    if (!record.Present)
        throw Failure(device, "the capture delivered no data for channel " + std::to_string(ch));
    const TKelSample& sample = *record.Sample;
    return {ch, sample.Rate, sample.Time, record.Frame->Range, sample.Data[0].Values};
}

std::vector<TChannelResult> Capture(TQuindral& device, const std::vector<int>& channels, const TOptions& o) {
    TKelModel& model = *device.Model;
    TKelCapture& capture = *device.Capture;
    auto analog = TKelAnalog::CreateFor(model);
    SetUpInput(*analog, channels, o);
    capture.SetMode(static_cast<uint8_t>(o.Mode));
    if (capture.GetModeMask() == 0)
        throw EUsage{"--mode " + std::to_string(o.Mode) + " is not a request mode of " +
                     device.Link->ModelId + " (it has " + ModesOf(capture) + ")"};
    capture.SetAnalogInput(analog.get());
    if (o.Play > 0) {
        // A sine over the playback output's whole span, flagged for playback.
        TKelWaveParams wave = capture.WaveTable->Params();
        wave.Shape = 0;
        wave.Frequency = o.Play;
        wave.Duty = 0.5;
        wave.Points = PlayPoints;
        wave.Extra[TKelWaveParams::PlaySpanWord] = model.PlaySpan;
        wave.Extra[TKelWaveParams::PlayCentreWord] = (model.PlayTop + model.PlayBottom) / 2;
        wave.Flags |= 1u;
        capture.WaveTable->SetParams(wave);
    }
    // Every channel's trace waits for the same trigger on the first channel, so their times agree.
    std::unique_ptr<TKelTrigger> trigger;
    if (o.Trigger != "none") {
        trigger = TKelTrigger::CreateFor(model, 2);
        trigger->Channel = channels.front();
        trigger->SetEdge(o.Trigger == "falling" ? 1 : 0); // auto: rising
        trigger->Scale = analog->Span(channels.front()) / 2;
        trigger->SetVolts(o.Level);
    }
    capture.SetTrigger(trigger.get());
    capture.SetRate(o.Rate);
    capture.Size = o.Count;
    capture.SetCount(o.Count);
    capture.SetPreTrigger(o.PreTrigger);
    capture.Source = channels.front();
    if (const double fastest = FastestRate(device); o.Rate > fastest * (1 + 1e-9))
        throw EUsage{"--rate " + Number(o.Rate) + " Hz is above the fastest rate of " + device.Link->ModelId +
                     " in mode " + std::to_string(o.Mode) + ", " + Number(fastest) + " Hz"};
    // Checked after the usage, which the simulated device shows as any other would.
    if (device.Link->IsSimulated())
        throw Failure(device,
                      device.Link->SpecText() +
                          " is the simulated device, which answers identity and register commands but "
                          "takes no samples; capture from quindral-emulator or a real device");
    std::vector<TChannelResult> results;
    const bool mayEndUntriggered = o.Trigger == "auto" || o.Trigger == "none";
    for (int ch : channels) {
        // The trace clears the flag when its trigger fired; set, it may end untriggered once its
        // time-out passed (without a trigger it ends by itself).
        capture.Untriggered = mayEndUntriggered ? 1 : 0;
        try {
            results.push_back(CaptureChannel(device, ch));
        } catch (const ECaptureFailed& e) {
            // Older devices without a time-out ending cannot end a trace untriggered: take it again
            // without the trigger.
            if (o.Trigger != "auto" || model.IsNewer() || model.Has(CapTimeOutEnds) ||
                e.Code != CodeTimeOut || e.State != StateTraceDue)
                throw;
            // A logic pattern of don't-cares matches the first sample, and replaces the analog trigger's
            // settings in the device.
            device.SetState(TKelCapture::dsIdle);
            const std::unique_ptr<TKelTrigger> atOnce = TKelTrigger::CreateFor(model, 0);
            capture.SetTrigger(atOnce.get());
            capture.Untriggered = 1;
            results.push_back(CaptureChannel(device, ch));
            capture.SetTrigger(trigger.get());
        }
    }
    return results;
}

// Whether the device still answers its identity question after a failure.
bool StillAnswers(TKelLink& link) {
    // "!" stops whatever the device still runs; what it had pending is read away first.
    link.Write("!");
    link.ReadSoft(StaleBytes, StaleMs);
    link.Write("?");
    return ModelIdFromReply(link.ReadSoft(10)).has_value();
}

// What happened, in words; the device is asked whether it still answers where that tells causes apart.
std::string Explain(const ECaptureFailed& e, TQuindral& device) {
    if (!e.Words.empty()) return e.Words;
    const bool linkFailed = e.Active == 2;
    switch (e.Code) {
    case CodeTimeOut:
        if (!StillAnswers(*device.Link)) return "the device stopped answering";
        if (e.State == StateTraceDue)
            return "time-out waiting for the trigger: the signal did not cross the level "
                   "(try --trigger auto, another --level or --range)";
        return "time-out: the device did not deliver its samples in time";
    case CodeProtocol:
        if (linkFailed)
            return "the device did not echo what was sent (a noisy line, or another program using it)";
        return "the device sent a reply the program does not understand";
    case CodeAborted:
        return "the capture was aborted";
    case CodeNotIdle:
    case CodeRefused:
        return "the device is busy with another capture";
    case CodeNoAcquisition:
        return "no trace mode of the device fits the request (try another --rate, --count or --mode)";
    default:
        if (linkFailed && e.Message == "Error " + std::to_string(leBroken))
            return "the line to the device was lost (unplugged, or the device closed it)";
        return linkFailed ? "the link to the device failed" : "the device driver failed";
    }
}

void PrintFailure(const ECaptureFailed& e, TQuindral& device) {
    const std::string words = Explain(e, device);
    // Failures found here rather than by the driver carry no code.
    if (e.Code == 0) {
        std::fprintf(stderr, "quindral-capture: capture failed: %s\n", words.c_str());
        return;
    }
    std::string codes =
        "code " + std::to_string(e.Code) + ", state " + std::to_string(e.State) + ", address " + e.Address;
    if (!e.Message.empty()) codes += ", " + e.Message;
    std::fprintf(stderr, "quindral-capture: capture failed: %s (%s)\n", words.c_str(), codes.c_str());
}

// What to check when nothing answered on spec.
std::string NoAnswerAdvice(const TKelLinkSpec& spec) {
    // The demonstration devices are played by the emulator on their loopback address.
    if (spec.PublicHost)
        return "start quindral-emulator --udp " + spec.IPAddress + " to play this demonstration device";
    return "check that the device is on and connected and that the link specification is right";
}

void PrintCsv(const std::vector<TChannelResult>& results) {
    const bool several = results.size() > 1;
    for (const TChannelResult& r : results) {
        if (several) std::printf("# channel %d\n", r.Channel);
        for (std::size_t i = 0; i < r.Volts.size(); ++i)
            std::printf("%.10g,%.6g\n", r.Time + static_cast<double>(i) / r.Rate, r.Volts[i]);
    }
}

void PrintJson(const std::string& model, const std::vector<TChannelResult>& results) {
    json channels = json::array();
    for (const TChannelResult& r : results)
        channels.push_back({{"channel", r.Channel},
                            {"rate", r.Rate},
                            {"count", r.Volts.size()},
                            {"time", r.Time},
                            {"range", r.Range},
                            {"volts", r.Volts}});
    const json output = {{"model", model}, {"channels", channels}};
    std::printf("%s\n", output.dump(2).c_str());
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Captures analog channels of one Quindral device once and prints their samples in volts.\n"
        "Output: for each channel one line TIME,VOLTS per sample (seconds from the trigger, volts);\n"
        "with several channels each channel's lines follow a line '# channel N'.\n"
        "--json: one object {\"model\", \"channels\": [{\"channel\", \"rate\" (Hz), \"count\", \"time\"\n"
        "(seconds from the trigger to the first sample), \"range\" (volts spanned by the full scale),\n"
        "\"volts\": [...]}]}; sample i was taken at time + i / rate.\n"
        "Every sample the device delivered is printed: where it averages to reach the rate asked,\n"
        "more samples at its own higher rate; where its memory is short, fewer over the same time.\n"
        "Each channel is captured by its own trace of the same setup, triggered on the first channel\n"
        "of the list. A capture of more than a second says how long it takes on stderr first.\n"
        "Exit status: 0 captured, 1 no device answered or the capture failed (what happened goes to\n"
        "stderr in words, the driver's error record after it), 2 bad usage.",
        "quindral-capture"};
    TOptions o;
    app.add_option("SPEC", o.Spec, "link specification, e.g. UDP:127.0.0.1:4002 or TTY:/dev/pts/5")
        ->required();
    std::string modeHelp = "request mode (0):";
    for (const auto& [mode, name] : RequestModes)
        modeHelp += std::string(mode == 0 ? " " : "; ") + std::to_string(mode) + " " + name;
    modeHelp += "; a mode the device lacks is refused";
    app.add_option("--mode", o.Mode, modeHelp);
    app.add_option("--channels", o.ChannelList, "analog channels, comma-separated, e.g. 0,1 (0)");
    app.add_option("--rate", o.Rate,
                   "sample rate in Hz (1e6), at most the device's fastest; the device samples at a rate its "
                   "clock has, faster and averaged down when it can, slower when its memory is short: the "
                   "output gives the rate it really used");
    app.add_option("--count", o.Count, "samples per channel (1000)");
    app.add_option("--range", o.Range, "input range index of every channel (2, or the last one if fewer)");
    app.add_option("--trigger", o.Trigger,
                   "trigger on the first channel: auto (rising through the level, or untriggered once the "
                   "trace's time-out passed), rising, falling, or none to run untriggered (auto)")
        ->check(CLI::IsMember({"auto", "none", "rising", "falling"}));
    app.add_option("--level", o.Level, "trigger level in volts, inside the first channel's range (0)");
    app.add_option("--pretrigger", o.PreTrigger, "seconds captured before the trigger (0)");
    app.add_option("--play", o.Play, "with --mode 7: a sine of this many Hz played back while tracing (0)");
    app.add_flag("--json", o.Json, "print one JSON object");
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;
    if (const std::string problem = UsageProblem(o); !problem.empty()) {
        std::fprintf(stderr, "quindral-capture: %s\n", problem.c_str());
        return 2;
    }
    const std::vector<int> channels = ParseChannels(o.ChannelList);
    if (channels.empty()) {
        std::fprintf(stderr,
                     "quindral-capture: --channels takes distinct channels 0-3 such as 0,1, not '%s'\n",
                     o.ChannelList.c_str());
        return 2;
    }
    const TKelLinkSpec spec(o.Spec);
    if (!spec.Valid) {
        std::fprintf(stderr, "quindral-capture: '%s' is not a link specification\n", o.Spec.c_str());
        return 2;
    }

    if (spec.Kind != lkNIL) {
        if (const std::string error = ModelPatternError(spec.ModelPattern); !error.empty()) {
            std::fprintf(stderr, "quindral-capture: %s\n", error.c_str());
            return 2;
        }
    }

    TKelManager manager;
    manager.OpenOnly(spec.AsText());
    TQuindral* device = manager.Items(0);
    if (device == nullptr) {
        const std::string problem = SerialPortProblem(spec);
        if (!problem.empty())
            std::fprintf(stderr, "quindral-capture: %s: %s\n", spec.AsText().c_str(), problem.c_str());
        else
            std::fprintf(stderr, "quindral-capture: no device answered on %s: %s\n", spec.AsText().c_str(),
                         NoAnswerAdvice(spec).c_str());
        return 1;
    }
    try {
        const std::vector<TChannelResult> results = Capture(*device, channels, o);
        if (o.Json)
            PrintJson(device->Link->ModelId, results);
        else
            PrintCsv(results);
        std::fflush(stdout);
        return 0;
    } catch (const EUsage& e) {
        std::fprintf(stderr, "quindral-capture: %s\n", e.Message.c_str());
        return 2;
    } catch (const ECaptureFailed& e) {
        PrintFailure(e, *device);
        return 1;
    } catch (const EKelError& e) {
        // Refused on this thread (no acquisition fits the request, or the driver was not ready).
        PrintFailure({e.Code(), device->GetState(), device->Link->AddressText(), e.what(), 0, {}}, *device);
        return 1;
    }
}
