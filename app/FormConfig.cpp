/*
 * Builds the non-modal configuration dialog and keeps its rows of boxes in step with the probe
 * manager's link rows. Each device row pairs a method box with an editable address box. ReadFile
 * loads the link-list file and copies each row into its boxes with their signals blocked.
 * ChangeMethod and ChangeDevice turn each user edit back into the row's spec, so the specs always
 * hold what is shown. UpdateButtonClick saves those specs and, when saving fails, builds a report
 * from the system's own error.
 */
#include "app/FormConfig.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "machine/KelModel.h"

namespace quindral {

namespace {

// The top pixel of each row's two boxes, one entry per probe-manager row.
constexpr int RowTops[TProbeMan::RowCount] = {32, 75, 118};

// The model table's identifiers, in table order, which the probe manager is built from.
std::vector<std::string> ModelIdentifiers() {
    std::vector<std::string> identifiers;
    for (const TKelModelRow& row : ModelTable())
        identifiers.emplace_back(row.Id);
    return identifiers;
}

// The dictionary's words in the order Words() gives them. A box's positions are display indices,
// which DisplayIndex and VocabularyIndex translate.
QStringList Items(const TDictionary& dictionary) {
    QStringList items;
    for (const std::string& word : dictionary.Words())
        items << QString::fromStdString(word);
    return items;
}

} // namespace

// The probe manager is made in the initializer list, so its rows and method list exist before the
// loop below fills the boxes from them.
TFormConfig::TFormConfig(QWidget* parent)
    : QDialog(parent), FProbeMan(std::make_unique<TProbeMan>(ModelIdentifiers())) {
    setObjectName("FormConfig");
    setWindowTitle("Configuration");
    resize(425, 237);

    FPages = new QTabWidget(this);
    FPages->setObjectName("PageControl");
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(5, 5, 5, 5);
    frame->addWidget(FPages);

    auto* devices = new QWidget;
    devices->setObjectName("DevicesPage");
    auto* connection = new QLabel("CONNECTION", devices);
    connection->setObjectName("ConnectionLabel");
    connection->move(8, 10);
    connection->adjustSize();
    auto* address = new QLabel("PORT or ADDRESS or DEVICE", devices);
    address->setObjectName("AddressLabel");
    address->move(148, 10);
    address->adjustSize();
    // The lambdas capture the row number, so every handler edits only its own row's spec.
    for (int row = 0; row < TProbeMan::RowCount; ++row) {
        QComboBox* method = new QComboBox(devices);
        method->setObjectName(QString("MethodBox%1").arg(row));
        method->setGeometry(8, RowTops[row], 128, method->sizeHint().height());
        method->addItems(Items(FProbeMan->Methods));
        // activated fires only on a choice the user makes, never on setCurrentIndex, so ReadFile's
        // own selection does not come back through here.
        connect(method, &QComboBox::activated, this, [this, row] { ChangeMethod(row); });
        FMethods[row] = method;

        QComboBox* box = new QComboBox(devices);
        box->setObjectName(QString("AddressBox%1").arg(row));
        box->setEditable(true);
        // Typed text stays what was typed: no completion from the list, no items added on Enter.
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setGeometry(148, RowTops[row], 238, box->sizeHint().height());
        // A picked list entry and each keystroke both reparse the row. setEditText emits neither,
        // so only the user's edits land here.
        connect(box, &QComboBox::textActivated, this, [this, row] { ChangeDevice(row); });
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, row] { ChangeDevice(row); });
        FAddresses[row] = box;
    }
    FCancelButton = new QPushButton("Cancel", devices);
    FCancelButton->setObjectName("CloseButton");
    // Only Ok is the default button, so Enter in an address box presses Ok.
    FCancelButton->setAutoDefault(false);
    connect(FCancelButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    FOkButton = new QPushButton("Ok", devices);
    FOkButton->setObjectName("UpdateButton");
    FOkButton->setDefault(true);
    connect(FOkButton, &QPushButton::clicked, this, [this] { UpdateButtonClick(); });
    auto* column = new QVBoxLayout(devices);
    column->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FCancelButton);
    buttons->addWidget(FOkButton);
    column->addLayout(buttons);
    FPages->addTab(devices, "Devices");

    auto* about = new QWidget;
    about->setObjectName("AboutPage");
    auto* build = new QLabel(QString("Quindral Chart") + " " + "2.0" + " Build " + "RI22Z", about);
    build->setObjectName("BuildLabel");
    auto* blurb = new QLabel("A digital meter and chart recorder for Quindral oscilloscopes:\n"
                             "readings of voltage and frequency, a strip chart of their history,\n"
                             "and recordings to delimited text files.",
                             about);
    blurb->setObjectName("AboutLabel");
    auto* aboutColumn = new QVBoxLayout(about);
    aboutColumn->addWidget(build);
    aboutColumn->addWidget(blurb);
    aboutColumn->addStretch();
    FPages->addTab(about, "About");

    // Going back to the Devices tab rereads the file, dropping unsaved edits. During construction
    // the window is not visible, so no read happens here.
    connect(FPages, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == DevicesPage && isVisible()) ReadFile();
    });
}

TFormConfig::~TFormConfig() = default;

void TFormConfig::SetProbeFile(TProbeFile* file) {
    FProbeMan->SetProbeFile(file);
}

void TFormConfig::ShowPage(int page) {
    // Switching to the page that is already current reads nothing; showing does.
    const QSignalBlocker quiet(FPages);
    FPages->setCurrentIndex(page);
    show();
    raise();
    activateWindow();
}

// Every show with Devices current reloads the rows from the file, so edits left when the window
// was closed are lost.
void TFormConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FPages->currentIndex() == DevicesPage) ReadFile();
}

// When the short form, parsed again with the method word, gives back the whole text, the short
// form is shown. Otherwise the whole text is shown without its method word and the separator after
// it. With a 3-character word, for example, the first 4 characters are removed.
std::string TFormConfig::EditAddress(const TKelLinkSpec& spec) {
    const std::string full = spec.AsText();
    const std::string word = MethodWord(spec.MethodIndex());
    const std::string shortAddress = spec.AsAddress();
    if (TKelLinkSpec(word + ":" + shortAddress).AsText() == full) return shortAddress;
    return full.size() > word.size() ? full.substr(word.size() + 1) : shortAddress;
}

// The lists are refreshed before the file is read, so ChangeMethod below fills each address box
// from current lists. The blockers stay in place across ChangeMethod. The row's method is
// unchanged there, so the spec is parsed again from exactly the text EditAddress produced.
void TFormConfig::ReadFile() {
    FProbeMan->RefreshLists();
    FProbeMan->ReadFile();
    for (int row = 0; row < TProbeMan::RowCount; ++row) {
        const TKelLinkSpec& spec = FProbeMan->Row(row);
        const QSignalBlocker quietMethod(FMethods[row]);
        const QSignalBlocker quietAddress(FAddresses[row]);
        FMethods[row]->setCurrentIndex(FProbeMan->Methods.DisplayIndex(spec.MethodIndex()));
        FAddresses[row]->setEditText(QString::fromStdString(EditAddress(spec)));
        ChangeMethod(row);
    }
}

// currentIndex is -1 when the box is empty, and it has no method mapping, so nothing changes.
// Example: switching a row to a method whose list is [a, b] shows a and parses "<word>:a". If that
// list is empty, the typed text stays and is parsed with the new word.
void TFormConfig::ChangeMethod(int row) {
    const int method = FProbeMan->Methods.VocabularyIndex(FMethods[row]->currentIndex());
    if (method < 0) return;
    QComboBox* box = FAddresses[row];
    const QSignalBlocker quiet(box);
    const QString typed = box->currentText();
    box->clear();
    box->addItems(Items(FProbeMan->AddressList(method)));
    TKelLinkSpec& spec = FProbeMan->Row(row);
    if (spec.MethodIndex() != method && box->count() > 0) {
        box->setCurrentIndex(0);
    } else {
        box->setEditText(typed);
    }
    spec.Parse(FProbeMan->MethodWord(method) + ":" + box->currentText().toStdString());
}

// The row keeps its current method; only its address text is parsed again.
void TFormConfig::ChangeDevice(int row) {
    TKelLinkSpec& spec = FProbeMan->Row(row);
    spec.Parse(FProbeMan->MethodWord(spec.MethodIndex()) + ":" +
               FAddresses[row]->currentText().toStdString());
}

// The open asks for no O_CREAT or O_TRUNC, so it neither makes nor empties the file. It only asks
// the system why writing fails. If the open succeeds, no reason is appended.
std::string TFormConfig::SaveFailure() const {
    const std::string path = FProbeMan->ProbeFile().UserPath(TProbeMan::FileName);
    if (path.empty())
        return "The link list could not be saved: neither HOME nor XDG_CONFIG_HOME names a folder for it. "
               "Set one of them and start the program again.";
    std::string text = "The link list could not be saved to '" + path +
                       "'. Check that this file and its folder can be written, then press Ok again.";
    // The system's reason, from a plain open of the same file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return text;
    }
    // errno is saved at once, before to_string or strerror can change it.
    const int code = errno;
    return text + " (error " + std::to_string(code) + ": " + std::strerror(code) + ")";
}

// close only hides the non-modal window. On failure the report is kept for LastError and shown in
// a box that deletes itself when closed.
void TFormConfig::UpdateButtonClick() {
    if (FProbeMan->SaveFile()) {
        FLastError.clear();
        close();
        return;
    }
    // The rows stay as edited, so the user can put the file right and press Ok again.
    FLastError = SaveFailure();
    auto* box = new QMessageBox(QMessageBox::Warning, "Configuration", QString::fromStdString(FLastError),
                                QMessageBox::Ok, this);
    box->setObjectName("SaveErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Nothing is saved. Because the file is read again on the next show, the edits are dropped.
void TFormConfig::CloseButtonClick() {
    close();
}

} // namespace quindral
