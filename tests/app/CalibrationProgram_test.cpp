// The calibration dialog of quindral-chart as a person goes through it: the real program in its own home,
// the bench emulator on loopback with inputs at 0 V whose front end has a zero error, driven by the
// program's test script and read back through its dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/app/ProgramFixture.h"

namespace quindral {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The program on the emulator's link with a script; "@" in the script is the home folder.
class CalibrationProgram : public MeterFormProgram {
protected:
    // Both inputs at 0 V; the first input's front end is 40 mV off, the second's -25 mV.
    static TEmulator GroundedInputs() {
        return TEmulator({"0=dc:0:0:0", "1=dc:0:0:0"}, {"--zero-error", "0=0.04", "--zero-error", "1=-0.025"});
    }

    int Run(const std::string& link, const std::string& script) {
        const TRun run = MeterFormProgram::Run(link + "\n", script);
        Errors = run.Errors;
        return run.Exit;
    }

    static constexpr const char* MeanReading = "VoltValue2"; // "V mean" of the channel on the meter

    std::string Errors;
};

TEST_F(CalibrationProgram, CalibrationTakesTheZeroErrorOutOfTheReadings) {
    TEmulator emulator = GroundedInputs();
    ASSERT_FALSE(emulator.Spec.empty());
    ASSERT_EQ(Run(emulator.Spec,
                  "click ConnectButton\nsleep 3000\nclick MeterButton\nsleep 1500\ndump @before\n"
                  "trigger CalibrateItem\nsleep 300\ndump @asked\nmsgbox OK\nsleep 200\n"
                  "dump @done\nsleep 3000\ndump @after\nquit\n"),
              0)
        << Errors;

    const json before = Dump("before");
    ASSERT_EQ(before["driver"]["connection"], 2);
    EXPECT_NEAR(Reading(before, MeanReading), 0.04, 0.005) << "the front end's zero error shows";

    const json asked = Dump("asked");
    const json box = Widget(asked, "CalibrateBox");
    EXPECT_EQ(box["visible"], true);
    EXPECT_EQ(box["text"], "MessageBoxDemo");
    EXPECT_EQ(box["message"], "This will execute the offset calibration sequence. \n"
                              "Make sure that all inputs are zero referenced.");
    EXPECT_EQ(Widget(asked, "PlayButton")["enabled"], false) << "RUN is out of reach while asking";

    const json done = Dump("done");
    EXPECT_EQ(Shown(done, "ConnectText"), "Calibration Complete.");
    EXPECT_TRUE(Widget(done, "CalibrationFailedBox").empty());
    EXPECT_EQ(Widget(done, "PlayButton")["enabled"], true);

    const json after = Dump("after");
    EXPECT_EQ(after["driver"]["connection"], 2);
    EXPECT_EQ(after["driver"]["run_state"], 1) << "the meter runs on";
    EXPECT_NEAR(Reading(after, MeanReading), 0.0, 0.003) << Shown(after, MeanReading);
    EXPECT_THAT(Shown(after, "ConnectText"), StartsWith("QD320003")) << "the status line is back";
}

TEST_F(CalibrationProgram, CancelledCalibrationLeavesTheReadingsAsTheyWere) {
    TEmulator emulator = GroundedInputs();
    ASSERT_FALSE(emulator.Spec.empty());
    ASSERT_EQ(Run(emulator.Spec,
                  "click ConnectButton\nsleep 3000\nclick MeterButton\nsleep 300\n"
                  "trigger CalibrateItem\nsleep 300\nmsgbox Cancel\nsleep 2500\ndump @cancelled\nquit\n"),
              0)
        << Errors;
    const json d = Dump("cancelled");
    EXPECT_EQ(d["driver"]["connection"], 2);
    EXPECT_EQ(d["driver"]["run_state"], 1);
    EXPECT_NEAR(Reading(d, MeanReading), 0.04, 0.005) << "still uncalibrated";
    EXPECT_EQ(Widget(d, "PlayButton")["enabled"], true);
    EXPECT_TRUE(Widget(d, "CalibrateBox").empty());
    EXPECT_THAT(Shown(d, "ConnectText"), StartsWith("QD320003"));
}

// A signal on an input is no zero error: the calibration says so and measures nothing.
TEST_F(CalibrationProgram, ASignalOnAnInputFailsTheCalibrationInWords) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    ASSERT_EQ(Run(emulator.Spec, "click ConnectButton\nsleep 3000\nclick MeterButton\nsleep 300\n"
                                 "trigger CalibrateItem\nsleep 300\nmsgbox OK\nsleep 300\ndump @failed\n"
                                 "msgbox OK\nsleep 2500\ndump @after\nquit\n"),
              0)
        << Errors;
    const json failed = Dump("failed");
    const json box = Widget(failed, "CalibrationFailedBox");
    EXPECT_EQ(box["visible"], true);
    EXPECT_EQ(box["text"], "Meter Calibration");
    const std::string message = box.value("message", "");
    EXPECT_THAT(message, StartsWith("Zero-point calibration failed.\n"));
    EXPECT_THAT(message, HasSubstr("too far from 0 V to be a zero error. Connect every analog input to "
                                   "ground (0 V), then calibrate again"));
    EXPECT_THAT(message, HasSubstr("(code 5)"));
    EXPECT_EQ(Shown(failed, "ConnectText"), "Calibration failed.");

    const json after = Dump("after");
    EXPECT_TRUE(Widget(after, "CalibrationFailedBox").empty());
    EXPECT_EQ(after["driver"]["connection"], 2);
    EXPECT_NEAR(Reading(after, "VoltValue1"), 1 / std::sqrt(2.0), 0.03) << "the sine is measured on";
}

} // namespace
} // namespace quindral
