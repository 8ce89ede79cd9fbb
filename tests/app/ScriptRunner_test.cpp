/*
 * Drives TScriptRunner against a small main window in this same process, running each script
 * through test::RunScript, which waits on a nested event loop until the script ends, quits, fails
 * or passes its deadline. The fixture shows a TTestWindow whose buttons, combo box, line edit,
 * menus and TPaintBox record what reaches them, and hands the runner the paint box through its
 * PaintBox callback. Commands find components by object name, and each test then reads the
 * window's recorded state to see which commands ran. Other tests cover the messages of a command
 * that fails, Parse refusing bad lines before any command runs, and the JSON that dump and Dump
 * produce.
 */
#include "app/ScriptRunner.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/RunScript.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using json = nlohmann::json;

// Records what reaches it, as "press 10 20 left" and so on.
class TPaintBox : public QWidget {
public:
    // One string per event, in arrival order, compared whole by the tests.
    std::vector<std::string> Events;

protected:
    void mousePressEvent(QMouseEvent* event) override { Record("press", event); }
    void mouseReleaseEvent(QMouseEvent* event) override { Record("release", event); }
    void mouseMoveEvent(QMouseEvent* event) override { Record("move", event); }
    // A context event carries no button, so only its coordinates are recorded: "mouse context 30
    // 40 right" gives "context 30 40".
    void contextMenuEvent(QContextMenuEvent* event) override {
        Events.push_back("context " + std::to_string(event->pos().x()) + " " +
                         std::to_string(event->pos().y()));
    }

private:
    void Record(const char* kind, QMouseEvent* event) {
        // For press and release, button() is the button that changed; for a move it is NoButton,
        // so the held buttons are used instead, which is how "mouse move 15 25 left" still records
        // "left".
        const Qt::MouseButtons buttons = event->button() == Qt::NoButton ? event->buttons() : event->button();
        // Left wins when both are held; any other button records "none".
        const char* button = buttons & Qt::LeftButton ? "left" : buttons & Qt::RightButton ? "right" : "none";
        Events.push_back(std::string(kind) + " " + std::to_string(event->position().toPoint().x()) + " " +
                         std::to_string(event->position().toPoint().y()) + " " + button);
    }
};

// A small window with one component of each kind the commands reach, and buttons that open modal
// dialogs the way the program does (their exec returns only when a later command closed them).
class TTestWindow : public QMainWindow {
public:
    TTestWindow() {
        // Commands and dump entries name components by these object names, not by their captions.
        setObjectName("TestForm");
        setWindowTitle("Test Window");
        auto* client = new QWidget;
        auto* column = new QVBoxLayout(client);
        Toggle = new QPushButton("&Toggle");
        Toggle->setObjectName("ToggleButton");
        // Checkable, so each click flips it; the tests read isChecked to tell whether the commands
        // after a quit or a failure ran.
        Toggle->setCheckable(true);
        Hidden = new QPushButton("HIDDEN");
        Hidden->setObjectName("HiddenButton");
        Combo = new QComboBox;
        Combo->setObjectName("ChoiceBox");
        Combo->addItems({"zero", "one", "two"});
        // activated fires only for a user's pick, so Activated shows that the combo command acted
        // the way a user would.
        connect(Combo, &QComboBox::activated, this, [this](int i) { Activated.push_back(i); });
        Edit = new QLineEdit("old text");
        Edit->setObjectName("NameEdit");
        // textEdited also fires only for user edits and not for setText, so Edited stays empty
        // unless the type command typed.
        connect(Edit, &QLineEdit::textEdited, this,
                [this](const QString& text) { Edited = text.toStdString(); });
        auto* ask = new QPushButton("ASK");
        ask->setObjectName("AskButton");
        connect(ask, &QPushButton::clicked, this, [this] {
            QMessageBox box(QMessageBox::Question, "Question", "Go on?", QMessageBox::Yes | QMessageBox::No,
                            this);
            box.setObjectName("AskBox");
            // exec runs its own nested loop and returns only after a later msgbox command closes
            // the box; only then is the answer pushed.
            Answers.push_back(box.exec() == QMessageBox::Yes ? "Yes" : "No");
        });
        auto* save = new QPushButton("SAVE");
        save->setObjectName("SaveButton");
        connect(save, &QPushButton::clicked, this, [this] {
            QFileDialog dialog(this, "Select file to save to...");
            // Non-native, so the dialog is a Qt widget inside this process whose file name field
            // can be found and filled.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // The first selected file is recorded on accept, and "cancelled" otherwise.
            Chosen.push_back(dialog.exec() == QDialog::Accepted
                                 ? dialog.selectedFiles().value(0).toStdString()
                                 : "cancelled");
        });
        Box = new TPaintBox;
        Box->setObjectName("WaveformDisplay");
        Box->setMinimumSize(200, 100);
        for (QWidget* widget : std::initializer_list<QWidget*>{Toggle, Hidden, Combo, Edit, ask, save, Box})
            column->addWidget(widget);
        // Hidden after it joins the layout: it is still found by name, but counts as not visible
        // both for the click command and in the dump.
        Hidden->hide();
        setCentralWidget(client);

        QMenu* file = menuBar()->addMenu("&File");
        file->setObjectName("FileMenuItem");
        // The & marks a mnemonic; the dump reports the caption without it, as "Find Lock".
        Find = file->addAction("Find &Lock");
        Find->setObjectName("RestartMenuItem");
        // With this shortcut both "trigger RestartMenuItem" and "key Ctrl+F" reach the same
        // action, so Finds ends at 2.
        Find->setShortcut(QKeySequence("Ctrl+F"));
        connect(Find, &QAction::triggered, this, [this] { ++Finds; });
        file->addSeparator();
        QMenu* scale = file->addMenu("Vertical Scale");
        scale->setObjectName("DisplayScaleMenuItem");
        QAction* small = scale->addAction("Small");
        small->setObjectName("LowVScale");
        small->setCheckable(true);
        small->setChecked(true);
        QAction* off = file->addAction("Calibrate");
        off->setObjectName("CalibrateItem");
        // Disabled, so "trigger CalibrateItem" must leave Calibrations at 0.
        off->setEnabled(false);
        connect(off, &QAction::triggered, this, [this] { ++Calibrations; });
        // An empty pop-up outside the menu bar; the dump lists it as the second menu.
        Popup = new QMenu(this);
        Popup->setObjectName("PopupMenu");
        // The size the dump reports before any resize command runs.
        resize(400, 420);
    }

    QPushButton* Toggle;
    QPushButton* Hidden;
    QComboBox* Combo;
    QLineEdit* Edit;
    TPaintBox* Box;
    QAction* Find;
    QMenu* Popup;
    std::vector<int> Activated;
    std::string Edited;
    std::vector<std::string> Answers;
    std::vector<std::string> Chosen;
    int Finds = 0;
    int Calibrations = 0;
};

class ScriptRunner : public ::testing::Test {
protected:
    ScriptRunner() {
        // Shown and activated so that key and mouse commands reach a live window.
        Window.show();
        Window.activateWindow();
        // The mouse commands go only to the widget this returns; one test sets it to null to get
        // the "no paint box" failure.
        Runner.PaintBox = [this] { return Window.Box; };
    }
    json ReadJson(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }
    // Depth-first search through each item and then its "children", returning a pointer into the
    // list, or nullptr when no item has that name.
    static const json* Named(const json& list, const std::string& name) {
        for (const json& item : list) {
            if (item["name"] == name) return &item;
            if (item.contains("children"))
                if (const json* found = Named(item["children"], name)) return found;
        }
        return nullptr;
    }

    // Members are built in this order and destroyed in reverse, so Window exists before the Runner
    // that is given its address and outlives it.
    test::TTempDir Dir;
    TTestWindow Window;
    TScriptRunner Runner{&Window};
};

TEST_F(ScriptRunner, CommandsReachTheWindowItsMenusAndItsPaintBox) {
    const std::string picture = Dir.Path() + "/window.png";
    // The click after quit must not run, and the double blank in "new  name" has to reach the edit
    // as it stands.
    const auto result = test::RunScript(Runner, "# comments and blank lines are skipped\n\n"
                                                "click ToggleButton\n"
                                                "trigger RestartMenuItem\n"
                                                "key Ctrl+F\n"
                                                "trigger CalibrateItem\n"
                                                "combo ChoiceBox 2\n"
                                                "type NameEdit new  name\n"
                                                "mouse press 10 20 left\n"
                                                "mouse move 15 25 left\n"
                                                "mouse release 16 26 left\n"
                                                "mouse context 30 40 right\n"
                                                "sleep 20\n"
                                                "resize 500 450\n"
                                                "grab " +
                                                    picture +
                                                    "\n"
                                                    "quit\n"
                                                    "click ToggleButton\n");
    ASSERT_TRUE(result.Ended) << "the script did not end within its deadline";
    EXPECT_TRUE(result.Quit) << result.Error;
    // ToggleButton is clicked once before quit, which checks it; a second click after quit would
    // have unchecked it.
    EXPECT_TRUE(Window.Toggle->isChecked()) << "the click after quit ran too";
    EXPECT_EQ(Window.Finds, 2) << "the menu item or its shortcut did not reach the action";
    EXPECT_EQ(Window.Calibrations, 0) << "a disabled item ran";
    EXPECT_EQ(Window.Activated, std::vector<int>{2});
    EXPECT_EQ(Window.Combo->currentText().toStdString(), "two");
    // Typed over the old text, blanks inside kept, as the user's own edit.
    EXPECT_EQ(Window.Edit->text().toStdString(), "new  name");
    EXPECT_EQ(Window.Edited, "new  name");
    // The context entry has no button, as TPaintBox records it.
    EXPECT_EQ(Window.Box->Events, (std::vector<std::string>{"press 10 20 left", "move 15 25 left",
                                                            "release 16 26 left", "context 30 40"}));
    EXPECT_EQ(Window.width(), 500);
    EXPECT_EQ(Window.height(), 450);
    const QImage grabbed(QString::fromStdString(picture));
    ASSERT_FALSE(grabbed.isNull()) << "no picture of the window was written";
    // The picture is grabbed after the resize, so it is 500 wide.
    EXPECT_EQ(grabbed.width(), 500);
}

TEST_F(ScriptRunner, CommandsAnswerTheModalDialogsACommandOpened) {
    const std::string target = Dir.Path() + "/chosen.csv";
    // Each click opens a modal dialog whose exec does not return, so the next command has to run
    // inside that dialog's nested loop and answer it.
    const auto result = test::RunScript(Runner, "click AskButton\n"
                                                "msgbox No\n"
                                                "click AskButton\n"
                                                "msgbox Yes\n"
                                                "click SaveButton\n"
                                                "dialog cancel\n"
                                                "click SaveButton\n"
                                                "dialog " +
                                                    target +
                                                    "\n"
                                                    "quit\n");
    ASSERT_TRUE(result.Ended) << "the script did not end within its deadline";
    EXPECT_TRUE(result.Quit) << result.Error;
    EXPECT_EQ(Window.Answers, (std::vector<std::string>{"No", "Yes"}));
    // The cancelled dialog records "cancelled"; the accepted one records the typed path.
    EXPECT_EQ(Window.Chosen, (std::vector<std::string>{"cancelled", target}));
}

TEST_F(ScriptRunner, ACommandThatCannotRunStopsTheScriptAndSaysWhy) {
    struct TCase {
        const char* Script;
        const char* Message;
    } cases[] = {
        {"click ToggleButton\nclick NoSuchButton\nclick ToggleButton\n",
         "script line 2 (click): nothing named 'NoSuchButton' is open"},
        {"click ToggleButton\nclick HiddenButton\nclick ToggleButton\n",
         "script line 2 (click): 'HiddenButton' is not a visible component"},
        {"click ToggleButton\nmsgbox Yes\nclick ToggleButton\n",
         "script line 2 (msgbox): no message box is open"},
        {"click ToggleButton\ndialog cancel\nclick ToggleButton\n",
         "script line 2 (dialog): no file dialog is open"},
        {"click ToggleButton\ncombo ChoiceBox 3\nclick ToggleButton\n",
         "script line 2 (combo): 'ChoiceBox' is not a combo box with an item 3"},
        {"click ToggleButton\ntrigger ToggleButton\nclick ToggleButton\n",
         "script line 2 (trigger): 'ToggleButton' is not a menu item"},
        {"click ToggleButton\ntype ToggleButton x\nclick ToggleButton\n",
         "script line 2 (type): 'ToggleButton' is not a visible text box"},
    };
    for (const TCase& c : cases) {
        Window.Toggle->setChecked(false);
        const auto result = test::RunScript(Runner, c.Script);
        ASSERT_TRUE(result.Ended) << c.Script;
        EXPECT_FALSE(result.Ok) << c.Script;
        // rfind with position 0 returns 0 only when the error starts with the expected message;
        // more text may follow it.
        EXPECT_EQ(result.Error.rfind(c.Message, 0), 0u) << result.Error;
        EXPECT_TRUE(Window.Toggle->isChecked()) << "the commands after the failed one ran: " << c.Script;
    }
    // Without the window's paint box the mouse has nothing to reach.
    Runner.PaintBox = nullptr;
    // Parse accepts this line; it fails only when it runs and finds no paint box.
    const auto result = test::RunScript(Runner, "mouse press 1 1 left\n");
    EXPECT_EQ(result.Error.rfind("script line 1 (mouse): the window shows no paint box", 0), 0u)
        << result.Error;
}

TEST_F(ScriptRunner, ABadScriptIsRefusedBeforeAnythingRuns) {
    // Each line fails Parse on its own: an unknown command, a missing, extra or non-integer
    // argument, a negative or zero number, an unknown key, mouse kind or button.
    const char* const bad[] = {"jump 1",
                               "sleep",
                               "sleep -5",
                               "sleep 1.5",
                               "click",
                               "click A B",
                               "key",
                               "key Ctrl+Nonsense",
                               "mouse press 1 1",
                               "mouse drag 1 1 left",
                               "mouse press x 1 left",
                               "mouse press 1 1 middle",
                               "combo Box",
                               "combo Box -1",
                               "type",
                               "resize 0 10",
                               "resize 10",
                               "grab",
                               "dump",
                               "quit now",
                               "msgbox",
                               "dialog"};
    for (const char* line : bad) {
        std::string error;
        ASSERT_FALSE(Runner.Parse(std::string("click ToggleButton\n") + line + "\n", error)) << line;
        EXPECT_EQ(error.rfind("script line 2 (", 0), 0u) << error;
        // Every parse error includes this request.
        EXPECT_NE(error.find("Correct the script."), std::string::npos) << error;
    }
    std::string error;
    // A missing file fails Load, while an empty file loads as an empty script.
    EXPECT_FALSE(Runner.Load(Dir.Path() + "/missing.txt", error));
    EXPECT_NE(error.find("cannot read the test script"), std::string::npos) << error;
    EXPECT_TRUE(Runner.Load(Dir.WriteFile("empty.txt", ""), error)) << error;
}

TEST_F(ScriptRunner, DumpDescribesWindowWidgetsAndMenusWhetherVisibleOrNot) {
    const std::string path = Dir.Path() + "/dump.json";
    Window.Toggle->setChecked(true);
    const auto result = test::RunScript(Runner, "dump " + path + "\nquit\n");
    ASSERT_TRUE(result.Quit) << result.Error;
    const json dump = ReadJson(path);
    EXPECT_EQ(dump["window"],
              (json{{"title", "Test Window"}, {"width", 400}, {"height", 420}, {"platform", "offscreen"}}));
    // With no DisplayDescription or DriverState callback set, the dump holds an empty array and an
    // empty object.
    EXPECT_EQ(dump["display"], json::array());
    EXPECT_EQ(dump["driver"], json::object());

    const json* toggle = Named(dump["widgets"], "ToggleButton");
    ASSERT_TRUE(toggle);
    EXPECT_EQ((*toggle)["class"], "QPushButton");
    // The caption in the dump drops the & that marks the mnemonic.
    EXPECT_EQ((*toggle)["text"], "Toggle") << "the mnemonic's & is no part of the caption";
    EXPECT_EQ((*toggle)["checked"], true);
    EXPECT_EQ((*toggle)["visible"], true);
    EXPECT_EQ((*toggle)["width"], Window.Toggle->width());
    const json* hidden = Named(dump["widgets"], "HiddenButton");
    ASSERT_TRUE(hidden) << "a hidden widget is listed too";
    EXPECT_EQ((*hidden)["visible"], false);
    const json* edit = Named(dump["widgets"], "NameEdit");
    ASSERT_TRUE(edit);
    EXPECT_EQ((*edit)["text"], "old text");
    for (const char* field :
         {"name", "class", "text", "checked", "enabled", "visible", "x", "y", "width", "height"})
        EXPECT_TRUE(toggle->contains(field)) << field;

    // Only top-level menus are listed here; the Vertical Scale submenu sits among File's children.
    ASSERT_EQ(dump["menus"].size(), 2u) << "the menu bar's File menu, then the pop-up menu";
    const json& file = dump["menus"][0];
    EXPECT_EQ(file["name"], "FileMenuItem");
    EXPECT_EQ(file["text"], "File");
    // Find Lock, the Vertical Scale submenu and Calibrate; the separator adds no entry.
    ASSERT_EQ(file["children"].size(), 3u) << "separators are no items";
    EXPECT_EQ(file["children"][0], (json{{"name", "RestartMenuItem"},
                                         {"text", "Find Lock"},
                                         {"enabled", true},
                                         {"visible", true},
                                         {"checked", false},
                                         {"shortcut", "Ctrl+F"},
                                         {"children", json::array()}}));
    EXPECT_EQ(file["children"][1]["name"], "DisplayScaleMenuItem");
    // The submenu's Small action, which the constructor made checked.
    EXPECT_EQ(file["children"][1]["children"][0]["checked"], true);
    EXPECT_EQ(file["children"][2]["enabled"], false);
    EXPECT_EQ(dump["menus"][1]["name"], "PopupMenu");

    Runner.DisplayDescription = [] { return json::array({{{"name", "VoltText"}}}); };
    Runner.DriverState = [] { return json{{"connection", 2}, {"tick", 7}}; };
    // Dump is called directly and returns the JSON; once the callbacks are set, their results fill
    // the display and driver entries.
    const json filled = Runner.Dump();
    EXPECT_EQ(filled["display"], json::array({{{"name", "VoltText"}}}));
    EXPECT_EQ(filled["driver"]["tick"], 7);
}

TEST_F(ScriptRunner, TheDumpFileIsRewrittenAfterARepaint) {
    const std::string path = Dir.Path() + "/live.json";
    // After this call the runner rewrites the file after the window repaints, without any script
    // running.
    Runner.SetDumpFile(path);
    Window.Toggle->setText("AFTER");
    Window.Toggle->repaint();
    QEventLoop loop;
    QTimer poll;
    bool seen = false;
    // Polls the file every 10 ms until it holds the new caption as a JSON string; a missing or
    // unreadable file just reads as empty, and polling goes on.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("\"AFTER\"") == std::string::npos) return;
        seen = true;
        loop.quit();
    });
    poll.start(10);
    // The deadline ends the loop, so a file that never changes fails the test with seen still
    // false instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(seen) << "the dump file did not follow the repaint";
}

} // namespace
} // namespace quindral
