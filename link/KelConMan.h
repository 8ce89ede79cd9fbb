// The set of open links, keyed by normalised specification text so that one device is never opened
// twice, and the candidate list they are opened from. Owned by the device manager; Links is guarded by
// Lock because the library's link readers look at the published instance from other threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/KelLink.h"
#include "link/KelLinkSpec.h"
#include "platform/CriticalSection.h"

namespace quindral {

class TKelConMan {
public:
    struct TEntry {
        std::string Text; // the link's full specification text
        std::unique_ptr<TKelLink> Link;
    };

    TKelConMan() = default;
    virtual ~TKelConMan();
    TKelConMan(const TKelConMan&) = delete;
    TKelConMan& operator=(const TKelConMan&) = delete;

    // Index of the open link that text names (compared normalised, case-insensitive), -1 when none.
    int Find(const std::string& text);
    // Opens the link text names unless it is invalid or already open; its index, or -1.
    int AddLink(const std::string& text);
    // Closes the links in order, first to last.
    void CloseAll();
    int Count();
    // nullptr outside 0 .. Count() - 1.
    TKelLink* Item(int i);

    TCriticalSection Lock;
    std::vector<TEntry> Links;
    TKelLinkSpec Spec;      // scratch: normalises candidate texts
    uint32_t TraceMask = 0; // given to every link before it opens, so identification is traced too
};

class TKelConManFile : public TKelConMan {
public:
    // Search path: the per-user configuration folder, $HOME/.quindral/config, /etc/quindral.
    TKelConManFile();

    void AddPath(const std::string& dir);
    // The first SearchPath directory holding name as a file; empty name or none found: empty.
    void SetFileName(const std::string& name);
    // asText: source is the list itself. Otherwise source (when not empty) names the file to find.
    // An empty result installs DefaultList and answers false.
    bool Load(const std::string& source, bool asText);
    // Opens candidates in order until max are open (the first is always tried); then the fallback
    // chain when none opened. -1 when links are already open.
    int OpenAll(int max);

    std::string FileName;
    std::vector<std::string> Entries;
    std::string SearchPath;
    std::string PathSeparator = ":";
    std::string Fallback; // empty disables every fallback
    std::string DefaultList = "USB:/dev/ttyUSB0, USB:/dev/ttyUSB1, UDP:ORVALE";
};

// The first USB serial adapter the kernel lists in dir ("/dev/ttyUSB0"), or empty.
std::string FirstUSBSerialDevice(const std::string& dir = "/sys/bus/usb-serial/devices/");

// The connection list the library's readers see; the device manager publishes its own while devices
// are open and withdraws it (nullptr) before closing them. Publishing notes each link's specification,
// identity and model identifier, so that the readers (any thread) never talk to a device and cannot
// mix their traffic with a driver's.
void PublishConMan(TKelConMan* conMan);
// index below 0: the number of open links; else the bytes waiting on link index. 0 outside the list.
int LinkCount(int index);
// Empty text outside 0 .. count - 1.
std::string LinkSpecText(int index);
// The identity text and model identifier the link read when it was opened.
std::string LinkIdentText(int index);
std::string LinkModelId(int index);

} // namespace quindral
