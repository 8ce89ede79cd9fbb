/*
 * Tests how help is found and opened. The installed page lives under a system root, is copied with
 * its image into the user's config folder, and the copy is handed to an opener as a file URL. The
 * fixture swaps the opener for a recorder whose answer a test sets through DesktopTakesIt. The
 * tests also check the status and failure texts, the root derived from the program's folder, and
 * the main window's three ways to open help.
 */
#include "app/HelpPage.h"

#include <QMessageBox>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/MeterForm.h"
#include "platform/Paths.h"
#include "tests/app/RunScript.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

const std::string InstalledPage = "/usr/share/doc/quindral-chart/quindral-chart.html";

// A help page that opens nothing: the URLs it was asked to open are kept, and it answers as told.
class HelpPage : public ::testing::Test {
protected:
    HelpPage() {
        // Records each URL instead of launching a browser and reports success or failure as
        // DesktopTakesIt says. The opener runs only inside Open, after every member exists.
        Page.Opener = [this](const QUrl& url) {
            Opened.push_back(url.toString().toStdString());
            return DesktopTakesIt;
        };
    }
    void Install() const {
        // substr(1) drops the leading slash, so the page lands inside the temporary tree rather
        // than at the absolute path.
        System.WriteFile(InstalledPage.substr(1), "<html>help</html>\n");
        System.WriteFile("usr/share/doc/quindral-chart/img/quindral-chart.png", "picture");
    }

    test::TConfigHome Home;
    test::TTempDir System;
    THelpPage Page{System.Path()};
    std::vector<std::string> Opened;
    bool DesktopTakesIt = true;
};

TEST_F(HelpPage, TheInstalledPageIsCopiedForTheUserAndOpenedAsAFileUrl) {
    Install();
    ASSERT_TRUE(Page.Open()) << Page.FailureText();
    const std::string copy = Home.ConfigDir() + "/doc/quindral-chart/quindral-chart.html";
    EXPECT_EQ(Page.Path(), copy);
    EXPECT_EQ(Opened, std::vector<std::string>{"file://" + copy});
    EXPECT_TRUE(FileExists(Home.ConfigDir() + "/doc/quindral-chart/img/quindral-chart.png"));
    EXPECT_EQ(Page.StatusText(), "Opening web page in default browser.");
    EXPECT_TRUE(Page.FailureText().empty());
}

TEST_F(HelpPage, AFailureNamesThePathAndSaysWhatToDo) {
    // Not installed: nothing is handed to the desktop.
    EXPECT_FALSE(Page.Open());
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(Page.StatusText(), "Could not open help file: " + System.Path() + InstalledPage);
    // rfind at position 0 tests that the failure text starts with the status text.
    EXPECT_EQ(Page.FailureText().rfind(Page.StatusText() + ". The help page is not installed there", 0), 0u)
        << Page.FailureText();
    // Installed, but the desktop has no browser for it.
    Install();
    DesktopTakesIt = false;
    EXPECT_FALSE(Page.Open());
    // The opener was still called once, with the copy, and its refusal fails Open.
    EXPECT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Page.StatusText(),
              "Could not open help file: " + Home.ConfigDir() + "/doc/quindral-chart/quindral-chart.html");
    EXPECT_NE(Page.FailureText().find("open that file in a web browser"), std::string::npos)
        << Page.FailureText();
}

TEST(HelpPageRoot, TheInstalledFilesAreFoundFromWhereTheProgramIs) {
    const struct {
        const char* ProgramDir;
        const char* Root;
    } cases[] = {
        {"/usr/bin", ""},
        {"/tmp/unpacked/usr/bin", "/tmp/unpacked"},
        {"/home/me/quindral/build/test/app", "/home/me/quindral/build/test/app/stage"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemRootFor(c.ProgramDir), c.Root) << c.ProgramDir;
}

// The main window opens help from its menu, from F1 and from its logo, and shows a failure.
TEST_F(HelpPage, TheWindowOpensHelpFromMenuKeyAndLogoAndReportsAFailure) {
    TMeterForm form(System.Path());
    std::vector<std::string> opened;
    // Records local paths rather than URLs and always reports success, so only a missing page can
    // fail here.
    form.HelpPage().Opener = [&](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return true;
    };
    form.show();
    form.activateWindow();
    TScriptRunner runner(&form);
    form.AttachRunner(runner);

    auto result = test::RunScript(runner, "trigger OpenHelpMenuItem\n");
    ASSERT_TRUE(result.Ok) << result.Error;
    auto* box = form.findChild<QMessageBox*>("HelpErrorBox");
    ASSERT_TRUE(box && box->isVisible()) << "a help page that is not there was not reported";
    EXPECT_EQ(box->text().toStdString(), form.HelpPage().FailureText());
    EXPECT_NE(box->text().toStdString().find(System.Path() + InstalledPage), std::string::npos);
    ASSERT_TRUE(test::RunScript(runner, "msgbox OK\n").Ok);

    Install();
    result = test::RunScript(runner, "trigger OpenHelpMenuItem\nkey F1\nclick LogoImage\n");
    ASSERT_TRUE(result.Ok) << result.Error;
    const std::string copy = Home.ConfigDir() + "/doc/quindral-chart/quindral-chart.html";
    // The menu item, F1 and the logo each open the same copy once.
    EXPECT_EQ(opened, (std::vector<std::string>{copy, copy, copy}));
    EXPECT_FALSE(form.findChild<QMessageBox*>("HelpErrorBox"));
}

} // namespace
} // namespace quindral
