// quindral-scan: opens each link named on the command line and prints what the device says about
// itself, one tab-separated line per argument.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "link/KelLink.h"
#include "link/KelLinkSpec.h"

using namespace quindral;

namespace {

std::unique_ptr<TKelLink> OpenLink(const TKelLinkSpec& spec, uint32_t traceMask) {
    auto link = std::make_unique<TKelLink>(spec);
    link->TraceMask = traceMask;
    if (!link->Open()) return nullptr;
    return link;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Opens Quindral device links and prints what each device reports.\n"
                 "Output per argument: SPEC<TAB>MODEL<TAB>IDENTITY<TAB>VENDOR<TAB>LABEL<TAB>CODE,\n"
                 "or ARGUMENT<TAB>invalid, or SPEC<TAB>no device.",
                 "quindral-scan"};
    std::vector<std::string> specs;
    std::string traceText = "0";
    app.add_option("--trace", traceText, "trace mask of the links (0x04 events, 0x80 traffic, 0x100 nested)");
    app.add_option("SPEC", specs, "link specifications, e.g. USB:/dev/ttyUSB0 UDP:ORVALE NIL:QD375000")
        ->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    uint32_t traceMask = 0;
    try {
        std::size_t used = 0;
        traceMask = static_cast<uint32_t>(std::stoul(traceText, &used, 0));
        if (used != traceText.size()) throw std::invalid_argument(traceText);
    } catch (const std::exception&) {
        std::fprintf(stderr, "quindral-scan: --trace takes a number such as 0x84, not '%s'\n",
                     traceText.c_str());
        return 2;
    }

    int opened = 0;
    for (const std::string& text : specs) {
        TKelLinkSpec spec(text);
        if (!spec.Valid) {
            std::printf("%s\tinvalid\n", text.c_str());
            std::fflush(stdout);
            continue;
        }
        auto link = OpenLink(spec, traceMask);
        if (!link) {
            std::printf("%s\tno device\n", spec.AsText().c_str());
            std::fflush(stdout);
            continue;
        }
        ++opened;
        std::string model = link->GetModelId();
        std::string identity = link->IdentText();
        std::string vendor = link->VendorText();
        std::string label = link->LabelText();
        std::string code = link->CodeText();
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", link->SpecText().c_str(), model.c_str(), identity.c_str(),
                    vendor.c_str(), label.c_str(), code.c_str());
        std::fflush(stdout);
    }
    return opened > 0 ? 0 : 1;
}
