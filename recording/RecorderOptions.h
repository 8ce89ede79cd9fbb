// The recorder options without their window: the option table (which statistics are offered and in
// which group), the two check lists as the window shows them, the "include captured data" box and the
// format list. The window reads and clicks this model; nothing reaches the recorder until OK or until
// the recorder is handed over again. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "meter/MeasObj.h"

namespace quindral {

class TRecorder;

struct TRecorderOption {
    const char* Name;
    bool Offered;
};

class TRecorderOptions {
public:
    static const std::array<TRecorderOption, StatCount> Options;
    static const std::array<const char*, 3> FormatNames;
    static constexpr uint32_t VoltageGroup = 0x7F;
    static constexpr uint32_t FrequencyGroup = 0x7FF80;

    struct TItem {
        std::string Text;
        bool Checked = false;
    };

    // The recorder is not owned; Populate, then SaveSelection, so its flags are the ones the lists show.
    void SetRecorder(TRecorder& recorder);
    void Populate();
    void SaveSelection();
    // OK: SaveSelection and the chosen format.
    void Accept();
    // The group boxes: every item of the list takes the box's state.
    void SetVoltageChecked(bool flag);
    void SetFrequencyChecked(bool flag);
    // The option index of a list item's text; -1 when none.
    static int32_t IndexOfName(const std::string& name);

    std::vector<TItem> VoltageList;
    std::vector<TItem> FrequencyList;
    uint32_t VoltageSet = VoltageGroup;
    uint32_t FrequencySet = FrequencyGroup;
    bool VoltageChecked = true;
    bool FrequencyChecked = true;
    bool UseData = false;
    int32_t FormatIndex = 0;

private:
    TRecorder* Recorder = nullptr;
};

} // namespace quindral
