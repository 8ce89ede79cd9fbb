// The recorder options window over a recorder: what the lists show, and that only OK hands the choices on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "app/RecorderForm.h"
#include "recording/Recorder.h"

namespace quindral {
namespace {

// Collects each row's caption and whether it is checked, in list order; when no list has that
// object name, the loop condition stops at once and the vector comes back empty.
std::vector<std::pair<std::string, bool>> Items(const TRecorderForm& form, const char* name) {
    std::vector<std::pair<std::string, bool>> items;
    auto* list = form.findChild<QListWidget*>(name);
    for (int i = 0; list && i < list->count(); ++i)
        items.emplace_back(list->item(i)->text().toStdString(), list->item(i)->checkState() == Qt::Checked);
    return items;
}

TEST(RecorderForm, ListsShowTheRecordersChoicesAndOnlyOkChangesThem) {
    TRecorder recorder;
    for (std::size_t i = 0; i < recorder.Selected.size(); ++i)
        recorder.Selected[i] = (TRecorder::DefaultSelection >> i) & 1u;
    recorder.Selected[13] = true; // "Count" is not offered: the window drops it
    TRecorderForm form;
    form.SetRecorder(recorder);
    using L = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(Items(form, "VoltageCheckList"),
              (L{{"V p-p", true}, {"V rms", true}, {"V avg", true}, {"V min", true}, {"V max", true}}));
    EXPECT_EQ(Items(form, "FrequencyCheckList"), (L{{"Freq Lock Status", true},
                                                    {"Duty cycle", true},
                                                    {"Frequency", true},
                                                    {"Sample Rate", true},
                                                    {"Period", true}}));
    // SetRecorder already changed the recorder passed in: the entry at 13, which no list offers,
    // is cleared here, before any OK.
    EXPECT_FALSE(recorder.Selected[13]);

    // Clicking VCheckBox unchecks every voltage item, which the loop below checks; UseDataCheckBox
    // shows up later as IncludeData.
    form.findChild<QCheckBox*>("VCheckBox")->click();
    form.findChild<QCheckBox*>("UseDataCheckBox")->click();
    auto* format = form.findChild<QComboBox*>("FormatBox");
    format->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's pick, so the
    // test emits it by hand.
    emit format->activated(1);
    for (const auto& [text, checked] : Items(form, "VoltageCheckList"))
        EXPECT_FALSE(checked) << text;
    EXPECT_TRUE(recorder.Selected[0]) << "nothing reaches the recorder before OK";
    EXPECT_EQ(recorder.Format, 0);

    // Shown first so that OK hiding the window can be seen through isVisible.
    form.show();
    form.findChild<QPushButton*>("OKButton")->click();
    EXPECT_FALSE(form.isVisible());
    // After OK the first seven entries are cleared while entry 9 stays set, together with the data
    // flag and the chosen format.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_FALSE(recorder.Selected[i]) << i;
    EXPECT_TRUE(recorder.Selected[9]);
    EXPECT_TRUE(recorder.IncludeData);
    EXPECT_EQ(recorder.Format, 1);
}

} // namespace
} // namespace quindral
