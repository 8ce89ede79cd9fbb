// The main window: the meter display's paint box, the control panel's buttons, the menus, and the 10 ms
// timer that drives the capture cycle, the chart samples and the display. It owns the meter driver, the
// store with its recorder, the display, the probe file, the help page and the configuration window.
// Every handler runs on the user-interface thread and reports a failure in a message box instead of
// letting it end the program.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/FormConfig.h"
#include "app/HelpPage.h"
#include "app/RecorderForm.h"
#include "display/MeterDisplay.h"
#include "display/MouseHandle.h"
#include "link/KelFile.h"
#include "meter/KelLibDriver.h"
#include "recording/MeterTimer.h"
#include "recording/Store.h"

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace quindral {

class TScriptRunner;

class TMeterForm : public QMainWindow {
public:
    // systemRoot: where the installed help page and icon are (SystemRootFor).
    explicit TMeterForm(const std::string& systemRoot = "");
    ~TMeterForm() override;

    QWidget* PaintBox() const { return FWaveformDisplay; }
    TFormConfig& FormConfig() { return *FFormConfig; }
    TRecorderForm& RecorderForm() { return *FRecorderForm; }
    THelpPage& HelpPage() { return FHelpPage; }
    TKelLibDriver& Driver() { return *FDriver; }
    TStore& Store() { return FStore; }
    // Gives a test script what it reaches through the window.
    void AttachRunner(TScriptRunner& runner);
    // What the dump's "driver" holds.
    nlohmann::json DriverState() const;

    void SetupButtonClick();
    void AboutMenuItemClick();
    void OpenHelpMenuItemClick();
    void CloseMenuItemClick();
    void ConnectButtonClick();
    void PlayButtonClick();
    void ToggleRecordMenuItemClick();
    void SaveButtonClick();
    void ChartMenuItemClick();
    void CFMenuItemClick();
    void RecordOptionsMenuItemClick();
    void ClearDataMenuItemClick();
    void CalibrateItemClick();
    void RestartMenuItemClick();
    void HidePanelItemClick();
    void FormUpdateActionExecute();
    void FormTimerTimer();
    // Disconnects and stops the timer; a second call does nothing.
    void FormClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* Item(const char* name) const;
    QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, QRect place, bool toggle);
    QGroupBox* NewBox(const char* name, int height);
    void BuildMenus();
    // A radio group: items (name, caption, value); on a click the handler gets the checked item's value.
    QMenu* RadioMenu(QMenu* parent, const char* name, const char* caption,
                     std::initializer_list<std::tuple<const char*, const char*, double>> items,
                     const char* initial, std::function<void(double)> handler);
    void CheckValue(const char* menu, double value);
    // Runs a handler; a failure is reported in a message box and the program goes on.
    void Guard(const std::function<void()>& handler);
    void ShowError(const std::string& text);
    // After the question was answered OK: the calibration with its status line and outcome.
    void RunCalibration();
    static constexpr int CalibrationMessageMs = 2000;
    int FCalibrationSerial = 0;
    // CONNECT, RUN and RECORD show what the driver does, whatever a failed handler left half done.
    void FollowDriver();
    // Throws when a test asked for a fault in this component's handler (once).
    void FailIfAsked(const QObject* component);
    void Updates(int action);
    void EnableMenuItems(bool flag);
    void BuildChannelsMenu();
    void ClearChannelsMenu();
    bool SaveDialog(bool fromCursor);
    void StopRecording();
    // The record button, its caption, SAVE and the record item follow the driver's run state.
    void SyncRecordControls();
    void SetPlay(bool down);
    void FormResize();
    void MouseEvent(QMouseEvent* event);
    bool IsEditor(QObject* object) const;

    TProbeFile FProbeFile;
    THelpPage FHelpPage;
    std::unique_ptr<TKelLibDriver> FDriver;
    TStore FStore;
    TMeterDisplay FDisplay;
    std::unique_ptr<TMeterTimer> FTimer;
    TMouseHandle FMouseHandle;
    bool FClosed = false;
    std::string FFault;
    // Display refreshes the timer asked for at the frame rate, and the tick of the last one.
    int32_t FRefreshes = 0;
    int32_t FRefreshTick = 0;
    int FPanelWidth = 0;

    TFormConfig* FFormConfig; // children of the window from here on
    TRecorderForm* FRecorderForm;
    TPaintBox* FWaveformDisplay = nullptr;
    QWidget* FControlPanel = nullptr;
    QWidget* FImagePanel = nullptr;
    QLabel* FLogoImage = nullptr;
    QGroupBox* FRecorderBox = nullptr;
    QPushButton* FConnectButton = nullptr;
    QPushButton* FRecordButton = nullptr;
    QPushButton* FSaveButton = nullptr;
    QPushButton* FMeterButton = nullptr;
    QPushButton* FChartButton = nullptr;
    QPushButton* FPlayButton = nullptr;
    QMenu* FPopupMenu = nullptr;
    QMenu* FChannelsMenu = nullptr;
    QTimer* FFormTimer = nullptr;
    QAction* FFormUpdateAction = nullptr;
    std::map<std::string, QMenu*> FMenus;
};

} // namespace quindral
