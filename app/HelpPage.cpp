/*
 * Finds the help page through the help file and hands it to the desktop as a file URL. Open
 * records the path it used and its outcome for StatusText and FailureText.
 */
#include "app/HelpPage.h"

#include <QDesktopServices>

namespace quindral {

THelpPage::THelpPage(const std::string& systemRoot)
    : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }), FFile(Folder) {
    FFile.SystemRoot = systemRoot;
}

// Each call clears the previous outcome. When the page is not found, FPath takes the installed
// path so that the report names where the page belongs.
bool THelpPage::Open() {
    FOpened = false;
    FFailure.clear();
    FPath = FFile.Locate(PageName, true);
    if (FPath.empty()) {
        FPath = FFile.SystemPath(PageName);
        FFailure = "Could not open help file: " + FPath +
                   ". The help page is not installed there; install the quindral-chart package again.";
        return false;
    }
    if (!Opener || !Opener(QUrl::fromLocalFile(QString::fromStdString(FPath)))) {
        FFailure = "Could not open help file: " + FPath +
                   ". The desktop has no browser for it; open that file in a web browser.";
        return false;
    }
    FOpened = true;
    return true;
}

std::string THelpPage::StatusText() const {
    return FOpened ? "Opening web page in default browser." : "Could not open help file: " + FPath;
}

// Examples: "/opt/q/usr/bin" gives "/opt/q", "/usr/bin" gives "", and "/home/u/build" gives
// "/home/u/build/stage".
std::string SystemRootFor(const std::string& programDir) {
    const std::string bin = "/usr/bin";
    if (programDir.ends_with(bin)) return programDir.substr(0, programDir.size() - bin.size());
    return programDir + "/stage";
}

} // namespace quindral
