/*
 * Runs a line-based test script against the running window and writes JSON dumps of its state.
 * Load and Parse check every line before anything runs. Start queues Step on a zero-delay
 * single-shot timer, and each Step re-arms it before running one command, so commands run one per
 * event-loop turn and go on while a modal dialog blocks the command that opened it. Components are
 * found by object name among the window, the active modal widget and the parentless top-level
 * windows. Once a dump file is set, an application-wide event filter turns paint events into
 * delayed dumps.
 */
#include "app/ScriptRunner.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/Paths.h"

namespace quindral {

namespace {

using json = nlohmann::json;

// Dumps after a burst of repaints are written once, this long after the last.
constexpr int DumpDelayMs = 50;

// Strips blanks, tabs and carriage returns at both ends, e.g. "  sleep 5\r" gives "sleep 5"; an
// all-blank line gives an empty string.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole text must be an integer: "12" and "-3" pass, while "12ms", "+3" and "" fail, because
// the parse must end at the text's end.
bool ToInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

std::string LineError(const TScriptRunner::TCommand& command, const std::string& what) {
    return "script line " + std::to_string(command.Line) + " (" + command.Word + "): " + what;
}

// Menu and button captions without their keyboard mnemonics, as they read on screen.
QString Plain(const QString& caption) {
    // A '&' is dropped and the character after it kept, so "&Save" reads "Save" and "&&" reads
    // "&"; a '&' at the very end stays.
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

std::string Std(const QString& text) {
    return text.toStdString();
}

QString WidgetText(const QWidget* widget) {
    // Each kind of component gives the text a person sees on it; a window of no listed kind gives
    // its title, and any other widget an empty text.
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return Plain(button->text());
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) return Plain(group->title());
    if (auto* tabs = qobject_cast<const QTabWidget*>(widget))
        return Plain(tabs->tabText(tabs->currentIndex()));
    if (widget->isWindow()) return widget->windowTitle();
    return {};
}

bool WidgetChecked(const QWidget* widget) {
    // Only buttons and group boxes can be checked; every other widget reports false.
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->isChecked();
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->isChecked();
    return false;
}

// Describes a menu item and, recursively, the items of its submenu, skipping separators. A submenu
// is named by its menu's object name when it has one, else by its action's. Every menu reached
// goes into reached, so Dump does not list it again as a pop-up.
json DescribeAction(QAction* action, std::set<const QMenu*>& reached) {
    QMenu* menu = action->menu();
    if (menu) reached.insert(menu);
    const QString name = menu && !menu->objectName().isEmpty() ? menu->objectName() : action->objectName();
    json children = json::array();
    if (menu) {
        for (QAction* child : menu->actions())
            if (!child->isSeparator()) children.push_back(DescribeAction(child, reached));
    }
    return {{"name", Std(name)},
            {"text", Std(Plain(action->text()))},
            {"enabled", action->isEnabled()},
            {"visible", action->isVisible()},
            {"checked", action->isChecked()},
            {"shortcut", Std(action->shortcut().toString(QKeySequence::PortableText))},
            {"children", children}};
}

// The active modal widget is tried first; otherwise any visible top-level message box is taken,
// which also finds one that is not modal.
QMessageBox* OpenMessageBox() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return box;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

QFileDialog* OpenFileDialog() {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) return dialog;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The text a key types, as a keyboard would give it with these modifiers.
QString KeyText(int key, Qt::KeyboardModifiers modifiers) {
    // With Ctrl, Alt or Meta held, or a key outside printable ASCII (space to tilde), no text is
    // typed. Key codes for letters are capitals, so Key_A gives "a" without Shift and "A" with it.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    if (key < 0x20 || key > 0x7e) return {};
    QChar c(key);
    return c.isLetter() && !(modifiers & Qt::ShiftModifier) ? QString(c.toLower()) : QString(c);
}

// Press then release, each delivered to the target at once by sendEvent rather than queued.
void SendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// A sequence that parses to nothing or holds a key the toolkit does not know is refused, so a key
// command is checked before the script runs.
bool ValidKeySequence(const std::string& text) {
    const QKeySequence sequence =
        QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
    if (sequence.isEmpty()) return false;
    for (int i = 0; i < sequence.count(); ++i)
        if (sequence[i].key() == Qt::Key_unknown) return false;
    return true;
}

// Checks a command's arguments, so that a bad script fails before it runs anything.
std::string CheckArguments(const TScriptRunner::TCommand& command) {
    // An empty result means the arguments fit; otherwise the result is the tail of the error
    // message that Parse puts after the line.
    const std::string& word = command.Word;
    const size_t count = command.Args.size();
    int number = 0;
    // E.g. "sleep 250" passes, while "sleep", "sleep -1" and "sleep 1 2" fail.
    if (word == "sleep")
        return count == 1 && ToInt(command.Args[0], number) && number >= 0 ? ""
                                                                           : "takes a time in ms (0 or more)";
    if (word == "click" || word == "trigger") return count == 1 ? "" : "takes one NAME";
    if (word == "key")
        return ValidKeySequence(command.Rest) ? "" : "takes a key sequence such as Ctrl+F or Space";
    // X and Y must be integers and may be negative; the button word is required even for move and
    // context.
    if (word == "mouse") {
        static const std::set<std::string> kinds{"press", "release", "move", "context"};
        int y = 0;
        const bool ok = count == 4 && kinds.count(command.Args[0]) && ToInt(command.Args[1], number) &&
                        ToInt(command.Args[2], y) &&
                        (command.Args[3] == "left" || command.Args[3] == "right");
        return ok ? "" : "takes press|release|move|context X Y left|right";
    }
    // These only need something after the word, since Run uses the whole rest of the line, so
    // paths and button texts may hold blanks.
    if (word == "dialog") return count >= 1 ? "" : "takes a PATH or cancel";
    if (word == "msgbox") return count >= 1 ? "" : "takes the TEXT of a button";
    // Only a non-negative index is checked here; whether the combo box has that many items is
    // known only when it runs.
    if (word == "combo")
        return count == 2 && ToInt(command.Args[1], number) && number >= 0 ? "" : "takes NAME INDEX";
    if (word == "type") return count >= 1 ? "" : "takes NAME TEXT";
    if (word == "resize") {
        int height = 0;
        const bool ok = count == 2 && ToInt(command.Args[0], number) && ToInt(command.Args[1], height) &&
                        number > 0 && height > 0;
        return ok ? "" : "takes a width and a height in pixels";
    }
    if (word == "grab" || word == "dump") return count >= 1 ? "" : "takes a FILE";
    if (word == "quit") return count == 0 ? "" : "takes nothing";
    // Every other word is refused, listing the words that are known.
    return "is not a command (sleep, click, trigger, key, mouse, dialog, msgbox, combo, type, resize, grab, "
           "dump, quit)";
}

} // namespace

TScriptRunner::TScriptRunner(QWidget* window) : FWindow(window) {
    // The step timer fires once and is armed again by each Step.
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
    FDumpTimer.setSingleShot(true);
    FDumpTimer.setInterval(DumpDelayMs);
    // A dump due after repaints can fail only with a warning, since no command waits for it.
    connect(&FDumpTimer, &QTimer::timeout, this, [this] {
        std::string error;
        if (!WriteDump(FDumpPath, error)) qWarning("%s", error.c_str());
    });
    // The default quit closes the window and ends the event loop with 0; it is a replaceable hook.
    Quit = [this] {
        FWindow->close();
        QCoreApplication::exit(0);
    };
}

TScriptRunner::~TScriptRunner() {
    // The filter was installed only once a dump path was set.
    if (!FDumpPath.empty()) qApp->removeEventFilter(this);
}

bool TScriptRunner::Load(const std::string& path, std::string& error) {
    // Read in binary, so carriage returns stay in the text and Trimmed removes them.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
        // An empty file reads as a failed stream copy, yet it is a valid (empty) script.
        if (in && in.peek() == std::char_traits<char>::eof()) return Parse("", error);
        error = "cannot read the test script '" + path + "'. Check that the file exists and can be read.";
        return false;
    }
    return Parse(text.str(), error);
}

// Commands are gathered in a local vector, so a failed parse leaves the commands loaded before
// untouched; success replaces them and starts again from the first.
bool TScriptRunner::Parse(const std::string& text, std::string& error) {
    std::vector<TCommand> commands;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string trimmed = Trimmed(line);
        // A '#' starts a comment only as the first character after trimming.
        if (trimmed.empty() || trimmed[0] == '#') continue;
        TCommand command;
        command.Line = number;
        // The word ends at the first blank or tab; Rest is the trimmed remainder and Args its
        // blank-separated words, e.g. "type NameEdit  a b" gives Rest "NameEdit  a b" and Args
        // NameEdit, a, b.
        const auto blank = trimmed.find_first_of(" \t");
        command.Word = trimmed.substr(0, blank);
        if (blank != std::string::npos) command.Rest = Trimmed(trimmed.substr(blank));
        std::istringstream words(command.Rest);
        for (std::string word; words >> word;)
            command.Args.push_back(word);
        if (const std::string problem = CheckArguments(command); !problem.empty()) {
            error = LineError(command, "'" + trimmed + "' " + problem + ". Correct the script.");
            return false;
        }
        commands.push_back(std::move(command));
    }
    FCommands = std::move(commands);
    FNext = 0;
    FDone = false;
    return true;
}

void TScriptRunner::Start() {
    // A zero delay makes the first command run on a later turn of the event loop, not inside
    // Start.
    FTimer.start(0);
}

void TScriptRunner::SetDumpFile(const std::string& path) {
    // The filter is installed once, on the first non-empty path; later calls only change where
    // dumps go.
    if (FDumpPath.empty() && !path.empty()) qApp->installEventFilter(this);
    FDumpPath = path;
}

bool TScriptRunner::eventFilter(QObject* watched, QEvent* event) {
    // A paint while the dump timer runs does not restart it, so the dump is written 50 ms after
    // the paint that started the timer. The event is always passed on.
    if (event->type() == QEvent::Paint && !FDumpPath.empty() && !FDumpTimer.isActive()) FDumpTimer.start();
    return QObject::eventFilter(watched, event);
}

void TScriptRunner::Step() {
    // Once finished, a stray timeout does nothing.
    if (FDone) return;
    // Running past the last command reports success exactly once.
    if (FNext >= FCommands.size()) {
        FDone = true;
        if (Finished) Finished(true, "");
        return;
    }
    const TCommand& command = FCommands[FNext++];
    // The sleep is the delay before the next step; the parse result is not checked here because
    // CheckArguments already accepted it.
    if (command.Word == "sleep") {
        int ms = 0;
        ToInt(command.Args[0], ms);
        FTimer.start(ms);
        return;
    }
    // The next step is due before this one runs: a command that opens a modal dialog returns only when
    // the dialog closes, and the commands that close it must run meanwhile.
    FTimer.start(0);
    std::string error;
    // On success the timer armed above brings the next step.
    if (Run(command, error)) return;
    // A failure stops the timer armed above, so no later command runs, and reports the line with
    // its error.
    FTimer.stop();
    FDone = true;
    if (Finished) Finished(false, LineError(command, error));
}

// The modal widget comes first, so its components win a name lookup, then the main window, then
// the parentless top-level windows, each root listed once.
std::vector<QWidget*> TScriptRunner::Roots() const {
    std::vector<QWidget*> roots;
    const auto add = [&roots](QWidget* widget) {
        if (std::find(roots.begin(), roots.end(), widget) == roots.end()) roots.push_back(widget);
    };
    if (QWidget* modal = QApplication::activeModalWidget()) add(modal);
    add(FWindow);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!widget->parentWidget()) add(widget);
    return roots;
}

// Each root is tested by its own name, then searched for any child object of that name, actions
// included; the first match in root order wins.
QObject* TScriptRunner::Find(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    for (QWidget* root : Roots()) {
        if (root->objectName() == wanted) return root;
        if (QObject* found = root->findChild<QObject*>(wanted)) return found;
    }
    // The items of a pop-up list belong to the list, not to the menu that shows them.
    for (QWidget* root : Roots())
        for (QMenu* menu : root->findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->objectName() == wanted) return action;
    // No component, menu or menu item has that name.
    return nullptr;
}

bool TScriptRunner::Run(const TCommand& command, std::string& error) {
    const std::string& word = command.Word;
    // trigger only needs the object to be a menu item, while click and combo need a visible
    // widget.
    if (word == "click" || word == "trigger" || word == "combo") {
        QObject* target = Find(command.Args[0]);
        if (!target) {
            error = "nothing named '" + command.Args[0] + "' is open. Check the name against a dump.";
            return false;
        }
        if (word == "trigger") {
            auto* action = qobject_cast<QAction*>(target);
            if (!action) {
                error = "'" + command.Args[0] + "' is not a menu item. Use click for buttons.";
                return false;
            }
            // A disabled item does nothing, as it would for a person.
            action->trigger();
            return true;
        }
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget || !widget->isVisible()) {
            error = "'" + command.Args[0] + "' is not a visible component, so nobody could click it.";
            return false;
        }
        if (word == "combo") {
            auto* combo = qobject_cast<QComboBox*>(widget);
            int index = 0;
            ToInt(command.Args[1], index);
            // A negative index was refused by CheckArguments, so only the upper bound is checked.
            if (!combo || index >= combo->count()) {
                error = "'" + command.Args[0] + "' is not a combo box with an item " + command.Args[1] + ".";
                return false;
            }
            // A disabled combo box ignores the choice and the command still succeeds, as it would
            // for a person.
            if (!combo->isEnabled()) return true;
            // setCurrentIndex raises no activated signal, so both activated signals are emitted by
            // hand, as a choice by the user would raise them.
            combo->setCurrentIndex(index);
            emit combo->activated(index);
            emit combo->textActivated(combo->itemText(index));
            return true;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A button takes click(), which emits its usual signals and toggles it when checkable.
            button->click();
            return true;
        }
        // Anything else (a picture) takes a press and a release at its centre.
        const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
        // The press has the left button held and the release none, both at the same local point.
        const QPointF global = widget->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        return true;
    }
    if (word == "key") return Key(command, error);
    if (word == "mouse") return Mouse(command, error);
    if (word == "type") return Type(command, error);
    if (word == "dialog") {
        QFileDialog* dialog = OpenFileDialog();
        if (!dialog) {
            error = "no file dialog is open.";
            return false;
        }
        // Only a rest of exactly "cancel" rejects the dialog; anything else is taken as the file's
        // path.
        if (command.Rest == "cancel") {
            dialog->reject();
        } else {
            // The dialog leaves a focused name box as it is, which would keep the proposed name.
            if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
            dialog->selectFile(QString::fromStdString(command.Rest));
            // The file dialog's own accept (checks and all), reached through the public base.
            static_cast<QDialog*>(dialog)->accept();
        }
        return true;
    }
    if (word == "msgbox") {
        QMessageBox* box = OpenMessageBox();
        if (!box) {
            error = "no message box is open.";
            return false;
        }
        // Button captions are compared without mnemonics, so "&Yes" matches "Yes"; the first match
        // is clicked.
        for (QAbstractButton* button : box->buttons()) {
            if (Std(Plain(button->text())) == command.Rest) {
                button->click();
                return true;
            }
        }
        error = "the message box has no button '" + command.Rest + "'.";
        return false;
    }
    if (word == "resize") {
        int width = 0, height = 0;
        ToInt(command.Args[0], width);
        ToInt(command.Args[1], height);
        // The width and height were checked to be positive; the window's size limits may still
        // change the result.
        FWindow->resize(width, height);
        return true;
    }
    if (word == "grab") {
        // Renders the window into a picture saved as PNG at the path given.
        if (FWindow->grab().save(QString::fromStdString(command.Rest), "PNG")) return true;
        error = "cannot write the picture '" + command.Rest +
                "'. Check that its folder exists and can be written.";
        return false;
    }
    if (word == "dump") return WriteDump(command.Rest, error);
    // quit: the last word CheckArguments lets through.
    FDone = true;
    // Finished is not called on this path; the timer stops before Quit so no later step runs.
    FTimer.stop();
    if (Quit) Quit();
    return true;
}

bool TScriptRunner::Key(const TCommand& command, std::string& error) {
    // Keys go to the focused widget, else the active window, else the main window.
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) target = FWindow;
    if (!target->isVisible()) {
        error = "no visible component has the keyboard focus.";
        return false;
    }
    // Keys go where a person's would: the focused component, else the active window. With neither (a
    // window that just closed), the window is activated first, since its shortcuts answer only then;
    // the platform reports the activation as an event.
    if (!target->window()->isActiveWindow()) {
        target->window()->activateWindow();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const QKeySequence sequence =
        QKeySequence::fromString(QString::fromStdString(command.Rest), QKeySequence::PortableText);
    // Each combination in the sequence, e.g. both parts of "Ctrl+K, Ctrl+C", goes as its own press
    // and release.
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        const int key = combination.key();
        SendKey(target, key, combination.keyboardModifiers(), KeyText(key, combination.keyboardModifiers()));
        // The first key may have moved the focus (to a dialog it opened).
        if (QWidget* now = QApplication::focusWidget()) target = now;
    }
    return true;
}

bool TScriptRunner::Mouse(const TCommand& command, std::string& error) {
    // Mouse commands always go to the paint box the PaintBox hook gives, with X and Y in its own
    // coordinates.
    QWidget* box = PaintBox ? PaintBox() : nullptr;
    if (!box || !box->isVisible()) {
        error = "the window shows no paint box to take the mouse.";
        return false;
    }
    int x = 0, y = 0;
    ToInt(command.Args[1], x);
    ToInt(command.Args[2], y);
    const QPointF at(x, y);
    const QPointF global = box->mapToGlobal(at);
    const Qt::MouseButton button = command.Args[3] == "left" ? Qt::LeftButton : Qt::RightButton;
    const std::string& kind = command.Args[0];
    // A context command sends a context menu event at the point; the button word is not used and
    // the held buttons are left as they are.
    if (kind == "context") {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), global.toPoint());
        QApplication::sendEvent(box, &event);
        return true;
    }
    if (kind == "press") {
        // FButtons keeps the buttons pressed by earlier commands, so a move between a press and a
        // release reports a drag with that button held; modifiers come from the real keyboard
        // state.
        FButtons |= button;
        QMouseEvent event(QEvent::MouseButtonPress, at, global, button, FButtons,
                          QApplication::keyboardModifiers());
        QApplication::sendEvent(box, &event);
    } else if (kind == "release") {
        FButtons &= ~Qt::MouseButtons(button);
        QMouseEvent event(QEvent::MouseButtonRelease, at, global, button, FButtons,
                          QApplication::keyboardModifiers());
        QApplication::sendEvent(box, &event);
    } else {
        QMouseEvent event(QEvent::MouseMove, at, global, Qt::NoButton, FButtons,
                          QApplication::keyboardModifiers());
        QApplication::sendEvent(box, &event);
    }
    return true;
}

bool TScriptRunner::Type(const TCommand& command, std::string& error) {
    QObject* target = Find(command.Args[0]);
    QLineEdit* edit = qobject_cast<QLineEdit*>(target);
    // A combo box is typed into through its line edit, which only an editable combo box has.
    if (auto* combo = qobject_cast<QComboBox*>(target)) edit = combo->lineEdit();
    if (!edit || !edit->isVisible() || !edit->isEnabled() || edit->isReadOnly()) {
        error = "'" + command.Args[0] + "' is not a visible text box that takes typing.";
        return false;
    }
    // The text after NAME and one blank, blanks inside it kept.
    const auto blank = command.Rest.find_first_of(" \t");
    // E.g. a rest of "NameEdit Hello world" types "Hello world", while "NameEdit" alone types
    // nothing.
    const std::string text = blank == std::string::npos ? "" : command.Rest.substr(blank + 1);
    edit->setFocus(Qt::OtherFocusReason);
    // Selecting everything first makes the first typed character replace the old text.
    edit->selectAll();
    // A person selects what is there and types over it; nothing typed deletes it.
    if (text.empty()) SendKey(edit, Qt::Key_Backspace, Qt::NoModifier, {});
    // Each character goes as a key press whose code is the character in capitals and whose text is
    // the character itself, sent straight to the line edit.
    for (const QChar c : QString::fromStdString(text))
        SendKey(edit, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    return true;
}

json TScriptRunner::Dump() const {
    json widgets = json::array();
    // A modal dialog is a root and may also be a child of the window: each is listed once.
    std::set<const QWidget*> listed;
    // Each root and every widget beneath it are walked.
    for (QWidget* root : Roots()) {
        std::vector<QWidget*> all{root};
        for (QWidget* child : root->findChildren<QWidget*>())
            all.push_back(child);
        for (QWidget* widget : all) {
            // A widget already listed under an earlier root is skipped.
            if (!listed.insert(widget).second) continue;
            const QString name = widget->objectName();
            // Menus are listed under "menus"; unnamed and toolkit-internal parts are no components.
            if (name.isEmpty() || name.startsWith("qt_") || qobject_cast<QMenu*>(widget)) continue;
            // The page control's scroll arrows are named by the toolkit, not by us.
            if (qobject_cast<QTabBar*>(widget->parentWidget())) continue;
            // The geometry is relative to the widget's parent, or on the screen for a window.
            const QRect box = widget->geometry();
            widgets.push_back({{"name", Std(name)},
                               {"class", widget->metaObject()->className()},
                               {"window", Std(widget->window()->objectName())},
                               {"text", Std(WidgetText(widget))},
                               {"checked", WidgetChecked(widget)},
                               {"enabled", widget->isEnabled()},
                               {"visible", widget->isVisible()},
                               {"x", box.x()},
                               {"y", box.y()},
                               {"width", box.width()},
                               {"height", box.height()}});
            // A message box's "text" is its caption, as for every window; what it says comes apart.
            if (auto* message = qobject_cast<const QMessageBox*>(widget)) {
                QString said = message->text();
                if (!message->informativeText().isEmpty()) said += "\n" + message->informativeText();
                widgets.back()["message"] = Std(said);
            }
        }
    }
    json menus = json::array();
    std::set<const QMenu*> reached;
    // Only the window's own menu bar is read, and its items are described recursively.
    if (auto* bar = FWindow->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QAction* action : bar->actions())
            if (!action->isSeparator()) menus.push_back(DescribeAction(action, reached));
    }
    // Pop-up menus outside the menu bar, such as the one the display opens.
    for (QMenu* menu : FWindow->findChildren<QMenu*>()) {
        if (reached.count(menu) || menu->objectName().isEmpty()) continue;
        menus.push_back(DescribeAction(menu->menuAction(), reached));
    }
    // A hook that is not set gives an empty array or object in its place.
    return {{"window",
             {{"title", Std(FWindow->windowTitle())},
              {"width", FWindow->width()},
              {"height", FWindow->height()},
              {"platform", Std(QGuiApplication::platformName())}}},
            {"widgets", widgets},
            {"menus", menus},
            {"display", DisplayDescription ? DisplayDescription() : json::array()},
            {"driver", DriverState ? DriverState() : json::object()}};
}

bool TScriptRunner::WriteDump(const std::string& path, std::string& error) const {
    // Through a renamed temporary file, so a reader never sees half a dump.
    if (WriteLines(path, {Dump().dump(2)})) return true;
    // The dump is written as one block of JSON indented by two spaces.
    error = "cannot write the dump '" + path + "'. Check that its folder exists and can be written.";
    return false;
}

// Reads the test settings from the environment; an empty variable counts as unset. With neither a
// script nor a dump there is no runner and no error. A script that fails to load gives no runner
// with the error set. A dump without a script gives a runner that only writes dumps on repaints.
std::unique_ptr<TScriptRunner> TScriptRunner::FromEnvironment(QWidget* window, std::string& error) {
    const char* script = std::getenv("QUINDRAL_TEST_SCRIPT");
    const char* dump = std::getenv("QUINDRAL_TEST_DUMP");
    const bool hasScript = script && *script;
    const bool hasDump = dump && *dump;
    if (!hasScript && !hasDump) return nullptr;
    auto runner = std::make_unique<TScriptRunner>(window);
    if (hasScript && !runner->Load(script, error)) return nullptr;
    // A defined fault variable is taken even when empty.
    if (const char* fault = std::getenv("QUINDRAL_TEST_FAULT")) runner->Fault = fault;
    if (hasDump) runner->SetDumpFile(dump);
    if (hasScript) runner->Start();
    return runner;
}

} // namespace quindral
