// A driver over an open link, for the acquisition tests: the link outlives the driver.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "capture/Quindral.h"
#include "link/KelLink.h"
#include "link/KelLinkSpec.h"

namespace quindral::test {

struct TAcquireDevice {
    std::unique_ptr<TKelLink> Link;
    std::unique_ptr<TQuindral> Driver;

    TKelCapture& Capture() const { return *Driver->Capture; }
    template <typename T>
    T* Acquire(int mode) const {
        return dynamic_cast<T*>(Driver->Acquire[static_cast<std::size_t>(mode)].get());
    }
};

// spec: a link text ("NIL:QD330000", or a scripted device's UDP spec).
inline TAcquireDevice OpenAcquireDevice(const std::string& spec) {
    TAcquireDevice d;
    d.Link = TKelLink::Connect(TKelLinkSpec(spec));
    if (!d.Link) {
        ADD_FAILURE() << "no device on " << spec;
        return d;
    }
    d.Driver = TQuindral::Open(*d.Link);
    if (!d.Driver) ADD_FAILURE() << "no driver on " << spec;
    return d;
}

} // namespace quindral::test
