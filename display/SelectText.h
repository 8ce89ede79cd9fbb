// A text with an option list: a left press toggles between the last two choices, a context request
// lists them all. The choice comes back to Notify as a value change.
#pragma once

#include "display/PopUpWidget.h"
#include "display/Text.h"

namespace quindral {

class TSelectText : public TScaleText {
public:
    explicit TSelectText(std::string name = {});

    void SetOptions(const TOptionList& options) { PopUpList->SetOptions(options); }
    // Options "0".."n-1", all available.
    void SetOptionCount(int32_t n);
    const char* ClassName() const override { return "TSelectText"; }

    std::unique_ptr<TPopUpToggle> PopUpList;
};

} // namespace quindral
