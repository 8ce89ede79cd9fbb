/*
 * Tests the link list window and its About page. Each test writes a probe file into a temporary
 * home, shows a page, drives the widgets with the script runner, then checks the combo boxes, the
 * rows of the probe manager and the lines that Ok saved back. Test 5 calls the static address
 * formatter directly, without the window. System stands in for the installed tree, so nothing
 * outside the two temporary folders is read.
 */
#include "app/FormConfig.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "tests/app/RunScript.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using Lines = std::vector<std::string>;

// The window over a probe file in a temporary home; links are only parsed, never opened.
class FormConfig : public ::testing::Test {
protected:
    FormConfig() {
        // Points the probe file's system root at the empty temporary tree, so only the user file
        // written by a test supplies rows.
        Form.ProbeMan().ProbeFile().SystemRoot = System.Path();
        Runner.PaintBox = nullptr;
    }
    // Closes every message box still on screen, so a box left open by one test cannot receive the
    // next test's "msgbox" command.
    ~FormConfig() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
    }
    // Must name the same file that WriteUserFile writes, relative to the home's ".config/quindral"
    // folder.
    std::string UserFile() const { return Home.ConfigDir() + "/quindral.prb"; }
    void WriteUserFile(const std::string& text) const {
        Home.WriteFile(".config/quindral/quindral.prb", text);
    }
    Lines UserLines() const {
        Lines lines;
        EXPECT_TRUE(ReadLines(UserFile(), lines));
        return lines;
    }
    std::string Text(const char* name) const {
        auto* combo = Form.findChild<QComboBox*>(name);
        // A missing combo yields a "(no name)" text instead of a null dereference, so the failing
        // expectation shows which box was absent.
        return combo ? combo->currentText().toStdString() : "(no " + std::string(name) + ")";
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < TProbeMan::RowCount; ++i)
            rows.push_back(Form.ProbeMan().Row(i).AsText());
        return rows;
    }
    test::TScriptResult Run(const std::string& script) { return test::RunScript(Runner, script); }

    // Members are built in declaration order: Home and System exist before Form reads them, and
    // Runner needs Form to be built first.
    test::TConfigHome Home;
    test::TTempDir System;
    TFormConfig Form;
    TScriptRunner Runner{&Form};
};

TEST_F(FormConfig, ShowingReadsTheRowsAndOkWritesThemKeepingOtherLines) {
    // The file has two link lines and a comment. The third row, which the file lacks, shows
    // ETHERNET and MULTICAST. Saving keeps the comment line, writes the NIL row in its full form
    // and appends the third row.
    WriteUserFile("# bench\nUDP:127.0.0.5\nNIL:QD375000\n");
    Form.ShowPage(TFormConfig::DevicesPage);
    EXPECT_EQ(Text("MethodBox0"), "ETHERNET");
    EXPECT_EQ(Text("AddressBox0"), "127.0.0.5");
    EXPECT_EQ(Text("MethodBox1"), "OFFLINE");
    EXPECT_EQ(Text("AddressBox1"), "QD375000");
    EXPECT_EQ(Text("MethodBox2"), "ETHERNET");
    EXPECT_EQ(Text("AddressBox2"), "MULTICAST");
    const auto result = Run("click UpdateButton\n");
    ASSERT_TRUE(result.Ok) << result.Error;
    EXPECT_FALSE(Form.isVisible()) << "Ok that saved leaves the window open";
    EXPECT_TRUE(Form.LastError().empty()) << Form.LastError();
    EXPECT_EQ(UserLines(),
              (Lines{"# bench", "UDP:127.0.0.5", "NIL:QD375000:SIMULATE:KORVANIX", "UDP:MULTICAST"}));
}

TEST_F(FormConfig, EditingMethodsAndAddressesChangesTheSavedRows) {
    // MethodBox0 index 3 selects OFFLINE and MethodBox1 index 2 selects SERIAL. Row 2 keeps NIL
    // and only its address changes to QD320003.
    WriteUserFile("USB:/dev/ttyUSB0\nUDP:ORVALE\nNIL:QD375000\n");
    Form.ShowPage(TFormConfig::DevicesPage);
    // Display order: USB, ETHERNET, SERIAL, OFFLINE.
    const auto result = Run("combo MethodBox0 3\n"
                            "combo MethodBox1 2\n"
                            "type AddressBox1 /dev/ttyS1:9600\n"
                            "type AddressBox2 QD320003\n");
    ASSERT_TRUE(result.Ok) << result.Error;
    auto* offline = Form.findChild<QComboBox*>("AddressBox0");
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->itemText(0).toStdString(), "QD310001")
        << "OFFLINE offers the model table in its order";
    EXPECT_EQ(Text("AddressBox0"), "QD310001") << "a new method selects its first address";
    auto* serial = Form.findChild<QComboBox*>("AddressBox1");
    // The serial address list holds four entries, the last /dev/ttyS3.
    ASSERT_EQ(serial->count(), 4);
    EXPECT_EQ(serial->itemText(3).toStdString(), "/dev/ttyS3");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"NIL:QD310001:SIMULATE:KORVANIX", "TTY:/dev/ttyS1:9600",
                                                "NIL:QD320003:SIMULATE:KORVANIX"}))
        << "a changed address keeps its row's method";
    ASSERT_TRUE(Run("click UpdateButton\n").Ok);
    EXPECT_EQ(UserLines(), (Lines{"NIL:QD310001:SIMULATE:KORVANIX", "TTY:/dev/ttyS1:9600",
                                  "NIL:QD320003:SIMULATE:KORVANIX"}));
}

TEST_F(FormConfig, CancelWritesNothingAndTheNextShowReadsTheFileAgain) {
    WriteUserFile("UDP:127.0.0.5\n");
    Form.ShowPage(TFormConfig::DevicesPage);
    ASSERT_TRUE(Run("type AddressBox0 127.0.0.6\nclick CloseButton\n").Ok);
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(UserLines(), Lines{"UDP:127.0.0.5"});
    Form.ShowPage(TFormConfig::DevicesPage);
    EXPECT_EQ(Text("AddressBox0"), "127.0.0.5");
}

TEST_F(FormConfig, OkLeavesSpeedsPatternsAndNamesAsTheFileHadThem) {
    // A baud rate, a port with a mask and a pattern, and a family with a name must all survive an
    // Ok without being shortened or dropped.
    const Lines lines{"TTY:/dev/ttyS1:9600", "NIL:QD375000:FAMILY02:KORVANIX",
                      "UDP:127.0.0.5:4002:00FF:QD3.*"};
    WriteUserFile(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
    Form.ShowPage(TFormConfig::DevicesPage);
    EXPECT_EQ(Text("AddressBox0"), "/dev/ttyS1:9600");
    ASSERT_TRUE(Run("click UpdateButton\n").Ok);
    EXPECT_EQ(UserLines(), lines);
}

TEST_F(FormConfig, TheAddressBoxShowsTheShortFormUnlessThatLosesSomething) {
    const struct {
        const char* Spec;
        const char* Shown;
    } cases[] = {
        {"USB:/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"TTY:/dev/ttyS1:9600", "/dev/ttyS1:9600"},
        {"UDP:127.0.0.5", "127.0.0.5"},
        {"UDP:MULTICAST", "MULTICAST"},
        {"UDP:127.0.0.5:4002:00FF:QD3.*", "127.0.0.5:4002:00FF:QD3.*"},
        {"NIL:QD375000", "QD375000"},
        {"NIL:QD375000:FAMILY02", "QD375000:FAMILY02:KORVANIX"},
    };
    for (const auto& c : cases) {
        const TKelLinkSpec spec(c.Spec);
        ASSERT_TRUE(spec.Valid) << c.Spec;
        EXPECT_EQ(TFormConfig::EditAddress(spec), c.Shown) << c.Spec;
    }
}

TEST_F(FormConfig, OkThatCannotSaveKeepsTheWindowOpenAndSaysWhy) {
    WriteUserFile("UDP:127.0.0.5\n");
    Form.ShowPage(TFormConfig::DevicesPage);
    ASSERT_TRUE(Run("type AddressBox0 127.0.0.6\n").Ok);
    // A folder where the file should be: nothing can be written there, not even by root.
    std::filesystem::remove(UserFile());
    // The subfolder keeps the path a directory even if the remove above left anything behind.
    std::filesystem::create_directories(UserFile() + "/in-the-way");
    ASSERT_TRUE(Run("click UpdateButton\n").Ok);
    EXPECT_TRUE(Form.isVisible()) << "the window closed although the link list was not saved";
    EXPECT_NE(Form.LastError().find("could not be saved to '" + UserFile() + "'"), std::string::npos)
        << Form.LastError();
    EXPECT_NE(Form.LastError().find("(error 21: "), std::string::npos) << Form.LastError();
    auto* box = Form.findChild<QMessageBox*>("SaveErrorBox");
    ASSERT_TRUE(box && box->isVisible()) << "no report on the screen";
    EXPECT_EQ(box->text().toStdString(), Form.LastError());
    // The edit survives the failure: once the way is clear, Ok saves it and closes.
    ASSERT_TRUE(Run("msgbox OK\n").Ok);
    std::filesystem::remove_all(UserFile());
    ASSERT_TRUE(Run("click UpdateButton\n").Ok);
    EXPECT_FALSE(Form.isVisible());
    EXPECT_TRUE(Form.LastError().empty());
    // The rows the file never had are saved as the form filled them in: USB:/dev/ttyUSB1 and
    // UDP:MULTICAST.
    EXPECT_EQ(UserLines(), (Lines{"UDP:127.0.0.6", "USB:/dev/ttyUSB1", "UDP:MULTICAST"}));
}

TEST_F(FormConfig, WithoutAnyHomeOkSaysWhichVariablesToSet) {
    WriteUserFile("UDP:127.0.0.5\n");
    Form.ShowPage(TFormConfig::DevicesPage);
    // Both variables are unset only after the page is shown, so reading succeeded and only the
    // save on Ok has no home to go to.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(Run("click UpdateButton\n").Ok);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_NE(Form.LastError().find("neither HOME nor XDG_CONFIG_HOME"), std::string::npos)
        << Form.LastError();
}

TEST_F(FormConfig, TheAboutPageNamesTheBuild) {
    Form.ShowPage(TFormConfig::AboutPage);
    auto* label = Form.findChild<QWidget*>("BuildLabel");
    ASSERT_TRUE(label && label->isVisible());
    const nlohmann::json dump = Runner.Dump();
    EXPECT_EQ(dump["widgets"][0]["name"], "FormConfig");
    bool found = false;
    for (const auto& widget : dump["widgets"])
        if (widget["name"] == "BuildLabel") found = widget["text"] == "Quindral Chart 2.0 Build RI22Z";
    EXPECT_TRUE(found);
}

} // namespace
} // namespace quindral
