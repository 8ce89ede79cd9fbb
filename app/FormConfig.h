// The configuration window: up to three devices to connect to, each a connection method and a port,
// address or device, kept in the link-list file through the probe manager. Shown without being modal; it
// reads the file each time it or its "Devices" page is shown and writes it on "Ok", staying open with a
// report when the file cannot be written. UI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "link/ProbeMan.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace quindral {

class TFormConfig : public QDialog {
public:
    static constexpr int DevicesPage = 0;
    static constexpr int AboutPage = 1;

    explicit TFormConfig(QWidget* parent = nullptr);
    ~TFormConfig() override;

    // file stays the caller's and must outlive this window; nullptr goes back to the window's own.
    void SetProbeFile(TProbeFile* file);
    // Shows the window (not modal) on DevicesPage or AboutPage and brings it to the front.
    void ShowPage(int page);
    TProbeMan& ProbeMan() { return *FProbeMan; }

    // The address a row's box shows: the short form, or the whole address when the short form would
    // drop a speed, a model pattern or a name the row holds.
    static std::string EditAddress(const TKelLinkSpec& spec);
    // The report of the last "Ok" that could not save; empty after one that saved.
    const std::string& LastError() const { return FLastError; }

    // Event handlers, also run by the window's own controls.
    void ReadFile();
    void ChangeMethod(int row);
    void ChangeDevice(int row);
    void UpdateButtonClick();
    void CloseButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string SaveFailure() const;

    std::unique_ptr<TProbeMan> FProbeMan;
    QTabWidget* FPages;
    std::array<QComboBox*, TProbeMan::RowCount> FMethods{};
    std::array<QComboBox*, TProbeMan::RowCount> FAddresses{};
    QPushButton* FOkButton;
    QPushButton* FCancelButton;
    std::string FLastError;
};

} // namespace quindral
