/*
 * Keeps one simulated link and driver per model identifier in a function-local static map, opening
 * both the first time an identifier is asked for and returning the same driver on every later
 * call.
 */
#include "fuzz/FuzzDevices.h"

#include <map>
#include <memory>

#include "capture/Quindral.h"
#include "fuzz/FuzzCheck.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"

namespace quindral::fuzz {

namespace {

struct TDevice {
    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TQuindral> Driver; // declared after the link: it goes first
};

} // namespace

TQuindral& SimulatedDriver(const std::string& id) {
    static std::map<std::string, TDevice> devices;
    // operator[] inserts an empty entry for a new id, so a null Driver marks first use.
    TDevice& device = devices[id];
    if (!device.Driver) {
        device.Link = TKelLink::Connect(TKelLinkSpec("NIL:" + id));
        FUZZ_CHECK(device.Link != nullptr, "a simulated " + id + " opens");
        device.Driver = TQuindral::Open(*device.Link);
        FUZZ_CHECK(device.Driver != nullptr, "a simulated " + id + " has a driver");
    }
    return *device.Driver;
}

} // namespace quindral::fuzz
