/*
 * Draws the meter screen's texts from the driver and the store reader each is given, and writes
 * the user's choices back to the driver. A column value passes its unit, description and
 * multiplier to the main, error and description texts when pressed. Those texts then read the
 * focused or chart statistic from the current channel's store. Selectors built on TControlText
 * supply Options, Current and Choose, and the shared HandleMouse, Notify and Paint turn these into
 * a pop-up list and a caption. Most actions end by setting the driver's refresh flag, which is
 * also what lets a throttled text take a new value.
 */
#include "display/MeterText.h"

#include <charconv>
#include <cmath>

#include "display/ChartEdit.h"
#include "meter/Palette.h"

namespace quindral {

namespace {
// With a decimal point whatever the user's locale says, like every other number on the screen.
std::string Fixed(double v, int decimals) {
    // Fixed notation of the largest double needs over 300 integer digits, so the buffer is sized
    // beyond that; any conversion failure still yields "N/A" rather than a partial text.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc{} ? std::string(buffer, r.ptr) : std::string("N/A");
}

// Null both without a driver and while the connection state is not 2, the same state DataStoreOf
// requires before reading.
meter::TChannel* CurrentChannel(TKelLibDriver* driver) {
    return driver && driver->ConnectionState == 2 ? driver->CurrentChannelObject() : nullptr;
}

bool ChartMode(const TKelLibDriver* driver) {
    return driver && driver->Mode == 2;
}
} // namespace

TDataStore* TMeterText::DataStoreOf(int32_t channel) const {
    // Nothing is read while not connected: the stores would show the last device's values.
    if (!Store || !Driver || Driver->ConnectionState != 2) return nullptr;
    // A negative channel stands for the driver's current channel.
    return Store->DataStore(channel >= 0 ? channel : Driver->CurrentChannel);
}

std::string TThrottleText::Throttle(const std::string& fresh) {
    // Unthrottled texts always take the fresh text. Throttled ones keep HeldText until a refresh
    // is flagged, and stay empty if that never happens or there is no driver.
    if (!Throttled || (Driver && Driver->Refresh)) HeldText = fresh;
    return HeldText;
}

void TUnitText::SetFormat(TFormatClass* formatter, int32_t digits, const std::string& unit,
                          const std::string& description, uint32_t minPrefix, uint32_t maxPrefix) {
    Formatter = formatter;
    Digits = digits;
    Unit = unit;
    Description = description;
    MinPrefix = minPrefix;
    MaxPrefix = maxPrefix;
}

std::string TUnitText::FormatText(double v, int32_t stat) {
    const TDataStore* d = DataStoreOf(-1);
    // A statistic that is not continuous is rounded before scaling. For example, 3.6 becomes 4,
    // and under the default rounding mode 2.5 becomes 2.
    if (d && !d->IsContinuous(stat)) v = std::nearbyint(v);
    ShownValue = Multiplier * v;
    // ShownValue is updated even when there is no formatter, so it stays current while the text is
    // empty.
    if (!Formatter) return {};
    return Formatter->FormatValue(ShownValue, Digits, Unit, MinPrefix, MaxPrefix);
}

void TMeasText::SetStat(int32_t stat) {
    Stat = stat;
    // An out-of-range statistic is still stored in Stat, but the unit and description keep their
    // previous values.
    if (Driver && stat >= 0 && stat < StatCount) {
        const TMeasStat s = Driver->Stat(stat);
        Unit = s.Unit;
        Description = s.Short;
    }
}

int32_t TMeasText::ReadChannel() const {
    if (Channel >= 0) return Channel;
    return Driver ? Driver->CurrentChannel : 0;
}

double TMeasText::ReadValue() const {
    const TDataStore* d = DataStoreOf(ReadChannel());
    return d ? d->Value(Stat) : 0.0;
}

void TStatText::Focus() {
    if (Driver) {
        // FocusStat is a byte, so the statistic index is truncated to 8 bits here.
        Driver->Meas.FocusStat = static_cast<uint8_t>(Stat);
        Driver->Refresh = true;
    }
    // Each focus text that is wired up takes this column as its source, copying its unit,
    // description and multiplier at this moment.
    for (TFocusText* t : {Main, Error, Desc})
        if (t) t->SetSource(this);
}

void TStatText::HandleMouse(const TMouseHandle& event) {
    // Hidden columns ignore presses, so an invisible column cannot steal the focus.
    if (event.Kind == TMouseHandle::LeftDown && Visible) Focus();
}

void TStatText::Paint() {
    DrawText(Colour, ValueText(ReadValue()));
}

std::string TDutyText::ValueText(double v) {
    return Fixed(v, 1) + " / " + Fixed(100.0 - v, 1) + "%";
}

TSRText::TSRText(std::string name)
    : TStatText(std::move(name)), PopUpList(std::make_unique<TPopUpToggle>(Name + ".PopUp")) {
    AddChild(PopUpList.get(), BeforeChildren);
}

void TSRText::HandleMouse(const TMouseHandle& event) {
    meter::TChannel* c = CurrentChannel(Driver);
    // Anything other than a context request, or a channel with no time base, falls back to the
    // column's left-press focusing.
    if (event.Kind != TMouseHandle::ContextRequest || !c || !c->TimeBase || !Formatter) {
        TStatText::HandleMouse(event);
        return;
    }
    c->SetManual(true);
    TOptionList options;
    // Rates are listed from last to first, but each option keeps its rate index as its value, so
    // Selected can be set straight from RateIndex.
    for (int32_t i = Driver->Rates.Count() - 1; i >= 0; --i)
        options.push_back({Formatter->FormatValue(Driver->Rates.Get(i), 4, Unit, 0, 8), i, true});
    PopUpList->SetOptions(options);
    PopUpList->Selected = c->TimeBase->RateIndex;
    PopUpList->HandleMouse(event);
}

void TSRText::Notify(const TWidgetMsg& msg) {
    meter::TChannel* c = CurrentChannel(Driver);
    if (msg.Kind != TWidgetMsg::ValueChanged || !c || !c->TimeBase) return;
    // Applies the chosen index to the time base, then flags a refresh so throttled texts pick up
    // the new rate.
    c->TimeBase->SetRateIndex(msg.Index);
    Driver->Refresh = true;
    Change();
}

void TFocusText::SetSource(TStatText* source) {
    Source = source;
    if (!source) return;
    Unit = source->Unit;
    Description = source->Description;
    Multiplier = source->Multiplier;
    meter::TChannel* c = CurrentChannel(Driver);
    if (source->IsVoltage() && c) {
        // A voltage source pins the prefix to the channel's units so the value does not jump
        // between prefixes. Any other source may range over prefixes 0 to 8.
        MinPrefix = MaxPrefix = static_cast<uint32_t>(c->Units);
    } else {
        MinPrefix = 0;
        MaxPrefix = 8;
    }
}

int32_t TFocusText::ShownStat() const {
    if (!Driver) return Source ? Source->Stat : 0;
    // Without a driver the source's own statistic is used, or statistic 0 when there is no source
    // either.
    return ChartMode(Driver) ? Driver->Meas.ChartStat : Driver->Meas.FocusStat;
}

uint32_t TFocusText::SourceColour() const {
    // An inactive text is always off-coloured; otherwise the source's on colour wins over this
    // text's own.
    if (!Active) return OffColour;
    return Source ? Source->OnColour : OnColour;
}

void TMainText::Paint() {
    const int32_t stat = ShownStat();
    const TDataStore* d = DataStoreOf(-1);
    const double v = d ? d->Value(stat) : 0.0;
    // A duty source formats through its own ValueText, producing "d / (100 - d)%" instead of a
    // unit value. Both forms still pass through Throttle.
    const bool duty = dynamic_cast<TDutyText*>(Source) != nullptr;
    const std::string fresh = duty ? Source->ValueText(v) : FormatText(v, stat);
    DrawText(SourceColour(), Throttle(fresh));
}

void TErrorText::Paint() {
    if (!Driver) return;
    const TDataStore* d = DataStoreOf(-1);
    // -1 marks a missing value, covering both a missing store and the store's own error result,
    // and is shown as "N/A".
    const double e = d ? d->Error(ShownStat()) : -1.0;
    const std::string text = e == -1.0 ? "N/A" : "\xC2\xB1" + Fixed(e, 2) + "%";
    meter::TChannel* c = CurrentChannel(Driver);
    // Off colour when inactive. In chart mode with a connected channel, the channel's colour.
    // Otherwise the source's colour.
    const uint32_t colour = !Active ? OffColour : ChartMode(Driver) && c ? c->Colour : SourceColour();
    DrawText(colour, text);
}

void TRangeText::Paint() {
    meter::TChannel* c = CurrentChannel(Driver);
    double range = -1.0;
    // Stays at -1 ("N/A") unless the current channel has at least one input range.
    if (c && c->Range && !c->Range->Ranges.empty()) range = c->Range->CurrentRange().FullScale;
    std::string text = "N/A";
    if (range != -1.0 && Formatter) text = "\xC2\xB1" + Formatter->FormatValue(range, 5, "V", 0, 8);
    DrawText(Active && c ? c->Colour : OffColour, text);
}

void TDescText::Paint() {
    if (!Visible || !Aligner) return;
    // The box starts where the main value's text ends, 20 px above the bottom of its area.
    if (MainValue) Aligner->Rect.Left = MainValue->TextRect.Right;
    // Realign must follow both rectangle changes so Bounds reflects the new box before the width
    // test below.
    Aligner->Rect.Top = Aligner->Rect.Bottom - 20;
    Realign();
    // The description is dropped entirely rather than clipped when it is wider than the box.
    const std::string text = TextWidth(Description) > Bounds.Rect.Width() ? "" : Description;
    DrawText(SourceColour(), text);
}

void TRunText::Paint() {
    if (!Active || !Driver) {
        DrawText(OffColour, "OFF");
        return;
    }
    // Run states other than 0 and 2 all draw as running.
    switch (Driver->RunState) {
    case 0:
        DrawText(OnColour, "Paused");
        break;
    case 2:
        DrawText(RecordingColour, "RECORDING");
        break;
    default:
        DrawText(OnColour, "Running");
        break;
    }
}

void TRunText::HandleMouse(const TMouseHandle& event) {
    if (event.Kind != TMouseHandle::LeftDown || !Active || !Driver) return;
    // A lock search is started only in detector mode 0; the refresh is flagged either way.
    if (Driver->DetectorMode() == 0) Driver->FindLock(1);
    Driver->Refresh = true;
}

void TSearchText::Paint() {
    if (!Driver) return;
    static const char* const modes[] = {"Auto", "Manual", "Mixed"};
    const int32_t mode = Driver->DetectorMode();
    // Detector modes outside 0 to 2 are drawn as the first mode name.
    DrawText(Colour, modes[mode >= 0 && mode <= 2 ? mode : 0]);
}

void TSearchText::HandleMouse(const TMouseHandle& event) {
    if (event.Kind != TMouseHandle::LeftDown || !Active || !Driver) return;
    Driver->ToggleManual();
    Driver->Refresh = true;
    Change();
}

void TLockText::Paint() {
    // The lock status is blank unless the detector is in mode 0, the only mode in which TRunText
    // starts a lock search.
    if (!Active || !Driver || Driver->DetectorMode() != 0) {
        DrawText(Colour, "");
        return;
    }
    if (Driver->LockState())
        DrawText(OnColour, "Locked");
    else
        DrawText(SearchColour, "Searching...");
}

void TConnectText::Paint() {
    if (MessageMode) {
        DrawText(MessageColour, Message);
        return;
    }
    const uint8_t state = Driver ? Driver->ConnectionState : 0;
    if (state == 2) {
        const std::string& link = Driver->LinkText;
        const std::size_t colon = link.find(':');
        // Only the part after the first colon of the link text is shown, so "a:b" shows "b". A
        // link without a colon is shown whole.
        const std::string tail = colon == std::string::npos ? link : link.substr(colon + 1);
        DrawText(OnColour, Driver->ModelId + " | " + Driver->Identity + " | " + tail);
    } else if (state == 1) {
        DrawText(FailedColour, "Failed to connect to a Quindral. Click SETUP.");
    } else {
        DrawText(OffColour, "Not Connected.");
    }
}

void TVersionText::Paint() {
    DrawText(Colour, "Quindral Chart 2.0 Build RI22Z");
}

void TStepText::Paint() {
    DrawText(Colour, Direction > 0 ? ">" : "<");
}

void TStepText::HandleMouse(const TMouseHandle& event) {
    if (event.Kind != TMouseHandle::LeftDown || !Active || !Driver) return;
    if (ChartMode(Driver)) {
        if (Direction > 0)
            Driver->TimeScale.Next();
        else
            Driver->TimeScale.Prev();
    } else if (meter::TChannel* c = CurrentChannel(Driver); c && c->Range) {
        // With an empty range list, last is -1. The upper bound is therefore raised to 0 so that
        // std::clamp gets a valid range.
        const int32_t last = static_cast<int32_t>(c->Range->Ranges.size()) - 1;
        // The step stops at either end: with three ranges, stepping up from index 2 stays at 2.
        c->Range->Current = std::clamp(c->Range->Current + Direction, 0, std::max(last, 0));
    }
    Driver->Refresh = true;
    Change();
}

void TXDispText::Paint() {
    if (!Driver) return;
    const std::string value = TFormatClass::FormatDuration(Driver->TimeScale.Value());
    const std::string full = "X = " + value;
    // The "X = " prefix is dropped when the full text would not fit the bounds.
    DrawText(Colour, TextWidth(full) > Bounds.Rect.Width() ? value : full);
}

uint32_t TChartText::ChannelColour() const {
    if (!Active || !Driver || Channel < 0 || Channel >= Driver->ChannelCount()) return OffColour;
    // A channel other than the current one is drawn in the other-channel colour only while the
    // chart shows a single channel.
    const bool other = !Driver->ChartAllChannels && Channel != Driver->CurrentChannel;
    return other ? OtherChannelColour : Driver->Channel(Channel).Colour;
}

void TChartText::Paint() {
    if (!Driver) return;
    SetStat(Driver->Meas.ChartStat);
    DrawText(ChannelColour(), FormatText(ReadValue(), Stat));
}

void TChartText::HandleMouse(const TMouseHandle& event) {
    if (event.Kind != TMouseHandle::LeftDown || !Active || !Driver) return;
    // Pressing the current channel, or any channel while all are charted, toggles between one and
    // all. Pressing another channel while only one is charted just selects it.
    if (Channel == Driver->CurrentChannel || Driver->ChartAllChannels) Driver->ToggleChartAllChannels();
    Driver->SelectChannel(Channel);
    Driver->Refresh = true;
    Change();
}

bool TCursorText::CursorIndex(int32_t& index) const {
    const TChart* chart = Store && Driver && Driver->ConnectionState == 2 ? Store->Chart(Channel) : nullptr;
    if (!chart || chart->Count() == 0) return false;
    // A cursor further back than the oldest entry lies beyond the data.
    const double t = chart->Time(chart->Count() - 1) - Driver->CursorTime;
    if (t < chart->Time(0)) return false;
    // A negative index from the chart also counts as no entry.
    index = chart->IndexBeforeNewest(Driver->CursorTime);
    return index >= 0;
}

void TCursorText::Paint() {
    if (!Driver) return;
    SetStat(Driver->Meas.ChartStat);
    int32_t index = -1;
    const std::string text =
        CursorIndex(index) ? FormatText(Store->Chart(Channel)->Value(Stat, index), Stat) : "N/A";
    DrawText(ChannelColour(), text);
}

void TYDispText::Paint() {
    if (!Driver || !MinEdit || !MaxEdit) return;
    const int32_t stat = Driver->Meas.ChartStat;
    const double span = MaxEdit->EffectiveValue() - MinEdit->EffectiveValue();
    const std::string value =
        Formatter ? Formatter->FormatValue(span, 4, Driver->Stat(stat).Unit, 0, 8) : std::string{};
    const std::string full = "Y = " + value;
    // Voltage statistics take the channel's colour, the others their column's.
    meter::TChannel* c = CurrentChannel(Driver);
    uint32_t colour = OffColour;
    // Statistics up to StatFilteredMax take the current channel's colour, or OnColour without a
    // channel. Later statistics take their own table colour.
    if (Active) colour = stat <= StatFilteredMax ? (c ? c->Colour : OnColour) : Driver->Stat(stat).Colour;
    DrawText(colour, TextWidth(full) > Bounds.Rect.Width() ? value : full);
}

void TChartFocusText::Paint() {
    if (!Driver || !Linked) return;
    bool ok = false;
    // The linked text is parsed back into a number, so the value shown is whatever that text last
    // displayed.
    const double v = TFormatClass::ParseValue(Linked->Text, ok);
    meter::TChannel* c =
        Channel >= 0 && Channel < Driver->ChannelCount() ? &Driver->Channel(Channel) : nullptr;
    const int32_t stat = Driver->Meas.ChartStat;
    const bool voltage = stat <= StatFilteredMax && c;
    // For voltage statistics both prefix bounds are the channel's units. Otherwise the prefix
    // ranges from 0 to 8.
    const uint32_t prefix = voltage ? static_cast<uint32_t>(c->Units) : 0;
    std::string text = "N/A";
    if (ok && Formatter)
        text = Formatter->FormatValue(v, 4, Driver->Stat(stat).Unit, prefix, voltage ? prefix : 8);
    DrawText(Active && c ? c->Colour : OffColour, text);
}

void TMeterSelect::UpdateColour() {
    Colour = Active ? OnColour : OffColour;
}

void TControlText::UpdateColour() {
    meter::TChannel* c = CurrentChannel(Driver);
    if (!Active || !c)
        Colour = OffColour;
    else
        Colour = c->Enabled ? c->Colour : c->DimColour;
}

void TControlText::RefreshOptions() {
    PopUpList->SetOptions(Options());
    PopUpList->Selected = Current();
}

void TControlText::HandleMouse(const TMouseHandle& event) {
    if (!Active) return;
    // Options and selection are reloaded from the driver before each mouse event, so the pop-up
    // never shows a stale list.
    RefreshOptions();
    TMeterSelect::HandleMouse(event);
}

void TControlText::Notify(const TWidgetMsg& msg) {
    if (msg.Kind != TWidgetMsg::ValueChanged) return;
    Choose(msg.Index);
    if (Driver) Driver->Refresh = true;
    Change();
}

void TControlText::Paint() {
    UpdateColour();
    const TOptionList options = Options();
    const int32_t current = Current();
    std::string text;
    // The caption of the last option whose value matches is used; with no match the text is empty.
    for (const TPopUpOption& o : options)
        if (o.Value == current) text = o.Caption;
    DrawText(Colour, text);
}

void TChannelText::Choose(int32_t index) {
    // Choices of disabled or out-of-range channels are ignored.
    if (Driver && index >= 0 && index < Driver->ChannelCount() && Driver->Channel(index).Enabled)
        Driver->SelectChannel(index);
}

TOptionList TChannelText::Options() const {
    TOptionList out;
    if (!Driver) return out;
    for (int32_t i = 0; i < Driver->ChannelCount(); ++i)
        out.push_back({Driver->Channel(i).Name, i, Driver->Channel(i).Enabled});
    return out;
}

int32_t TChannelText::Current() const {
    return Driver ? Driver->CurrentChannel : 0;
}

void TCouplingText::Choose(int32_t index) {
    if (Driver) Driver->SetCurrentCoupling(index);
}

TOptionList TCouplingText::Options() const {
    return {{"AC Coupled", 0, true}, {"DC Coupled", 1, true}};
}

int32_t TCouplingText::Current() const {
    // Without a driver, the coupling reads as 1, the DC option.
    return Driver ? Driver->CurrentCoupling() : 1;
}

void TCursorSelectText::Choose(int32_t index) {
    if (Driver) Driver->CursorMode = static_cast<uint8_t>(index);
    // Relink is called even without a driver, after the cursor mode has been written.
    if (Relink) Relink();
}

TOptionList TCursorSelectText::Options() const {
    return {{"Live", 0, true}, {"Cursor", 1, true}};
}

int32_t TCursorSelectText::Current() const {
    return Driver ? Driver->CursorMode : 0;
}

void TTimeScaleText::Choose(int32_t index) {
    if (Driver) Driver->TimeScale.SetIndex(index);
}

TOptionList TTimeScaleText::Options() const {
    TOptionList out;
    if (!Driver) return out;
    for (int32_t i = 0; i < Driver->TimeScale.Count(); ++i)
        out.push_back({TFormatClass::FormatDuration(Driver->TimeScale.Values->Get(i)), i, true});
    return out;
}

int32_t TTimeScaleText::Current() const {
    return Driver ? Driver->TimeScale.Index : 0;
}

void TTimeBufferText::Choose(int32_t index) {
    if (Driver) Driver->TimeBuffer.SetIndex(index);
}

TOptionList TTimeBufferText::Options() const {
    TOptionList out;
    if (!Driver) return out;
    for (int32_t i = 0; i < Driver->TimeBuffer.Count(); ++i)
        out.push_back({TFormatClass::FormatDuration(Driver->TimeBuffer.Values->Get(i)), i, true});
    return out;
}

int32_t TTimeBufferText::Current() const {
    return Driver ? Driver->TimeBuffer.Index : 0;
}

void TMeasurementText::Choose(int32_t index) {
    // Out-of-range indices leave the chart statistic unchanged.
    if (Driver && index >= 0 && index < StatCount) Driver->Meas.ChartStat = static_cast<uint8_t>(index);
}

TOptionList TMeasurementText::Options() const {
    TOptionList out;
    if (!Driver) return out;
    for (int32_t i = 0; i < StatCount; ++i)
        out.push_back({Driver->Stat(i).Name, i, Driver->Stat(i).Visible});
    return out;
}

int32_t TMeasurementText::Current() const {
    return Driver ? Driver->Meas.ChartStat : 0;
}

void TChartScaleText::Choose(int32_t index) {
    if (Driver) Driver->SetChartScaleMode(static_cast<uint8_t>(index));
}

TOptionList TChartScaleText::Options() const {
    TOptionList out;
    if (!Driver) return out;
    // One option per chart scale mode, with names and availability taken from the driver's scale
    // table.
    for (int32_t i = 0; i < TCSModeObj::Count; ++i)
        out.push_back({Driver->ChartScale.Stats[static_cast<std::size_t>(i)].Name, i,
                       Driver->ChartScale.Stats[static_cast<std::size_t>(i)].Visible});
    return out;
}

int32_t TChartScaleText::Current() const {
    return Driver ? Driver->ChartScale.Selected : 0;
}

} // namespace quindral
