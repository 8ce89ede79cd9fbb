/*
 * Builds the recorder options dialog in code and keeps its widgets and the option model FOptions
 * in step. Check box, combo box and list edits are written into FOptions as they happen, while
 * ShowLists rebuilds both check lists from the model. The FShowing flag makes ReadList ignore the
 * item signals that a rebuild raises itself. SetRecorder points the model at a recorder and
 * redraws the lists; OK hands the edits to the model's Accept and hides the dialog.
 */
#include "app/RecorderForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

namespace quindral {

namespace {

// Gives a widget its object name and returns it, so a widget is made and named in one expression;
// the names are what a component is found by, as the script runner's Find does.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

} // namespace

TRecorderForm::TRecorderForm(QWidget* parent) : QDialog(parent) {
    setObjectName("RecorderForm");
    setWindowTitle("Recorder Options");
    setModal(false);
    // The width is fixed at 280 while the height may run from 360 to 960, starting at 491.
    resize(280, 491);
    setFixedWidth(280);
    setMinimumHeight(360);
    setMaximumHeight(960);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    FMeasurementPanel = Named(new QWidget, "MeasurementPanel");
    auto* panel = new QVBoxLayout(FMeasurementPanel);
    panel->setContentsMargins(10, 10, 10, 10);
    FVoltageBox = Named(new QGroupBox("Voltage"), "VoltageBox");
    auto* voltage = new QVBoxLayout(FVoltageBox);
    FVCheckBox = Named(new QCheckBox("Voltage Measurements"), "VCheckBox");
    FVoltageCheckList = Named(new QListWidget, "VoltageCheckList");
    voltage->addWidget(FVCheckBox);
    voltage->addWidget(FVoltageCheckList);
    auto* frequencyBox = Named(new QGroupBox("Frequency"), "FrequencyBox");
    auto* frequency = new QVBoxLayout(frequencyBox);
    FFCheckBox = Named(new QCheckBox("Frequency Measurements"), "FCheckBox");
    FFrequencyCheckList = Named(new QListWidget, "FrequencyCheckList");
    frequency->addWidget(FFCheckBox);
    frequency->addWidget(FFrequencyCheckList);
    panel->addWidget(FVoltageBox);
    // Only the frequency box takes the spare height; the voltage box's height is set by
    // resizeEvent.
    panel->addWidget(frequencyBox, 1);
    column->addWidget(FMeasurementPanel, 1);

    auto* waveformBox = Named(new QGroupBox("Waveform"), "WaveformBox");
    waveformBox->setFixedHeight(57);
    FUseDataCheckBox = Named(new QCheckBox("Include captured data", waveformBox), "UseDataCheckBox");
    // Placed by position inside the group box with no layout, so the box's fixed height is what
    // keeps the check box in view.
    FUseDataCheckBox->move(10, 24);
    column->addWidget(waveformBox);
    auto* formatGroup = Named(new QGroupBox("File Format"), "FormatGroupBox");
    formatGroup->setFixedHeight(65);
    FFormatBox = Named(new QComboBox(formatGroup), "FormatBox");
    // One entry per format name in their order, so a combo index is the value FOptions.FormatIndex
    // keeps.
    for (const char* name : TRecorderOptions::FormatNames)
        FFormatBox->addItem(name);
    FFormatBox->setCurrentIndex(0);
    FFormatBox->setGeometry(10, 26, 260, 24);
    column->addWidget(formatGroup);
    auto* buttonPanel = Named(new QWidget, "ButtonPanel");
    buttonPanel->setFixedHeight(42);
    auto* ok = Named(new QPushButton("OK", buttonPanel), "OKButton");
    ok->setGeometry(190, 8, 75, 26);
    column->addWidget(buttonPanel);

    // setChecked raises no clicked signal, so this start state is not written into FOptions; only
    // a click by the user reaches the model.
    FVCheckBox->setChecked(true);
    FFCheckBox->setChecked(true);
    // A master check box writes its state into the model, then both lists are redrawn, since the
    // model's setter may change the items' checks.
    connect(FVCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        FOptions.SetVoltageChecked(on);
        ShowLists();
    });
    connect(FFCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        FOptions.SetFrequencyChecked(on);
        ShowLists();
    });
    // Unlike clicked, toggled also fires when the state is set from code.
    connect(FUseDataCheckBox, &QCheckBox::toggled, this, [this](bool on) { FOptions.UseData = on; });
    // activated fires for a choice by the user, not for setCurrentIndex.
    connect(FFormatBox, &QComboBox::activated, this, [this](int index) { FOptions.FormatIndex = index; });
    // itemChanged also fires for every row ShowLists adds or checks, which is why ReadList first
    // tests FShowing.
    connect(FVoltageCheckList, &QListWidget::itemChanged, this,
            [this] { ReadList(FVoltageCheckList, FOptions.VoltageList); });
    connect(FFrequencyCheckList, &QListWidget::itemChanged, this,
            [this] { ReadList(FFrequencyCheckList, FOptions.FrequencyList); });
    connect(ok, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    // Fills the lists from whatever the model holds before any recorder is handed over.
    ShowLists();
}

// The lists are redrawn after the model takes the recorder, so their rows show the items the model
// holds afterwards.
void TRecorderForm::SetRecorder(TRecorder& recorder) {
    FOptions.SetRecorder(recorder);
    ShowLists();
}

void TRecorderForm::OKButtonClick() {
    FOptions.Accept();
    hide();
}

void TRecorderForm::ReadList(QListWidget* list, std::vector<TRecorderOptions::TItem>& items) {
    // A change made while ShowLists fills the lists is not an edit by the user.
    if (FShowing) return;
    // Rows and items are matched by position; when one side is longer, the surplus is left alone.
    for (int i = 0; i < list->count() && i < static_cast<int>(items.size()); ++i)
        items[static_cast<std::size_t>(i)].Checked = list->item(i)->checkState() == Qt::Checked;
}

void TRecorderForm::ShowLists() {
    FShowing = true;
    // Each pair holds a pointer to the model's vector, so the loop reads the model's own list
    // rather than a copy.
    for (auto [list, items] : {std::pair{FVoltageCheckList, &FOptions.VoltageList},
                               std::pair{FFrequencyCheckList, &FOptions.FrequencyList}}) {
        // Drops the old rows before the model's items are listed again.
        list->clear();
        for (const TRecorderOptions::TItem& item : *items) {
            auto* row = new QListWidgetItem(QString::fromStdString(item.Text), list);
            // Rows can be checked but not selected.
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            row->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    FShowing = false;
}

void TRecorderForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The voltage box takes half the measurement panel less 10 pixels, e.g. a 400-pixel panel
    // gives 190; the frequency box gets the rest through its stretch.
    FVoltageBox->setFixedHeight(FMeasurementPanel->height() / 2 - 10);
}

} // namespace quindral
