/*
 * Tests the recorder: saving the charts as one merged file, recording history followed by live
 * lines, and how it fails on missing folders, vanished files, size limits and read-only folders.
 * The fixture connects a driver over the scripted fake library, starts the store and replaces the
 * recorder's clock with NowSeconds, so "now" is under the test's control. Only the Vrms statistic
 * is selected, so each data line holds time, source and one value, each followed by the separator.
 * Chart entries and frames are added directly by the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "meter/KelLibDriver.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "recording/Store.h"
#include "tests/meter/FakeKelLib.h"
#include "tests/support/TempDir.h"

namespace quindral {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Reads the whole file as one string so contents can be compared exactly.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A device of the scripted library with its channels built; frames and chart entries come from the
// test, never from the capture thread, and "now" is the test's clock.
class RecorderFixture : public ::testing::Test {
protected:
    // Fake is declared before Driver, so it is set to nullptr first; MakeLib then stores the raw
    // pointer while the driver takes ownership of the library.
    RecorderFixture() : Driver(MakeLib()) {
        bool demo = false;
        EXPECT_TRUE(Driver.Connect(Dir.WriteFile("quindral.prb", "NIL:QD375000\n"), demo));
        // Model and identity are what the file header writes as VN and ID.
        Driver.ModelId = "QD375000";
        Driver.Identity = "BENCH";
        Store.SetDriver(Driver);
        Store.Start();
        Recorder().Clock = [this] { return NowSeconds; };
        Recorder().Selected.fill(false);
        // With only Vrms selected, each line holds one statistic.
        Recorder().Selected[StatRms] = true;
    }

    std::unique_ptr<IKelLibApi> MakeLib() {
        auto lib = std::make_unique<test::TFakeKelLib>();
        Fake = lib.get();
        return lib;
    }

    TRecorder& Recorder() { return *Store.Recorder; }

    void Chart(int32_t channel, std::initializer_list<double> times) {
        for (double t : times) {
            std::array<double, StatCount> v{};
            v[StatTime] = t;
            // Vrms is 100 times the channel plus the time, so channel 1 at time 2 writes
            // 1.020000E+002 and the channel shows in the value.
            v[StatRms] = 100.0 * channel + t;
            Store.Charts[static_cast<std::size_t>(channel)]->AppendValues(v);
        }
    }

    // The data lines of a file as (time, source, Vrms) texts.
    std::vector<std::string> DataLines(const std::string& path) {
        std::vector<std::string> lines;
        ReadLines(path, lines);
        EXPECT_GE(lines.size(), 2u);
        // The first two lines are the header and the column names.
        if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
        return lines;
    }

    std::vector<double> Frame(double amplitude) {
        std::vector<double> f(500);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = amplitude * std::sin(0.1 * static_cast<double>(i) + 1.0);
        return f;
    }

    test::TTempDir Dir;
    test::TFakeKelLib* Fake = nullptr;
    TKelLibDriver Driver;
    TStore Store;
    double NowSeconds = 1000.0;
};

TEST_F(RecorderFixture, SaveMergesChannelsByTimeLowerChannelFirstAndLeavesOutTheFuture) {
    Chart(0, {0.0, 1.0, 2.0, 4.0});
    Chart(1, {1.0, 2.0, 3.0});
    // Channel 0's entry at 4.0 falls at now and is left out; at times 1 and 2 both channels have
    // entries, and channel A comes first.
    NowSeconds = 4.0; // an entry at now or later is not written
    const std::string path = Dir.Path() + "/merge.csv";
    ASSERT_TRUE(Recorder().Save(path)) << Recorder().LastError;
    EXPECT_THAT(
        DataLines(path),
        ElementsAre("0.000000000E+000,BNC Ch A,0.000000E+000,", "1.000000000E+000,BNC Ch A,1.000000E+000,",
                    "1.000000000E+000,BNC Ch B,1.010000E+002,", "2.000000000E+000,BNC Ch A,2.000000E+000,",
                    "2.000000000E+000,BNC Ch B,1.020000E+002,", "3.000000000E+000,BNC Ch B,1.030000E+002,"));
    // A successful save records its folder and file name.
    EXPECT_EQ(Recorder().Directory, Dir.Path());
    EXPECT_EQ(Recorder().FileName, path);
}

TEST_F(RecorderFixture, SaveWithNothingChartedWritesTheHeaderAlone) {
    const std::string path = Dir.Path() + "/empty.csv";
    ASSERT_TRUE(Recorder().Save(path));
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadLines(path, lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0],
                testing::MatchesRegex("# Filename=" + path + " Time=.*-.*\\.[0-9]+ VN=QD375000 ID=BENCH"));
    EXPECT_EQ(lines[1], "Time,Source,Vrms,");
}

TEST_F(RecorderFixture, RecordingStartsWithTheHistoryFromTheCursorThenLiveLinesOfTheSampledChannels) {
    for (int t = 0; t <= 30; ++t)
        Chart(0, {static_cast<double>(t)});
    // A cursor of 10 s starts the history 10 s before the last entry at 30, so entries 20 to 30
    // make 11 lines.
    Driver.CursorTime = 10.0;
    const std::string path = Dir.Path() + "/rec.csv";
    ASSERT_TRUE(Recorder().StartRecording(path));
    EXPECT_TRUE(Recorder().Recording);
    std::vector<std::string> lines = DataLines(path);
    ASSERT_EQ(lines.size(), 11u) << "the last 10 s: 20 to 30";
    EXPECT_EQ(lines.front(), "2.000000000E+001,BNC Ch A,2.000000E+001,");

    // Channel 1 is enabled but its capture failed: it gets no line, not a repeat of its old one.
    Driver.EnableChannel(1, true);
    // The frame at time 31 gives one live line for channel 0; the sample reports only the channels
    // that had new data.
    Driver.CollectFrame(Driver.Channel(0), Frame(1.0), 1000.0, 31.0, 0.0);
    Driver.Channel(1).HasNewData = false;
    EXPECT_THAT(Store.Sample(), ElementsAre(0));
    lines = DataLines(path);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_THAT(lines.back(), testing::StartsWith("3.100000000E+001,BNC Ch A,"));
    // Channel 0 now has 32 entries, the 31 charted plus the live one; channel 1 got none.
    EXPECT_EQ(Store.Charts[0]->Count(), 32);
    EXPECT_EQ(Store.Charts[1]->Count(), 0);
}

TEST_F(RecorderFixture, LiveLinesWithDataCarryTheFrameAsCaptured) {
    Recorder().IncludeData = true;
    // A trigger level makes the driver shift the frame for display, so the stored samples differ
    // from the captured ones; the file must hold the captured frame.
    Driver.SetTriggerLevel(50.0);
    const std::string path = Dir.Path() + "/data.csv";
    ASSERT_TRUE(Recorder().StartRecording(path));
    const std::vector<double> frame = Frame(2.0);
    Driver.CollectFrame(Driver.Channel(0), frame, 1000.0, 0.5, 0.0);
    ASSERT_NE(Driver.Channel(0).Store->Samples().front(), frame.front()) << "the display shifts this frame";
    Store.Sample();
    const std::vector<std::string> lines = DataLines(path);
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> fields = SplitCommaText(lines[0]);
    // Time, source and Vrms come first, then the sample count, then the 500 samples, then the
    // empty field after the final separator.
    ASSERT_EQ(fields.size(), 3u + 1u + frame.size() + 1u);
    EXPECT_EQ(fields[3], "5.000000E+002");
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(fields[4 + i], FormatFileNumber(frame[i], 7)) << "sample " << i;
    EXPECT_EQ(fields.back(), "");
}

TEST_F(RecorderFixture, ARecordingThatCannotOpenItsFileDoesNotStart) {
    const std::string path = Dir.Path() + "/no/such/folder/rec.csv";
    EXPECT_FALSE(Recorder().StartRecording(path));
    EXPECT_FALSE(Recorder().Recording);
    EXPECT_THAT(Recorder().LastError, HasSubstr(path));
    // The message names the path and the system error number.
    EXPECT_THAT(Recorder().LastError, HasSubstr("(error 2)"));
    EXPECT_FALSE(Recorder().OpenFile(path));
    EXPECT_THAT(Recorder().LastError, HasSubstr(path));
    const std::string good = Dir.Path() + "/open.csv";
    ASSERT_TRUE(Recorder().OpenFile(good));
    EXPECT_EQ(Recorder().FileName, good);
    // A newly opened file holds the header and column lines only.
    EXPECT_TRUE(DataLines(good).empty());
}

TEST_F(RecorderFixture, AWriteFailureStopsTheRecordingAndIsReportedOnce) {
    int reports = 0;
    Recorder().OnFailure = [&](const std::string&) { ++reports; };
    const std::string path = Dir.Path() + "/gone.csv";
    ASSERT_TRUE(Recorder().StartRecording(path));
    Driver.CollectFrame(Driver.Channel(0), Frame(1.0), 1000.0, 1.0, 0.0);
    Store.Sample();
    ASSERT_EQ(DataLines(path).size(), 1u);
    // The file is removed under the open recording, so the next writes fail.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    for (double t : {2.0, 3.0}) {
        Driver.CollectFrame(Driver.Channel(0), Frame(1.0), 1000.0, t, 0.0);
        Store.Sample();
    }
    // Two failed samples give one report, and the recording stops after the first failure.
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(Recorder().Recording);
    EXPECT_FALSE(FileExists(path)) << "a vanished file is not made again without its header";
    EXPECT_EQ(Store.Charts[0]->Count(), 3) << "the chart goes on";
}

// A save whose writing fails half-way (the file size limit stands in for a full disk) leaves the old
// file as it was and no temporary file behind.
TEST_F(RecorderFixture, AFailedSaveLeavesTheOldFileIntact) {
    for (int t = 0; t < 500; ++t)
        Chart(0, {static_cast<double>(t)});
    const std::string path = Dir.WriteFile("keep.csv", "old content\n");
    // The old limit and SIGXFSZ handler are kept so they can be restored right after the save.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 4096 bytes is far less than 500 chart lines need, so the save fails part way.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = Recorder().Save(path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_THAT(Recorder().LastError, HasSubstr("cannot write '" + path + "'"));
    EXPECT_EQ(ReadAll(path), "old content\n");
    // Only the original files remain, so the temporary file was removed.
    EXPECT_THAT(ListDirectory(Dir.Path()), ElementsAre("keep.csv", "quindral.prb"));
}

TEST_F(RecorderFixture, ASaveIntoAReadOnlyFolderLeavesTheOldFileIntact) {
    Chart(0, {0.0, 1.0});
    const std::string path = Dir.WriteFile("ro/keep.csv", "old content\n");
    const std::string folder = Dir.Path() + "/ro";
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string probe = folder + "/probe";
    // Some users, such as root, can still create files in a 0555 folder; the probe detects that
    // and the test is skipped.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "this user writes into read-only folders (the tools test covers a read-only mount)";
    }
    const bool saved = Recorder().Save(path);
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadAll(path), "old content\n");
}

TEST_F(RecorderFixture, FormatTwoUsesTheLocaleSeparatorTakenAtSetup) {
    Recorder().Format = 2;
    Recorder().LocaleDecimal = ',';
    Chart(0, {1.5});
    const std::string path = Dir.Path() + "/locale.csv";
    ASSERT_TRUE(Recorder().Save(path));
    // Format 2 writes tabs and the recorder's LocaleDecimal, so 1.5 appears as 1,500000000E+000.
    EXPECT_THAT(DataLines(path), ElementsAre("1,500000000E+000\tBNC Ch A\t1,500000E+000\t"));
    char text[16];
    // snprintf still writes a dot, so the separator comes from the recorder and not from a change
    // to the process locale.
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5") << "the program's own formatting is left alone";
}

TEST_F(RecorderFixture, ClearOlderThanCursorKeepsTheCursorSpanOfTheCurrentChannel) {
    Driver.ChartAllChannels = false;
    Chart(0, {0.0, 1.0, 2.0, 3.0, 4.0});
    Chart(1, {0.0, 1.0, 2.0});
    Driver.CursorTime = 2.0;
    // With the cursor at 2.0, channel 0 keeps its entries from 2 onward, three of five; channel 1
    // keeps all three because only the current channel is cleared.
    Store.ClearOlderThanCursor();
    EXPECT_EQ(Store.Charts[0]->Count(), 3);
    EXPECT_EQ(Store.Charts[0]->Time(0), 2.0);
    EXPECT_EQ(Store.Charts[1]->Count(), 3) << "not the current channel";
}

} // namespace
} // namespace quindral
