// The logic input actor of a scope device: channel datums 4-11 (logic lines 0-7). Server thread only.
#pragma once

#include <memory>

#include "agency/ScopeInput.h"
#include "machine/KelInput.h"

namespace quindral {

class TScopeLogic : public TScopeInput {
public:
    using TScopeInput::TScopeInput;
    ~TScopeLogic() override;

    void SelectSource(int32_t channel) override;
    bool Bind(TScopeDevice& device) override;
    TKelInput* Input() const override { return Logic.get(); }

    std::unique_ptr<TKelLogic> Logic;
};

} // namespace quindral
