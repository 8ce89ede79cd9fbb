// The main window. So far it holds the frame that does not need the meter display: the paint box's slot
// (an empty surface for now), the "SETUP" button, the logo that opens help, and the "File" and "Help"
// menus; it owns the probe file, the help page and the configuration window. UI thread only.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "app/FormConfig.h"
#include "app/HelpPage.h"
#include "link/KelFile.h"

class QLabel;
class QPushButton;

namespace quindral {

class TScriptRunner;

class TMeterForm : public QMainWindow {
public:
    // systemRoot: where the installed help page and icon are (SystemRootFor).
    explicit TMeterForm(const std::string& systemRoot = "");
    ~TMeterForm() override;

    // The surface the meter display draws on and the mouse commands of a test script address.
    QWidget* PaintBox() const { return FWaveformDisplay; }
    TFormConfig& FormConfig() { return *FFormConfig; }
    THelpPage& HelpPage() { return FHelpPage; }
    // Gives a test script what it reaches through the window.
    void AttachRunner(TScriptRunner& runner);

    void SetupButtonClick();
    void AboutMenuItemClick();
    void OpenHelpMenuItemClick();
    void CloseMenuItemClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TProbeFile FProbeFile;
    THelpPage FHelpPage;
    TFormConfig* FFormConfig; // owned by the window as its child
    QWidget* FWaveformDisplay;
    QLabel* FLogoImage;
};

} // namespace quindral
