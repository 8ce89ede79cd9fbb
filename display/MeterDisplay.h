// The instrument screen: the regions of the paint box, the texts, lines and plots on them, and the rules
// for what each shows in the voltage meter (mode 0), function meter (1) and chart (2) modes. It reads
// the meter driver and writes the choices made on the screen back to it. The owner (the main window)
// calls Setup once, Resize on every paint-box resize, and flushes DataUpdate, PaintUpdate and
// FlipUpdate in that order from its timer. User-interface thread only.
#pragma once

#include <QMenu>
#include <array>
#include <memory>
#include <vector>

#include "display/ChartDisplay.h"
#include "display/Display.h"
#include "display/MeterText.h"
#include "display/SingleDisplay.h"
#include "display/TriggerBar.h"
#include "meter/FormatClass.h"

namespace quindral {

class TMeterDisplay {
public:
    static constexpr std::array<int32_t, 5> SmallSizes{10, 12, 13, 14, 16};
    static constexpr std::array<int32_t, 5> LargeSizes{14, 14, 14, 16, 18};
    static constexpr std::array<double, 5> Thresholds{0.8, 2.0, 3.0, 4.0, 4.0};
    static constexpr int32_t PairHeight = 34; // one label and its value in a column
    static constexpr int32_t TracePoints = 1024;

    TMeterDisplay();
    ~TMeterDisplay();
    TMeterDisplay(const TMeterDisplay&) = delete;
    TMeterDisplay& operator=(const TMeterDisplay&) = delete;

    // driver, the store's data stores and charts (entry k for channel k), paintBox and popupMenu outlive
    // the display. The paint box's size when it first has one is the base size that fonts and the side
    // columns scale from.
    void Setup(TKelLibDriver* driver, TDataStores& dataStores, TCharts& charts, TPaintBox* paintBox,
               QMenu* popupMenu);
    void Resize();
    void SetMode(uint8_t mode);
    void SetConnected(bool connected);
    void ChannelsChanged();
    void HandleMouse(const TMouseHandle& event);
    void BeginMessage();
    void ShowMessage(uint32_t colour, const std::string& text);
    void EndMessage();

    // Width of each side column at the paint box's current width.
    int32_t SideWidth(int32_t width) const;
    nlohmann::json Describe() const { return Display.Describe(); }

    TKelLibDriver* Driver = nullptr;
    TPaintBox* PaintBox = nullptr;
    QMenu* PopupMenu = nullptr;
    TDisplay Display;
    TUpdate DataUpdate;
    TUpdate& PaintUpdate;
    TUpdate& FlipUpdate;
    TFormatClass Formatter;
    TStoreArrays Store;
    int32_t BaseWidth = 0;
    int32_t BaseHeight = 0;
    bool Connected = false;
    uint8_t Mode = 0;

    // Regions, in their realign order.
    TAligner Screen{"Screen"}, StatusArea{"StatusArea"}, DivideRow{"DivideRow"},
        SelectorColumn{"SelectorColumn"}, AxisBand{"AxisBand"}, RightStep{"RightStep"}, LeftStep{"LeftStep"},
        AxisCentre{"AxisCentre"}, TopBar{"TopBar"}, Plot{"Plot"}, TriggerStrip{"TriggerStrip"},
        MinEditBox{"MinEditBox"}, MaxEditBox{"MaxEditBox"}, LeftColumn{"LeftColumn"},
        RightColumn{"RightColumn"}, StatusLine{"StatusLine"}, FooterLine{"FooterLine"}, MainArea{"MainArea"},
        DescArea{"DescArea"}, ReadoutBand{"ReadoutBand"};

    TPanelRect Background{"Background"};
    TPanelRect PlotFrame{"PlotFrame"};
    TVoltageDisplay VoltagePlot{"VoltagePlot"};
    TCorrDisplay CorrPlot{"CorrPlot"};
    TChartDisplay ChartPlot{"ChartPlot"};
    TTriggerBar TriggerBar{"TriggerBar"};
    TDivideLine DivideLine{"DivideLine"};
    std::vector<std::unique_ptr<TLabelText>> VoltLabels;
    std::vector<std::unique_ptr<TStatText>> VoltValues;
    std::vector<std::unique_ptr<TLabelText>> FreqLabels;
    std::vector<std::unique_ptr<TStatText>> FreqValues;
    TRunText RunText{"RunText"};
    TSearchText SearchText{"SearchText"};
    TLockText LockText{"LockText"};
    TDownText DownText{"DownText"};
    TUpText UpText{"UpText"};
    TTBText TBText{"TBText"};
    TTimeScaleText TimeScaleText{"TimeScaleText"};
    TXDispText XDispText{"XDispText"};
    TYDispText YDispText{"YDispText"};
    TMainText MainText{"MainText"};
    TDescText DescText{"DescText"};
    TConnectText ConnectText{"ConnectText"};
    TVersionText VersionText{"VersionText"};
    TChannelText ChannelText{"ChannelText"};
    TMeasurementText MeasurementText{"MeasurementText"};
    TCouplingText CouplingText{"CouplingText"};
    TCursorSelectText CursorSelectText{"CursorSelectText"};
    TTimeBufferText TimeBufferText{"TimeBufferText"};
    TRangeText RangeText{"RangeText"};
    TErrorText ErrorText{"ErrorText"};
    TChartScaleText ChartScaleText{"ChartScaleText"};
    // Chart mode, one of each per channel of the connected device, placed by the k-th enabled channel.
    std::vector<std::unique_ptr<TLabelText>> ChartLabels;
    std::vector<std::unique_ptr<TChartText>> ChartValues;
    std::vector<std::unique_ptr<TChartFocusText>> ChartFocus;
    std::vector<std::unique_ptr<TLabelText>> CursorLabels;
    std::vector<std::unique_ptr<TCursorText>> CursorValues;

private:
    void BuildColumns();
    void Place(TDisplayWidget& w, TAligner& a, int32_t column, int32_t row);
    void AnchorRegions();
    void ApplyVisibility();
    void BuildChannelTexts();
    void PlaceChannelTexts();
    void BuildTraces();
    // The large per-channel values follow the cursor values in Cursor mode, the chart values in Live.
    void RelinkFocus();
    void SetupChart(const std::string& face);
    void UpdateData();
    TStatText* MeanValue() const { return VoltValues[2].get(); }
    std::vector<TMeterText*> MeterTexts();
    std::vector<TControlText*> Selectors();
};

} // namespace quindral
