// The analog input actor of a scope device: channel datums 0 up to the device's analog channel count - 1.
// Server thread only.
#pragma once

#include <memory>

#include "agency/ScopeInput.h"
#include "machine/KelInput.h"

namespace quindral {

class TScopeAnalog : public TScopeInput {
public:
    using TScopeInput::TScopeInput;
    ~TScopeAnalog() override;

    // Mode 1 (both channels) samples them in turn where the device can (capabilities 5 or 6), else as a
    // pair of traces one after the other; mode 2 traces one channel beside the logic inputs.
    void SetMode(int32_t mode) override;
    void SelectSource(int32_t channel) override;
    bool Bind(TScopeDevice& device) override;
    TKelInput* Input() const override { return Analog.get(); }

    std::unique_ptr<TKelAnalog> Analog;
};

} // namespace quindral
