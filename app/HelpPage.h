// The program's help page: found through the help file (the user's copy, made from the installed page on
// first use) and handed to the desktop's browser as a file URL, never through a shell. UI thread only.
#pragma once

#include <QUrl>
#include <functional>
#include <string>

#include "link/KelFile.h"

namespace quindral {

class THelpPage {
public:
    static constexpr const char* Folder = "quindral-chart";
    static constexpr const char* PageName = "quindral-chart.html";

    // systemRoot: prefix of the installed page's path (see SystemRootFor).
    explicit THelpPage(const std::string& systemRoot = "");

    // True when the desktop took the page; StatusText and FailureText then say what happened.
    bool Open();
    // The page opened, or where it was looked for when it was not found.
    const std::string& Path() const { return FPath; }
    // The status line's short text of the last Open.
    std::string StatusText() const;
    // What went wrong in the last Open and what to do; empty after one that succeeded.
    const std::string& FailureText() const { return FFailure; }

    THelpFile& File() { return FFile; }
    // Hands a URL to the desktop; the toolkit's by default, replaced by tests.
    std::function<bool(const QUrl&)> Opener;

private:
    THelpFile FFile;
    std::string FPath;
    bool FOpened = false;
    std::string FFailure;
};

// Where the installed files of a program in programDir are: "" for /usr/bin, the part before "/usr/bin"
// for a tree unpacked elsewhere, and programDir + "/stage" for a program run from its build folder.
std::string SystemRootFor(const std::string& programDir);

} // namespace quindral
