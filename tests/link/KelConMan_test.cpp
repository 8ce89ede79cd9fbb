/*
 * Tests the link manager. It finds a link-list file along a colon-separated search path and loads
 * its lines, falling back to a default list. It then opens each distinct link up to a maximum,
 * with a fallback link when none opens. The open links are published to free functions read by
 * index. FirstUSBSerialDevice picks a device from a kernel-style directory listing. TConfigHome
 * and TTempDir give each test its own home and tree, so no real configuration is read.
 */
#include "link/KelConMan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using test::TConfigHome;

// Collects each open entry's normalised text in the order of Links.
std::vector<std::string> OpenTexts(TKelConMan& conMan) {
    std::vector<std::string> texts;
    for (const TKelConMan::TEntry& entry : conMan.Links)
        texts.push_back(entry.Text);
    return texts;
}

// Folders are tried from left to right: the user configuration folder, then the older folder under
// home, then /etc/quindral.
TEST(KelConManFile, SearchPathIsUserConfigThenHomeThenSystem) {
    {
        TConfigHome home(true);
        TKelConManFile conMan;
        EXPECT_EQ(conMan.SearchPath,
                  home.Home() + "/.config/quindral:" + home.Home() + "/.quindral/config:/etc/quindral");
    }
    {
        // Only the first path element is checked here.
        TConfigHome home(false); // no XDG_CONFIG_HOME: the usual ~/.config
        TKelConManFile conMan;
        EXPECT_EQ(conMan.SearchPath.substr(0, conMan.SearchPath.find(':')),
                  home.Home() + "/.config/quindral");
    }
}

// SetFileName stores the full path of the first folder holding the name, or an empty string when
// none does. The older copy is used until a copy appears in the user folder, which comes earlier
// in SearchPath. An empty name clears FileName.
TEST(KelConManFile, FileIsTakenFromTheFirstDirectoryThatHasIt) {
    const std::string name = "bench-under-test.prb";
    TConfigHome home;
    TKelConManFile conMan;
    conMan.SetFileName(name);
    EXPECT_EQ(conMan.FileName, "");

    const std::string legacy = home.WriteFile(".quindral/config/" + name, "NIL:QD375000\n");
    conMan.SetFileName(name);
    EXPECT_EQ(conMan.FileName, legacy);

    const std::string user = home.WriteFile(".config/quindral/" + name, "NIL:QD320002\n");
    conMan.SetFileName(name);
    EXPECT_EQ(conMan.FileName, user);

    conMan.SetFileName("");
    EXPECT_EQ(conMan.FileName, "");
}

// Load returns false and fills Entries with the default list when the file is missing or empty, or
// when the given text is empty.
TEST(KelConManFile, LoadFallsBackToTheDefaultListAndSaysSo) {
    TConfigHome home;
    TKelConManFile conMan;
    const std::vector<std::string> defaults = {"USB:/dev/ttyUSB0", "USB:/dev/ttyUSB1", "UDP:ORVALE"};

    EXPECT_FALSE(conMan.Load("missing.prb", false));
    EXPECT_EQ(conMan.Entries, defaults);

    home.WriteFile(".config/quindral/empty.prb", "");
    EXPECT_FALSE(conMan.Load("empty.prb", false));
    EXPECT_EQ(conMan.Entries, defaults);

    EXPECT_FALSE(conMan.Load("", true));
    EXPECT_EQ(conMan.Entries, defaults);

    // CR LF line ends are split without leaving the CR, and comment lines are kept as entries.
    home.WriteFile(".config/quindral/two.prb", "NIL:QD375000\r\n# bench\r\n");
    EXPECT_TRUE(conMan.Load("two.prb", false));
    EXPECT_EQ(conMan.Entries, (std::vector<std::string>{"NIL:QD375000", "# bench"}));

    // With true as the second argument, the first argument is the list text itself, not a file
    // name.
    EXPECT_TRUE(conMan.Load("NIL:QD320002\nNIL:QD375000", true));
    EXPECT_EQ(conMan.Entries, (std::vector<std::string>{"NIL:QD320002", "NIL:QD375000"}));
}

// Blank lines, comment lines and text that does not parse open nothing. "nil:QD320002 # again"
// normalises to the same text as the line before it, so only two links open.
TEST(KelConManFile, OpensEachDeviceOnceAndSkipsWhatDoesNotParse) {
    TConfigHome home;
    TKelConManFile conMan;
    conMan.Load("# bench\n\nNIL:QD320002\nnil:QD320002 # again\nnot a link\nNIL:QD375000", true);
    EXPECT_EQ(conMan.OpenAll(32), 2);
    EXPECT_EQ(OpenTexts(conMan),
              (std::vector<std::string>{"NIL:QD320002:SIMULATE:KORVANIX", "NIL:QD375000:SIMULATE:KORVANIX"}));
    // Find and AddLink compare normalised text, so a different case of the model still finds index
    // 1, and AddLink refuses the duplicate with -1.
    EXPECT_EQ(conMan.Find("NIL:qd375000"), 1);
    EXPECT_EQ(conMan.AddLink("NIL:QD375000"), -1);

    // Links are open: a second opening does nothing.
    EXPECT_EQ(conMan.OpenAll(32), -1);
    EXPECT_EQ(conMan.Count(), 2);

    // CloseAll empties the list; an index past the end gives nullptr.
    conMan.CloseAll();
    EXPECT_EQ(conMan.Count(), 0);
    EXPECT_EQ(conMan.Item(0), nullptr);
}

TEST(KelConManFile, StopsAtMaxButAlwaysTriesTheFirst) {
    struct TCase {
        int Max;
        int Opened;
    };
    // The first entry is tried even when Max is 0, so Max 0 and Max 1 both give one link. Max 5
    // opens only the three entries there are.
    for (const TCase c : {TCase{0, 1}, TCase{1, 1}, TCase{2, 2}, TCase{5, 3}}) {
        TKelConManFile conMan;
        conMan.Load("NIL:QD320002\nNIL:QD375000\nNIL:QD380000", true);
        EXPECT_EQ(conMan.OpenAll(c.Max), c.Opened) << "max " << c.Max;
    }
}

// A device path that does not exist opens nothing, so OpenAll returns 0. Once Fallback is set,
// that link is opened in its place.
TEST(KelConManFile, NothingOpensWithoutAFallback) {
    TKelConManFile conMan;
    conMan.Load("USB:/dev/quindral-no-such-adapter", true);
    EXPECT_EQ(conMan.OpenAll(1), 0);
    conMan.Fallback = "NIL:QD375000";
    EXPECT_EQ(conMan.OpenAll(1), 1);
    EXPECT_EQ(OpenTexts(conMan), std::vector<std::string>{"NIL:QD375000:SIMULATE:KORVANIX"});
}

TEST(KelConManFile, FallbackChainEndsAtTheSimulatedDevice) {
    // The chain sends multicast, which must not leave the machine.
    if (!test::OnlyLoopback()) GTEST_SKIP() << "needs a private network namespace (scripts/netns)";
    TConfigHome home;
    TKelConManFile conMan;
    conMan.Fallback = "UDP:MULTICAST";
    EXPECT_EQ(conMan.OpenAll(1), 1);
    ASSERT_EQ(conMan.Count(), 1);
    // The one link that opened is the simulated device.
    EXPECT_TRUE(conMan.Item(0)->IsSimulated());
}

// PublishConMan makes this manager the source for the Link* functions. LinkCount(-1) is the number
// of links and LinkCount(i) the bytes waiting on link i. Indices out of range give 0 or an empty
// string, and publishing nullptr withdraws the links.
TEST(KelConMan, PublishedLinksCanBeReadByIndex) {
    TKelConManFile conMan;
    conMan.Load("NIL:QD320002\nNIL:QD375000", true);
    ASSERT_EQ(conMan.OpenAll(2), 2);
    EXPECT_EQ(LinkCount(-1), 0) << "nothing published yet";
    PublishConMan(&conMan);
    EXPECT_EQ(LinkCount(-1), 2);
    EXPECT_EQ(LinkCount(1), 0) << "no bytes waiting";
    EXPECT_EQ(LinkSpecText(1), "NIL:QD375000:SIMULATE:KORVANIX");
    EXPECT_EQ(LinkModelId(0), "QD320002");
    EXPECT_EQ(LinkIdentText(1), "SIMULATE");
    EXPECT_EQ(LinkSpecText(2), "");
    EXPECT_EQ(LinkModelId(-1), "");
    EXPECT_EQ(LinkCount(7), 0);
    PublishConMan(nullptr);
    EXPECT_EQ(LinkSpecText(0), "");
}

// Only entries named ttyUSB<n> count, and the lowest number wins: ttyUSB1 beats ttyUSB3, and
// usbserial is ignored. An empty or missing directory gives an empty string rather than a guessed
// name.
TEST(KelConMan, FirstUsbSerialDeviceComesFromTheKernelList) {
    test::TTempDir dir;
    EXPECT_EQ(FirstUSBSerialDevice(dir.Path()), "") << "no guesses when nothing is plugged in";
    dir.WriteFile("ttyUSB3/port", "");
    dir.WriteFile("ttyUSB1/port", "");
    dir.WriteFile("usbserial/port", "");
    EXPECT_EQ(FirstUSBSerialDevice(dir.Path()), "/dev/ttyUSB1");
    EXPECT_EQ(FirstUSBSerialDevice(dir.Path() + "/none"), "");
}

} // namespace
} // namespace quindral
