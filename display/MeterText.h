// The texts of the meter screen: values of the statistics with their units, the large value that
// mirrors the focused one, status and step texts, and the selectors that write the user's choices to
// the meter driver. Each reads the driver and the store reader it is given; while not connected a
// value reads as zero and a text draws in its off colour. User-interface thread only.
#pragma once

#include "display/SelectText.h"
#include <functional>

#include "display/StoreArrays.h"
#include "meter/FormatClass.h"
#include "meter/KelLibDriver.h"

namespace quindral {

class TMeterText : public TScaleText {
public:
    using TScaleText::TScaleText;

    virtual void UpdateColour() { Colour = Active ? OnColour : OffColour; }
    void SetActive(bool active) {
        Active = active;
        UpdateColour();
    }
    void SetColours(uint32_t on, uint32_t off) {
        OnColour = on;
        OffColour = off;
        UpdateColour();
    }
    const char* ClassName() const override { return "TMeterText"; }

    bool Active = false;
    uint32_t OnColour = 0;
    uint32_t OffColour = 0;
    TKelLibDriver* Driver = nullptr;
    const TStoreArrays* Store = nullptr;

protected:
    // The data store of a channel (-1: the current channel); null when there is none.
    TDataStore* DataStoreOf(int32_t channel) const;
};

// Takes a new text only while the driver's refresh flag is set; otherwise draws the held one again.
class TThrottleText : public TMeterText {
public:
    using TMeterText::TMeterText;
    std::string Throttle(const std::string& fresh);
    const char* ClassName() const override { return "TThrottleText"; }

    bool Throttled = false;
    std::string HeldText;
};

class TUnitText : public TThrottleText {
public:
    using TThrottleText::TThrottleText;

    void SetFormat(TFormatClass* formatter, int32_t digits, const std::string& unit,
                   const std::string& description, uint32_t minPrefix, uint32_t maxPrefix);
    // v rounded first for a statistic that is not continuous; ShownValue = Multiplier v.
    std::string FormatText(double v, int32_t stat);
    const char* ClassName() const override { return "TUnitText"; }

    TFormatClass* Formatter = nullptr;
    int32_t Digits = 4;
    int32_t Multiplier = 1;
    std::string Unit;
    std::string Description;
    uint32_t MinPrefix = 0;
    uint32_t MaxPrefix = 8;
    double ShownValue = 0.0;
};

class TMeasText : public TUnitText {
public:
    using TUnitText::TUnitText;

    // Unit and description follow the measurement table.
    virtual void SetStat(int32_t stat);
    // The statistic of Channel (-1: the current channel), 0 while there is nothing to read.
    double ReadValue() const;
    int32_t ReadChannel() const;
    const char* ClassName() const override { return "TMeasText"; }

    int32_t Stat = 0;
    int32_t Channel = -1;
    uint32_t OtherChannelColour = 0;
};

class TFocusText;

// A column value: a left press makes its statistic the focus of the main, error and description texts.
class TStatText : public TMeasText {
public:
    using TMeasText::TMeasText;

    // The text of a value as this column writes it.
    virtual std::string ValueText(double v) { return FormatText(v, Stat); }
    virtual bool IsVoltage() const { return false; }
    void Focus();
    void HandleMouse(const TMouseHandle& event) override;
    void Paint() override;
    const char* ClassName() const override { return "TStatText"; }

    TFocusText* Main = nullptr;
    TFocusText* Error = nullptr;
    TFocusText* Desc = nullptr;
};

class TDefaultText : public TStatText {
public:
    using TStatText::TStatText;
    const char* ClassName() const override { return "TDefaultText"; }
};

class TVoltageText : public TStatText {
public:
    using TStatText::TStatText;
    bool IsVoltage() const override { return true; }
    const char* ClassName() const override { return "TVoltageText"; }
};

class TTBText : public TStatText {
public:
    using TStatText::TStatText;
    const char* ClassName() const override { return "TTBText"; }
};

// "d / (100 - d)%", one decimal each.
class TDutyText : public TStatText {
public:
    using TStatText::TStatText;
    std::string ValueText(double v) override;
    const char* ClassName() const override { return "TDutyText"; }
};

// The sample rate; a context request switches the detector to manual and lists the channel's rates.
class TSRText : public TStatText {
public:
    explicit TSRText(std::string name);
    void HandleMouse(const TMouseHandle& event) override;
    void Notify(const TWidgetMsg& msg) override;
    const char* ClassName() const override { return "TSRText"; }

    std::unique_ptr<TPopUpToggle> PopUpList;
};

// Mirrors a column value (its Source): unit, description and multiplier come from it.
class TFocusText : public TUnitText {
public:
    using TUnitText::TUnitText;
    void SetSource(TStatText* source);
    // The statistic shown: the chart's in chart mode, else the focus.
    int32_t ShownStat() const;
    uint32_t SourceColour() const;
    const char* ClassName() const override { return "TFocusText"; }

    TStatText* Source = nullptr;
};

class TMainText : public TFocusText {
public:
    using TFocusText::TFocusText;
    void Paint() override;
    const char* ClassName() const override { return "TMainText"; }
};

class TErrorText : public TFocusText {
public:
    using TFocusText::TFocusText;
    void Paint() override;
    const char* ClassName() const override { return "TErrorText"; }
};

class TRangeText : public TFocusText {
public:
    using TFocusText::TFocusText;
    void Paint() override;
    const char* ClassName() const override { return "TRangeText"; }
};

// Drawn right of the main value's text, 20 px high at the bottom of its area; blank when too wide.
class TDescText : public TFocusText {
public:
    using TFocusText::TFocusText;
    void Paint() override;
    const char* ClassName() const override { return "TDescText"; }

    TText* MainValue = nullptr;
};

class TRunText : public TMeterText {
public:
    static constexpr uint32_t RecordingColour = 0x0000FF;
    using TMeterText::TMeterText;
    void Paint() override;
    void HandleMouse(const TMouseHandle& event) override;
    const char* ClassName() const override { return "TRunText"; }
};

class TSearchText : public TMeterText {
public:
    using TMeterText::TMeterText;
    void Paint() override;
    void HandleMouse(const TMouseHandle& event) override;
    const char* ClassName() const override { return "TSearchText"; }
};

class TLockText : public TMeterText {
public:
    using TMeterText::TMeterText;
    void Paint() override;
    const char* ClassName() const override { return "TLockText"; }

    uint32_t SearchColour = 0;
};

class TConnectText : public TMeterText {
public:
    using TMeterText::TMeterText;
    void Paint() override;
    const char* ClassName() const override { return "TConnectText"; }

    uint32_t FailedColour = 0;
    bool MessageMode = false;
    std::string Message;
    uint32_t MessageColour = 0;
};

class TVersionText : public TMeterText {
public:
    using TMeterText::TMeterText;
    void Paint() override;
    const char* ClassName() const override { return "TVersionText"; }
};

// "<" and ">": the chart's time scale in chart mode, the current channel's input range otherwise.
class TStepText : public TMeterText {
public:
    TStepText(std::string name, int32_t direction) : TMeterText(std::move(name)), Direction(direction) {}
    void Paint() override;
    void HandleMouse(const TMouseHandle& event) override;

    int32_t Direction;
};

class TUpText : public TStepText {
public:
    explicit TUpText(std::string name) : TStepText(std::move(name), 1) {}
    const char* ClassName() const override { return "TUpText"; }
};

class TDownText : public TStepText {
public:
    explicit TDownText(std::string name) : TStepText(std::move(name), -1) {}
    const char* ClassName() const override { return "TDownText"; }
};

class TXDispText : public TUnitText {
public:
    using TUnitText::TUnitText;
    void Paint() override;
    const char* ClassName() const override { return "TXDispText"; }
};

// A per-channel value of the chart mode.
class TMultiText : public TMeasText {
public:
    using TMeasText::TMeasText;
    const char* ClassName() const override { return "TMultiText"; }
};

// Its channel's value of the chart statistic, grey while the chart shows only another channel. A left
// press selects its channel and, on the current channel or with all channels charted, switches between
// one channel and all.
class TChartText : public TMultiText {
public:
    using TMultiText::TMultiText;
    void Paint() override;
    uint32_t ChannelColour() const;
    void HandleMouse(const TMouseHandle& event) override;
    const char* ClassName() const override { return "TChartText"; }
};

// Its channel's value of the chart statistic at the chart cursor; "N/A" when the cursor lies beyond the
// channel's history.
class TCursorText : public TChartText {
public:
    using TChartText::TChartText;
    // The chart entry nearest the cursor; false beyond the data.
    bool CursorIndex(int32_t& index) const;
    void Paint() override;
    const char* ClassName() const override { return "TCursorText"; }
};

class TChartEdit;

// The chart's vertical span (upper limit less lower), in the chart statistic's unit.
class TYDispText : public TUnitText {
public:
    using TUnitText::TUnitText;
    void Paint() override;
    const char* ClassName() const override { return "TYDispText"; }

    TChartEdit* MinEdit = nullptr;
    TChartEdit* MaxEdit = nullptr;
};

// The large value of one channel: the text it is linked to read back and written again with four digits
// in the channel's prefix range; "N/A" when it does not read as a number.
class TChartFocusText : public TMultiText {
public:
    using TMultiText::TMultiText;
    void Paint() override;
    const char* ClassName() const override { return "TChartFocusText"; }

    TText* Linked = nullptr;
};

class TMeterSelect : public TSelectText {
public:
    using TSelectText::TSelectText;
    virtual void SetActive(bool active) {
        Active = active;
        UpdateColour();
    }
    virtual void UpdateColour();
    const char* ClassName() const override { return "TMeterSelect"; }

    bool Active = false;
    uint32_t OnColour = 0;
    uint32_t OffColour = 0;
    TKelLibDriver* Driver = nullptr;
};

// A selector of one driver setting: its options, the one in effect and what choosing one does.
class TControlText : public TMeterSelect {
public:
    using TMeterSelect::TMeterSelect;

    virtual void Choose(int32_t index) = 0;
    virtual TOptionList Options() const = 0;
    virtual int32_t Current() const = 0;
    // Options and selection from the driver.
    void RefreshOptions();
    void UpdateColour() override;
    void HandleMouse(const TMouseHandle& event) override;
    void Notify(const TWidgetMsg& msg) override;
    void Paint() override;
    const char* ClassName() const override { return "TControlText"; }
};

// Each channel by name, available while enabled.
class TChannelText : public TControlText {
public:
    using TControlText::TControlText;
    void Choose(int32_t index) override;
    TOptionList Options() const override;
    int32_t Current() const override;
    const char* ClassName() const override { return "TChannelText"; }
};

// "AC Coupled" or "DC Coupled", the current channel's input coupling.
class TCouplingText : public TControlText {
public:
    using TControlText::TControlText;
    void Choose(int32_t index) override;
    TOptionList Options() const override;
    int32_t Current() const override;
    const char* ClassName() const override { return "TCouplingText"; }
};

// "Live" or "Cursor", the chart's cursor mode.
class TCursorSelectText : public TControlText {
public:
    using TControlText::TControlText;
    // Re-links the large per-channel values after a choice.
    std::function<void()> Relink;
    void Choose(int32_t index) override;
    TOptionList Options() const override;
    int32_t Current() const override;
    const char* ClassName() const override { return "TCursorSelectText"; }
};

// The chart's time scale.
class TTimeScaleText : public TControlText {
public:
    using TControlText::TControlText;
    void Choose(int32_t index) override;
    TOptionList Options() const override;
    int32_t Current() const override;
    const char* ClassName() const override { return "TTimeScaleText"; }
};

// The chart history's span.
class TTimeBufferText : public TControlText {
public:
    using TControlText::TControlText;
    void Choose(int32_t index) override;
    TOptionList Options() const override;
    int32_t Current() const override;
    const char* ClassName() const override { return "TTimeBufferText"; }
};

// The statistic the chart shows, available as the measurement table says.
class TMeasurementText : public TControlText {
public:
    using TControlText::TControlText;
    void Choose(int32_t index) override;
    TOptionList Options() const override;
    int32_t Current() const override;
    const char* ClassName() const override { return "TMeasurementText"; }
};

// "DC Mode", "AC Mode" or "Overlay", the chart's scale mode.
class TChartScaleText : public TControlText {
public:
    using TControlText::TControlText;
    void Choose(int32_t index) override;
    TOptionList Options() const override;
    int32_t Current() const override;
    const char* ClassName() const override { return "TChartScaleText"; }
};

} // namespace quindral
