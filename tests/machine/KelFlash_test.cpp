/*
 * Tests the store that mirrors items of device flash. Load reads the items into Pending and sets
 * one Changed bit per item, Set marks an item dirty, Get returns its pending text and clears its
 * change bit, and Save writes the items back to the device. Item 0 is the label, kept at flash
 * bytes 40-47, and item 1 is the device code. Block items are reserved upward from address zero
 * and are read and written only when the code is exactly "MCPL". Item numbers outside 0-7 throw
 * std::out_of_range.
 */
#include "machine/KelFlash.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "tests/machine/ScriptedDriver.h"

namespace quindral {
namespace {

using test::ConnectSimulated;
using test::DeviceOf;

class KelFlashTest : public testing::Test {
protected:
    void SetUp() override {
        Link = ConnectSimulated();
        ASSERT_TRUE(Link);
    }
    void SetCode(const std::string& code) { Link->CodeString->WriteText(code); }
    // Reads bytes straight from the simulated device, bypassing the store.
    std::string DeviceFlash(int from, int count) {
        std::string out;
        for (int a = from; a < from + count; ++a)
            out += static_cast<char>(DeviceOf(*Link).FlashByte(uint8_t(a)));
        return out;
    }

    std::unique_ptr<TKelLink> Link;
};

TEST_F(KelFlashTest, BlocksAreReservedFromAddressZeroUpward) {
    SetCode("MCPL");
    TKelFlash flash(*Link);
    // Items 2 and 3 already take 1 + 15 = 16 bytes, so AddItem(4, 3) occupies 16-18 and moves
    // NextOffset to 19.
    EXPECT_EQ(flash.NextOffset, 16);
    flash.AddItem(4, 3);
    EXPECT_EQ(flash.NextOffset, 19);
    flash.Set(2, "A");
    flash.Set(3, "BCDEFGHIJKLMNOP");
    flash.Set(4, "xyz");
    ASSERT_TRUE(flash.Save());
    // Byte 19 belongs to no item and keeps the device's 0xFF.
    EXPECT_EQ(DeviceFlash(0, 20), "ABCDEFGHIJKLMNOPxyz\xff");
    EXPECT_FALSE(flash.IsDirty());
}

TEST_F(KelFlashTest, OnlyADeviceWithTheSignatureHasItsBlocksReadAndWritten) {
    struct {
        const char* Code;
        bool Blocks;
    } const cases[] = {{"MCPL", true}, {"MCPX", false}, {"mcpl", false}, {"\xff\xff\xff\xff", false}};
    for (const auto& c : cases) {
        SetCode(c.Code);
        Link->Flash->WriteByte(0, 'K');
        TKelFlash flash(*Link);
        ASSERT_TRUE(flash.Load()) << c.Code;
        // Without the signature item 2 stays empty and its Changed bit stays clear.
        EXPECT_EQ(flash.Pending[2], c.Blocks ? "K" : "") << c.Code;
        EXPECT_EQ((flash.Changed >> 2) & 1u, c.Blocks ? 1u : 0u) << c.Code;
        flash.Set(2, "Q");
        ASSERT_TRUE(flash.Save()) << c.Code;
        EXPECT_EQ(DeviceFlash(0, 1), c.Blocks ? "Q" : "K") << c.Code;
    }
}

TEST_F(KelFlashTest, LoadReadsLabelAndCodeAndMarksWhatChanged) {
    SetCode("MCPL");
    TKelFlash flash(*Link);
    EXPECT_TRUE(flash.NeedsLoad);
    ASSERT_TRUE(flash.Load());
    EXPECT_FALSE(flash.NeedsLoad);
    EXPECT_EQ(flash.Pending[0], "SIMULATE");
    EXPECT_EQ(flash.Pending[1], "MCPL");
    EXPECT_EQ(flash.Changed & 3u, 3u);
    EXPECT_EQ(flash.Get(0), "SIMULATE");
    // Get clears only bit 0, so Changed & 3 goes from 3 to 2.
    EXPECT_EQ(flash.Changed & 3u, 2u) << "Get takes the change notice";
}

TEST_F(KelFlashTest, GetGivesThePendingTextUntilItIsSaved) {
    TKelFlash flash(*Link);
    flash.Set(0, "NEWLABEL");
    EXPECT_TRUE(flash.IsDirty());
    EXPECT_EQ(flash.Get(0), "NEWLABEL");
    EXPECT_EQ(Link->LabelText(), "SIMULATE") << "nothing is written before Save";
    ASSERT_TRUE(flash.Save());
    EXPECT_FALSE(flash.IsDirty());
    EXPECT_EQ(DeviceFlash(40, 8), "NEWLABEL");
    EXPECT_EQ(flash.Get(0), "NEWLABEL");
}

// The driver loads after every work step while NeedsLoad is set: a change made before then must reach
// the device, not be replaced by what the device held.
TEST_F(KelFlashTest, AChangeNotYetSavedSurvivesALoad) {
    SetCode("MCPL");
    Link->Flash->WriteByte(0, 'K');
    TKelFlash flash(*Link);
    flash.Set(0, "NEWLABEL");
    flash.Set(2, "Q");
    // Load keeps the pending text of dirty items and refreshes only the clean ones.
    ASSERT_TRUE(flash.Load());
    EXPECT_EQ(flash.Get(0), "NEWLABEL");
    EXPECT_EQ(flash.Get(2), "Q");
    EXPECT_EQ(flash.Get(1), "MCPL") << "clean items are loaded as before";
    ASSERT_TRUE(flash.Save());
    EXPECT_EQ(DeviceFlash(40, 8), "NEWLABEL");
    EXPECT_EQ(DeviceFlash(0, 1), "Q");
}

TEST_F(KelFlashTest, ForcedSaveRewritesCleanItemsAndWrongLengthsAreNotWritten) {
    SetCode("MCPL");
    Link->Flash->WriteByte(0, 'K');
    TKelFlash flash(*Link);
    ASSERT_TRUE(flash.Load());
    Link->Flash->WriteByte(0, 'J');
    // Save(false) writes only dirty items. Save(true) rewrites clean items from Pending, so the
    // 'K' read at Load replaces the 'J' written behind the store's back.
    ASSERT_TRUE(flash.Save(false));
    EXPECT_EQ(DeviceFlash(0, 1), "J") << "nothing was dirty";
    ASSERT_TRUE(flash.Save(true));
    EXPECT_EQ(DeviceFlash(0, 1), "K");

    flash.Set(2, "too long");
    // The text is longer than item 2's single byte, so it is dropped: Save still succeeds and
    // clears the dirty mark, but the device keeps 'K'.
    EXPECT_TRUE(flash.Save());
    EXPECT_FALSE(flash.IsDirty());
    EXPECT_EQ(DeviceFlash(0, 1), "K");
}

TEST_F(KelFlashTest, AFailedReadLeavesTheStoreToBeLoadedAgain) {
    SetCode("MCPL");
    TKelFlash flash(*Link);
    flash.AddItem(4, 49); // bytes 16-64: one past the end of the device's flash
    EXPECT_FALSE(flash.Load());
    EXPECT_TRUE(flash.NeedsLoad);
}

TEST_F(KelFlashTest, ItemNumbersOutsideZeroToSevenAreRefused) {
    TKelFlash flash(*Link);
    // A valid number that was never reserved gives empty text instead of throwing.
    EXPECT_EQ(flash.Get(5), "") << "an item never reserved";
    try {
        flash.Get(8);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index 8 is out of bounds.");
    }
    EXPECT_THROW(flash.Set(-1, "x"), std::out_of_range);
    EXPECT_THROW(flash.AddItem(8, 1), std::out_of_range);
}

} // namespace
} // namespace quindral
