// The file side of the recorder: which statistics become columns, the format, the folder and file name;
// writes the stored history (a save, or the start of a recording) and one live line per sampled channel
// while recording. A file is replaced only whole: the header and history go to a temporary file in the
// same folder, renamed over the target when complete, so a failed save leaves the old file as it was.
// Every later write opens the file, appends and closes it, so a crash loses at most the line being
// written. Nothing global (locale, formatting state) is touched. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meter/Chart.h"
#include "meter/DataStore.h"
#include "meter/MeasObj.h"
#include "recording/FileLayout.h"

namespace quindral {

class TKelLibDriver;

class TRecorder {
public:
    // Statistics written by default: V p-p, V rms, V mean, V min, V max, Locked, Duty, Freq, Sample Rate,
    // Period.
    static constexpr uint32_t DefaultSelection = 0x179F;

    // The driver and the two arrays (entry k belongs to channel k) outlive the recorder's use of them.
    // Directory := $HOME; selections, format and the locale's decimal separator to their defaults.
    void Setup(TKelLibDriver& driver, std::vector<std::unique_ptr<TDataStore>>& dataStores,
               std::vector<std::unique_ptr<TChart>>& charts);

    std::string DefaultFileName() const;
    // Creates name (replacing it whole) with the header and the column line alone; FileName := name.
    // False, with LastError, when it cannot be written; the file is then as it was.
    bool OpenFile(const std::string& name);
    // Creates name (replacing it whole) with the header and the history: all of it, or from the driver's
    // cursor time back from each chart's newest entry. False, with LastError, when it cannot be written;
    // the file is then as it was.
    bool WriteHistory(const std::string& name, bool fromCursor);
    // A save: WriteHistory(name, false).
    bool Save(const std::string& name) { return WriteHistory(name, false); }
    // WriteHistory(name, true), then recording: every Sample appends live lines. False and no recording
    // when the file cannot be written.
    bool StartRecording(const std::string& name);
    void StopRecording() { Recording = false; }
    // Appends one live line for each of the channels given (ascending). A failure stops the recording,
    // sets LastError and calls OnFailure once.
    bool WriteLatest(const std::vector<int32_t>& channels);

    // The header (line 1) and the column line.
    std::string HeaderText(const std::string& name) const;
    // The merged history from StartIndex on: entries of all channels by time, the lower channel first at
    // equal times, only entries older than now; StartIndex advances past what is returned.
    std::string HistoryRows();

    TFileLayout Layout() const { return TFileLayout(Format, LocaleDecimal); }

    std::string Directory;
    std::string FileName;
    bool IncludeData = false;
    uint8_t Format = 0;
    std::array<bool, StatCount> Selected{};
    std::vector<int32_t> StartIndex; // next chart entry per channel, -1 for an empty chart
    char LocaleDecimal = '.';
    bool Recording = false;
    std::string LastError;
    // Seconds on the chart's time scale now (default: the driver's seconds since connecting).
    std::function<double()> Clock;
    std::function<void(const std::string&)> OnFailure;

private:
    bool Append(const std::string& text);
    bool Fail(std::string message);

    TKelLibDriver* Driver = nullptr;
    std::vector<std::unique_ptr<TDataStore>>* DataStores = nullptr;
    std::vector<std::unique_ptr<TChart>>* Charts = nullptr;
};

} // namespace quindral
