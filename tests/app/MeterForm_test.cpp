// The main window in this process: the space bar's reach, and the panel's hide and show.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/MeterForm.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

// Members are built in declaration order, so the config home exists before the form is made and is
// destroyed after it.
class MeterForm : public ::testing::Test {
protected:
    // sendEvent delivers the press and the release straight to the target. This happens
    // synchronously and needs no keyboard focus.
    void Space(QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(target, &release);
    }

    test::TConfigHome Home;
    TMeterForm Form;
};

TEST_F(MeterForm, SpaceTogglesRunExceptInAnEditor) {
    Form.show();
    auto* play = Form.findChild<QPushButton*>("PlayButton");
    ASSERT_NE(play, nullptr);
    // The editor's parent is the paint box, so the form owns it and deletes it.
    auto* editor = new QLineEdit(Form.PaintBox());
    editor->setObjectName("LimitEditor");
    editor->show();

    // Space in an editor types a space there and leaves RUN as it was.
    Space(editor);
    EXPECT_FALSE(play->isChecked());
    EXPECT_EQ(editor->text(), " ");

    Space(Form.findChild<QWidget*>("ControlPanel"));
    EXPECT_TRUE(play->isChecked());
    EXPECT_EQ(Form.Driver().RunState, 1);
    Space(&Form);
    EXPECT_FALSE(play->isChecked());
    EXPECT_EQ(Form.Driver().RunState, 0);
    // Buttons never hold the focus that would let them take the space bar themselves.
    for (auto* button : Form.findChildren<QPushButton*>()) {
        // Buttons in other windows parented to the form, such as dialogs, are skipped.
        if (button->window() != &Form) continue;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
    }
}

TEST_F(MeterForm, ShowPanelRestoresTheWidthHidePanelTook) {
    Form.show();
    QAction* item = Form.findChild<QAction*>("HideMenuItem");
    ASSERT_NE(item, nullptr);
    // At width 676, hiding the panel would leave 676 − 176 = 500, so the form stops at the floor
    // of 580. At width 900 it becomes 724. Either way Show Panel must bring back the first width,
    // and the second round checks that this repeats.
    for (int width : {676, 900}) {
        Form.resize(width, 463);
        QApplication::processEvents();
        for (int round = 0; round < 2; ++round) {
            item->trigger();
            QApplication::processEvents();
            EXPECT_FALSE(Form.findChild<QWidget*>("ControlPanel")->isVisible());
            EXPECT_EQ(item->text(), "Show Panel");
            EXPECT_EQ(Form.width(), std::max(580, width - 176)) << width;
            item->trigger();
            QApplication::processEvents();
            EXPECT_EQ(item->text(), "Hide Panel");
            EXPECT_EQ(Form.width(), width) << "round " << round;
        }
    }
}

} // namespace
} // namespace quindral
