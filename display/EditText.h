// A text edited in place: a press opens a single-line editor over it; Return commits, Escape or a
// press elsewhere (focus lost) cancels.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <memory>

#include "display/Text.h"

namespace quindral {

class TEditText : public TScaleText {
public:
    using TScaleText::TScaleText;
    ~TEditText() override;

    // The editor is a child of parent (which deletes it with itself if it goes first); paintBox is the
    // widget the display draws on, so that the editor lands over the text.
    void SetHost(QWidget* parent, QWidget* paintBox);
    virtual void SetEditable(bool editable);
    virtual void PlaceEditor();
    // Takes the editor's text and tells itself (value changed, then focus lost).
    virtual void EditingDone();

    void HandleMouse(const TMouseHandle& event) override;
    void Notify(const TWidgetMsg& msg) override;
    void Realign() override;
    const char* ClassName() const override { return "TEditText"; }

    QPointer<QLineEdit> Editor;
    bool Editing = false;
    bool Editable = true;
    QWidget* Host = nullptr;

private:
    std::unique_ptr<QObject> EscapeFilter;
};

} // namespace quindral
