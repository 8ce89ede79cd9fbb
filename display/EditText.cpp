/*
 * Runs a toolkit line editor over a text widget. A left or right press on a visible, editable text
 * fills the editor with the stored text and shows it over the text's bounds. Finishing the edit
 * stores the text and reports ValueChanged and then FocusLost to itself. FocusLost from any source
 * clears Editing, hides the editor and asks for a repaint; Escape becomes FocusLost without
 * storing the text.
 */
#include "display/EditText.h"

#include <QKeyEvent>
#include <QPalette>

#include "display/Colour.h"

namespace quindral {

namespace {
// Escape ends editing without taking the text.
class TEscapeFilter : public QObject {
public:
    explicit TEscapeFilter(TEditText& owner) : Owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            Owner.Notify({TWidgetMsg::FocusLost, 0, {}, &Owner});
            // Returning true consumes the key, so the editor never sees Escape.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TEditText& Owner;
};
} // namespace

TEditText::~TEditText() {
    // The pointer is null once the parent has deleted the editor, and deleting null does nothing.
    delete Editor.data();
}

void TEditText::SetHost(QWidget* parent, QWidget* paintBox) {
    Host = paintBox;
    // Calling SetHost again replaces any earlier editor.
    delete Editor.data();
    Editor = new QLineEdit(parent);
    Editor->hide();
    EscapeFilter = std::make_unique<TEscapeFilter>(*this);
    Editor->installEventFilter(EscapeFilter.get());
    QObject::connect(Editor.data(), &QLineEdit::editingFinished, [this] { EditingDone(); });
}

void TEditText::SetEditable(bool editable) {
    // Turning editing off closes an open editor first.
    if (!editable) Notify({TWidgetMsg::FocusLost, 0, {}, this});
    Editable = editable;
}

void TEditText::PlaceEditor() {
    if (!Editor || !Host) return;
    // The editor covers the box the text is drawn in (the bounds already lie inside the insets).
    QWidget* parent = Editor->parentWidget();
    // The host's origin is mapped into the parent's coordinates, so bitmap pixels become parent
    // pixels: with the host at (8, 40) in the parent, text at (100, 10) puts the editor at (108,
    // 50).
    const QPoint origin = parent && parent != Host ? Host->mapTo(parent, QPoint(0, 0)) : QPoint(0, 0);
    const TRect& r = Bounds.Rect;
    Editor->setGeometry(origin.x() + r.Left, origin.y() + r.Top, std::max(r.Width(), 0),
                        std::max(r.Height(), 0));
    QPalette palette = Editor->palette();
    palette.setColor(QPalette::Base, ToQColor(Background));
    palette.setColor(QPalette::Text, ToQColor(Colour));
    Editor->setPalette(palette);
    Editor->setFont(Font);
}

void TEditText::HandleMouse(const TMouseHandle& event) {
    if (event.Kind != TMouseHandle::LeftDown && event.Kind != TMouseHandle::RightDown) return;
    if (!Visible || !Editable || !Editor) return;
    Editing = true;
    // The editor starts from the stored text, so text left from an earlier cancelled edit is
    // dropped.
    Editor->setText(QString::fromStdString(Text));
    PlaceEditor();
    Editor->show();
    Editor->setFocus();
}

void TEditText::EditingDone() {
    // Hiding the editor takes its focus away, which the toolkit reports as another finished edit.
    if (!Editing || !Editor) return;
    Text = Editor->text().toStdString();
    Notify({TWidgetMsg::ValueChanged, 0, Text, this});
    Notify({TWidgetMsg::FocusLost, 0, {}, this});
}

void TEditText::Notify(const TWidgetMsg& msg) {
    if (msg.Kind != TWidgetMsg::FocusLost) return;
    Editing = false;
    if (Editor) Editor->hide();
    Change();
}

void TEditText::Realign() {
    TScaleText::Realign();
    // While open, the editor follows the text when it is realigned.
    if (Editing) PlaceEditor();
}

} // namespace quindral
