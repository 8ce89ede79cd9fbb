/*
 * Writes the recorder's files: a whole file (header plus history) is written to a temporary file
 * in the target's folder and renamed over the target, while each live line during a recording is
 * appended by opening, writing and closing the file again. Setup must run first, since it binds
 * the driver and the per-channel data stores and charts the writers read. WriteHistory picks a
 * start entry per chart into StartIndex, then HeaderText and HistoryRows build the text.
 * StartRecording only sets Recording after that write succeeds; WriteLatest then appends through
 * Append. Every failure goes through Fail, which stores LastError and ends the recording.
 */
#include "recording/Recorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "meter/KelLibDriver.h"
#include "platform/Paths.h"

namespace quindral {

namespace {

// "data/run.txt" gives "data", "/run.txt" gives "/" and a bare "run.txt" gives ".", so the result
// can always be joined with "/" and a file name.
std::string DirectoryOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// The message names the failed step, the path in quotes, the system's text for the error and the
// error number.
std::string Problem(const std::string& what, const std::string& path, int error) {
    return what + " '" + path + "': " + std::strerror(error) +
           "; check the folder's permissions and free space, or choose another file (error " +
           std::to_string(error) + ")";
}

// Writes all of text to fd; the errno of the failure, 0 on success.
int WriteAll(int fd, const std::string& text) {
    // write may take only part of the text, so the loop resumes from the first unwritten byte; an
    // interrupted call is retried, not reported.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Replaces path whole: a new file beside it, renamed over it when complete. The errno of the first
// failure, 0 on success; the temporary file never stays.
int ReplaceWhole(const std::string& path, const std::string& text, std::string& failedStep) {
    // The temporary file sits in the same folder as the target, so the final rename stays on one
    // file system and replaces the old file in one step.
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir = DirectoryOf(path);
    std::string temp;
    int fd = -1;
    // O_EXCL never reuses an existing file: a name taken by another file tries the next attempt
    // number, up to 100, while any other error ends the search at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        failedStep = "cannot create a new file in the folder of";
        // After 100 taken names errno still holds EEXIST, which is reported.
        return errno;
    }
    int error = WriteAll(fd, text);
    // The data is flushed to disk before the rename, and later steps run only while no error has
    // occurred, so the first error is the one returned.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    // Any failure after the file was created removes the temporary file, leaving the target
    // untouched.
    if (error != 0) {
        failedStep = "cannot write";
        ::unlink(temp.c_str());
    }
    return error;
}

} // namespace

// Selections, format and separator return to their defaults on every call.
void TRecorder::Setup(TKelLibDriver& driver, std::vector<std::unique_ptr<TDataStore>>& dataStores,
                      std::vector<std::unique_ptr<TChart>>& charts) {
    Driver = &driver;
    DataStores = &dataStores;
    Charts = &charts;
    Directory = HomeDir();
    for (int32_t i = 0; i < StatCount; ++i)
        Selected[static_cast<std::size_t>(i)] = (DefaultSelection >> i) & 1u;
    IncludeData = false;
    Format = 0;
    LocaleDecimal = LocaleDecimalSeparator();
    Recording = false;
    // A clock set before Setup is kept, so a caller's clock survives later calls.
    if (!Clock) Clock = [this] { return Driver->SecondsSinceOpen(); };
}

std::string TRecorder::DefaultFileName() const {
    int32_t ms = 0;
    return ProposedFileName(DecodeLocal(Now(), ms));
}

std::string TRecorder::HeaderText(const std::string& name) const {
    const TFileLayout layout = Layout();
    // Without a driver the version, start time and identity are empty strings.
    std::string version = Driver ? Driver->ModelId : std::string();
    // The format writes "QD" itself before the model's number.
    if (version.starts_with("QD")) version.erase(0, 2);
    const std::string start = Driver ? StartTimeText(Driver->OpenTime) : std::string();
    return layout.HeaderLine(name, start, version, Driver ? Driver->Identity : std::string()) +
           layout.ColumnLine(Selected, IncludeData);
}

// A merge of the charts by time: each pass takes the earliest pending entry over all charts and
// advances that chart's StartIndex. Charts with times 1,3 (channel 0) and 1,2 (channel 1) give
// 0@1, 1@1, 1@2, 0@3.
std::string TRecorder::HistoryRows() {
    std::string text;
    if (!Charts || !Driver) return text;
    const TFileLayout layout = Layout();
    const double now = Clock ? Clock() : 0.0;
    // resize keeps existing start indices; channels added since get -1 and are skipped.
    StartIndex.resize(Charts->size(), -1);
    for (;;) {
        int32_t best = -1;
        // Starting at now admits only entries strictly earlier than now; the loop ends when no
        // chart has one left.
        double bestTime = now;
        for (std::size_t k = 0; k < Charts->size(); ++k) {
            const TChart& chart = *(*Charts)[k];
            const int32_t i = StartIndex[k];
            if (i < 0 || i >= chart.Count()) continue;
            // Strictly earlier wins, so at equal times the lower channel keeps its place.
            if (chart.Time(i) < bestTime) {
                best = static_cast<int32_t>(k);
                bestTime = chart.Time(i);
            }
        }
        if (best < 0) break;
        const TChart& chart = *(*Charts)[static_cast<std::size_t>(best)];
        int32_t& i = StartIndex[static_cast<std::size_t>(best)];
        std::array<double, StatCount> values{};
        for (int32_t s = 0; s < StatCount; ++s)
            values[static_cast<std::size_t>(s)] = chart.Value(s, i);
        // A chart beyond the driver's channel count gets an empty source name.
        const std::string source = best < Driver->ChannelCount() ? Driver->Channel(best).Name : std::string();
        text += layout.HistoryLine(chart.Time(i), source, values, Selected, IncludeData);
        ++i;
    }
    return text;
}

bool TRecorder::WriteHistory(const std::string& name, bool fromCursor) {
    LastError.clear();
    // The folder is remembered even when the write then fails.
    Directory = DirectoryOf(name);
    StartIndex.assign(Charts ? Charts->size() : 0, -1);
    for (std::size_t k = 0; k < StartIndex.size(); ++k) {
        const TChart& chart = *(*Charts)[k];
        // An empty chart keeps -1, so HistoryRows skips it.
        if (chart.Count() == 0) continue;
        StartIndex[k] = fromCursor ? chart.IndexBeforeNewest(Driver->CursorTime) : 0;
    }
    const std::string text = HeaderText(name) + HistoryRows();
    std::string step;
    if (const int error = ReplaceWhole(name, text, step)) return Fail(Problem(step, name, error));
    // FileName changes only after a successful write, so Append keeps using the previous file
    // otherwise.
    FileName = name;
    return true;
}

bool TRecorder::OpenFile(const std::string& name) {
    LastError.clear();
    std::string step;
    if (const int error = ReplaceWhole(name, HeaderText(name), step)) return Fail(Problem(step, name, error));
    FileName = name;
    return true;
}

bool TRecorder::StartRecording(const std::string& name) {
    // Recording is cleared first so that a failed write does not call OnFailure.
    Recording = false;
    if (!WriteHistory(name, true)) return false;
    Recording = true;
    return true;
}

bool TRecorder::Append(const std::string& text) {
    // No O_CREAT: a file removed while recording is reported, not started again without its header.
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return Fail(Problem("cannot open for appending", FileName, errno));
    int error = WriteAll(fd, text);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return Fail(Problem("cannot append to", FileName, error));
    return true;
}

// Recording is cleared before OnFailure runs, so one recording reports at most one failure;
// failures outside a recording only set LastError.
bool TRecorder::Fail(std::string message) {
    LastError = std::move(message);
    if (Recording) {
        Recording = false;
        if (OnFailure) OnFailure(LastError);
    }
    return false;
}

bool TRecorder::WriteLatest(const std::vector<int32_t>& channels) {
    if (!Recording || !Driver || !DataStores) return false;
    const TFileLayout layout = Layout();
    std::string text;
    for (int32_t k : channels) {
        // A channel beyond either the data stores or the driver's channels is skipped, not
        // reported.
        if (k < 0 || k >= static_cast<int32_t>(DataStores->size()) || k >= Driver->ChannelCount()) continue;
        const TDataStore& store = *(*DataStores)[static_cast<std::size_t>(k)];
        std::array<double, StatCount> values{};
        for (int32_t s = 0; s < StatCount; ++s)
            values[static_cast<std::size_t>(s)] = store.Value(s);
        std::vector<double> frame;
        // The frame samples are passed only with IncludeData; otherwise LiveLine gets a null
        // pointer.
        if (IncludeData) frame = store.FrameSamples();
        text += layout.LiveLine(store.Value(StatTime), Driver->Channel(k).Name, values, Selected,
                                IncludeData ? &frame : nullptr);
    }
    // Nothing to write returns true without opening the file.
    if (text.empty()) return true;
    return Append(text);
}

} // namespace quindral
