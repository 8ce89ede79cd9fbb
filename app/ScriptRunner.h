// Drives the program from a script, for tests that use it as a person would. QUINDRAL_TEST_SCRIPT names a
// file of commands, one a line, run from a timer so that they also reach a modal dialog a command opened;
// QUINDRAL_TEST_DUMP names a file the window's description is rewritten to after repaints. Inert unless
// one of them is set. Components are found by object name in the window, an open modal dialog and every
// other top-level window. UI thread only; the window is not owned and outlives the runner.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class QWidget;

namespace quindral {

class TScriptRunner : public QObject {
public:
    struct TCommand {
        int Line = 0;
        std::string Word;
        std::vector<std::string> Args; // split on blanks
        std::string Rest;              // everything after the word, for texts with blanks
    };

    explicit TScriptRunner(QWidget* window);
    ~TScriptRunner() override;

    // Reads and checks a whole script before anything runs; false with a message naming the line.
    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, std::string& error);
    // Runs the commands from the event loop, the first on its next turn.
    void Start();
    // Keeps a description of the window in path, rewritten shortly after each repaint.
    void SetDumpFile(const std::string& path);

    // The window's description: window, widgets, menus, display and driver.
    nlohmann::json Dump() const;
    bool WriteDump(const std::string& path, std::string& error) const;

    // Hooks the main window fills. PaintBox: the surface the mouse command's pixels are on.
    std::function<QWidget*()> PaintBox;
    // The "display" (an array) and "driver" (an object) members of the dump.
    std::function<nlohmann::json()> DisplayDescription;
    std::function<nlohmann::json()> DriverState;
    // What "quit" does; by default it closes the window and leaves every event loop with 0.
    std::function<void()> Quit;
    // QUINDRAL_TEST_FAULT: the object name of a button or menu item whose handler fails once, with an
    // exception, the first time it runs; empty for none.
    std::string Fault;
    // Called once when the script ran to its end (ok) or a command failed (with the message).
    std::function<void(bool ok, const std::string& error)> Finished;

    // A runner for the variables that are set, nullptr when neither is; error when the script cannot be
    // used (the runner is then nullptr too).
    static std::unique_ptr<TScriptRunner> FromEnvironment(QWidget* window, std::string& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step();
    bool Run(const TCommand& command, std::string& error);
    QObject* Find(const std::string& name) const;
    std::vector<QWidget*> Roots() const;
    bool Mouse(const TCommand& command, std::string& error);
    bool Key(const TCommand& command, std::string& error);
    bool Type(const TCommand& command, std::string& error);

    QWidget* FWindow;
    std::vector<TCommand> FCommands;
    size_t FNext = 0;
    bool FDone = false;
    QTimer FTimer;
    QTimer FDumpTimer;
    std::string FDumpPath;
    Qt::MouseButtons FButtons; // held on the paint box, for moves
};

} // namespace quindral
