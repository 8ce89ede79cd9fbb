/*
 * Builds a scaled text that owns a toggle pop-up as its child, and fills that toggle's options.
 */
#include "display/SelectText.h"

namespace quindral {

TSelectText::TSelectText(std::string name)
    : TScaleText(std::move(name)), PopUpList(std::make_unique<TPopUpToggle>(Name + ".PopUp")) {
    AddChild(PopUpList.get(), BeforeChildren);
    RouteToChildren = true;
}

void TSelectText::SetOptionCount(int32_t n) {
    TOptionList options;
    for (int32_t i = 0; i < n; ++i)
        options.push_back({std::to_string(i), i, true});
    SetOptions(options);
}

} // namespace quindral
