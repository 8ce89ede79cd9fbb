// What quindral-meter measure and quindral-logger share: the measurement options of the command line,
// their application to a channel, the frame files they play and the one-line link list that SPEC
// becomes.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "meter/KelLibDriver.h"
#include "platform/TempTextFile.h"
#include "platform/TextUtil.h"

namespace quindral {

struct TMeterSettings {
    int Averaging = 8;
    double Threshold = 0.5;
    double Focus = 0.5;
    int Probe = 1;
    std::string Coupling = "dc";
    double TriggerLevel = 0.0;
    bool Manual = false;
    std::optional<int> Size;
};

inline void AddMeterSettings(CLI::App* m, TMeterSettings& a) {
    m->add_option("--averaging", a.Averaging, "frames averaged: 1, 8 or 32")
        ->check(CLI::IsMember({1, 8, 32}));
    m->add_option("--threshold", a.Threshold, "correlation peak threshold: 0.25, 0.5 or 0.75")
        ->check(CLI::IsMember({0.25, 0.5, 0.75}));
    m->add_option("--focus", a.Focus, "gate band: 0, 0.5 or 0.8")->check(CLI::IsMember({0.0, 0.5, 0.8}));
    m->add_option("--probe", a.Probe, "probe attenuation: 1, 5, 10, 100 or 1000")
        ->check(CLI::IsMember({1, 5, 10, 100, 1000}));
    m->add_option("--coupling", a.Coupling, "ac or dc")->check(CLI::IsMember({"ac", "dc"}));
    m->add_option("--trigger-level", a.TriggerLevel, "display trigger level, percent of the filtered span")
        ->check(CLI::Range(0.0, 100.0));
    m->add_flag("--manual", a.Manual, "keep the time base: no lock search");
    m->add_option("--size", a.Size, "buffer size code 0..4 (200, 500, 1000, 2000, 5000 samples)")
        ->check(CLI::Range(0, 4));
}

inline void ApplyMeterSettings(TKelLibDriver& driver, meter::TChannel& c, const TMeterSettings& a) {
    driver.AverageFrames = a.Averaging;
    driver.SetTriggerLevel(a.TriggerLevel);
    c.Threshold = a.Threshold;
    c.Focus = a.Focus;
    c.Probe = a.Probe;
    c.Coupling.Value = a.Coupling == "dc" ? 1 : 0;
    if (a.Manual) c.SetManual(true);
    if (a.Size) c.TimeBase->SetSize(static_cast<uint8_t>(*a.Size));
}

// One volt value per line, or TIME,VOLTS; '#' lines and blank lines skipped. False on anything else.
inline bool ReadSamples(const std::string& path, std::vector<double>& out, std::string& problem) {
    std::ifstream file(path);
    if (!file) {
        problem = "cannot read '" + path + "'";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        const auto comma = text.find(',');
        if (comma != std::string::npos) text = Trim(std::string_view(text).substr(comma + 1));
        double v = 0.0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
            problem = path + " line " + std::to_string(number) + ": '" + Trim(line) + "' is not a volt value";
            return false;
        }
        out.push_back(v);
    }
    return true;
}

// SPEC written as a one-line link list, in a file removed with the object.
class TListFile : public TTempTextFile {
public:
    explicit TListFile(const std::string& spec) : TTempTextFile(spec + "\n", "quindral-meter") {}
};

} // namespace quindral
