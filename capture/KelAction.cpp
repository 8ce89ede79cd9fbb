#include "capture/KelAction.h"

#include "link/KelLink.h"
#include "machine/KelDriver.h"
#include "machine/KelModel.h"

namespace quindral {

TKelAction::TKelAction(TKelDriver& driver, TKelRegister& registers) : Driver(driver), Registers(registers) {}

void TKelAction::Issue(int i) {
    if (i < 0 || i >= CommandCount) return;
    const std::string text = Registers.Flush() + Commands[static_cast<std::size_t>(i)];
    if (!text.empty()) Driver.Link->Write(text);
}

} // namespace quindral
