/*
 * Fills the shared menu with one checkable action per option when a context request arrives, ticks
 * the action whose value equals Selected and shows the menu at the pointer. A chosen action's
 * value becomes Selected and goes out as a value-change message, which the callback kind passes to
 * its parent. The toggle kind also remembers the choice before the last one, so that a left press
 * swaps the two, or moves to another available option.
 */
#include "display/PopUpWidget.h"

#include <QCursor>

namespace quindral {

void TPopUpWidget::SetMenu(QMenu* menu) {
    Menu = menu;
}

// A linear scan; with duplicate values the first match wins.
int32_t TPopUpWidget::IndexOfValue(int32_t value) const {
    for (std::size_t i = 0; i < Options.size(); ++i)
        if (Options[i].Value == value) return static_cast<int32_t>(i);
    return -1;
}

bool TPopUpWidget::IsAvailable(int32_t value) const {
    const int32_t i = IndexOfValue(value);
    return i >= 0 && Options[static_cast<std::size_t>(i)].Available;
}

void TPopUpWidget::PopUp() {
    if (!Menu) return;
    Menu->clear();
    Items.clear();
    // Replacing the group deletes the previous pop-up's actions, so Items is cleared first and
    // holds no stale pointers. The group is exclusive only when Radio is set.
    Group = std::make_unique<QActionGroup>(nullptr);
    Group->setExclusive(Radio);
    for (const TPopUpOption& o : Options) {
        QAction* item = new QAction(QString::fromStdString(o.Caption), Group.get());
        // Named after the list and the place in it, so that a script can choose it.
        item->setObjectName(QString::fromStdString(Name + "Item" + std::to_string(Items.size())));
        item->setCheckable(true);
        item->setData(o.Value);
        // Unavailable options are hidden, not left out, so Items stays index-aligned with Options.
        item->setVisible(o.Available);
        // ItemClick is virtual, so a toggle's override runs for menu choices too.
        QObject::connect(item, &QAction::triggered, [this, item] { ItemClick(item); });
        Items.push_back(item);
        Menu->addAction(item);
    }
    CheckSelected();
    Menu->popup(QCursor::pos());
}

void TPopUpWidget::CheckSelected() {
    for (QAction* a : Items)
        a->setChecked(a->data().toInt() == Selected);
}

void TPopUpWidget::HandleMouse(const TMouseHandle& event) {
    if (event.Kind == TMouseHandle::ContextRequest) PopUp();
}

void TPopUpWidget::ItemClick(QAction* sender) {
    // A null sender keeps Selected, which the toggle has already set, and only reports it. The
    // message's Index carries the option's value, not its place in the list.
    if (sender) Selected = sender->data().toInt();
    Notify({TWidgetMsg::ValueChanged, Selected, {}, this});
}

void TCallBackPopUp::Notify(const TWidgetMsg& msg) {
    if (Parent) Parent->Notify(msg);
}

void TPopUpToggle::ItemClick(QAction* sender) {
    if (sender) {
        const int32_t chosen = sender->data().toInt();
        // Choosing the current option again leaves Previous, so the swap partner survives.
        if (chosen != Selected) Previous = Selected;
        TCallBackPopUp::ItemClick(sender);
        return;
    }
    // Swap with the previous choice; when that one is gone, the next available option after the
    // current one. At most one pass over the options: with none available nothing changes.
    int32_t target = Previous;
    if (!IsAvailable(target)) {
        const int32_t count = static_cast<int32_t>(Options.size());
        // With options valued 0, 1 and 2, Selected 1 and Previous unavailable: the scan tries
        // index 2, then index 0. A Selected not in the list starts the scan at index 0.
        const int32_t start = std::max(IndexOfValue(Selected), 0);
        target = -1;
        for (int32_t step = 1; step <= count && target < 0; ++step) {
            const TPopUpOption& o = Options[static_cast<std::size_t>((start + step) % count)];
            if (o.Available) target = o.Value;
        }
        // No available option: nothing changes and nothing is reported.
        if (target < 0) return;
    }
    Previous = Selected;
    Selected = target;
    TCallBackPopUp::ItemClick(nullptr);
}

void TPopUpToggle::HandleMouse(const TMouseHandle& event) {
    // A left press toggles; every other kind goes to the base, so a context request still opens
    // the menu.
    if (event.Kind == TMouseHandle::LeftDown)
        ItemClick(nullptr);
    else
        TCallBackPopUp::HandleMouse(event);
}

} // namespace quindral
