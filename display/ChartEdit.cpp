/*
 * Ties each limit box to a limit object of the driver and routes presses, typed values and
 * painting through it. Limits picks the shared ChannelScale while all channels are shown,
 * otherwise the current channel's scales, and indexes either by the chart statistic. Each accessor
 * copes with a missing limit: setters do nothing, getters return 0 and IsAuto reports true.
 */
#include "display/ChartEdit.h"

#include <cctype>
#include <cmath>

#include "meter/FormatClass.h"
#include "meter/KelLibDriver.h"

namespace quindral {

TScaleObj* TChartEdit::Limits(bool upper) const {
    if (!Driver) return nullptr;
    const int32_t stat = Driver->Meas.ChartStat;
    TChannelScale* scales = &Driver->ChannelScale;
    if (!Driver->ShowsAllChannels()) {
        meter::TChannel* c = Driver->CurrentChannelObject();
        // Without a current channel there is no limit, which also makes the box inactive.
        if (!c) return nullptr;
        scales = c->Scales.get();
    }
    return upper ? &scales->Upper(stat) : &scales->Lower(stat);
}

double TChartEdit::EffectiveValue() {
    TScaleObj* l = Limit();
    return l ? l->Effective() : 0.0;
}

void TChartEdit::SetManual(double v) {
    if (TScaleObj* l = Limit()) l->SetManual(v);
}

double TChartEdit::Manual() {
    TScaleObj* l = Limit();
    return l ? l->GetManual() : 0.0;
}

void TChartEdit::SetAutoValue(double v) {
    if (TScaleObj* l = Limit()) l->AutoValue = v;
}

double TChartEdit::AutoValue() {
    TScaleObj* l = Limit();
    return l ? l->AutoValue : 0.0;
}

bool TChartEdit::IsAuto() {
    TScaleObj* l = Limit();
    return !l || l->Auto;
}

void TChartEdit::SetAuto(bool flag) {
    if (TScaleObj* l = Limit()) l->Auto = flag;
}

bool TChartEdit::Inactive() const {
    // Active only with ConnectionState 2 and a chart scale other than 2, the Overlay mode.
    return !Driver || Driver->ConnectionState != 2 || Driver->ChartScale.Selected == 2 || !Limit();
}

void TChartEdit::HandleMouse(const TMouseHandle& event) {
    if (!Visible || Inactive()) return;
    if (event.Kind == TMouseHandle::LeftDown) {
        // A left press only toggles between automatic and manual; every other mouse event goes to
        // the editor.
        SetAuto(!IsAuto());
        Change();
        return;
    }
    TEditText::HandleMouse(event);
}

void TChartEdit::Notify(const TWidgetMsg& msg) {
    if (msg.Kind == TWidgetMsg::ValueChanged && !Inactive()) {
        std::string upper = msg.Text;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The automatic value is read before automatic mode is turned off, so typing "A" in any
        // case fixes the current automatic limit as the manual one.
        const double automatic = AutoValue();
        SetAuto(false);
        bool ok = false;
        const double v = TFormatClass::ParseValue(msg.Text, ok);
        // Any committed text switches the box to manual; text that is neither "A" nor a value
        // leaves the previous manual limit in place.
        if (upper == "A")
            SetManual(automatic);
        else if (ok)
            SetManual(v);
    }
    TEditText::Notify(msg);
}

void TChartEdit::Paint() {
    if (!Visible) return;
    const bool inactive = Inactive();
    // Editability is brought in line with the box's activity on every paint.
    if (Editable == inactive) SetEditable(!inactive);
    if (!Driver || !Formatter) return;
    const double v = EffectiveValue();
    std::string text = "ERROR";
    // A non-finite limit shows "ERROR", as does a formatter that throws.
    if (std::isfinite(v)) {
        try {
            text = Formatter->FormatValue(v, 4, Driver->Stat(Driver->Meas.ChartStat).Unit, 0, 8);
        } catch (const std::exception&) {
            // The box says so rather than showing a stale limit.
        }
    }
    Text = text;
    // Inactive wins over the mode; otherwise the colour tells automatic from manual.
    Colour = inactive ? InactiveColour : IsAuto() ? AutoColour : ManualColour;
    DrawText(Colour, Text);
}

} // namespace quindral
