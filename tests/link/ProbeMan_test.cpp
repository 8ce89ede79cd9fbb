/*
 * Tests TProbeMan, which holds three link rows and reads them from a probe file in the user's
 * config folder or, without one, under a system root. It saves them back onto the lines they came
 * from. The fixture gives each test a temporary home and points the system root at a temporary
 * folder, so ReadFile and SaveFile touch only those. Lines keeps the whole file, RowLines records
 * which line each row occupies, and rows the file lacks take defaults and are appended.
 * RefreshLists fills one address list per method, and the Methods vocabulary maps displayed method
 * words to method indexes and back.
 */
#include "link/ProbeMan.h"

#include "platform/Paths.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quindral {
namespace {

using Lines = std::vector<std::string>;
using RowTexts = std::array<std::string, TProbeMan::RowCount>;
using RowIndices = std::array<int32_t, TProbeMan::RowCount>;

// Links are only parsed here, never opened.
class ProbeMan : public ::testing::Test {
protected:
    // Points the probe file's system lookup at an empty temporary folder, so reads never see a
    // real system file unless a test writes one there.
    ProbeMan() { Man.ProbeFile().SystemRoot = System.Path(); }
    void WriteUserFile(const std::string& text) const {
        // The user probe file, relative to the temporary home that Home sets up.
        Home.WriteFile(".config/quindral/quindral.prb", text);
    }
    Lines FileLines(const std::string& path) const {
        Lines lines;
        EXPECT_TRUE(ReadLines(path, lines)) << path;
        return lines;
    }
    // Reads back the file that SaveFile writes, through the folder Home reports.
    Lines UserLines() const { return FileLines(Home.ConfigDir() + "/quindral.prb"); }
    RowTexts Rows() {
        RowTexts texts;
        for (int i = 0; i < TProbeMan::RowCount; ++i)
            texts[i] = Man.Row(i).AsText();
        return texts;
    }

    test::TConfigHome Home;
    test::TTempDir System;
    // The identifiers given here are the addresses offered for offline rows, as the address-list
    // test shows.
    TProbeMan Man{{"QD310001", "QD320003", "QD375000"}};
};

TEST_F(ProbeMan, CommentsStayAndTheMissingRowIsAppended) {
    // Rows fill in file order whatever their method; a NIL row reads back with :SIMULATE:KORVANIX
    // appended, and the absent third row takes its default.
    WriteUserFile("# bench\nUDP:127.0.0.5\nNIL:QD375000\n");
    Man.ReadFile();
    EXPECT_EQ(Rows(), (RowTexts{"UDP:127.0.0.5", "NIL:QD375000:SIMULATE:KORVANIX", "UDP:MULTICAST"}));
    EXPECT_EQ(Man.RowLines, (RowIndices{1, 2, 3}));
    ASSERT_TRUE(Man.SaveFile());
    // Saving writes each row's text, expanded form included, over its own line and keeps the
    // comment.
    EXPECT_EQ(UserLines(),
              (Lines{"# bench", "UDP:127.0.0.5", "NIL:QD375000:SIMULATE:KORVANIX", "UDP:MULTICAST"}));
}

TEST_F(ProbeMan, RowsTheFileLacksTakeTheirOwnDefaults) {
    WriteUserFile("# nothing yet\n");
    Man.ReadFile();
    // These per-row defaults differ from the lines a missing file is created with.
    EXPECT_EQ(Rows(), (RowTexts{"USB:/dev/ttyUSB0", "USB:/dev/ttyUSB1", "UDP:MULTICAST"}));
    // Defaults are appended to Lines after the existing comment, so a later save puts them there.
    EXPECT_EQ(Man.Lines, (Lines{"# nothing yet", "USB:/dev/ttyUSB0", "USB:/dev/ttyUSB1", "UDP:MULTICAST"}));
}

TEST_F(ProbeMan, AMissingFileIsCreatedWithTheDefaultLinksBeforeItIsRead) {
    Man.ReadFile();
    // The created file holds the short forms.
    EXPECT_EQ(UserLines(), (Lines{"USB:/dev/ttyUSB0", "UDP:ORVALE", "NIL:QD375000"}));
    // Read back, an upper-case UDP name becomes its lower-case .localhost host (as MERU does
    // below) and NIL gains its simulation suffix.
    EXPECT_EQ(Rows(),
              (RowTexts{"USB:/dev/ttyUSB0", "UDP:orvale.localhost", "NIL:QD375000:SIMULATE:KORVANIX"}));
    EXPECT_EQ(Man.Lines.size(), 3u);
}

TEST_F(ProbeMan, SaveWritesEachRowOverItsOwnLine) {
    WriteUserFile("TTY:/dev/ttyS0\n\n# spare\nUSB:/dev/ttyUSB0\nUDP:MULTICAST\nNIL:QD310001\n");
    Man.ReadFile();
    ASSERT_EQ(Man.RowLines, (RowIndices{0, 3, 4}));
    Man.Row(1).Parse("TTY:/dev/ttyS1:9600");
    // A device typed without its number does not parse; its line is emptied, not left stale.
    Man.Row(2).Parse("USB:/dev/ttyUSB");
    ASSERT_TRUE(Man.SaveFile());
    EXPECT_EQ(UserLines(),
              (Lines{"TTY:/dev/ttyS0", "", "# spare", "TTY:/dev/ttyS1:9600", "", "NIL:QD310001"}));
}

TEST_F(ProbeMan, SaveBeforeAnyReadGivesEachRowItsOwnLine) {
    Man.Row(0).Parse("TTY:/dev/ttyS0");
    Man.Row(1).Parse("UDP:MERU");
    Man.Row(2).Parse("NIL:QD320003");
    ASSERT_TRUE(Man.SaveFile());
    EXPECT_EQ(UserLines(), (Lines{"TTY:/dev/ttyS0", "UDP:meru.localhost", "NIL:QD320003:SIMULATE:KORVANIX"}));
}

TEST_F(ProbeMan, WithoutAUserFolderTheSystemFileIsReadButNeverWritten) {
    // TConfigHome puts both variables back afterwards.
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // Only the system file exists, under the fixture's SystemRoot.
    const std::string system = System.WriteFile("etc/quindral/quindral.prb", "TTY:/dev/ttyS2\n");
    Man.ReadFile();
    EXPECT_EQ(Man.Row(0).AsText(), "TTY:/dev/ttyS2");
    Man.Row(0).Parse("TTY:/dev/ttyS3");
    // With no user folder SaveFile reports failure, and the system file keeps its text.
    EXPECT_FALSE(Man.SaveFile());
    EXPECT_EQ(FileLines(system), (Lines{"TTY:/dev/ttyS2"}));
}

TEST_F(ProbeMan, ACallersProbeFileIsUsedInsteadOfTheOwnOne) {
    test::TTempDir site;
    site.WriteFile("etc/quindral/quindral.prb", "TTY:/dev/ttyS2\n");
    TProbeFile callers;
    callers.SystemRoot = site.Path();
    TProbeFile* own = &Man.ProbeFile();
    // From here ReadFile uses the caller's file and its system root.
    Man.SetProbeFile(&callers);
    Man.ReadFile();
    EXPECT_EQ(Man.Row(0).AsText(), "TTY:/dev/ttyS2");
    // nullptr restores the manager's own probe file rather than leaving none.
    Man.SetProbeFile(nullptr);
    EXPECT_EQ(&Man.ProbeFile(), own);
}

TEST_F(ProbeMan, EachMethodOffersItsAddresses) {
    Man.RefreshLists();
    // Address lists are indexed by method: 0 serial devices, 1 USB devices, 2 network names, 3 the
    // identifiers given to the constructor.
    EXPECT_EQ(Man.AddressList(0).Words(), (Lines{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));
    const int usbCount = Man.AddressList(1).Count();
    // The USB list depends on the machine, hence only a range.
    EXPECT_TRUE(usbCount >= 1 && usbCount <= 10) << usbCount;
    EXPECT_EQ(Man.AddressList(2).Word(0), "MULTICAST");
    EXPECT_GE(Man.AddressList(2).IndexOf("orvale.localhost"), 0);
    EXPECT_EQ(Man.AddressList(3).Words(), (Lines{"QD310001", "QD320003", "QD375000"}));
}

// What the form does with a row: the displayed method word selects the method, whose word and the
// chosen or typed address make the row's link.
TEST_F(ProbeMan, ADisplayedMethodAndAnAddressMakeTheRowsLink) {
    Man.RefreshLists();
    const struct {
        const char* Displayed;
        const char* Typed; // nullptr: the first address offered
        const char* Link;
    } cases[] = {
        {"OFFLINE", nullptr, "NIL:QD310001:SIMULATE:KORVANIX"},
        {"SERIAL", "/dev/ttyS1:9600", "TTY:/dev/ttyS1:9600"},
        {"ETHERNET", nullptr, "UDP:MULTICAST"},
        {"USB", "/dev/ttyUSB2", "USB:/dev/ttyUSB2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Displayed);
        // Methods lists words in display order; IndexOf finds the displayed word's position,
        // VocabularyIndex turns it into the method index that AddressList and MethodWord take, and
        // DisplayIndex maps back.
        const int method = Man.Methods.VocabularyIndex(Man.Methods.IndexOf(c.Displayed));
        const std::string address = c.Typed ? c.Typed : Man.AddressList(method).Word(0);
        TKelLinkSpec& row = Man.Row(0);
        ASSERT_TRUE(row.Parse(Man.MethodWord(method) + ":" + address));
        EXPECT_EQ(row.AsText(), c.Link);
        // And back: the row's method shows as the same displayed word.
        EXPECT_EQ(Man.Methods.Word(Man.Methods.DisplayIndex(row.MethodIndex())), c.Displayed);
    }
}

TEST_F(ProbeMan, IndicesOutsideTheRowsAndMethodsAreRefused) {
    // Rows run 0 to 2 and address lists 0 to 3, both throwing std::out_of_range outside with the
    // message below, whereas MethodWord returns an empty word.
    EXPECT_THROW(Man.Row(3), std::out_of_range);
    EXPECT_THROW(Man.Row(-1), std::out_of_range);
    EXPECT_THROW(Man.AddressList(4), std::out_of_range);
    try {
        Man.AddressList(-1);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index -1 is out of bounds.");
    }
    EXPECT_EQ(Man.MethodWord(4), "");
}

} // namespace
} // namespace quindral
