// Opens the configured links and keeps one device driver per device that answers. Used from one
// thread; while devices are open, the connection list is published for the library's link readers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/Quindral.h"
#include "link/KelConMan.h"

namespace quindral {

class TKelManager {
public:
    static constexpr const char* ProbeFileName = "quindral.prb";

    TKelManager();
    ~TKelManager();
    TKelManager(const TKelManager&) = delete;
    TKelManager& operator=(const TKelManager&) = delete;

    // Opens up to maxDevices devices; spec, when given, is a link-list file name or the list itself
    // (replace: always the list itself). The number of drivers added.
    int Scan(int maxDevices, const std::string& spec, bool replace);
    // Opens the one link spec names and nothing else: no fall-back when it stays silent, so that a
    // tool that names a device talks to that device only. The number of drivers added, 0 or 1.
    int OpenOnly(const std::string& spec);
    // Frees every driver, then closes their links.
    void Clear();
    int Count() const { return static_cast<int>(Devices.size()); }
    // nullptr outside 0 .. Count() - 1.
    TQuindral* Items(int index) const;

    std::unique_ptr<TKelConManFile> ConMan;
    std::vector<std::unique_ptr<TQuindral>> Devices;
    // Where the kernel lists USB serial adapters; the first one becomes the fallback link.
    std::string USBSerialDir = "/sys/bus/usb-serial/devices/";

private:
    // A driver for every open link whose device answers; publishes the list. The number added.
    int AddDrivers();
};

} // namespace quindral
