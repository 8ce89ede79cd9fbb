// Runs a test script against a window in this process and waits for it to end (at its end, at quit or at
// a failed command), with a deadline so a stuck script fails instead of hanging.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <string>

#include "app/ScriptRunner.h"

namespace quindral::test {

struct TScriptResult {
    bool Ended = false; // false: the deadline passed first
    bool Ok = false;    // ran to its end or to quit
    bool Quit = false;
    std::string Error;
};

inline TScriptResult RunScript(TScriptRunner& runner, const std::string& script, int deadlineMs = 20000) {
    TScriptResult result;
    std::string error;
    if (!runner.Parse(script, error)) {
        result.Ended = true;
        result.Error = error;
        return result;
    }
    QEventLoop loop;
    runner.Finished = [&](bool ok, const std::string& failure) {
        result.Ended = true;
        result.Ok = ok;
        result.Error = failure;
        loop.quit();
    };
    runner.Quit = [&] {
        result.Ended = result.Ok = result.Quit = true;
        loop.quit();
    };
    // A stuck script may have left a modal dialog whose own loop runs inside ours: close those first.
    QTimer::singleShot(deadlineMs, &loop, [&loop] {
        for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i)
            QApplication::activeModalWidget()->close();
        loop.quit();
    });
    runner.Start();
    loop.exec();
    runner.Finished = nullptr;
    runner.Quit = nullptr;
    return result;
}

} // namespace quindral::test
