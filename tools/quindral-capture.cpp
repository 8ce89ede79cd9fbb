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
#include "machine/KelInput.h"
#include "platform/TextUtil.h"
#include "tools/CommandLine.h"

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
    std::string Trigger = "rising";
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
    if (!(o.Rate > 0 && o.Rate <= TKelRequest::MaxRate)) return "--rate takes a rate above 0 Hz";
    if (o.Count < 1) return "--count takes a number of samples above 0";
    if (!(o.PreTrigger >= 0 && std::isfinite(o.PreTrigger))) return "--pretrigger takes seconds, 0 or more";
    if (!std::isfinite(o.Level)) return "--level takes volts";
    return {};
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
    capture.Start(true, false);
    if (device.GetState() != TKelCapture::dsFinished) {
        const TKelError error = device.GetError();
        throw ECaptureFailed{error.Code, error.State, error.Address, error.Message};
    }
    TKelResultData result;
    result.AssignCapture(capture);
    device.SetState(TKelCapture::dsIdle);
    TKelDeviceCapture records(0, *device.Model);
    records.Assign(result);
    TKelChannelCapture& record = records.ChannelCapture(ch);
    if (!record.Present)
        throw ECaptureFailed{0, device.GetState(), device.Link->AddressText(),
                             "the capture delivered no data for channel " + std::to_string(ch)};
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
        throw EUsage{"--mode " + std::to_string(o.Mode) + " is not a capture mode of " + model.Id};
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
        trigger->SetEdge(o.Trigger == "falling" ? 1 : 0);
        trigger->Scale = analog->Span(channels.front()) / 2;
        trigger->SetVolts(o.Level);
    }
    capture.SetTrigger(trigger.get());
    capture.SetRate(o.Rate);
    capture.Size = o.Count;
    capture.SetCount(o.Count);
    capture.SetPreTrigger(o.PreTrigger);
    std::vector<TChannelResult> results;
    for (int ch : channels) {
        // The trace clears the flag when its trigger fired; without a trigger it ends by itself.
        capture.Untriggered = trigger ? 0 : 1;
        results.push_back(CaptureChannel(device, ch));
    }
    return results;
}

void PrintFailure(const ECaptureFailed& e) {
    std::fprintf(stderr, "quindral-capture: capture failed: code %d, state %d, address %s, message %s\n",
                 e.Code, e.State, e.Address.c_str(), e.Message.c_str());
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
        "of the list. Exit status: 0 captured, 1 no device answered or the capture failed (the\n"
        "driver's error record goes to stderr), 2 bad usage.",
        "quindral-capture"};
    TOptions o;
    app.add_option("SPEC", o.Spec, "link specification, e.g. UDP:127.0.0.1:4002 or TTY:/dev/pts/5")
        ->required();
    app.add_option("--mode", o.Mode, "capture mode (0)")->check(CLI::Range(0, 255));
    app.add_option("--channels", o.ChannelList, "analog channels, comma-separated, e.g. 0,1 (0)");
    app.add_option("--rate", o.Rate, "sample rate in Hz; the device takes the nearest it has (1e6)");
    app.add_option("--count", o.Count, "samples per channel (1000)");
    app.add_option("--range", o.Range, "input range index of every channel (2, or the last one if fewer)");
    app.add_option("--trigger", o.Trigger, "trigger edge on the first channel, or none to run untriggered")
        ->check(CLI::IsMember({"none", "rising", "falling"}));
    app.add_option("--level", o.Level, "trigger level in volts (0)");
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

    TKelManager manager;
    manager.Scan(1, o.Spec, true);
    // When the link stays silent the scan falls back to other links; a device found there is not
    // the one asked for.
    TQuindral* device = manager.Items(0);
    if (device == nullptr || !SameText(device->Link->SpecText(), spec.AsText())) {
        std::fprintf(stderr, "quindral-capture: no device answered on %s\n", spec.AsText().c_str());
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
        PrintFailure(e);
        return 1;
    } catch (const EKelError& e) {
        // Refused on this thread (no acquisition fits the request, or the driver was not ready).
        PrintFailure({e.Code(), device->GetState(), device->Link->AddressText(), e.what()});
        return 1;
    }
}
