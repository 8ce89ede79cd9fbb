// quindral-chart driven through its script for what a person sees after a choice: the demonstration
// limit, the recorder options in a saved file, the help status line, a time-scale pop-up, Clear Data,
// the frame rate's cadence, a failing handler, a decimal-comma locale, and the real program on an X
// server with its pictures.
#include <QImage>
#include <QMessageBox>
#include <QSet>
#include <QUrl>
#include <regex>

#include "app/MeterForm.h"
#include "meter/Palette.h"
#include "tests/app/ProgramFixture.h"
#include "tests/app/RunScript.h"

namespace quindral {
namespace {

class ProgramScripts : public MeterFormProgram {
protected:
    static std::string Text(const json& dump, const std::string& name) {
        for (const json& w : dump.value("display", json::array()))
            if (w.value("name", "") == name) return w.value("text", "");
        return "<no " + name + ">";
    }

    static std::vector<std::string> Fields(const std::string& line, char separator) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, separator);)
            fields.push_back(field);
        return fields;
    }

    // Data rows of a recorder file (after the header and the column names).
    std::vector<std::string> Rows(const std::string& name) const {
        std::vector<std::string> lines = Lines(Home.Path() + "/" + name);
        if (lines.size() < 2) return {};
        return {lines.begin() + 2, lines.end()};
    }

    std::string ColumnLine(const std::string& name) const {
        const std::vector<std::string> lines = Lines(Home.Path() + "/" + name);
        return lines.size() < 2 ? "<no column line in " + name + ">" : lines[1];
    }
};

// The demonstration device ("UDP:ORVALE", 127.0.0.2 on the device port) is played by an emulator in a
// network namespace of the test's own, since other tests' fall-back links lead there too. The program
// runs in the same namespace once the emulator listens.
TRunOptions InNamespaceWithEmulatorOn(const std::string& address) {
    const char* script = R"(fifo=$(mktemp -u) && mkfifo "$fifo" || exit 3
"$1" --udp "$2" --model QD320003 --ch 0=sine:1000:1 >"$fifo" & emulator=$!
exec 4<"$fifo"; rm -f "$fifo"
read -r word spec <&4 || exit 3
shift 2
"$@"; status=$?
kill -TERM $emulator; wait $emulator
exit $status)";
    TRunOptions options;
    options.Wrapper = {"env",  "-u", "QUINDRAL_NETNS",  QUINDRAL_SCRIPTS "/netns",      "sh", "-c",
                       script, "sh", QUINDRAL_EMULATOR, QString::fromStdString(address)};
    return options;
}

// RUN stops by itself ten seconds (1000 ticks) after each RUN press on the demonstration device, and a
// recording with it; any other device runs on.
TEST_F(ProgramScripts, TheDemonstrationDevicePausesTenSecondsAfterEachRunPress) {
    const struct {
        const char* Link;
        const char* Address;
        bool Demo;
        const char* File;
    } cases[] = {
        {"UDP:ORVALE", "127.0.0.2:16385", true, "demo.csv"},
        {"UDP:127.0.0.1", "127.0.0.1:16385", false, "other.csv"},
    };
    // Ten seconds of ticks take longer on a loaded machine: the waits leave room.
    const std::string wait = "sleep 16000\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Link);
        std::string script = "click ConnectButton\nsleep 500\nclick RecordButton\nsleep 200\ndialog @" +
                             std::string(c.File) + "\nsleep 300\ndump @recording\n" + wait + "dump @limit\n";
        // The second press on the demonstration device: the ten seconds start again.
        if (c.Demo) script += "click PlayButton\nsleep 300\ndump @again\n" + wait + "dump @limit2\n";
        const TRun run =
            Run(std::string(c.Link) + "\n", script + "quit\n", InNamespaceWithEmulatorOn(c.Address));
        ASSERT_EQ(run.Exit, 0) << run.Errors;
        const json recording = Dump("recording"), limit = Dump("limit");
        ASSERT_EQ(recording["driver"]["connection"], 2);
        EXPECT_EQ(recording["driver"]["demo_limit"], c.Demo);
        EXPECT_EQ(recording["driver"]["run_state"], 2);
        EXPECT_EQ(Text(recording, "RunText"), "RECORDING");
        const int pressed = recording["driver"]["demo_start"];
        // The limit counts timer ticks: the dump must lie beyond it for the check to mean anything.
        ASSERT_GE(limit["driver"]["tick"].get<int>(), pressed + 1000) << "the timer fell far behind";
        EXPECT_EQ(limit["driver"]["run_state"], c.Demo ? 0 : 2) << limit["driver"].dump();
        EXPECT_EQ(Text(limit, "RunText"), c.Demo ? "Paused" : "RECORDING") << limit["driver"].dump();
        EXPECT_EQ(limit["driver"]["recording"], !c.Demo);
        EXPECT_EQ(Widget(limit, "PlayButton")["checked"], !c.Demo);
        EXPECT_EQ(Widget(limit, "RecordButton")["checked"], !c.Demo);
        EXPECT_EQ(Menu(limit, "ToggleRecordMenuItem")["text"], c.Demo ? "Start Recording" : "Stop Recording");
        ASSERT_FALSE(Rows(c.File).empty());
        const std::string bytes = Contents(Home.Path() + "/" + c.File);
        EXPECT_EQ(bytes.back(), '\n') << "the recording ends with a whole line";
        if (!c.Demo) continue;
        EXPECT_GE(limit["driver"]["demo_start"].get<int>(), pressed + 1000) << "when the limit struck";
        const json again = Dump("again"), limit2 = Dump("limit2");
        EXPECT_EQ(again["driver"]["run_state"], 1);
        EXPECT_EQ(Text(again, "RunText"), "Running");
        const int second = again["driver"]["demo_start"];
        ASSERT_GE(limit2["driver"]["tick"].get<int>(), second + 1000) << "the timer fell far behind";
        EXPECT_EQ(limit2["driver"]["run_state"], 0);
        EXPECT_EQ(Text(limit2, "RunText"), "Paused");
        EXPECT_EQ(Widget(limit2, "PlayButton")["checked"], false);
    }
}

// Options ▸ OK changes the columns, the captured data and the separators of the next SAVE; defaults
// first, then two changed sets, all in one run.
TEST_F(ProgramScripts, RecorderOptionsChangeTheColumnsAndFormatOfTheSavedFile) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    const TRun run = Run(emulator.Spec + "\n",
                         "click ConnectButton\nsleep 1500\n"
                         "click SaveButton\ndialog @defaults.csv\n"
                         "trigger RecordOptionsMenuItem\nclick FCheckBox\ncombo FormatBox 1\nclick OKButton\n"
                         "click SaveButton\ndialog @voltage.csv\n"
                         "trigger RecordOptionsMenuItem\nclick VCheckBox\nclick FCheckBox\n"
                         "click UseDataCheckBox\ncombo FormatBox 0\nclick OKButton\n"
                         "click SaveButton\ndialog @frequency.csv\ndump @end\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    EXPECT_EQ(Widget(Dump("end"), "RecorderForm")["visible"], false) << "OK hides the options";
    const struct {
        const char* File;
        const char* Columns;
        char Separator;
        size_t Fields;    // of a history row, the trailing separator not counted
        const char* Last; // the last field of a history row
    } cases[] = {
        {"defaults.csv", "Time,Source,Vpp,Vrms,Vavg,Vmin,Vmax,Locked,Duty,Freq,SR,T,", ',', 12, nullptr},
        {"voltage.csv", "Time\tSource\tVpp\tVrms\tVavg\tVmin\tVmax\t", '\t', 7, nullptr},
        // The history holds no captured frames: its data field is "0".
        {"frequency.csv", "Time,Source,Locked,Duty,Freq,SR,T,Size,Data", ',', 8, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(ColumnLine(c.File), c.Columns);
        const std::vector<std::string> rows = Rows(c.File);
        ASSERT_FALSE(rows.empty());
        for (const std::string& row : rows) {
            const std::vector<std::string> fields = Fields(row, c.Separator);
            ASSERT_EQ(fields.size(), c.Fields) << row;
            EXPECT_TRUE(fields[1] == "POD Ch A" || fields[1] == "POD Ch B") << row;
            EXPECT_TRUE(std::regex_match(fields[0], std::regex(R"(\d\.\d{9}E[+-]\d{3})"))) << row;
            if (c.Last) {
                EXPECT_EQ(fields.back(), c.Last) << row;
            } else {
                EXPECT_EQ(row.back(), c.Separator) << row;
            }
        }
    }
}

// The status line says what opening help did, in the status colour or the error colour, for half a
// second while the meter runs; a failure is also reported in a message box.
TEST(ProgramHelp, TheStatusLineSaysWhetherTheHelpPageOpened) {
    const struct {
        bool Installed;
        bool DesktopTakesIt;
        const char* Status; // after the path-free start
        int Colour;
        bool Box;
    } cases[] = {
        {true, true, "Opening web page in default browser.", 25, false},
        {true, false, "Could not open help file: ", 84, true},
        {false, true, "Could not open help file: ", 84, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status + std::to_string(c.Installed) + std::to_string(c.DesktopTakesIt));
        test::TConfigHome home;
        test::TTempDir system;
        if (c.Installed)
            system.WriteFile("usr/share/doc/quindral-chart/quindral-chart.html", "<html></html>\n");
        TMeterForm form(system.Path());
        form.HelpPage().Opener = [&](const QUrl&) { return c.DesktopTakesIt; };
        form.show();
        TScriptRunner runner(&form);
        form.AttachRunner(runner);
        const std::string during = home.Home() + "/during", after = home.Home() + "/after";
        const auto result = test::RunScript(runner, "trigger OpenHelpMenuItem\nsleep 100\ndump " + during +
                                                        "\nsleep 900\ndump " + after + "\n");
        ASSERT_TRUE(result.Ok) << result.Error;
        std::ifstream duringFile(during), afterFile(after);
        const json shown = json::parse(duringFile, nullptr, false);
        const json later = json::parse(afterFile, nullptr, false);
        json line;
        for (const json& w : shown["display"])
            if (w["name"] == "ConnectText") line = w;
        const std::string text = line.value("text", "");
        EXPECT_EQ(text.rfind(c.Status, 0), 0u) << text;
        if (c.Box) {
            EXPECT_EQ(text, std::string(c.Status) + form.HelpPage().Path()) << "names the path";
        }
        EXPECT_EQ(line.value("colour", 0u), PaletteColour(c.Colour));
        auto* box = form.findChild<QMessageBox*>("HelpErrorBox");
        EXPECT_EQ(box != nullptr, c.Box);
        if (box) box->close();
        for (const json& w : later["display"]) {
            if (w["name"] == "ConnectText") {
                EXPECT_EQ(w["text"], "Not Connected.") << "the message goes";
            }
        }
    }
}

// A right-click (context request) on the chart's time scale lists the time scales with the current one
// ticked; choosing another changes the scale and the X readout.
TEST_F(ProgramScripts, TheTimeScalePopUpChangesTheChartsTimeScale) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    ASSERT_EQ(Run(emulator.Spec + "\n", "dump @layout\nquit\n").Exit, 0);
    int x = -1, y = -1;
    const json layout = Dump("layout");
    for (const json& w : layout["display"])
        if (w["name"] == "TimeScaleText") {
            x = w["rect"][0].get<int>() + w["rect"][2].get<int>() / 2;
            y = w["rect"][1].get<int>() + w["rect"][3].get<int>() / 2;
        }
    ASSERT_GE(x, 0) << "no time scale in chart mode";
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    const TRun run =
        Run(emulator.Spec + "\n", "click ConnectButton\nsleep 800\ndump @before\nmouse context " + at +
                                      " right\ndump @popup\ntrigger TimeScaleText.PopUpItem0\nsleep 300\n"
                                      "dump @after\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json before = Dump("before"), after = Dump("after");
    const json items = Menu(Dump("popup"), "PopupMenu")["children"];
    ASSERT_GE(items.size(), 3u) << Dump("popup")["menus"].dump();
    const std::string shown = Text(before, "TimeScaleText");
    std::string first;
    int ticked = 0;
    for (const json& item : items) {
        if (item["checked"] == true) {
            ++ticked;
            EXPECT_EQ(item["text"], shown) << "the current scale is the ticked one";
        }
    }
    EXPECT_EQ(ticked, 1);
    first = items[0]["text"];
    ASSERT_NE(first, shown) << "the test chooses a scale other than the current one";
    EXPECT_EQ(Text(before, "XDispText"), "X = " + shown);
    EXPECT_EQ(Text(after, "TimeScaleText"), first);
    EXPECT_EQ(Text(after, "XDispText"), "X = " + first);
}

// Ctrl+X asks before it clears: No keeps the chart history, Yes drops what is older than the cursor (at
// the newest point); in meter mode it does nothing.
TEST_F(ProgramScripts, ClearDataAsksAndClearsTheChartHistory) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    const TRun run =
        Run(emulator.Spec + "\n",
            "click ConnectButton\nsleep 2500\nkey Ctrl+X\nsleep 100\ndump @asked\nmsgbox No\n"
            "sleep 200\nclick SaveButton\ndialog @kept.csv\nkey Ctrl+X\nsleep 100\nmsgbox Yes\n"
            "sleep 200\nclick MeterButton\nkey Ctrl+X\nsleep 100\ndump @meter\nclick ChartButton\n"
            "click SaveButton\ndialog @cleared.csv\nquit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json box = Widget(Dump("asked"), "ClearDataBox");
    EXPECT_EQ(box["visible"], true);
    EXPECT_EQ(box["message"], "Clear all data older than cursor?");
    EXPECT_EQ(Widget(Dump("meter"), "ClearDataBox").value("visible", false), false) << "asked in meter mode";
    const std::vector<std::string> kept = Rows("kept.csv"), cleared = Rows("cleared.csv");
    ASSERT_GE(kept.size(), 40u) << "two channels over 2.5 s of chart samples";
    EXPECT_LT(std::strtod(kept.front().c_str(), nullptr), 1.0) << "No kept the history from the start";
    ASSERT_FALSE(cleared.empty());
    EXPECT_LT(cleared.size(), kept.size() / 4) << "the history older than the cursor is gone";
    // What is left starts after everything the first SAVE wrote but its newest points.
    const double firstLeft = std::strtod(cleared.front().c_str(), nullptr);
    EXPECT_GE(firstLeft, std::strtod(kept[kept.size() - 4].c_str(), nullptr)) << cleared.front();
}

// The frame rate sets how often the timer refreshes the display: on any tick at Fastest, on every 9th
// tick at Mid and every 23rd at Slow (0.5 / 2.2 s), and only between captures.
TEST_F(ProgramScripts, TheFrameRateSetsTheDisplaysRefreshCadence) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    const struct {
        const char* Item;
        int Ticks;
    } cases[] = {{"SlowRateItem", 23}, {"MidRateItem", 9}, {"FastestRateItem", 1}};
    std::string script = "click ConnectButton\nsleep 1000\n";
    for (const auto& c : cases)
        script += std::string("trigger ") + c.Item + "\nsleep 300\ndump @" + c.Item +
                  "-from\nsleep 2500\ndump @" + c.Item + "-to\n";
    const TRun run = Run(emulator.Spec + "\n", script + "quit\n");
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        const json from = Dump(std::string(c.Item) + "-from")["driver"];
        const json to = Dump(std::string(c.Item) + "-to")["driver"];
        EXPECT_EQ(Menu(Dump(std::string(c.Item) + "-to"), c.Item)["checked"], true);
        const int ticks = to["tick"].get<int>() - from["tick"].get<int>();
        const int refreshes = to["refreshes"].get<int>() - from["refreshes"].get<int>();
        ASSERT_GT(refreshes, 0) << "the display was never refreshed in " << ticks << " ticks";
        EXPECT_EQ(to["refresh_tick"].get<int>() % c.Ticks, 0) << to["refresh_tick"];
        EXPECT_LE(refreshes, ticks / c.Ticks + 1) << ticks << " ticks";
        // Every tick is due at Fastest: the display follows each collected capture (one every few ticks),
        // far more often than Slow lets it.
        if (c.Ticks == 1) {
            EXPECT_GT(refreshes, ticks / 23 + 1) << ticks << " ticks";
        }
    }
}

// A handler that throws is reported in the error box; the window, its timer and the same handler go on.
TEST_F(ProgramScripts, AFailingHandlerIsReportedAndTheProgramGoesOn) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    TRunOptions options;
    options.Env["QUINDRAL_TEST_FAULT"] = "SaveButton";
    const TRun run =
        Run(emulator.Spec + "\n",
            "click ConnectButton\nsleep 500\nclick SaveButton\nsleep 100\ndump @failed\nmsgbox OK\n"
            "sleep 300\nclick SaveButton\ndialog @saved.csv\ndump @after\nquit\n",
            options);
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const json failed = Dump("failed"), after = Dump("after");
    const json box = Widget(failed, "ErrorBox");
    EXPECT_EQ(box["visible"], true);
    EXPECT_EQ(box["message"], "The action failed: a fault injected for a test into SaveButton. Try again; if it "
                           "keeps failing, reconnect.");
    EXPECT_TRUE(Widget(failed, "SaveDialog").empty()) << "the failing handler opened no dialog";
    EXPECT_EQ(after["driver"]["connection"], 2);
    EXPECT_EQ(after["driver"]["run_state"], 1);
    EXPECT_GT(after["driver"]["tick"].get<int>(), failed["driver"]["tick"].get<int>()) << "the timer goes on";
    EXPECT_GE(Rows("saved.csv").size(), 2u) << "the second SAVE wrote the history";
}

// A toggle whose handler fails keeps showing what the program does: CONNECT, RUN and RECORD follow the
// driver again once the failure is reported.
TEST_F(ProgramScripts, AToggleWhoseHandlerFailsFollowsTheDriverAgain) {
    TEmulator emulator({"0=sine:1000:1"});
    ASSERT_FALSE(emulator.Spec.empty());
    const struct {
        const char* Button;
        bool Connected; // before the click
        int Connection; // the driver's state after it
        int RunState;
    } cases[] = {
        {"ConnectButton", false, 0, 1},
        {"PlayButton", true, 2, 1},
        {"RecordButton", true, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Button);
        TRunOptions options;
        options.Env["QUINDRAL_TEST_FAULT"] = c.Button;
        const std::string connect = c.Connected ? "click ConnectButton\nsleep 500\n" : "";
        const TRun run =
            Run(emulator.Spec + "\n",
                connect + "click " + c.Button + "\nsleep 100\ndump @failed\nmsgbox OK\nquit\n", options);
        ASSERT_EQ(run.Exit, 0) << run.Errors;
        const json failed = Dump("failed");
        EXPECT_EQ(Widget(failed, "ErrorBox")["visible"], true);
        EXPECT_EQ(failed["driver"]["connection"], c.Connection);
        EXPECT_EQ(failed["driver"]["run_state"], c.RunState);
        EXPECT_EQ(Widget(failed, "ConnectButton")["checked"], c.Connection == 2);
        if (c.Connection == 2) {
            EXPECT_EQ(Widget(failed, "PlayButton")["checked"], c.RunState != 0);
        }
        EXPECT_EQ(Widget(failed, "RecordButton")["checked"], c.RunState == 2);
        EXPECT_EQ(Widget(failed, "RecordButton")["enabled"], c.Connection == 2);
    }
}

// In a locale that writes decimal commas, formats 0 and 1 keep the point, format 2 takes the comma, and
// the screen's numbers keep the point. The locale is built for the test (localedef into its own folder).
TEST_F(ProgramScripts, ADecimalCommaLocaleReachesOnlyFormatTwo) {
    const std::string locales = Home.Path() + "/locales";
    const std::string make = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(("mkdir -p " + locales + " && " + make).c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    TEmulator emulator({"0=sine:1000:1", "1=dc:0:0:0.5"});
    ASSERT_FALSE(emulator.Spec.empty());
    TRunOptions options;
    options.Env["LOCPATH"] = QString::fromStdString(locales);
    options.Env["LC_ALL"] = "de_DE.UTF-8";
    const TRun run = Run(emulator.Spec + "\n",
                         "click ConnectButton\nsleep 1500\nclick SaveButton\ndialog @format0.csv\n"
                         "trigger RecordOptionsMenuItem\ncombo FormatBox 1\nclick OKButton\n"
                         "click SaveButton\ndialog @format1.csv\n"
                         "trigger RecordOptionsMenuItem\ncombo FormatBox 2\nclick OKButton\n"
                         "click SaveButton\ndialog @format2.csv\n"
                         "click MeterButton\nsleep 1500\ndump @meter\nquit\n",
                         options);
    ASSERT_EQ(run.Exit, 0) << run.Errors;
    const struct {
        const char* File;
        char Separator;
        const char* Number;
    } cases[] = {
        {"format0.csv", ',', R"(-?\d\.\d{6}E[+-]\d{3})"},
        {"format1.csv", '\t', R"(-?\d\.\d{6}E[+-]\d{3})"},
        {"format2.csv", '\t', R"(-?\d,\d{6}E[+-]\d{3})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<std::string> rows = Rows(c.File);
        ASSERT_FALSE(rows.empty());
        for (const std::string& row : rows) {
            const std::vector<std::string> fields = Fields(row, c.Separator);
            ASSERT_EQ(fields.size(), 12u) << row;
            for (std::size_t k = 2; k < fields.size(); ++k)
                EXPECT_TRUE(fields[k] == "nan" || std::regex_match(fields[k], std::regex(c.Number)))
                    << fields[k] << " in " << row;
        }
    }
    // Readings, durations and the duty cycle on the screen: no digit is followed by a comma.
    const json meter = Dump("meter");
    ASSERT_EQ(meter["driver"]["connection"], 2);
    EXPECT_NEAR(Reading(meter, "VoltValue1"), 1 / std::sqrt(2.0), 0.03);
    for (const json& w : meter["display"]) {
        const std::string text = w.value("text", "");
        EXPECT_FALSE(std::regex_search(text, std::regex(R"(\d,\d)"))) << w["name"] << ": " << text;
    }
}

// On an X server (Xvfb): the program connects to the emulator, reads its sine, and its pictures of the
// meter and the chart are the window as drawn. The README's pictures come from the same script.
TEST_F(ProgramScripts, OnAnXServerItReadsTheEmulatorsSineAndGrabsTheMeterAndTheChart) {
    const std::string script = std::string(QUINDRAL_SCRIPTS) + "/screenshots";
    const std::string command = "sh " + script + " " + QUINDRAL_CHART + " " + QUINDRAL_EMULATOR + " " +
                                Home.Path() + " >" + Home.Path() + "/out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << Contents(Home.Path() + "/out");
    const json meter = Dump("meter.json"), chart = Dump("chart.json");
    EXPECT_EQ(meter["window"]["platform"], "xcb");
    EXPECT_EQ(meter["driver"]["connection"], 2);
    EXPECT_EQ(meter["driver"]["mode"], 0);
    EXPECT_NEAR(Reading(meter, "VoltValue1"), 1 / std::sqrt(2.0), 0.03) << "V rms of a 1 V sine";
    EXPECT_NEAR(Reading(meter, "FreqValue1"), 1000, 10) << "its frequency";
    EXPECT_EQ(chart["driver"]["mode"], 2);
    QImage pictures[2];
    const char* names[2] = {"meter.png", "chart.png"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(pictures[i].load(QString::fromStdString(Home.Path() + "/" + names[i])));
        const json& d = i == 0 ? meter : chart;
        EXPECT_EQ(pictures[i].width(), d["window"]["width"].get<int>());
        EXPECT_EQ(pictures[i].height(), d["window"]["height"].get<int>());
        QSet<QRgb> colours;
        for (int y = 0; y < pictures[i].height(); y += 3)
            for (int x = 0; x < pictures[i].width(); x += 3)
                colours.insert(pictures[i].pixel(x, y));
        EXPECT_GT(colours.size(), 20) << "a drawn window, not a blank one";
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the meter and the chart look different";
}

} // namespace
} // namespace quindral
