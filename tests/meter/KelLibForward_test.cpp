/*
 * Checks the forwarding wrapper of the meter library from two sides. Before any LibOpen, every
 * query returns its failure value: -1, 0, false or an empty string. After a simulated device is
 * opened, it returns that device's texts, channel count and selection result, and then it is
 * closed.
 */
#include <gtest/gtest.h>

#include "meter/KelLibForward.h"

namespace quindral {
namespace {

TEST(KelLibForward, BeforeOpenEveryCallGivesItsFailureValue) {
    TKelLibForward lib;
    EXPECT_EQ(lib.LibCount(0), -1);
    EXPECT_EQ(lib.LibSelect(1, 0), -1);
    EXPECT_EQ(lib.LibMode(2), -1);
    EXPECT_EQ(lib.LibTime(-1.0), -1.0);
    EXPECT_EQ(lib.LibRate(-1.0), -1.0);
    EXPECT_EQ(lib.LibSize(-1), 0);
    EXPECT_FALSE(lib.LibEnable(1));
    EXPECT_FALSE(lib.LibTrace(0.0, false));
    double buffer[4] = {};
    EXPECT_EQ(lib.LibDump(4, buffer), 0);
    EXPECT_EQ(lib.LibRange(0), -1.0);
    EXPECT_EQ(lib.LibName(), "");
    EXPECT_EQ(lib.LibLink(), "");
    EXPECT_EQ(lib.LibInfo(0), "");
}

TEST(KelLibForward, ReachesASimulatedDeviceAndBringsItsTextsBack) {
    TKelLibForward lib;
    // ASSERT ends the test at once if opening fails, since every later check needs an open device.
    ASSERT_EQ(lib.LibOpen("NIL:QD320003", 1), 1);
    EXPECT_EQ(lib.LibInfo(0), "QD320003");
    EXPECT_EQ(lib.LibName(), "SIMULATE");
    EXPECT_EQ(lib.LibLink(), "NIL:QD320003:SIMULATE:KORVANIX");
    EXPECT_EQ(lib.LibCount(1), 2);
    EXPECT_EQ(lib.LibSelect(1, 1), 1);
    lib.LibClose();
}

} // namespace
} // namespace quindral
