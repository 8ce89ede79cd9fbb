#include "app/MeterForm.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include "app/ScriptRunner.h"

namespace quindral {

namespace {

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

} // namespace

TMeterForm::TMeterForm(const std::string& systemRoot)
    : FHelpPage(systemRoot), FFormConfig(new TFormConfig(this)) {
    setObjectName("MeterForm");
    setWindowTitle(QString("Quindral Chart") + " " + "2.0");
    resize(676, 463);
    setMinimumSize(580, 310);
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
    // The meter display's surface; empty until the display draws on it.
    FWaveformDisplay = new QWidget;
    FWaveformDisplay->setObjectName("WaveformDisplay");
    FWaveformDisplay->setAutoFillBackground(true);
    FWaveformDisplay->setPalette(QPalette(QColor(0x10, 0x10, 0x10)));
    waveLayout->addWidget(FWaveformDisplay);
    row->addWidget(waveBox, 1);

    auto* panel = new QWidget;
    panel->setObjectName("ControlPanel");
    panel->setFixedWidth(176);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* connection = new QGroupBox;
    connection->setObjectName("ConnectionBox");
    connection->setFixedHeight(70);
    auto* setup = new QPushButton("SETUP", connection);
    setup->setObjectName("SetupButton");
    setup->setGeometry(8, 18, 64, 29);
    // A focused button would take the space bar meant for RUN.
    setup->setFocusPolicy(Qt::NoFocus);
    connect(setup, &QPushButton::clicked, this, [this] { SetupButtonClick(); });
    column->addWidget(connection);
    auto* imagePanel = new QFrame;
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
    row->addWidget(panel);
    setCentralWidget(client);

    QMenu* file = menuBar()->addMenu("File");
    file->setObjectName("FileMenuItem");
    connect(AddItem(file, "SetupMenuItem", "Setup"), &QAction::triggered, this,
            [this] { SetupButtonClick(); });
    connect(AddItem(file, "CloseMenuItem", "Quit"), &QAction::triggered, this,
            [this] { CloseMenuItemClick(); });
    QMenu* help = menuBar()->addMenu("Help");
    help->setObjectName("HelpMenuItem");
    QAction* openHelp = AddItem(help, "OpenHelpMenuItem", "Help");
    openHelp->setShortcut(QKeySequence(Qt::Key_F1));
    connect(openHelp, &QAction::triggered, this, [this] { OpenHelpMenuItemClick(); });
    connect(AddItem(help, "AboutMenuItem", "About"), &QAction::triggered, this,
            [this] { AboutMenuItemClick(); });

    FFormConfig->SetProbeFile(&FProbeFile);
}

TMeterForm::~TMeterForm() = default;

void TMeterForm::AttachRunner(TScriptRunner& runner) {
    runner.PaintBox = [this] { return FWaveformDisplay; };
}

void TMeterForm::SetupButtonClick() {
    FFormConfig->ShowPage(TFormConfig::DevicesPage);
}

void TMeterForm::AboutMenuItemClick() {
    FFormConfig->ShowPage(TFormConfig::AboutPage);
}

void TMeterForm::OpenHelpMenuItemClick() {
    if (FHelpPage.Open()) return;
    // Not modal, so the window goes on running while the report is read.
    auto* box = new QMessageBox(QMessageBox::Warning, "Help", QString::fromStdString(FHelpPage.FailureText()),
                                QMessageBox::Ok, this);
    box->setObjectName("HelpErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMeterForm::CloseMenuItemClick() {
    close();
    QApplication::quit();
}

bool TMeterForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FLogoImage && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenHelpMenuItemClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quindral
