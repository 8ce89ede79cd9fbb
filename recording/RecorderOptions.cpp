/*
 * Holds the recorder options model: a fixed table of statistics, each with a flag saying whether
 * it is offered, and two check lists built from it. Populate fills the lists from the VoltageSet
 * and FrequencySet bit masks and ticks items from the recorder's Selected flags; SaveSelection
 * writes the ticks back, and Accept adds the format. Items are matched to statistics by their text
 * through IndexOfName, so each list item's text must equal its table name.
 */
#include "recording/RecorderOptions.h"

#include "recording/Recorder.h"

namespace quindral {

const std::array<TRecorderOption, StatCount> TRecorderOptions::Options = {{
    {"V p-p", true},
    {"V rms", true},
    {"V avg", true},
    {"V min", true},
    {"V max", true},
    {"V min (filtered)", false},
    {"V max (filtered)", false},
    {"Freq Lock Status", true},
    {"Duty cycle", true},
    {"Frequency", true},
    {"Sample Rate", true},
    {"Timebase", false},
    {"Period", true},
    {"Count", false},
    {"Period Count", false},
    {"Size", false},
    {"Time", false},
    {"Correlation function min", false},
    {"Correlation function max", false},
}};

const std::array<const char*, 3> TRecorderOptions::FormatNames = {
    "Comma Separated, U.S. Decimal", "Tab Separated, U.S. Decimal", "Tab Separated, Locale Defined"};

// A linear search; the first matching name wins.
int32_t TRecorderOptions::IndexOfName(const std::string& name) {
    for (std::size_t i = 0; i < Options.size(); ++i)
        if (name == Options[i].Name) return static_cast<int32_t>(i);
    return -1;
}

void TRecorderOptions::SetRecorder(TRecorder& recorder) {
    Recorder = &recorder;
    Populate();
    SaveSelection();
}

void TRecorderOptions::Populate() {
    VoltageList.clear();
    FrequencyList.clear();
    for (std::size_t i = 0; i < Options.size(); ++i) {
        if (!Options[i].Offered) continue;
        // Bit i of a set places option i; an option in both sets goes only to the voltage list,
        // and one not offered is in neither.
        if ((VoltageSet >> i) & 1u)
            VoltageList.push_back({Options[i].Name, false});
        else if ((FrequencySet >> i) & 1u)
            FrequencyList.push_back({Options[i].Name, false});
    }
    // Without a recorder every item stays unchecked.
    if (!Recorder) return;
    for (auto* list : {&VoltageList, &FrequencyList}) {
        for (TItem& item : *list) {
            const int32_t i = IndexOfName(item.Text);
            item.Checked = i >= 0 && Recorder->Selected[static_cast<std::size_t>(i)];
        }
    }
}

void TRecorderOptions::SaveSelection() {
    if (!Recorder) return;
    // Clearing first leaves statistics that appear in no list unselected, so SetRecorder drops any
    // selected statistic that is not offered.
    Recorder->Selected.fill(false);
    for (auto* list : {&VoltageList, &FrequencyList}) {
        for (const TItem& item : *list) {
            const int32_t i = IndexOfName(item.Text);
            if (item.Checked && i >= 0) Recorder->Selected[static_cast<std::size_t>(i)] = true;
        }
    }
    Recorder->IncludeData = UseData;
}

void TRecorderOptions::Accept() {
    SaveSelection();
    // An out-of-range FormatIndex leaves the recorder's format unchanged.
    if (Recorder && FormatIndex >= 0 && FormatIndex < static_cast<int32_t>(FormatNames.size()))
        Recorder->Format = static_cast<uint8_t>(FormatIndex);
}

void TRecorderOptions::SetVoltageChecked(bool flag) {
    VoltageChecked = flag;
    for (TItem& item : VoltageList)
        item.Checked = flag;
}

void TRecorderOptions::SetFrequencyChecked(bool flag) {
    FrequencyChecked = flag;
    for (TItem& item : FrequencyList)
        item.Checked = flag;
}

} // namespace quindral
