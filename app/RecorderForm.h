// The recorder options window: which statistics become columns, whether captured frames are written, the
// file format. It edits the recorder handed to it (not owned) through the option model; nothing reaches
// the recorder until OK or until the recorder is handed over again. Shown without being modal; OK hides
// it. User-interface thread only.
#pragma once

#include <QDialog>

#include "recording/RecorderOptions.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;

namespace quindral {

class TRecorderForm : public QDialog {
public:
    explicit TRecorderForm(QWidget* parent = nullptr);

    void SetRecorder(TRecorder& recorder);
    void OKButtonClick();
    TRecorderOptions& Options() { return FOptions; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowLists();
    void ReadList(QListWidget* list, std::vector<TRecorderOptions::TItem>& items);

    TRecorderOptions FOptions;
    QWidget* FMeasurementPanel;
    QGroupBox* FVoltageBox;
    QCheckBox* FVCheckBox;
    QCheckBox* FFCheckBox;
    QListWidget* FVoltageCheckList;
    QListWidget* FFrequencyCheckList;
    QCheckBox* FUseDataCheckBox;
    QComboBox* FFormatBox;
    bool FShowing = false;
};

} // namespace quindral
