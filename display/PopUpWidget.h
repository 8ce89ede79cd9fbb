// An option list shown in the window's shared pop-up menu at the pointer (context request). The
// toggle kind also swaps between its last two choices on a left press.
#pragma once

#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <memory>
#include <vector>

#include "display/DisplayWidget.h"

namespace quindral {

class TPopUpWidget : public TDisplayWidget {
public:
    using TDisplayWidget::TDisplayWidget;

    // Tick the item of Selected.
    virtual void CheckSelected();
    virtual void SetIndex(int32_t index) { Selected = index; }
    // sender is the menu item chosen; null means the widget itself (a toggle).
    virtual void ItemClick(QAction* sender);

    void SetMenu(QMenu* menu);
    void SetOptions(const TOptionList& options) { Options = options; }
    void HandleMouse(const TMouseHandle& event) override;
    void Paint() override {}
    const char* ClassName() const override { return "TPopUpWidget"; }
    // Fills the menu with the options; the toolkit shows it at the pointer.
    void PopUp();

    TOptionList Options;
    QPointer<QMenu> Menu;
    int32_t Selected = 0;
    bool Radio = true;
    std::vector<QAction*> Items; // owned by Group, which lives until the next pop-up

protected:
    // The option with this Value, or -1.
    int32_t IndexOfValue(int32_t value) const;
    bool IsAvailable(int32_t value) const;

private:
    std::unique_ptr<QActionGroup> Group;
};

class TCallBackPopUp : public TPopUpWidget {
public:
    using TPopUpWidget::TPopUpWidget;
    void Notify(const TWidgetMsg& msg) override;
    const char* ClassName() const override { return "TCallBackPopUp"; }
};

class TPopUpToggle : public TCallBackPopUp {
public:
    using TCallBackPopUp::TCallBackPopUp;

    virtual void SetPrevious(int32_t index) { Previous = index; }
    void ItemClick(QAction* sender) override;
    void HandleMouse(const TMouseHandle& event) override;
    const char* ClassName() const override { return "TPopUpToggle"; }

    int32_t Previous = 0;
};

} // namespace quindral
