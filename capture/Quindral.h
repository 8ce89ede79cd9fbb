// The device driver: identifies the device on an open link, builds the model of its family and the
// objects that capture with it, and owns the worker thread those captures run on. Created and
// destroyed on the caller's thread; identification talks to the link directly and is only used while
// no capture runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/KelAction.h"
#include "capture/KelGen.h"
#include "machine/KelClock.h"
#include "machine/KelDriver.h"
#include "machine/KelModel.h"

namespace quindral {

class TKelLink;

class TQuindral : public TKelDriver {
public:
    // Auxiliary identifiers of the separate generators.
    static constexpr const char* GeneratorIds[] = {"GX510000", "GX510001", "GX520000"};

    // A driver for the device on link (not owned; must outlive the driver), or nothing when the device
    // gives no identifier. An identifier missing from the model table gives family 0.
    static std::unique_ptr<TQuindral> Open(TKelLink& link);
    TQuindral(TKelLink& link, int family);
    ~TQuindral() override;

    // 0: the model identifier; 1 .. AuxCount: the auxiliary parts; empty above AuxCount.
    std::string GetIdent(int index);
    // Detects the generator again; the number of auxiliary parts found.
    int IdentifyAux();

    int32_t AuxCount = 0;
    std::unique_ptr<TKelModel> Model;
    std::unique_ptr<TKelClock> Clock;
    // The device's registers as the host last wrote them; the capture objects share this one set.
    std::unique_ptr<TKelRegister> Registers;
    std::unique_ptr<TKelAction> Action;
    std::unique_ptr<TKelGen> Generator;

protected:
    // One wake-up of the worker thread: the capture controller's run, once there is one.
    void Work() override;

private:
    std::string AskAux(int index);
};

} // namespace quindral
