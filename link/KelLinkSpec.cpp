#include "link/KelLinkSpec.h"

#include "platform/TextUtil.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <system_error>
#include <vector>

namespace quindral {

const TPublicDevice PublicDevices[2] = {
    {"ORVALE", "127.0.0.2", "orvale.localhost"},
    {"MERU", "127.0.0.3", "meru.localhost"},
};

const char* const DefaultLinkSpecs[3] = {"USB:/dev/ttyUSB0", "UDP:ORVALE", "NIL:QD375000"};

namespace {

constexpr const char* MulticastHost = "MULTICAST";
constexpr const char* SimulatedModel = "QD320003";
constexpr const char* SimulatedIdent = "SIMULATE";
constexpr const char* SimulatedVendor = "KORVANIX";

// The grammar, compiled once per process; matching on a const regex is safe from any thread.
struct TGrammar {
    static constexpr auto Flags = std::regex::ECMAScript | std::regex::icase;
    // The method is the first word: a method word inside a host name or path must not choose the link.
    const std::regex Spec{R"(^\s*(TTY|USB|UDP|NIL)\s*:\s*([^#]*)(.*)?)", Flags};
    // A path ends at its last non-blank before a ':' ("/dev/pts/0 :9600" names "/dev/pts/0").
    const std::regex Serial{
        R"(^((COM)([0-9]+)|((/dev/.*/?tty(S|USB))([0-9]+)?)|([^:]*[^:\s]))(\s*:\s*(\d+))?(\s*:\s*(\w+|-(?!\S)))?)",
        Flags};
    const std::regex Network{R"(^((([0-9]{1,3}\.){3}[0-9]{1,3})|((\w+\.?)+))(\s*:\s*(.*))?)", Flags};
    const std::regex NetworkOptions{R"(^([0-9A-F]{4})?\s*:?\s*([0-9A-F]{4})?\s*:?\s*([^\s]*)?)", Flags};
    const std::regex Simulated{R"((^(Q[DX][0-9A-Z]{6}))?(\s*:\s*([-_0-9A-Z]{8}))?(\s*:\s*([-_0-9A-Z]{8}))?)",
                               Flags};
};

const TGrammar& Grammar() {
    static const TGrammar grammar;
    return grammar;
}

// Empty and over-long fields fail, leaving value alone.
bool ReadDecimal(const std::string& text, int32_t& value) {
    std::optional<int32_t> number = ParseDecimal(text);
    if (number) value = *number;
    return number.has_value();
}

// The grammar allows exactly four hexadecimal digits, so this cannot overflow.
bool ReadHex(const std::string& text, int32_t& value) {
    std::optional<uint32_t> number = ParseHex(text);
    if (number) value = static_cast<int32_t>(*number);
    return number.has_value();
}

int32_t DefaultPort() {
    static const int32_t port = ParseDecimal(DefaultPortText).value();
    return port;
}

} // namespace

const char* MethodWord(int methodIndex) {
    static const char* const words[4] = {"TTY", "USB", "UDP", "NIL"};
    if (methodIndex < 0 || methodIndex > 3) return "";
    return words[methodIndex];
}

TKelLinkSpec::TKelLinkSpec(const std::string& text) {
    if (!text.empty()) Parse(text);
}

int TKelLinkSpec::MethodIndex() const {
    switch (Kind) {
    case lkTTY:
        return 0;
    case lkUSB:
        return 1;
    case lkUDP:
    case lkMCAST:
        return 2;
    default:
        return 3;
    }
}

void TKelLinkSpec::SetIPAddress(const std::string& ip) {
    if (ip == IPAddress) return;
    PublicHost = std::any_of(std::begin(PublicDevices), std::end(PublicDevices),
                             [&](const TPublicDevice& device) { return ip == device.IPAddress; });
    IPAddress = ip;
}

bool TKelLinkSpec::Parse(const std::string& text) {
    // Nothing of an earlier text may survive into this one (a public host flag least of all).
    Kind = lkTTY;
    Port = 0;
    IPAddress.clear();
    HostName.clear();
    ReplyTag = 0;
    BaudRate = 0;
    ModelPattern.clear();
    Separator = ":";
    DevicePath = "COM";
    Valid = false;
    IdentDefault.clear();
    VendorDefault.clear();
    PublicHost = false;
    if (text.size() > MaxLinkSpecText) return false;
    try {
        Valid = ParseFields(text);
    } catch (const std::exception&) {
        // The regex engine may give up on complexity or memory; that is an unusable text, not a fault.
        Valid = false;
    }
    // The full text names the link in lists and files, so it must read back: one line (a path or pattern
    // running over a line end would split it) within the length limit (blanks dropped may come back
    // as separators).
    if (Valid) {
        const std::string full = Format(true);
        if (full.size() > MaxLinkSpecText || full.find_first_of("\r\n") != std::string::npos) Valid = false;
    }
    return Valid;
}

bool TKelLinkSpec::ParseFields(const std::string& text) {
    std::smatch match;
    if (!std::regex_search(text, match, Grammar().Spec)) return false;
    const std::string method = UpperCase(match.str(1));
    // Blanks before a comment are not part of the address (a device path would not open with them).
    const std::string address = Trim(match.str(2));
    if (method == "UDP") return ParseNetwork(address);
    if (method == "NIL") {
        ParseSimulated(address);
        return true;
    }
    return ParseSerial(method, address);
}

bool TKelLinkSpec::ParseSerial(const std::string& method, const std::string& address) {
    Kind = method == "USB" ? lkUSB : lkTTY;
    DevicePath = "COM";
    Port = 0;
    BaudRate = DefaultBaud[MethodIndex()];
    std::smatch match;
    // Only an empty address takes the defaults; one the grammar cannot read names no port.
    if (!std::regex_search(address, match, Grammar().Serial)) return address.empty();
    if (match.length(2) > 0) {
        DevicePath = match.str(2);
        if (!ReadDecimal(match.str(3), Port)) return false;
    } else if (match.length(5) > 0) {
        DevicePath = match.str(5);
        // "/dev/ttyUSB" without a number names no port.
        if (!ReadDecimal(match.str(7), Port)) return false;
    } else if (match.length(8) > 0) {
        DevicePath = match.str(8);
        Port = -1;
    }
    if (match.length(10) > 0 && !ReadDecimal(match.str(10), BaudRate)) return false;
    ModelPattern = match.str(12);
    return true;
}

bool TKelLinkSpec::ParseNetwork(const std::string& address) {
    Kind = lkUDP;
    IPAddress.clear();
    HostName.clear();
    Port = DefaultPort();
    ReplyTag = 0;
    ModelPattern.clear();
    std::smatch match;
    // A link with no host ("UDP::4002") names no device.
    if (!std::regex_search(address, match, Grammar().Network)) return false;
    IPAddress = match.str(2);
    HostName = match.str(4);
    if (HostName == MulticastHost) {
        Kind = lkMCAST;
        IPAddress = MulticastGroup;
    } else if (!HostName.empty()) {
        // Aliases are matched exactly so that a real host called "orvale" stays reachable. The
        // demonstration host name itself reads back as the alias did, so a full form keeps its fields.
        for (const TPublicDevice& device : PublicDevices) {
            if (HostName != device.Alias && HostName != device.HostName) continue;
            HostName = device.HostName;
            SetIPAddress(device.IPAddress);
            break;
        }
    }
    const std::string options = match.str(7);
    if (!std::regex_search(options, match, Grammar().NetworkOptions)) return true;
    if (match.length(1) > 0 && !ReadHex(match.str(1), Port)) return false;
    if (match.length(2) > 0 && !ReadHex(match.str(2), ReplyTag)) return false;
    ModelPattern = match.str(3);
    return true;
}

void TKelLinkSpec::ParseSimulated(const std::string& address) {
    Kind = lkNIL;
    DevicePath = "/dev/null";
    Port = -1;
    ModelPattern = SimulatedModel;
    IdentDefault = SimulatedIdent;
    VendorDefault = SimulatedVendor;
    std::smatch match;
    if (!std::regex_search(address, match, Grammar().Simulated)) return;
    if (match.length(2) > 0) ModelPattern = match.str(2);
    if (match.length(4) > 0) IdentDefault = match.str(4);
    if (match.length(6) > 0) VendorDefault = match.str(6);
}

std::string TKelLinkSpec::Format(bool full) const {
    if (!Valid) return "";
    const int method = MethodIndex();
    std::string text = full ? MethodWord(method) + Separator : "";
    if (method <= 1) {
        text += DevicePath;
        if (Port != -1) text += std::to_string(Port);
        if (!full) return text;
        // A pattern that begins with a digit would be read back as the speed: the speed then stays.
        const bool digitPattern = !ModelPattern.empty() && ModelPattern[0] >= '0' && ModelPattern[0] <= '9';
        if (BaudRate != DefaultBaud[method] || digitPattern) text += ":" + std::to_string(BaudRate);
        if (!ModelPattern.empty()) text += ":" + ModelPattern;
        return text;
    }
    if (method == 3) {
        text += ModelPattern;
        if (full) text += ":" + IdentDefault + ":" + VendorDefault;
        return text;
    }
    // A default port or tag is written as an empty field only when a later field needs its place.
    const bool showPattern = full && !ModelPattern.empty();
    const bool showTag = showPattern || ReplyTag != 0;
    const bool showPort = showTag || Port != DefaultPort();
    if (Kind == lkMCAST) {
        text += MulticastHost;
    } else {
        text += HostName.empty() ? IPAddress : HostName;
    }
    if (showPort) {
        text += ":";
        if (Port != DefaultPort()) text += HexUpper(static_cast<uint32_t>(Port), 4);
    }
    if (showTag) {
        text += ":";
        if (ReplyTag != 0) text += HexUpper(static_cast<uint32_t>(ReplyTag), 4);
    }
    if (showPattern) text += ":" + ModelPattern;
    return text;
}

std::string SerialDeviceList() {
    return "/dev/ttyS0,/dev/ttyS1,/dev/ttyS2,/dev/ttyS3";
}

std::string USBDeviceList(int max, const std::string& dir) {
    std::vector<std::string> devices;
    std::error_code error;
    std::filesystem::directory_iterator entry(dir, error);
    const std::filesystem::directory_iterator end;
    // A missing folder just means no adapter driver is loaded.
    while (!error && entry != end) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with("tty")) {
            devices.push_back("/dev/" + name);
            if (max >= 1 && static_cast<int>(devices.size()) >= max) break;
        }
        entry.increment(error);
    }
    std::sort(devices.begin(), devices.end(),
              [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    std::string list = JoinCommaText(devices);
    if (!list.empty() || max < 1) return list;
    // Nothing found: offer the usual names so the user can still pick one before plugging in.
    for (int i = 0; i < max; ++i) {
        if (i > 0) list += ", ";
        list += "/dev/ttyUSB" + std::to_string(i);
    }
    return list;
}

std::string NetworkDeviceList() {
    return std::string(MulticastHost) + ",192.168.1.10,192.168.1.11," + PublicDevices[0].HostName + "," +
           PublicDevices[1].HostName;
}

} // namespace quindral
