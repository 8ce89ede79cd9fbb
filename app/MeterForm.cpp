/*
 * Builds the main window: the waveform paint box, the control panel, the menus and a 10 ms form
 * timer that steps the meter timer. Every handler runs inside Guard. Guard turns an exception into
 * a non-modal report after FollowDriver has brought the buttons back into line with the driver.
 * The driver's UpdateAction triggers FFormUpdateAction, which sets the menus' checks and
 * visibility from the current channel and mode. The driver's RunState is the source of truth for
 * running and recording; SyncRecordControls mirrors it onto the RECORD and SAVE controls.
 * FormClose runs once, then disconnects through ConnectButtonClick's teardown path.
 */
#include "app/MeterForm.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/ScriptRunner.h"
#include "meter/KelLibForward.h"
#include "meter/Palette.h"

namespace quindral {

namespace {

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

// The menu's own action gets the same name, so Item() finds it. EnableMenuItems relies on this to
// enable a whole submenu, such as FreqMenuItem.
QMenu* AddMenu(QMenu* parent, const char* name, const char* caption) {
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

// Seconds on the monotonic clock, the meter timer's time source, unaffected by changes to the wall
// clock.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The system's fixed-pitch font at a size in pixels rather than points.
QFont FixedFont(int pixels, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// Both forms get this window as their Qt parent, which deletes them with it. The driver owns the
// forward object it is given.
TMeterForm::TMeterForm(const std::string& systemRoot)
    : FHelpPage(systemRoot), FDriver(std::make_unique<TKelLibDriver>(std::make_unique<TKelLibForward>())),
      FFormConfig(new TFormConfig(this)), FRecorderForm(new TRecorderForm(this)) {
    setObjectName("MeterForm");
    setWindowTitle(QString("Quindral Chart") + " " + "2.0");
    resize(676, 463);
    setMinimumSize(580, 310);
    setFont(FixedFont(10, false));
    // When the icon file is missing, the window and logo get no image. FormResize then leaves the
    // empty logo label visible.
    const QPixmap icon(
        QString::fromStdString(systemRoot + "/usr/share/icons/hicolor/64x64/apps/quindral-chart.png"));
    if (!icon.isNull()) setWindowIcon(icon);

    auto* client = new QWidget;
    client->setObjectName("ClientArea");
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* waveBox = new QFrame;
    waveBox->setObjectName("WaveBox");
    waveBox->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* waveLayout = new QVBoxLayout(waveBox);
    waveLayout->setContentsMargins(2, 2, 2, 2);
    // Mouse tracking lets moves without a pressed button reach the filter. The filter sends the
    // box's mouse, context-menu and resize events to eventFilter.
    FWaveformDisplay = new TPaintBox;
    FWaveformDisplay->setObjectName("WaveformDisplay");
    FWaveformDisplay->setMouseTracking(true);
    FWaveformDisplay->installEventFilter(this);
    waveLayout->addWidget(FWaveformDisplay);
    row->addWidget(waveBox, 1);

    FControlPanel = new QWidget;
    FControlPanel->setObjectName("ControlPanel");
    // HidePanelItemClick uses this fixed width to shrink and grow the window.
    FControlPanel->setFixedWidth(176);
    FControlPanel->setFocusPolicy(Qt::ClickFocus);
    auto* column = new QVBoxLayout(FControlPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The boxes are laid out one under another in this column: connection, logo, recorder, display
    // mode, run.
    QGroupBox* connection = NewBox("ConnectionBox", 70);
    NewButton(connection, "SetupButton", "SETUP", {8, 18, 64, 29}, false);
    FConnectButton = NewButton(connection, "ConnectButton", "CONNECT", {79, 18, 74, 29}, true);
    column->addWidget(connection);
    auto* imagePanel = new QFrame;
    FImagePanel = imagePanel;
    imagePanel->setObjectName("ImagePanel");
    imagePanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* imageLayout = new QVBoxLayout(imagePanel);
    FLogoImage = new QLabel;
    FLogoImage->setObjectName("LogoImage");
    FLogoImage->setAlignment(Qt::AlignCenter);
    if (!icon.isNull()) FLogoImage->setPixmap(icon);
    FLogoImage->setCursor(Qt::PointingHandCursor);
    FLogoImage->installEventFilter(this);
    imageLayout->addWidget(FLogoImage);
    column->addWidget(imagePanel, 1);
    FRecorderBox = NewBox("RecorderBox", 70);
    FRecordButton = NewButton(FRecorderBox, "RecordButton", "RECORD", {8, 18, 73, 29}, true);
    FSaveButton = NewButton(FRecorderBox, "SaveButton", "SAVE", {87, 18, 66, 29}, false);
    column->addWidget(FRecorderBox);
    QGroupBox* modeBox = NewBox("DisplayModeBox", 70);
    FMeterButton = NewButton(modeBox, "MeterButton", "METER", {8, 18, 73, 29}, true);
    FChartButton = NewButton(modeBox, "ChartButton", "CHART", {87, 18, 66, 29}, true);
    // The exclusive group keeps exactly one of METER and CHART checked. Both buttons run
    // ChartMenuItemClick, which reads FMeterButton to tell them apart.
    auto* modeGroup = new QButtonGroup(modeBox);
    modeGroup->setExclusive(true);
    modeGroup->addButton(FMeterButton);
    modeGroup->addButton(FChartButton);
    column->addWidget(modeBox);
    QGroupBox* playBox = NewBox("PlayBox", 70);
    FPlayButton = NewButton(playBox, "PlayButton", "RUN", {8, 18, 145, 29}, true);
    column->addWidget(playBox);
    row->addWidget(FControlPanel);
    setCentralWidget(client);

    // FailIfAsked runs before the handler, so a fault named after a button throws inside Guard
    // before the button's action takes effect.
    auto on = [this](QPushButton* button, void (TMeterForm::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] {
            Guard([this, button, handler] {
                FailIfAsked(button);
                (this->*handler)();
            });
        });
    };
    on(findChild<QPushButton*>("SetupButton"), &TMeterForm::SetupButtonClick);
    on(FConnectButton, &TMeterForm::ConnectButtonClick);
    on(FRecordButton, &TMeterForm::ToggleRecordMenuItemClick);
    on(FSaveButton, &TMeterForm::SaveButtonClick);
    on(FMeterButton, &TMeterForm::ChartMenuItemClick);
    on(FChartButton, &TMeterForm::ChartMenuItemClick);
    on(FPlayButton, &TMeterForm::PlayButtonClick);

    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName("PopupMenu");
    // The driver's callback goes through this action. trigger runs FormUpdateActionExecute at
    // once, inside Guard.
    FFormUpdateAction = new QAction(this);
    FFormUpdateAction->setObjectName("FormUpdateAction");
    connect(FFormUpdateAction, &QAction::triggered, this,
            [this] { Guard([this] { FormUpdateActionExecute(); }); });
    FFormTimer = new QTimer(this);
    FFormTimer->setObjectName("FormTimer");
    connect(FFormTimer, &QTimer::timeout, this, [this] { Guard([this] { FormTimerTimer(); }); });
    BuildMenus();

    // FormCreate
    FChartButton->setChecked(true);
    // The dialog edits the same probe file that ConnectButtonClick looks for quindral.prb in.
    FFormConfig->SetProbeFile(&FProbeFile);
    FDriver->UpdateAction = [this] { FFormUpdateAction->trigger(); };
    FStore.SetDriver(*FDriver);
    FDisplay.Setup(FDriver.get(), FStore.DataStores, FStore.Charts, FWaveformDisplay, FPopupMenu);
    FTimer = std::make_unique<TMeterTimer>(*FDriver, FStore, SteadySeconds);
    // The count and the tick of the last refresh are kept only for DriverState, the state handed
    // to scripts. All three display updates are then requested.
    FTimer->RequestUpdates = [this] {
        ++FRefreshes;
        FRefreshTick = FTimer->Tick;
        Updates(0);
    };
    FTimer->FlushUpdates = [this] { Updates(1); };
    // Releasing RUN and applying it stops recording and stops the timer's running.
    FTimer->OnDemoLimit = [this] {
        SetPlay(false);
        PlayButtonClick();
    };
    // The menus' initial checks ran no handlers. These triggers push the default units, scale and
    // rate into the driver. ChartMenuItemClick sees CHART checked and selects chart mode.
    EnableMenuItems(false);
    Item("VMenuItem")->trigger();
    ChartMenuItemClick();
    Item("FastestRateItem")->trigger();
    SyncRecordControls();
    // Filtering the whole application lets a space typed in any widget of this window reach
    // eventFilter.
    qApp->installEventFilter(this);
    FFormTimer->setInterval(10);
    FFormTimer->start();
}

// The filter is removed first, so no further event reaches a window being taken apart. FormClose
// does nothing if it already ran.
TMeterForm::~TMeterForm() {
    qApp->removeEventFilter(this);
    FormClose();
    // The paint box outlives the display by a moment (it is a child of the window).
    FWaveformDisplay->OnPaint = nullptr;
    FWaveformDisplay->OnResize = nullptr;
    // The driver's callback captures this window, so it is cleared before the window goes.
    FDriver->UpdateAction = nullptr;
}

// The box has no parent until the column layout adds it.
QGroupBox* TMeterForm::NewBox(const char* name, int height) {
    auto* box = new QGroupBox;
    box->setObjectName(name);
    box->setFixedHeight(height);
    return box;
}

QPushButton* TMeterForm::NewButton(QWidget* parent, const char* name, const char* caption, QRect place,
                                   bool toggle) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setCheckable(toggle);
    // A focused button would take the space bar meant for RUN.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(FixedFont(12, true));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 0x80));
    button->setPalette(palette);
    return button;
}

// Finds by object name among all the window's descendants. It therefore sees both menu items and
// submenu actions named by AddMenu.
QAction* TMeterForm::Item(const char* name) const {
    return findChild<QAction*>(name);
}

// The menu is registered in FMenus for CheckValue. Each item carries its value as data. The
// initial check runs no handler. A trigger checks its item again and calls the handler with that
// value inside Guard. Radio items do not go through FailIfAsked.
QMenu* TMeterForm::RadioMenu(QMenu* parent, const char* name, const char* caption,
                             std::initializer_list<std::tuple<const char*, const char*, double>> items,
                             const char* initial, std::function<void(double)> handler) {
    QMenu* menu = AddMenu(parent, name, caption);
    FMenus[name] = menu;
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const auto& [itemName, text, value] : items) {
        QAction* action = AddItem(menu, itemName, text);
        action->setCheckable(true);
        action->setData(value);
        action->setChecked(std::string(itemName) == initial);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, action, handler] {
            Guard([action, handler] {
                action->setChecked(true);
                handler(action->data().toDouble());
            });
        });
    }
    return menu;
}

// Checks the item whose value lies within 1e-9 of value. With no such item, the checks stay as
// they were. FMenus.at throws std::out_of_range for a name that is not registered.
void TMeterForm::CheckValue(const char* menu, double value) {
    for (QAction* action : FMenus.at(menu)->actions())
        if (std::fabs(action->data().toDouble() - value) < 1e-9) action->setChecked(true);
}

void TMeterForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    // Same wrapper as the buttons' one, returning the action so calls can be chained.
    auto handle = [this](QAction* action, void (TMeterForm::*handler)()) {
        connect(action, &QAction::triggered, this, [this, action, handler] {
            Guard([this, action, handler] {
                FailIfAsked(action);
                (this->*handler)();
            });
        });
        return action;
    };
    auto withKey = [](QAction* action, QKeySequence key) {
        action->setShortcut(key);
        return action;
    };

    QMenu* file = bar->addMenu("File");
    file->setObjectName("FileMenuItem");
    handle(AddItem(file, "SetupMenuItem", "Setup"), &TMeterForm::SetupButtonClick);
    handle(AddItem(file, "CalibrateItem", "Calibrate"), &TMeterForm::CalibrateItemClick);
    handle(AddItem(file, "CloseMenuItem", "Quit"), &TMeterForm::CloseMenuItemClick);

    FChannelsMenu = bar->addMenu("Channels");
    FChannelsMenu->setObjectName("ChannelsMenuItem");

    QMenu* input = bar->addMenu("Input");
    input->setObjectName("InputMenuItem");
    // Marks the driver for a refresh and requests all three display updates.
    auto refresh = [this] {
        FDriver->Refresh = true;
        Updates(0);
    };
    RadioMenu(input, "VoltMenuItem", "Voltage Range",
              {{"mVMenuItem", "mV", 3}, {"VMenuItem", "V", 4}, {"kVMenuItem", "kV", 5}}, "VMenuItem",
              [this, refresh](double v) {
                  FDriver->SetUnits(static_cast<int32_t>(v));
                  refresh();
              });
    RadioMenu(input, "ProbeMenuItem", "Probe Attenuation",
              {{"OneProbeItem", "1:1", 1},
               {"FiveProbeItem", "5:1", 5},
               {"TenProbeItem", "10:1", 10},
               {"HundredProbeItem", "100:1", 100},
               {"ThousandProbeItem", "1000:1", 1000}},
              "OneProbeItem", [this, refresh](double v) {
                  FDriver->SetProbe(static_cast<int32_t>(v));
                  refresh();
              });

    QMenu* display = bar->addMenu("Display");
    display->setObjectName("DisplayMenuItem");
    RadioMenu(display, "DisplayScaleMenuItem", "Vertical Scale",
              {{"LowVScale", "Small", 0.25}, {"MidVScale", "Medium", 0.5}, {"HighVScale", "Large", 0.75}},
              "MidVScale", [this](double v) {
                  (FDriver->Mode == 2 ? FDriver->ChartVScale : FDriver->MeterVScale) = v;
                  FDisplay.Resize();
              });
    RadioMenu(display, "DisplayModeItem", "Display Mode",
              {{"ACModeMenuItem", "AC Mode", 0}, {"DCModeMenuItem", "DC Mode", 1}}, "ACModeMenuItem",
              [this](double v) {
                  FDriver->ZeroMode = static_cast<uint8_t>(v);
                  Updates(0);
              });

    QMenu* capture = bar->addMenu("Capture");
    capture->setObjectName("CaptureMenuItem");
    RadioMenu(capture, "CaptureRateMenuItem", "Frame Rate",
              {{"FastestRateItem", "Fastest", 0},
               {"FastRateItem", "Fast", 1},
               {"MidRateItem", "Mid", 2},
               {"SlowRateItem", "Slow", 3}},
              "FastestRateItem", [this](double v) { FDriver->FrameRate.SetIndex(static_cast<int32_t>(v)); });
    RadioMenu(capture, "AverageItem", "Frame Averaging",
              {{"LowAvgItem", "None", 1}, {"MidAvgItem", "Fast", 8}, {"HiAvgItem", "Slow", 32}}, "MidAvgItem",
              [this, refresh](double v) {
                  FDriver->AverageFrames = static_cast<int32_t>(v);
                  refresh();
              });
    RadioMenu(
        capture, "ResMenuItem", "Capture Buffer Size",
        {{"LowResMenuItem", "Small", 1}, {"MidResMenuItem", "Medium", 2}, {"HighResMenuItem", "Large", 3}},
        "MidResMenuItem", [this, refresh](double v) {
            FDriver->SetBufferSize(static_cast<uint8_t>(v));
            refresh();
        });
    QMenu* freq = AddMenu(capture, "FreqMenuItem", "Frequency Detector");
    handle(withKey(AddItem(freq, "RestartMenuItem", "Find Lock"), QKeySequence("Ctrl+F")),
           &TMeterForm::RestartMenuItemClick);
    QAction* grid = withKey(AddItem(freq, "ShowGridMenuItem", "Graticule"), QKeySequence("Ctrl+G"));
    grid->setCheckable(true);
    // Qt toggles a checkable action before emitting triggered, so isChecked is already the new
    // state.
    connect(grid, &QAction::triggered, this, [this, grid] {
        Guard([this, grid] {
            FDriver->SetGrid(grid->isChecked());
            Updates(0);
        });
    });
    QAction* function = withKey(AddItem(freq, "CFMenuItem", "Function"), QKeySequence("Ctrl+A"));
    function->setCheckable(true);
    handle(function, &TMeterForm::CFMenuItemClick);
    RadioMenu(freq, "FreqThreshMenuItem", "Threshold",
              {{"LowThreshMenuItem", "Low", 0.25},
               {"MidThreshMenuItem", "Mid", 0.5},
               {"HighThreshMenuItem", "High", 0.75}},
              "MidThreshMenuItem", [this, refresh](double v) {
                  FDriver->SetThreshold(v);
                  refresh();
              });
    RadioMenu(freq, "CenterClipMenuItem", "Focus",
              {{"NoClipMenuItem", "Wide", 0.0},
               {"LowClipMenuItem", "Normal", 0.5},
               {"HighClipMenuItem", "Narrow", 0.8}},
              "LowClipMenuItem", [this](double v) {
                  FDriver->SetFocus(v);
                  Updates(0);
              });

    QMenu* recorder = bar->addMenu("Recorder");
    recorder->setObjectName("RecorderMenuItem");
    // The recording item stays hidden. SyncRecordControls and EnableMenuItems still keep its text
    // and enabled state current.
    AddItem(recorder, "ChartDisplayMenuItem", "Display")->setVisible(false);
    handle(AddItem(recorder, "ToggleRecordMenuItem", "Start Recording"),
           &TMeterForm::ToggleRecordMenuItemClick)
        ->setVisible(false);
    handle(AddItem(recorder, "RecordOptionsMenuItem", "Options"), &TMeterForm::RecordOptionsMenuItemClick);
    QAction* clear =
        handle(withKey(AddItem(recorder, "ClearDataMenuItem", "Clear Data"), QKeySequence("Ctrl+X")),
               &TMeterForm::ClearDataMenuItemClick);
    clear->setVisible(false);
    // The toolkit switches a hidden item's shortcut off with it: the window's own key stands in.
    auto* clearKey = new QShortcut(clear->shortcut(), this);
    clearKey->setObjectName("ClearDataShortcut");
    connect(clearKey, &QShortcut::activated, clear, &QAction::trigger);

    QMenu* help = bar->addMenu("Help");
    help->setObjectName("HelpMenuItem");
    handle(withKey(AddItem(help, "OpenHelpMenuItem", "Help"), QKeySequence(Qt::Key_F1)),
           &TMeterForm::OpenHelpMenuItemClick);
    handle(AddItem(help, "AboutMenuItem", "About"), &TMeterForm::AboutMenuItemClick);

    // Right-aligned: a corner menu bar of its own.
    auto* corner = new QMenuBar(bar);
    corner->setObjectName("ViewMenuBar");
    QMenu* view = corner->addMenu("View");
    view->setObjectName("ViewMenuItem");
    handle(AddItem(view, "HideMenuItem", "Hide Panel"), &TMeterForm::HidePanelItemClick);
    bar->setCornerWidget(corner, Qt::TopRightCorner);
}

// Gives the script runner views of the paint box, the display and the driver. It copies the
// runner's fault name so that one control fails on demand.
void TMeterForm::AttachRunner(TScriptRunner& runner) {
    runner.PaintBox = [this] { return FWaveformDisplay; };
    runner.DisplayDescription = [this] { return FDisplay.Describe(); };
    runner.DriverState = [this] { return DriverState(); };
    FFault = runner.Fault;
}

// The name is cleared before the throw, so an injected fault fires once only.
void TMeterForm::FailIfAsked(const QObject* component) {
    if (FFault.empty() || component->objectName().toStdString() != FFault) return;
    FFault.clear();
    throw std::runtime_error("a fault injected for a test into " + component->objectName().toStdString());
}

// Channel(k) has only a non-const form, hence the cast. The null checks on FTimer keep this usable
// before the meter timer exists.
nlohmann::json TMeterForm::DriverState() const {
    const TKelLibDriver& d = *FDriver;
    nlohmann::json channels = nlohmann::json::array();
    for (int32_t k = 0; k < d.ChannelCount(); ++k) {
        auto& c = const_cast<TKelLibDriver&>(d).Channel(k);
        channels.push_back({{"name", c.Name}, {"enabled", c.Enabled}});
    }
    return {{"connection", d.ConnectionState},
            {"run_state", d.RunState},
            {"mode", d.Mode},
            {"tick", FTimer ? FTimer->Tick : 0},
            {"refreshes", FRefreshes},
            {"refresh_tick", FRefreshTick},
            {"demo_limit", FTimer && FTimer->DemoLimit},
            {"demo_start", FTimer ? FTimer->DemoStart : 0},
            {"link", d.LinkText},
            {"recording", FStore.Recorder->Recording},
            {"file", FStore.Recorder->FileName},
            {"channels", channels}};
}

// std::exception reports include what(). Anything else gets a generic report. In both cases the
// buttons are first matched to whatever state the driver was left in.
void TMeterForm::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        FollowDriver();
        ShowError(std::string("The action failed: ") + e.what() +
                  ". Try again; if it keeps failing, reconnect.");
    } catch (...) {
        FollowDriver();
        ShowError("The action failed for an unknown reason. Try again; if it keeps failing, reconnect.");
    }
}

// Only the buttons change. SetPlay does not call PlayButtonClick, so the meter timer keeps running
// or stopped as it was.
void TMeterForm::FollowDriver() {
    const bool connected = FDriver->ConnectionState == 2;
    FConnectButton->setChecked(connected);
    if (connected) SetPlay(FDriver->RunState != 0);
    SyncRecordControls();
}

void TMeterForm::ShowError(const std::string& text) {
    // Not modal, so the timer and the window go on while the report is read.
    auto* box = new QMessageBox(QMessageBox::Warning, "Quindral Chart", QString::fromStdString(text),
                                QMessageBox::Ok, this);
    box->setObjectName("ErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// 0 requests, 1 flushes and 2 executes the data, paint and flip updates, in that order. Any other
// value does nothing.
void TMeterForm::Updates(int action) {
    for (TUpdate* u : {&FDisplay.DataUpdate, &FDisplay.PaintUpdate, &FDisplay.FlipUpdate}) {
        if (action == 0) u->Request();
        if (action == 1) u->Flush();
        if (action == 2) u->Execute();
    }
}

// Enables or disables Calibrate, the whole Frequency Detector submenu and the recording item.
void TMeterForm::EnableMenuItems(bool flag) {
    Item("CalibrateItem")->setEnabled(flag);
    Item("FreqMenuItem")->setEnabled(flag);
    Item("ToggleRecordMenuItem")->setEnabled(flag);
}

void TMeterForm::SetupButtonClick() {
    FFormConfig->ShowPage(TFormConfig::DevicesPage);
}

void TMeterForm::AboutMenuItemClick() {
    FFormConfig->ShowPage(TFormConfig::AboutPage);
}

void TMeterForm::OpenHelpMenuItemClick() {
    FDisplay.BeginMessage();
    const bool ok = FHelpPage.Open();
    // One palette colour marks success and another marks failure.
    FDisplay.ShowMessage(PaletteColour(ok ? 25 : 84), FHelpPage.StatusText());
    if (!ok) {
        auto* box = new QMessageBox(QMessageBox::Warning, "Help",
                                    QString::fromStdString(FHelpPage.FailureText()), QMessageBox::Ok, this);
        box->setObjectName("HelpErrorBox");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // The message stays readable for half a second while the meter goes on.
    if (FDriver->RunState != 0) {
        // The context object drops the pending end of the message if the window is destroyed
        // first.
        QTimer::singleShot(500, this, [this] { FDisplay.EndMessage(); });
        return;
    }
    FDisplay.EndMessage();
}

// FormClose runs first. The closeEvent raised by close then finds FClosed set, and quit ends the
// event loop.
void TMeterForm::CloseMenuItemClick() {
    FormClose();
    close();
    QApplication::quit();
}

void TMeterForm::closeEvent(QCloseEvent* event) {
    Guard([this] { FormClose(); });
    QMainWindow::closeEvent(event);
}

// FClosed makes teardown run once. A checked CONNECT button is released and taken through
// ConnectButtonClick, so recording, store and menus come down in its order. Otherwise the driver
// alone is disconnected. FClosed also stops ConnectButtonClick from restarting the form timer.
void TMeterForm::FormClose() {
    if (FClosed) return;
    FClosed = true;
    // No tick may reach the driver or the store while they are taken down.
    FFormTimer->stop();
    if (FConnectButton->isChecked()) {
        FConnectButton->setChecked(false);
        ConnectButtonClick();
    } else {
        FDriver->Disconnect();
    }
}

// Sets only the button. Callers follow it with PlayButtonClick to apply it.
void TMeterForm::SetPlay(bool down) {
    FPlayButton->setChecked(down);
}

// Acts on the button's new checked state. Every path first releases RUN and applies it, which
// stops any recording, and marks the display disconnected. Connecting starts RUN again only on
// success. Updates(2) runs the three updates at once, not on the next tick.
void TMeterForm::ConnectButtonClick() {
    if (FControlPanel->isVisible()) FControlPanel->setFocus();
    bool isDemo = false;
    SetPlay(false);
    PlayButtonClick();
    FDisplay.SetConnected(false);
    if (!FConnectButton->isChecked()) {
        // Teardown order: channel menu, recording, store, menus, timer flags, then the driver.
        ClearChannelsMenu();
        StopRecording();
        FStore.Stop();
        EnableMenuItems(false);
        FTimer->Connected = false;
        FTimer->DemoLimit = false;
        FDriver->Disconnect();
    } else {
        // A missing file counts as a failed connection without calling Connect. Connect sets
        // isDemo, and the demo limit applies only to a demo connection that worked.
        const std::string path = FProbeFile.Locate("quindral.prb", true);
        const bool ok = !path.empty() && FDriver->Connect(path, isDemo);
        FTimer->DemoLimit = ok && isDemo;
        FTimer->DemoStart = 0;
        if (!ok) {
            // Nothing needs a device menu until a connection works.
            FConnectButton->setChecked(false);
            EnableMenuItems(false);
        } else {
            EnableMenuItems(true);
            BuildChannelsMenu();
            FStore.Start();
            // The recorder's handler is set again on each connection. It resyncs the controls,
            // which moves the driver out of the recording state once the recorder has stopped.
            FStore.Recorder->OnFailure = [this](const std::string& error) {
                SyncRecordControls();
                ShowError("Recording stopped: " + error);
            };
            FRecorderForm->SetRecorder(*FStore.Recorder);
            FTimer->Connected = true;
            if (!FClosed) FFormTimer->start();
            FDisplay.SetConnected(true);
            SetPlay(true);
            PlayButtonClick();
        }
    }
    SyncRecordControls();
    Updates(2);
}

// Each deleted action takes its triggered connection with it.
void TMeterForm::ClearChannelsMenu() {
    for (QAction* action : FChannelsMenu->actions()) {
        FChannelsMenu->removeAction(action);
        delete action;
    }
}

// One checkable item per channel, named ChMenuItem<k>, with k as its data. Only channels 0 and 1
// start checked. Every item's state is then pushed to the driver. With four channels, for example,
// 0 and 1 are enabled and 2 and 3 are disabled.
void TMeterForm::BuildChannelsMenu() {
    ClearChannelsMenu();
    for (int32_t k = 0; k < FDriver->ChannelCount(); ++k) {
        const std::string name = "ChMenuItem" + std::to_string(k);
        QAction* item = AddItem(FChannelsMenu, name.c_str(), "");
        item->setText(QString::fromStdString(FDriver->Channel(k).Name));
        item->setData(k);
        item->setCheckable(true);
        item->setChecked(k == 0 || k == 1);
        connect(item, &QAction::triggered, this, [this, item] {
            Guard([this, item] {
                FDriver->EnableChannel(item->data().toInt(), item->isChecked());
                FDisplay.ChannelsChanged();
            });
        });
    }
    for (QAction* item : FChannelsMenu->actions())
        FDriver->EnableChannel(item->data().toInt(), item->isChecked());
    FDisplay.ChannelsChanged();
}

// Releasing RUN stops recording before the meter timer stops.
void TMeterForm::PlayButtonClick() {
    if (!FPlayButton->isChecked()) StopRecording();
    FTimer->SetRunning(FPlayButton->isChecked());
    SyncRecordControls();
}

// A recording driver (RunState 2) goes back to running (1). Other states are left alone.
void TMeterForm::StopRecording() {
    FStore.Recorder->StopRecording();
    if (FDriver->RunState == 2) FDriver->SetRunState(1);
}

// Recording controls are enabled only while CONNECT is checked and the driver reports state 2.
void TMeterForm::SyncRecordControls() {
    // A recording that ended by itself (a failed write) leaves the driver running.
    if (FDriver->RunState == 2 && !FStore.Recorder->Recording) FDriver->SetRunState(1);
    const bool connected = FConnectButton->isChecked() && FDriver->ConnectionState == 2;
    const bool recording = FDriver->RunState == 2;
    FRecordButton->setChecked(recording);
    FRecordButton->setEnabled(connected);
    FSaveButton->setEnabled(connected);
    QAction* item = Item("ToggleRecordMenuItem");
    item->setText(recording ? "Stop Recording" : "Start Recording");
    item->setEnabled(connected);
}

// Recording starts only when connected and a file was chosen and written. RUN is pressed first if
// it was released. Cancelling the dialog changes nothing.
void TMeterForm::ToggleRecordMenuItemClick() {
    if (FDriver->RunState == 2) {
        StopRecording();
    } else if (FDriver->ConnectionState == 2 && SaveDialog(true)) {
        if (!FPlayButton->isChecked()) {
            SetPlay(true);
            PlayButtonClick();
        }
        FStore.Recorder->Recording = true;
        FDriver->SetRunState(2);
    }
    SyncRecordControls();
}

void TMeterForm::SaveButtonClick() {
    if (FDriver->ConnectionState == 2) SaveDialog(false);
}

// The file is opened and the history written to it. Starting a recording writes from the cursor
// (true); SAVE writes all of it (false). Either failure shows the recorder's LastError.
bool TMeterForm::SaveDialog(bool fromCursor) {
    TRecorder& recorder = *FStore.Recorder;
    QFileDialog dialog(this, "Select file to save to...", QString::fromStdString(recorder.Directory),
                       "CSV file (*.csv)");
    dialog.setObjectName("SaveDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("csv");
    dialog.selectFile(QString::fromStdString(recorder.DefaultFileName()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const std::string name = dialog.selectedFiles().first().toStdString();
    if (recorder.OpenFile(name) && recorder.WriteHistory(name, fromCursor)) return true;
    ShowError("Could not write " + name + ": " + recorder.LastError +
              ". Choose a folder you can write to, or free some space.");
    return false;
}

// Function mode is dropped on every switch. A checked METER gives mode 0 and hides the recorder
// box. Otherwise CHART is checked and mode 2 shows it.
void TMeterForm::ChartMenuItemClick() {
    Item("CFMenuItem")->setChecked(false);
    if (!FMeterButton->isChecked()) {
        FChartButton->setChecked(true);
        FDriver->SetMode(2);
        FRecorderBox->show();
    } else {
        FMeterButton->setChecked(true);
        FDriver->SetMode(0);
        FRecorderBox->hide();
    }
    FDisplay.SetMode(FDriver->Mode);
    Updates(0);
}

// Ignored in chart mode. Otherwise the item's check selects mode 1 or mode 0.
void TMeterForm::CFMenuItemClick() {
    if (FDriver->Mode == 2) return;
    FDriver->SetMode(Item("CFMenuItem")->isChecked() ? 1 : 0);
    FDisplay.SetMode(FDriver->Mode);
    Updates(0);
}

void TMeterForm::RestartMenuItemClick() {
    FDriver->FindLock(1);
}

// Only in chart mode. exec waits for the answer while the event loop and the form timer go on.
void TMeterForm::ClearDataMenuItemClick() {
    if (FDriver->Mode != 2) return;
    QMessageBox box(QMessageBox::Question, "Clear data confirmation", "Clear all data older than cursor?",
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("ClearDataBox");
    if (box.exec() == QMessageBox::Yes) FStore.ClearOlderThanCursor();
}

void TMeterForm::RecordOptionsMenuItemClick() {
    if (FDriver->RunState == 2) StopRecording();
    SyncRecordControls();
    FRecorderForm->SetRecorder(*FStore.Recorder);
    FRecorderForm->show();
    FRecorderForm->raise();
}

// RUN stays disabled while the question is open and the calibration runs.
void TMeterForm::CalibrateItemClick() {
    if (FDriver->ConnectionState != 2) return;
    FPlayButton->setEnabled(false);
    QMessageBox ask(QMessageBox::Warning, "MessageBoxDemo",
                    "This will execute the offset calibration sequence. \nMake sure that all inputs are zero "
                    "referenced.",
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    ask.setObjectName("CalibrateBox");
    // The link may have gone while the question was open.
    if (ask.exec() == QMessageBox::Ok && FDriver->ConnectionState == 2) RunCalibration();
    FPlayButton->setEnabled(true);
}

// Calibrate runs on the UI thread, so nothing else is drawn until it returns.
void TMeterForm::RunCalibration() {
    FDisplay.BeginMessage();
    FDisplay.ShowMessage(PaletteColour(25), "PERFORMING CALIBRATION. PLEASE WAIT...");
    Updates(1);
    // Once, so the message is drawn before the device is busy.
    QApplication::processEvents();
    const bool ok = FDriver->Calibrate();
    FDisplay.ShowMessage(PaletteColour(ok ? 25 : 84), ok ? "Calibration Complete." : "Calibration failed.");
    if (!ok) {
        // Not modal, so the meter goes on while the report is read.
        auto* box = new QMessageBox(QMessageBox::Information, "Meter Calibration",
                                    "Zero-point calibration failed.", QMessageBox::Ok, this);
        box->setInformativeText(QString::fromStdString(FDriver->Calibration.Error));
        box->setObjectName("CalibrationFailedBox");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    Updates(0);
    // The outcome stays readable for a moment, then the status line shows the connection again; a
    // calibration started meanwhile keeps its own message.
    const int serial = ++FCalibrationSerial;
    QTimer::singleShot(CalibrationMessageMs, this, [this, serial] {
        if (serial != FCalibrationSerial) return;
        FDisplay.EndMessage();
        Updates(0);
    });
}

// Example: a window 676 wide with the 176-wide panel shrinks to max(580, 500) = 580. Show Panel
// returns it to 676. The fallback width is used only when no width was stored.
void TMeterForm::HidePanelItemClick() {
    QAction* item = Item("HideMenuItem");
    if (FControlPanel->isVisible()) {
        // The minimum width may clamp the shrink; Show Panel puts back the width the window had.
        FPanelWidth = width();
        FControlPanel->hide();
        resize(std::max(minimumWidth(), FPanelWidth - FControlPanel->width()), height());
        item->setText("Show Panel");
    } else {
        FControlPanel->show();
        resize(FPanelWidth > 0 ? FPanelWidth : width() + FControlPanel->width(), height());
        item->setText("Hide Panel");
    }
}

// In chart mode with all channels charted, the voltage and probe menus are disabled, the
// buffer-size menu is hidden and no per-channel checks are made. Grid and Function show in modes 0
// and 1, Focus and Threshold only in 1, and AC/DC only in 0.
void TMeterForm::FormUpdateActionExecute() {
    TKelLibDriver& d = *FDriver;
    const meter::TChannel* c = d.CurrentChannelObject();
    const bool all = d.Mode == 2 && d.ChartAllChannels;
    FMenus.at("VoltMenuItem")->menuAction()->setEnabled(!all);
    FMenus.at("ProbeMenuItem")->menuAction()->setEnabled(!all);
    FMenus.at("ResMenuItem")->menuAction()->setVisible(!all);
    if (!all && c) {
        CheckValue("VoltMenuItem", c->Units);
        CheckValue("ProbeMenuItem", c->Probe);
        if (c->TimeBase) CheckValue("ResMenuItem", c->TimeBase->SizeCode);
    }
    const bool function = d.Mode == 1;
    const bool voltage = d.Mode == 0;
    Item("ShowGridMenuItem")->setVisible(function || voltage);
    Item("CFMenuItem")->setVisible(function || voltage);
    FMenus.at("CenterClipMenuItem")->menuAction()->setVisible(function);
    FMenus.at("FreqThreshMenuItem")->menuAction()->setVisible(function);
    FMenus.at("DisplayModeItem")->menuAction()->setVisible(voltage);
    const double scale = d.Mode == 2 ? d.ChartVScale : d.MeterVScale;
    // Values other than the first two choices select the third. Example: a scale of 0.6 checks
    // Large. Without a channel, focus and threshold count as 0.5.
    CheckValue("DisplayScaleMenuItem", scale == 0.25 || scale == 0.5 ? scale : 0.75);
    const double focus = c ? c->Focus : 0.5;
    CheckValue("CenterClipMenuItem", focus == 0.0 || focus == 0.5 ? focus : 0.8);
    const double threshold = c ? c->Threshold : 0.5;
    CheckValue("FreqThreshMenuItem", threshold == 0.25 || threshold == 0.5 ? threshold : 0.75);
    Item("ShowGridMenuItem")->setChecked(d.ShowGrid.Value);
    d.Refresh = true;
    Updates(0);
}

// The meter timer's connected flag follows the button on every tick. Controls are resynced only
// when a step changed RunState or the record button no longer matches it.
void TMeterForm::FormTimerTimer() {
    FTimer->Connected = FConnectButton->isChecked();
    const uint8_t before = FDriver->RunState;
    FTimer->Step();
    if (FDriver->RunState != before || FRecordButton->isChecked() != (FDriver->RunState == 2))
        SyncRecordControls();
}

// The logo is hidden while the panel is shorter than the image. An empty logo stays visible.
void TMeterForm::FormResize() {
    const QPixmap logo = FLogoImage->pixmap();
    FLogoImage->setVisible(logo.isNull() || FImagePanel->height() >= logo.height());
}

// Each time this window becomes active, the recorder window is handed the store's current
// recorder.
void TMeterForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Guard([this] { FRecorderForm->SetRecorder(*FStore.Recorder); });
}

void TMeterForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Guard([this] { FormResize(); });
}

// Checks the widget and its parents. The line edit inside an editable combo box, for example,
// counts through the combo box. A space typed there is therefore text, not RUN.
bool TMeterForm::IsEditor(QObject* object) const {
    for (QObject* o = object; o; o = o->parent())
        if (qobject_cast<QLineEdit*>(o) || qobject_cast<QComboBox*>(o) ||
            qobject_cast<QAbstractSpinBox*>(o) || qobject_cast<QTextEdit*>(o) ||
            qobject_cast<QPlainTextEdit*>(o))
            return true;
    return false;
}

// Positions are truncated to whole pixels, and Shift is cleared for every event. A press or double
// click with the left button is LeftDown, with the right button RightDown, and with any other
// button a context request. A move is LeftHeld while the left button is down. Anything else is a
// release: RightUp, LeftUp or OtherButton.
void TMeterForm::MouseEvent(QMouseEvent* event) {
    FMouseHandle.X = static_cast<int32_t>(event->position().x());
    FMouseHandle.Y = static_cast<int32_t>(event->position().y());
    FMouseHandle.Shift = 0;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        FMouseHandle.Kind = event->button() == Qt::LeftButton    ? TMouseHandle::LeftDown
                            : event->button() == Qt::RightButton ? TMouseHandle::RightDown
                                                                 : TMouseHandle::ContextRequest;
        break;
    case QEvent::MouseMove:
        FMouseHandle.Kind = TMouseHandle::Move;
        if (event->buttons() & Qt::LeftButton) FMouseHandle.Shift = TMouseHandle::LeftHeld;
        break;
    default:
        FMouseHandle.Kind = event->button() == Qt::RightButton  ? TMouseHandle::RightUp
                            : event->button() == Qt::LeftButton ? TMouseHandle::LeftUp
                                                                : TMouseHandle::OtherButton;
    }
    FDisplay.HandleMouse(FMouseHandle);
}

// Also sees events for other windows, since the filter is application-wide. The window() test lets
// a space in the configuration dialog pass through. Keys other than a plain space are not
// consumed.
bool TMeterForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && widget &&
            widget->window() == this && !IsEditor(watched)) {
            Guard([this] {
                SetPlay(!FPlayButton->isChecked());
                PlayButtonClick();
            });
            return true;
        }
        return false;
    }
    if (watched == FLogoImage && type == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Guard([this] { OpenHelpMenuItemClick(); });
        return true;
    }
    // Mouse and context-menu events of the paint box are consumed here. A resize only relays the
    // logo and still goes on to the base filter.
    if (watched == FWaveformDisplay) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
            type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            Guard([this, event] { MouseEvent(static_cast<QMouseEvent*>(event)); });
            return true;
        }
        if (type == QEvent::ContextMenu) {
            auto* context = static_cast<QContextMenuEvent*>(event);
            Guard([this, context] {
                FMouseHandle.X = context->pos().x();
                FMouseHandle.Y = context->pos().y();
                FMouseHandle.Kind = TMouseHandle::ContextRequest;
                FMouseHandle.Shift = 0;
                FDisplay.HandleMouse(FMouseHandle);
            });
            return true;
        }
        if (type == QEvent::Resize) Guard([this] { FormResize(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quindral
