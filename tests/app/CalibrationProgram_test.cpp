// The calibration dialog of quindral-chart as a person goes through it: the real program in its own home,
// the bench emulator on loopback with inputs at 0 V whose front end has a zero error, driven by the
// program's test script and read back through its dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// The emulator on an ephemeral loopback port; stopped with the object.
class TCalibrationEmulator {
public:
    explicit TCalibrationEmulator(const QStringList& args) {
        Process.start(QUINDRAL_EMULATOR, QStringList{"--udp", "127.0.0.1:0", "--model", "QD320003"} + args);
        if (!Process.waitForStarted(10000)) return;
        for (int i = 0; i < 100 && !Process.canReadLine(); ++i)
            Process.waitForReadyRead(200);
        std::istringstream line(Process.readLine().toStdString());
        std::string word;
        line >> word >> Spec;
    }
    ~TCalibrationEmulator() {
        Process.terminate();
        if (!Process.waitForFinished(10000)) Process.kill();
        Process.waitForFinished(5000);
    }

    QProcess Process;
    std::string Spec;
};

// Runs the program on the emulator's link with a script; "@" in the script is the home folder.
class CalibrationProgram : public ::testing::Test {
protected:
    // Both inputs at 0 V; the first input's front end is 40 mV off, the second's -25 mV.
    static QStringList GroundedInputs() {
        return {"--ch",         "0=dc:0:0:0", "--ch",         "1=dc:0:0:0",
                "--zero-error", "0=0.04",     "--zero-error", "1=-0.025"};
    }

    int Run(const std::string& link, const std::string& script) {
        Home.WriteFile(".config/quindral/quindral.prb", link + "\n");
        std::string text = script;
        for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;)
            text.replace(at, 1, Home.Path() + "/");
        const std::string path = Home.WriteFile("script", text);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(Home.Path()));
        env.insert("XDG_CONFIG_HOME", "");
        env.insert("QUINDRAL_TEST_SCRIPT", QString::fromStdString(path));
        if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(QUINDRAL_CHART, {});
        if (!program.waitForFinished(90000)) {
            program.kill();
            program.waitForFinished(5000);
            Errors = "the program did not end";
            return -1;
        }
        Errors = program.readAllStandardError().toStdString();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

    json Dump(const std::string& name) const {
        std::ifstream in(Home.Path() + "/" + name);
        if (!in) return json::object();
        return json::parse(in, nullptr, false);
    }

    static json Widget(const json& dump, const std::string& name) {
        for (const json& w : dump.value("widgets", json::array()))
            if (w.value("name", "") == name) return w;
        return json::object();
    }

    static std::string Shown(const json& dump, const std::string& name) {
        for (const json& w : dump.value("display", json::array()))
            if (w.value("name", "") == name) return w.value("text", "");
        return {};
    }

    // A meter reading ("40.63 mV", "-0.003 pV") in volts; NaN when it is not one.
    static double Reading(const json& dump, const std::string& name) {
        std::istringstream in(Shown(dump, name));
        double value = 0;
        std::string unit;
        if (!(in >> value >> unit)) return std::nan("");
        if (unit.size() < 2) return value;
        switch (unit[0]) {
        case 'm':
            return value * 1e-3;
        case 'u':
            return value * 1e-6;
        case 'n':
            return value * 1e-9;
        case 'p':
            return value * 1e-12;
        default:
            return value;
        }
    }

    static constexpr const char* MeanReading = "VoltValue2"; // "V mean" of the channel on the meter

    test::TTempDir Home;
    std::string Errors;
};

TEST_F(CalibrationProgram, CalibrationTakesTheZeroErrorOutOfTheReadings) {
    TCalibrationEmulator emulator(GroundedInputs());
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
    TCalibrationEmulator emulator(GroundedInputs());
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
    TCalibrationEmulator emulator({"--ch", "0=sine:1000:1"});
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
