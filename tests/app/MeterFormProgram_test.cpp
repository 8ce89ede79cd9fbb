// quindral-chart run as a person uses it: its own home with a link list, the bench emulator on loopback
// where a device is needed, driven by its test script and read back through its dumps and the files it
// writes.
#include <algorithm>

#include "tests/app/ProgramFixture.h"

namespace quindral {
namespace {

using nlohmann::json;

TEST_F(MeterFormProgram, StartsDisconnectedInChartModeWithTheDefaultSettings) {
    // The link list holds one line, "NIL:QD375000". The script dumps the state at start and quits.
    // Run turns each "@" into the home folder, so Dump("start") reads the file the program wrote
    // there.
    const TRun run = Run("NIL:QD375000\n", "dump @start\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json d = Dump("start");
    EXPECT_EQ(d["window"]["title"], "Quindral Chart 2.0");
    EXPECT_EQ(d["window"]["width"], 676);
    EXPECT_EQ(d["window"]["height"], 463);
    EXPECT_EQ(Widget(d, "ControlPanel")["width"], 176);
    struct {
        const char* name;
        const char* text;
        bool checked;
        bool enabled;
        bool visible;
    } buttons[] = {
        {"SetupButton", "SETUP", false, true, true},
        {"ConnectButton", "CONNECT", false, true, true},
        // Nothing to record or save before a connection.
        {"RecordButton", "RECORD", false, false, true},
        {"SaveButton", "SAVE", false, false, true},
        {"MeterButton", "METER", false, true, true},
        {"ChartButton", "CHART", true, true, true},
        {"PlayButton", "RUN", false, true, true},
    };
    for (const auto& b : buttons) {
        const json w = Widget(d, b.name);
        EXPECT_EQ(w.value("text", ""), b.text) << b.name;
        // The fallback is the opposite of the expected value. A key missing from the widget's dump
        // therefore fails the check instead of passing unseen. The same holds for enabled and
        // visible.
        EXPECT_EQ(w.value("checked", !b.checked), b.checked) << b.name;
        EXPECT_EQ(w.value("enabled", !b.enabled), b.enabled) << b.name;
        EXPECT_EQ(w.value("visible", !b.visible), b.visible) << b.name;
    }
    struct {
        const char* name;
        bool enabled;
        bool checked;
    } items[] = {{"CalibrateItem", false, false},
                 {"FreqMenuItem", false, false},
                 {"ToggleRecordMenuItem", false, false},
                 {"VMenuItem", true, true},
                 {"OneProbeItem", true, true},
                 {"FastestRateItem", true, true},
                 {"MidAvgItem", true, true},
                 {"MidResMenuItem", true, true},
                 {"MidThreshMenuItem", true, true},
                 {"LowClipMenuItem", true, true},
                 {"ACModeMenuItem", true, true},
                 {"ShowGridMenuItem", false, false},
                 {"RecordOptionsMenuItem", true, false}};
    for (const auto& i : items) {
        const json m = Menu(d, i.name);
        // Menu searches the whole menu tree and returns an empty object when no item has the name.
        // This assert makes a missing item fail here and stop the loop, rather than showing up as
        // two unrelated value mismatches.
        ASSERT_FALSE(m.empty()) << i.name;
        EXPECT_EQ(m.value("enabled", !i.enabled), i.enabled) << i.name;
        EXPECT_EQ(m.value("checked", !i.checked), i.checked) << i.name;
    }
    EXPECT_EQ(Menu(d, "RestartMenuItem")["shortcut"], "Ctrl+F");
    EXPECT_EQ(Menu(d, "ClearDataMenuItem")["shortcut"], "Ctrl+X");
    EXPECT_EQ(Menu(d, "ClearDataMenuItem")["visible"], false);
    // Across these tests the dumped connection is 0 before any connection and after a disconnect,
    // 1 after a failed attempt, and 2 once connected. Mode is 2 in chart mode and 0 in meter mode.
    EXPECT_EQ(d["driver"]["connection"], 0);
    EXPECT_EQ(d["driver"]["mode"], 2);
    EXPECT_FALSE(d["display"].empty());
}

TEST_F(MeterFormProgram, MeterAndChartSwitchTheModeAndTheRecorderGroup) {
    const TRun run =
        Run("NIL:QD375000\n", "click MeterButton\ndump @meter\nclick ChartButton\ndump @chart\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json meter = Dump("meter");
    EXPECT_EQ(meter["driver"]["mode"], 0);
    EXPECT_EQ(Widget(meter, "MeterButton")["checked"], true);
    EXPECT_EQ(Widget(meter, "ChartButton")["checked"], false);
    EXPECT_EQ(Widget(meter, "RecorderBox")["visible"], false);
    EXPECT_EQ(Menu(meter, "DisplayModeItem")["visible"], true);
    const json chart = Dump("chart");
    EXPECT_EQ(chart["driver"]["mode"], 2);
    EXPECT_EQ(Widget(chart, "RecorderBox")["visible"], true);
    EXPECT_EQ(Menu(chart, "DisplayModeItem")["visible"], false);
}

TEST_F(MeterFormProgram, AFailedConnectionLeavesConnectUpAndNothingToRecord) {
    // The link list holds only a comment, so the program has no device to reach. The 300 ms sleep
    // gives the attempt time to fail before the dump.
    const TRun run = Run("# no device listed\n", "click ConnectButton\nsleep 300\ndump @failed\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json d = Dump("failed");
    EXPECT_EQ(d["driver"]["connection"], 1);
    EXPECT_EQ(Widget(d, "ConnectButton")["checked"], false);
    EXPECT_EQ(Widget(d, "RecordButton")["enabled"], false);
    EXPECT_EQ(Menu(d, "CalibrateItem")["enabled"], false);
    bool told = false;
    // The message counts only if some display entry has exactly this text and is also visible.
    // Entries without a visible key count as hidden.
    for (const json& w : d["display"])
        told |= w.value("text", "") == "Failed to connect to a Quindral. Click SETUP." &&
                w.value("visible", false);
    EXPECT_TRUE(told) << "the display says what failed and what to do";
}

TEST_F(MeterFormProgram, ConnectsToTheSimulatedDeviceAndBuildsTheChannelsMenu) {
    // The second click on ConnectButton disconnects, so "off" shows the state after a disconnect
    // rather than the start.
    const TRun run = Run("NIL:QD375000\n", "click ConnectButton\nsleep 500\ndump @on\nclick ConnectButton\n"
                                           "dump @off\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json on = Dump("on");
    EXPECT_EQ(on["driver"]["connection"], 2);
    EXPECT_EQ(on["driver"]["run_state"], 1);
    EXPECT_EQ(Widget(on, "PlayButton")["checked"], true);
    EXPECT_EQ(Widget(on, "RecordButton")["enabled"], true);
    const json channels = on["driver"]["channels"];
    // At least two channels are needed, because the loop expects exactly channels 0 and 1 to be
    // enabled and ticked in ChMenuItem<k>, and every later channel to be off.
    ASSERT_GE(channels.size(), 2u);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const json item = Menu(on, ("ChMenuItem" + std::to_string(k)).c_str());
        EXPECT_EQ(item.value("checked", false), k < 2) << k;
        EXPECT_EQ(channels[k]["enabled"], k < 2) << k;
    }
    const json off = Dump("off");
    EXPECT_EQ(off["driver"]["connection"], 0);
    // After a disconnect the channel items are gone from the menus, not just unticked.
    EXPECT_TRUE(Menu(off, "ChMenuItem0").empty());
    EXPECT_EQ(Widget(off, "SaveButton")["enabled"], false);
}

TEST_F(MeterFormProgram, SpacePausesAndResumes) {
    // TEmulator starts the emulator on an ephemeral loopback port and reads its first output line.
    // Spec is left empty when the emulator does not start or prints nothing, hence the assert.
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    const TRun run = Run(emulator.Spec + "\n", "click ConnectButton\nsleep 300\nkey Space\ndump @paused\n"
                                               "key Space\ndump @running\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    // Each Dump call reads the file again. Run state 0 is paused and 1 is running; the
    // PlayButton's check follows it.
    EXPECT_EQ(Dump("paused")["driver"]["run_state"], 0);
    EXPECT_EQ(Widget(Dump("paused"), "PlayButton")["checked"], false);
    EXPECT_EQ(Dump("running")["driver"]["run_state"], 1);
    EXPECT_EQ(Widget(Dump("running"), "PlayButton")["checked"], true);
}

TEST_F(MeterFormProgram, MeasuresRecordsAndSavesTheEmulatorsSineAndDcLevel) {
    // The assertions below take channel 0 as a 1000 Hz sine of 1 V peak, and channel 1 as a 0.5 V
    // DC level.
    TEmulator emulator({"0=sine:1000:1", "1=dc:0:0:0.5"});
    ASSERT_FALSE(emulator.Spec.empty());
    const TRun run =
        Run(emulator.Spec + "\n",
            "click ConnectButton\nsleep 4000\nclick MeterButton\nsleep 1500\ndump @meter\n"
            "click ChartButton\nclick SaveButton\nsleep 200\ndialog @saved.csv\nsleep 200\n"
            "click RecordButton\nsleep 200\ndialog @recorded.csv\nsleep 3000\ndump @recording\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json meter = Dump("meter");
    EXPECT_EQ(meter["driver"]["connection"], 2);
    EXPECT_EQ(meter["driver"]["link"], emulator.Spec);
    // Reading turns "707.1 mV" into 0.7071. The RMS of a 1 V peak sine is 1/√2 ≈ 0.7071, allowed
    // ±0.03.
    EXPECT_NEAR(Reading(meter, "VoltValue1"), 1 / std::sqrt(2.0), 0.03) << "V rms of a 1 V sine";
    EXPECT_NEAR(Reading(meter, "FreqValue1"), 1000, 10) << "its frequency";
    const json recording = Dump("recording");
    // Run state 2 means recording. It is dumped 3 s after the recorded.csv dialog.
    EXPECT_EQ(recording["driver"]["run_state"], 2);
    EXPECT_EQ(Widget(recording, "RecordButton")["checked"], true);
    EXPECT_EQ(Menu(recording, "ToggleRecordMenuItem")["text"], "Stop Recording");

    const std::vector<std::string> saved = Lines(Home.Path() + "/saved.csv");
    ASSERT_GE(saved.size(), 4u) << "header, columns and history rows";
    // The first line of a saved file is a header that names the file. The second line holds the
    // column names.
    EXPECT_NE(saved[0].find("saved.csv"), std::string::npos) << saved[0];
    const std::vector<std::string> recorded = Lines(Home.Path() + "/recorded.csv");
    ASSERT_GE(recorded.size(), 6u) << "the history from the cursor, then live rows";
    // LastRow keeps the last row whose second field is the source. Its values are keyed by the
    // column names from the second line, and the source column itself is left out.
    std::map<std::string, double> sine = LastRow(recorded, "POD Ch A");
    EXPECT_NEAR(sine["Freq"], 1000, 10);
    EXPECT_NEAR(sine["Vrms"], 1 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(LastRow(recorded, "POD Ch B")["Vavg"], 0.5, 0.03) << "the DC level";
    // Closed while recording: the file ends with a whole line.
    const std::string bytes = Contents(Home.Path() + "/recorded.csv");
    ASSERT_FALSE(bytes.empty());
    // The program quit in the middle of recording, yet the last byte is a newline, so no row was
    // cut short.
    EXPECT_EQ(bytes.back(), '\n');
    const auto fields = [](const std::string& line) { return std::count(line.begin(), line.end(), ','); };
    // Rows from index 2 on are data. Each must have as many commas as the column line, which
    // catches a row that was written only in part.
    for (std::size_t i = 2; i < recorded.size(); ++i)
        EXPECT_EQ(fields(recorded[i]), fields(recorded[1])) << recorded[i];
}

TEST_F(MeterFormProgram, RecordCancelledLeavesRecordUpAndTheMeterRunning) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    const TRun run =
        Run(emulator.Spec + "\n", "click ConnectButton\nsleep 300\nclick RecordButton\nsleep 200\n"
                                  "dialog cancel\nsleep 100\ndump @cancelled\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json d = Dump("cancelled");
    // After the cancel the meter keeps running (state 1) instead of recording (2) or pausing.
    EXPECT_EQ(d["driver"]["run_state"], 1);
    EXPECT_EQ(Widget(d, "RecordButton")["checked"], false);
    EXPECT_EQ(Widget(d, "PlayButton")["checked"], true);
    EXPECT_EQ(Menu(d, "ToggleRecordMenuItem")["text"], "Start Recording");
}

} // namespace
} // namespace quindral
