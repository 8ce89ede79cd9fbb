// quindral-model: prints what the program knows about a device model identifier, as readable
// tab-separated lines or as one JSON object.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "machine/KelModel.h"
#include "tools/CommandLine.h"

using namespace quindral;
using json = nlohmann::ordered_json;

namespace {

// Tests every capability code from 0 to 255 with Has and lists the present ones in ascending
// order.
json Capabilities(const TKelModel& model) {
    json list = json::array();
    for (int c = 0; c < 256; ++c)
        if (model.Has(c)) list.push_back(c);
    return list;
}

// The index in the list is the mode number that IsSupported accepts. Modes that are not supported
// are left out, so the mode numbers in the list can have gaps.
json TraceModes(const TKelModel& model) {
    json list = json::array();
    for (int m = 0; m < TKelTraceModes::Count; ++m) {
        if (!model.TraceModes->IsSupported(m)) continue;
        const TKelTraceMode& d = model.TraceModes->Modes[static_cast<std::size_t>(m)];
        list.push_back({{"mode", m},
                        {"kind", d.Kind},
                        {"code", d.Code},
                        {"dump_mode", d.DumpMode},
                        {"format", d.Format},
                        {"buffer_length", d.BufferLength},
                        {"max_divisor", d.MaxDivisor},
                        {"min_divisor", d.MinDivisor},
                        {"channel_set", d.ChannelSet},
                        {"delay_capable", d.DelayCapable}});
    }
    return list;
}

// A modal description is read in its default mode 0 with prescale 1.
json Clock(const TKelModel& model, bool withRates) {
    const TKelClocks& clocks = *model.Clocks;
    // The kind comes from the dynamic type of the clock description: "modal" for a TKelClocksModal
    // and "table" for anything else.
    const bool modal = dynamic_cast<const TKelClocksModal*>(&clocks) != nullptr;
    json clock = {{"kind", modal ? "modal" : "table"},     {"count", clocks.Count()},
                  {"min_rate", clocks.MinRate()},          {"max_rate", clocks.MaxRate()},
                  {"nominal_rate", clocks.NominalRate()},  {"default_index", clocks.DefaultIndex()},
                  {"nominal_index", clocks.NominalIndex()}};
    if (withRates) {
        json rates = json::array();
        for (int i = 0; i < clocks.Count(); ++i)
            rates.push_back(clocks.GetRecord(i).Rate);
        clock["rates"] = rates;
    }
    return clock;
}

// Produces one JSON entry per analog source, with the analog and logic counts next to them.
json Inputs(const TKelModel& model) {
    const TKelInputSetup& setup = *model.InputSetup;
    json sources = json::array();
    for (const TKelSourceRecord& s : setup.Analog.Sources)
        sources.push_back({{"code", s.Code},
                           {"route", s.Route},
                           {"factor", s.Factor},
                           {"flag", s.Flag},
                           {"spans", s.Spans}});
    return {{"analog_count", setup.Analog.Count}, {"logic_groups", setup.Logic.Count}, {"sources", sources}};
}

json Describe(const std::string& id, bool withRates) {
    // An unknown identifier still yields the family that FamilyFromModelId returns, and the whole
    // description is built for it. The register defaults come from the TKelRegister made for this
    // model.
    TKelModel model(FamilyFromModelId(id));
    TKelRegister registers(model);
    // The ordered JSON type keeps keys in insertion order. Both the JSON and the text output
    // therefore list the fields in this order.
    return {{"id", id},
            {"family", model.Family},
            {"name", model.Id},
            {"newer", model.IsNewer()},
            {"capabilities", Capabilities(model)},
            {"max_chunk", model.MaxChunk},
            {"memory_samples", model.MemorySamples()},
            {"trace_modes", TraceModes(model)},
            {"clock", Clock(model, withRates)},
            {"inputs", Inputs(model)},
            {"calibration_items", model.InputSetup->Calibration.size()},
            {"trigger_configs",
             {{"count", model.TriggerSetup->ConfigCount}, {"default", model.TriggerSetup->DefaultConfig}}},
            {"defaults_flush", registers.Flush()}};
}

std::string Scalar(const json& value) {
    // Strings are printed without JSON quotes. Numbers, booleans and null are printed with dump().
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Joins scalars with single spaces, so [1,2,3] becomes "1 2 3". An empty list gives empty text.
std::string Joined(const json& list) {
    std::string text;
    for (const json& item : list) {
        if (!text.empty()) text += ' ';
        text += Scalar(item);
    }
    return text;
}

// One line per scalar ("key<TAB>value"), per list of scalars (space-separated) and per object in a
// list ("key<TAB>field=value<TAB>..."); nested objects prefix their keys with the parent's.
void PrintText(const json& object, const std::string& prefix) {
    for (const auto& [key, value] : object.items()) {
        const std::string name = prefix + key;
        if (value.is_object()) {
            PrintText(value, name + ".");
        } else if (value.is_array() && !value.empty() && value.front().is_object()) {
            for (const json& item : value) {
                std::string line = name;
                for (const auto& [field, v] : item.items())
                    line += '\t' + field + '=' + (v.is_array() ? Joined(v) : Scalar(v));
                std::printf("%s\n", line.c_str());
            }
        } else if (value.is_array()) {
            std::printf("%s\t%s\n", name.c_str(), Joined(value).c_str());
        } else {
            std::printf("%s\t%s\n", name.c_str(), Scalar(value).c_str());
        }
    }
}

// Every identifier of the model table with its family and the model's name, in the table's order.
void PrintList() {
    for (const TKelModelRow& row : ModelTable())
        std::printf("%s\t%d\t%s\n", row.Id, row.Family, TKelModel(row.Family).Id.c_str());
}

std::string UpperCase(std::string text) {
    // The cast to unsigned char keeps std::toupper from receiving a negative char, which would be
    // undefined behaviour.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prints what the program knows about a Quindral model identifier: family, capabilities,\n"
                 "trace modes, sample clock, inputs, trigger configurations and the register defaults.\n"
                 "An identifier that is not known is described as the family-0 model a device answering\n"
                 "it would get, and the exit status is 1. Identifiers may be given in lower case.\n"
                 "--list: every known identifier as ID<TAB>FAMILY<TAB>NAME.",
                 "quindral-model"};
    std::string id;
    bool asJson = false;
    bool withRates = false;
    bool list = false;
    CLI::Option* idOption = app.add_option("ID", id, "model identifier, e.g. QD380000 or qd380000");
    // --list cannot be combined with an ID, since each selects a different output.
    app.add_flag("--list", list, "list every known model identifier")->excludes(idOption);
    app.add_flag("--json", asJson, "print one JSON object");
    app.add_flag("--rates", withRates, "list every sample rate of the clock");
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;
    if (list) {
        PrintList();
        return 0;
    }
    // With neither --list nor an ID there is nothing to describe, which is a usage error with
    // status 2.
    if (id.empty()) {
        std::fprintf(stderr, "quindral-model: give a model identifier ID or --list\n");
        return 2;
    }
    // Devices answer in upper case; users type either.
    id = UpperCase(id);

    const json description = Describe(id, withRates);
    if (asJson)
        std::printf("%s\n", description.dump(2).c_str());
    else
        PrintText(description, "");
    // The description is printed even for an unknown identifier. Family 0 then signals the unknown
    // identifier, which gets a message on stderr and status 1.
    if (FamilyFromModelId(id) != 0) return 0;
    std::fprintf(stderr, "quindral-model: '%s' is not a known model identifier\n", id.c_str());
    return 1;
}
