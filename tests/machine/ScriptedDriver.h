// A device driver for tests whose work step runs whatever the test gives it, on a simulated device.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "link/KelLink.h"
#include "link/KelSockNIL.h"
#include "machine/KelDriver.h"

namespace quindral::test {

class TScriptedDriver : public TKelDriver {
public:
    using TKelDriver::TKelDriver;
    ~TScriptedDriver() override { Stop(); }

    // Set while the driver is idle; the step request orders it before the thread reads it.
    std::function<void()> Script;
    std::atomic<int> Steps{0};

protected:
    void Work() override {
        ++Steps;
        if (Script) Script();
    }
};

inline std::unique_ptr<TKelLink> ConnectSimulated(const std::string& spec = "NIL:QD375000") {
    return TKelLink::Connect(TKelLinkSpec(spec));
}

inline TKelVM& DeviceOf(TKelLink& link) {
    return dynamic_cast<TKelSockNIL&>(*link.Sock).VM();
}

} // namespace quindral::test
