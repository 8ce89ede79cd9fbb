// Link specification text ("USB:/dev/ttyUSB0", "UDP:ORVALE", "NIL:QD375000") parsed into fields and written
// back in a full and a short form, plus the candidate addresses per method. Parse never throws; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quindral {

enum TKelLinkKind : uint8_t { lkTTY = 0, lkUSB = 1, lkUDP = 2, lkMCAST = 3, lkNIL = 4 };

// A demonstration device reachable by a short alias in "UDP:<alias>".
struct TPublicDevice {
    const char* Alias;
    const char* IPAddress;
    const char* HostName;
};

extern const TPublicDevice PublicDevices[2];
inline constexpr const char* MulticastGroup = "230.10.10.10";
inline constexpr const char* DefaultPortText = "16385";
// Written into a new link-list file.
extern const char* const DefaultLinkSpecs[3];
// Longer texts are invalid without running the grammar (the regex engine recurses per character).
inline constexpr std::size_t MaxLinkSpecText = 1024;

// "TTY", "USB", "UDP", "NIL" for method index 0..3; empty otherwise.
const char* MethodWord(int methodIndex);

class TKelLinkSpec {
public:
    explicit TKelLinkSpec(const std::string& text = "");
    // Fills the fields from text and returns Valid; failures leave Valid false. A valid link's full text
    // reads back as the same link: one line of at most MaxLinkSpecText characters.
    bool Parse(const std::string& text);
    // Normalised text naming the link everywhere ("UDP:127.0.0.5:4002:00FF:QD3.*"); empty when invalid.
    std::string AsText() const { return Format(true); }
    // Address as the configuration form edits it, without method, speed or pattern ("127.0.0.5:4002").
    std::string AsAddress() const { return Format(false); }
    // 0 TTY, 1 USB, 2 UDP and multicast, 3 anything else.
    int MethodIndex() const;
    void SetIPAddress(const std::string& ip);

    uint8_t Kind = lkTTY;
    int32_t Port = 0; // serial: number after DevicePath (-1 none); UDP: the UDP port
    std::string IPAddress;
    std::string HostName;
    int32_t ReplyTag = 0; // UDP: 16-bit start of accepted replies, 0 accepts all
    int32_t BaudRate = 0;
    std::string ModelPattern; // empty any model, "-" skips identification; NIL: the model to simulate
    std::string Separator = ":";
    std::string DevicePath = "COM";
    bool Valid = false;
    std::string IdentDefault;
    std::string VendorDefault;
    bool PublicHost = false;
    static constexpr int32_t DefaultBaud[4] = {115200, 1250000, 0, 0};

private:
    std::string Format(bool full) const;
    bool ParseFields(const std::string& text);
    bool ParseSerial(const std::string& method, const std::string& address);
    bool ParseNetwork(const std::string& address);
    void ParseSimulated(const std::string& address);
};

// Comma texts of candidate addresses per method, for the configuration form and the fallback link.
std::string SerialDeviceList();
// USB serial adapters found in dir; when none and max >= 1, max guesses "/dev/ttyUSB0, /dev/ttyUSB1, ...".
std::string USBDeviceList(int max, const std::string& dir = "/sys/bus/usb-serial/devices/");
std::string NetworkDeviceList();

} // namespace quindral
