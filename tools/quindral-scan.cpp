// quindral-scan: opens each link named on the command line and prints what the device says about
// itself, one tab-separated line per argument; or scans a link list as the program does (--list), or
// shows where the probe file is (--probe-file).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "capture/KelManager.h"
#include "link/KelFile.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"
#include "tools/CommandLine.h"
#include "tools/LinkProblem.h"

using namespace quindral;

namespace {

// The trace mask is set before Open so it already applies while the link opens; a failed open
// yields nullptr and the link is discarded.
std::unique_ptr<TKelLink> OpenLink(const TKelLinkSpec& spec, uint32_t traceMask) {
    auto link = std::make_unique<TKelLink>(spec);
    link->TraceMask = traceMask;
    if (!link->Open()) return nullptr;
    return link;
}

// Arguments are handled one at a time and a bad one never stops the loop; the exit code is 0 if at
// least one link opened, so with three specs of which one opens, the result is 0, and it is 1 only
// when none open.
int ScanSpecs(const std::vector<std::string>& specs, uint32_t traceMask) {
    int opened = 0;
    for (const std::string& text : specs) {
        TKelLinkSpec spec(text);
        if (!spec.Valid) {
            std::printf("%s\tinvalid\n", text.c_str());
            // Flushing after each line lets a reader of a pipe see every result before the next
            // link is tried.
            std::fflush(stdout);
            continue;
        }
        auto link = OpenLink(spec, traceMask);
        if (!link) {
            // Unlike the invalid case, which echoes the argument as typed, this prints the spec's
            // own text form.
            std::printf("%s\tno device\n", spec.AsText().c_str());
            std::fflush(stdout);
            // The reason goes to stderr, and only when there is one, so stdout keeps exactly one
            // line per argument.
            if (const std::string problem = SerialPortProblem(spec); !problem.empty())
                std::fprintf(stderr, "quindral-scan: %s: %s\n", spec.AsText().c_str(), problem.c_str());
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

// The devices a scan of the list finds, as the program would open them.
int ScanList(const std::string& source, int max, uint32_t traceMask) {
    TKelManager manager;
    manager.ConMan->TraceMask = traceMask;
    // An empty source stands for no file given, which per the help text means the probe file, else
    // the defaults; at most max devices are opened.
    manager.Scan(max, source, false);
    for (int i = 0; i < manager.Count(); ++i) {
        TQuindral& device = *manager.Items(i);
        TKelLink& link = *device.Link;
        // Family is printed as a number, and the model column comes from the ModelId field rather
        // than GetModelId as in ScanSpecs.
        std::printf("%s\t%s\t%d\t%s\t%s\n", link.SpecText().c_str(), link.ModelId.c_str(),
                    device.Model->Family, link.IdentText().c_str(), link.VendorText().c_str());
    }
    std::fflush(stdout);
    return manager.Count() > 0 ? 0 : 1;
}

// Only a regular file: a folder or a device would read as an empty list, and an empty list means the
// probe file.
bool ReadWhole(const std::string& path, std::string& text) {
    // stat is checked before opening, so a directory, FIFO or device node is refused instead of
    // being read as empty text.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    // An empty regular file still succeeds here with empty text; main then rejects it as listing
    // no links.
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Opens Quindral device links and prints what each device reports.\n"
        "Output per argument: SPEC<TAB>MODEL<TAB>IDENTITY<TAB>VENDOR<TAB>LABEL<TAB>CODE,\n"
        "or ARGUMENT<TAB>invalid, or SPEC<TAB>no device.\n"
        "--list [FILE]: scans the link list in FILE (else the probe file, else the defaults)\n"
        "as the program does and prints SPEC<TAB>MODEL<TAB>FAMILY<TAB>IDENTITY<TAB>VENDOR per device;\n"
        "a FILE that is not a readable regular file holding links fails.\n"
        "Why a serial port could not be opened (missing, permission denied) goes to stderr.\n"
        "--probe-file: prints the path of the probe file, creating the user's copy if needed.",
        "quindral-scan"};
    std::vector<std::string> specs;
    std::string traceText = "0";
    std::string listFile;
    int max = 32;
    bool probeFile = false;
    app.add_option("--trace", traceText, "trace mask of the links (0x04 events, 0x80 traffic, 0x100 nested)");
    CLI::Option* list = app.add_option("--list", listFile, "scan the link list in FILE (or the probe file)")
                            ->expected(0, 1)
                            ->type_name("[FILE]");
    CLI::Option* maxOption = app.add_option("--max", max, "most devices --list opens (32)");
    app.add_flag("--probe-file", probeFile, "print the probe file's path");
    app.add_option("SPEC", specs, "link specifications, e.g. USB:/dev/ttyUSB0 UDP:ORVALE NIL:QD375000");
    // A set status means parsing already ended the run (help shown or bad arguments) and is
    // returned as the exit code.
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;
    // --list counts as used even with no FILE, since it takes zero or one value; for example,
    // --list plus a SPEC gives modes 2 and exit code 2.
    const int modes = (list->count() > 0 ? 1 : 0) + (probeFile ? 1 : 0) + (specs.empty() ? 0 : 1);
    if (modes != 1) {
        std::fprintf(stderr, "quindral-scan: give SPEC..., --list [FILE] or --probe-file (one of them)\n");
        return 2;
    }
    // --max is refused outside --list even when its value equals the default, so a later check on
    // max only ever sees a --list run.
    if (maxOption->count() > 0 && list->count() == 0) {
        std::fprintf(stderr, "quindral-scan: --max goes with --list\n");
        return 2;
    }
    if (max < 1) {
        std::fprintf(stderr, "quindral-scan: --max must be at least 1\n");
        return 2;
    }
    if (probeFile) {
        // The probe-file mode returns before --trace is parsed, so a malformed trace value is not
        // reported here.
        const std::string path = TProbeFile().Locate("quindral.prb", true);
        if (path.empty()) {
            std::fprintf(stderr, "quindral-scan: no probe file could be found or created\n");
            return 1;
        }
        std::printf("%s\n", path.c_str());
        return 0;
    }
    uint32_t traceMask = 0;
    try {
        std::size_t used = 0;
        // Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal, so "0x84" gives 132; the
        // used check rejects trailing text such as "0x84z", which stoul alone would stop at.
        traceMask = static_cast<uint32_t>(std::stoul(traceText, &used, 0));
        if (used != traceText.size()) throw std::invalid_argument(traceText);
    } catch (const std::exception&) {
        std::fprintf(stderr, "quindral-scan: --trace takes a number such as 0x84, not '%s'\n",
                     traceText.c_str());
        return 2;
    }
    if (list->count() > 0) {
        std::string source;
        // An empty listFile means --list was given without FILE; source then stays empty and the
        // scan falls back to the probe file.
        if (!listFile.empty() && !ReadWhole(listFile, source)) {
            std::fprintf(stderr, "quindral-scan: cannot read '%s' as a link list (not a readable file)\n",
                         listFile.c_str());
            return 1;
        }
        // A file holding only blanks would produce the same empty source as no file, silently
        // scanning the probe file instead, so it is refused.
        if (!listFile.empty() && source.find_first_not_of(" \t\r\n") == std::string::npos) {
            std::fprintf(stderr, "quindral-scan: '%s' lists no links\n", listFile.c_str());
            return 1;
        }
        return ScanList(source, max, traceMask);
    }
    return ScanSpecs(specs, traceMask);
}
