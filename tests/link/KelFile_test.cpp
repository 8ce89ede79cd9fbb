/*
 * Tests how TProbeFile and THelpFile find a file by name. A user's own copy under the
 * configuration folder comes first. When creation is asked for, the system copy is installed for
 * the user, or for the link list a default is written. Without creation the system copy is
 * returned as it is. Names that could leave the folder or change type are refused, and help pages
 * bring their pictures along the first time only.
 */
#include "link/KelFile.h"

#include "platform/Paths.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace quindral {
namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A temporary home and a temporary system tree, so nothing is read from or written to /etc or /usr.
class KelFile : public ::testing::Test {
protected:
    // Pointing SystemRoot at a temporary tree makes both lookups search etc and usr below it
    // instead of the real system folders.
    KelFile() {
        Probe.SystemRoot = System.Path();
        Help.SystemRoot = System.Path();
    }
    std::string UserProbe() const { return Home.ConfigDir() + "/quindral.prb"; }
    std::string SystemProbe() const { return System.Path() + "/etc/quindral/quindral.prb"; }
    std::string UserHelp(const std::string& name) const { return Home.ConfigDir() + "/doc/quindral/" + name; }
    // The file inside img/old lets tests check that only files lying directly in img are copied.
    void WriteSystemHelp() const {
        System.WriteFile("usr/share/doc/quindral/index.html", "<p>help</p>\n");
        System.WriteFile("usr/share/doc/quindral/img/logo.png", "logo");
        System.WriteFile("usr/share/doc/quindral/img/wave.png", "wave");
        System.WriteFile("usr/share/doc/quindral/img/old/unused.png", "old");
    }

    test::TConfigHome Home;
    test::TTempDir System;
    TProbeFile Probe;
    THelpFile Help{"quindral"};
};

// With create set and no file anywhere, the default link list is written to the user path and that
// path is returned.
TEST_F(KelFile, ProbeLocateWithoutAnyFileWritesTheDefaultLinks) {
    EXPECT_EQ(Probe.Locate("quindral.prb", true), UserProbe());
    EXPECT_EQ(Content(UserProbe()), "USB:/dev/ttyUSB0\nUDP:ORVALE\nNIL:QD375000\n");
}

// A system file is copied byte for byte into the user folder, and the copy's path is returned.
TEST_F(KelFile, ProbeLocateCopiesTheSystemFileForTheUser) {
    System.WriteFile("etc/quindral/quindral.prb", "# site\nTTY:/dev/ttyS0\n");
    EXPECT_EQ(Probe.Locate("quindral.prb", true), UserProbe());
    EXPECT_EQ(Content(UserProbe()), "# site\nTTY:/dev/ttyS0\n");
}

// An existing user file wins and is not overwritten by the system one.
TEST_F(KelFile, ProbeLocateKeepsTheUsersOwnFile) {
    Home.WriteFile(".config/quindral/quindral.prb", "UDP:MERU\n");
    System.WriteFile("etc/quindral/quindral.prb", "TTY:/dev/ttyS0\n");
    EXPECT_EQ(Probe.Locate("quindral.prb", true), UserProbe());
    EXPECT_EQ(Content(UserProbe()), "UDP:MERU\n");
}

// Without create, Locate returns an empty string, or the system file's own path once one exists,
// and never makes the configuration folder.
TEST_F(KelFile, ProbeLocateWithoutCreateFallsBackToTheSystemFileAndMakesNothing) {
    EXPECT_EQ(Probe.Locate("quindral.prb", false), "");
    System.WriteFile("etc/quindral/quindral.prb", "TTY:/dev/ttyS0\n");
    EXPECT_EQ(Probe.Locate("quindral.prb", false), SystemProbe());
    EXPECT_FALSE(std::filesystem::exists(Home.ConfigDir()));
}

// Without either variable there is no user path. Locate then returns an empty string even with
// create, and later the system file's own path rather than a copy.
TEST_F(KelFile, WithoutAConfigurationBaseNothingIsWrittenAndTheSystemFileServes) {
    // TConfigHome puts both variables back afterwards.
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(Probe.UserPath("quindral.prb"), "");
    EXPECT_EQ(Probe.Locate("quindral.prb", true), "");
    System.WriteFile("etc/quindral/quindral.prb", "TTY:/dev/ttyS0\n");
    EXPECT_EQ(Probe.Locate("quindral.prb", true), SystemProbe());
}

// Each name must fail ValidName and yield an empty Locate result. No .config folder may be created
// for any of them.
TEST_F(KelFile, NamesThatCouldLeaveTheFolderOrHaveAnotherExtensionAreRefused) {
    // Without the check, "../x.prb" would be found here and installed beside the user's folder.
    System.WriteFile("etc/x.prb", "TTY:/dev/ttyS0\n");
    const struct {
        std::string Name;
        const char* Why;
    } cases[] = {
        {"../x.prb", "climbs out of the folder"},
        {"sub/quindral.prb", "names a sub-folder"},
        {"a:b.prb", "holds a colon"},
        {"quindral.txt", "has another extension"},
        {"quindral.PRB", "the extension is compared with case"},
        {"quindral.prb.bak", "the extension must end the name"},
        {std::string("x\0.prb", 6), "a NUL would shorten the name at the system call"},
        {"", "is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_FALSE(Probe.ValidName(c.Name));
        EXPECT_EQ(Probe.Locate(c.Name, true), "");
    }
    EXPECT_FALSE(std::filesystem::exists(Home.Home() + "/.config"));
}

// The first successful Locate copies the page together with the files directly inside img.
TEST_F(KelFile, HelpLocateCopiesThePageAndItsPicturesTheFirstTime) {
    WriteSystemHelp();
    EXPECT_EQ(Help.Locate("index.html", true), UserHelp("index.html"));
    EXPECT_EQ(Content(UserHelp("index.html")), "<p>help</p>\n");
    EXPECT_EQ(Content(UserHelp("img/logo.png")), "logo");
    EXPECT_EQ(Content(UserHelp("img/wave.png")), "wave");
    // Only the pictures themselves, not folders inside "img".
    EXPECT_FALSE(std::filesystem::exists(UserHelp("img/old")));
}

TEST_F(KelFile, HelpLocateLeavesTheUsersPicturesAloneWhenThePageExisted) {
    WriteSystemHelp();
    Home.WriteFile(".config/quindral/doc/quindral/index.html", "<p>mine</p>\n");
    Home.WriteFile(".config/quindral/doc/quindral/img/logo.png", "my logo");
    EXPECT_EQ(Help.Locate("index.html", true), UserHelp("index.html"));
    EXPECT_EQ(Content(UserHelp("index.html")), "<p>mine</p>\n");
    EXPECT_EQ(Content(UserHelp("img/logo.png")), "my logo");
    EXPECT_FALSE(FileExists(UserHelp("img/wave.png")));
}

// A page missing from the system tree gives an empty path and creates nothing. Without create, the
// system page's own path is returned.
TEST_F(KelFile, HelpLocateOfAMissingPageGivesNoPath) {
    WriteSystemHelp();
    EXPECT_EQ(Help.Locate("missing.html", true), "");
    EXPECT_FALSE(FileExists(UserHelp("missing.html")));
    EXPECT_EQ(Help.Locate("index.html", false), System.Path() + "/usr/share/doc/quindral/index.html");
}

} // namespace
} // namespace quindral
