#include "capture/KelAction.h"

#include "link/KelLink.h"
#include "machine/KelDriver.h"
#include "machine/KelModel.h"

namespace quindral {

TKelAction::TKelAction(TKelDriver& driver, TKelRegister& registers) : Driver(driver), Registers(registers) {}

void TKelAction::Issue(int i) {
    if (i < 0 || i >= CommandCount) return;
    // Register writes start from an absolute address and commits apply the same values again, so the
    // link may send them twice; the command itself goes once.
    Driver.Link->WriteRepeatable(Registers.Flush());
    Driver.Link->Write(Commands[static_cast<std::size_t>(i)]);
}

} // namespace quindral
