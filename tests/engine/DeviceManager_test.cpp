/*
 * Tests the device manager inside a tree of actors. Starting the root makes the manager select its
 * first device and raise evSelected, or select nothing when it has no devices. Select reports
 * whether the selection moved and refuses indices outside the list. Close frees every device and
 * clears the selection.
 */
#include <gtest/gtest.h>
#include <memory>

#include "engine/DeviceManager.h"
#include "tests/actors/Probe.h"

namespace quindral {
namespace {

using namespace test;

class DeviceManagerOf : public ::testing::Test {
protected:
    // Wraps a new script device in a unique_ptr, hands it to the manager, and returns the
    // reference the manager gives back.
    TDevice& AddDevice(int32_t index) {
        return manager.AddDevice(std::make_unique<TScriptDevice>(&manager, index));
    }

    TEventLog log; // outlives the tree, whose teardown still raises events
    TRoot root;
    TDeviceManager& manager = root.Add<TDeviceManager>(1);
    TProbe& probe = root.Add<TProbe>(&log, "probe");
};

// Only the device added first, at index 0, gets selected. The probe logs the event under the title
// "first".
TEST_F(DeviceManagerOf, RegisteringSelectsTheFirstDeviceOnItsBehalf) {
    TDevice& first = AddDevice(4);
    AddDevice(5);
    first.Title = "first";
    root.Start();
    EXPECT_EQ(manager.Selected, 0);
    EXPECT_EQ(manager.Current(), &first);
    EXPECT_EQ(Received(log, TDeviceManager::evSelected), (TEventLog{"probe<first:11"}));
}

TEST_F(DeviceManagerOf, SelectAnswersWhetherTheSelectionChanged) {
    AddDevice(4);
    AddDevice(5);
    struct TCase {
        int32_t Index;
        bool Changed;
        int32_t Selected;
    };
    // With two devices, -1 and 2 are out of range, so the selection stays -1. Selecting 1 changes
    // it, selecting 1 again does not, and selecting 0 changes it back.
    const TCase cases[] = {{-1, false, -1}, {2, false, -1}, {1, true, 1}, {1, false, 1}, {0, true, 0}};
    for (const TCase& c : cases) {
        EXPECT_EQ(manager.Select(c.Index), c.Changed) << c.Index;
        EXPECT_EQ(manager.Selected, c.Selected) << c.Index;
    }
}

// After Close the manager has no children, so Select(0) has nothing to pick.
TEST_F(DeviceManagerOf, CloseFreesEveryDeviceAndLeavesNoSelection) {
    AddDevice(4);
    root.Start();
    manager.Close();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(manager.Selected, -1);
    EXPECT_EQ(manager.Current(), nullptr);
    EXPECT_EQ(manager.Children().size(), 0u);
    EXPECT_FALSE(manager.Select(0));
}

TEST_F(DeviceManagerOf, NoDevicesNoSelectionOnRegister) {
    root.Start();
    EXPECT_EQ(manager.Selected, -1);
    EXPECT_TRUE(Received(log, TDeviceManager::evSelected).empty());
}

} // namespace
} // namespace quindral
