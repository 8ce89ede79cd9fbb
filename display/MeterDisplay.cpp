/*
 * Builds, lays out and updates the instrument screen. The constructor creates the side-column
 * texts and wraps the display's paint handler. Setup then anchors the regions, initialises every
 * text and plot, and registers widgets in paint order and aligners in realign order. It ends by
 * applying the mode, the disconnected state and a first Resize. Resize recomputes the region edges
 * that are not anchored from the paint box's size. SetMode, SetConnected and ApplyVisibility
 * decide what shows; on each connect, the chart traces and the per-channel texts are rebuilt from
 * the driver's channels. Setup has to run before the other public calls, since they read Driver,
 * PaintBox and Store.DataStores.
 */
#include "display/MeterDisplay.h"

#include <algorithm>

#include "meter/Palette.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {
// Looks up a palette entry by index; the fixed colours on this screen are passed through it.
uint32_t P(int32_t index) {
    return PaletteColour(index);
}

// One label and value row of a side column: the label's caption, the statistic the value text
// shows, and the palette index of the value's colour.
struct TColumnRow {
    const char* Caption;
    int32_t Stat;
    int32_t Colour;
};
// Rows of the left column, top to bottom; entry i configures VoltLabels[i] and VoltValues[i], so
// entry 2 is the value MeanValue returns.
constexpr TColumnRow VoltRows[] = {
    {"V p-p", StatPeakToPeak, 82}, {"V rms", StatRms, 82}, {"V mean", StatMean, 82},
    {"V max", StatMax, 82},        {"V min", StatMin, 82},
};
// Rows of the right column. BuildColumns picks each value's class from Stat, and Setup casts
// FreqValues[3] to TSRText, which holds only while the StatSampleRate row stays fourth.
constexpr TColumnRow FreqRows[] = {
    {"Duty Cycle", StatDuty, 19},        {"Frequency", StatFrequency, 22}, {"Period", StatPeriod, 19},
    {"Sample Rate", StatSampleRate, 22}, {"Buffer Size", StatSize, 19},
};
// Rows in each side column; both arrays are indexed 0..ColumnPairs-1, so each must have at least
// this many entries.
constexpr int32_t ColumnPairs = 5;
} // namespace

// PaintUpdate and FlipUpdate are references to the display's own updates; Display is declared
// before them, so it is constructed by the time they bind.
TMeterDisplay::TMeterDisplay() : PaintUpdate(Display.PaintUpdate), FlipUpdate(Display.FlipUpdate) {
    // Executing DataUpdate refreshes texts, visibility and the plot of the current mode.
    DataUpdate.SetHandler([this] { UpdateData(); });
    // The refresh flag lets the large value change once; clearing it after each repaint is what holds
    // the value between the driver's refreshes.
    PaintUpdate.SetHandler([this, repaint = PaintUpdate.Handler] {
        // repaint is the display's paint handler, copied into the closure before SetHandler
        // replaces it, so the normal repaint still runs first.
        repaint();
        // Driver is null until Setup, so the flag is only cleared once there is a driver.
        if (Driver) Driver->Refresh = false;
    });
    // Built here rather than in Setup, so MeanValue and MeterTexts have their column texts as soon
    // as the object exists.
    BuildColumns();
}

TMeterDisplay::~TMeterDisplay() = default;

// Creates ColumnPairs label and value pairs per side, named by index. Left values are always
// TVoltageText; right values take their class from the row's statistic. For example, i = 3 gives
// StatSampleRate, so a TSRText named "FreqValue3".
void TMeterDisplay::BuildColumns() {
    for (int32_t i = 0; i < ColumnPairs; ++i) {
        const std::string n = std::to_string(i);
        VoltLabels.push_back(std::make_unique<TLabelText>("VoltLabel" + n));
        VoltValues.push_back(std::make_unique<TVoltageText>("VoltValue" + n));
        FreqLabels.push_back(std::make_unique<TLabelText>("FreqLabel" + n));
        const int32_t stat = FreqRows[i].Stat;
        if (stat == StatDuty)
            FreqValues.push_back(std::make_unique<TDutyText>("FreqValue" + n));
        else if (stat == StatSampleRate)
            FreqValues.push_back(std::make_unique<TSRText>("FreqValue" + n));
        else
            FreqValues.push_back(std::make_unique<TDefaultText>("FreqValue" + n));
    }
}

// The fixed texts plus the column values, but not the column labels or the per-channel chart
// texts. Setup gives these the driver and store, and SetConnected switches them active or
// inactive; the chart texts get the same in BuildChannelTexts.
std::vector<TMeterText*> TMeterDisplay::MeterTexts() {
    std::vector<TMeterText*> out{&RunText,     &SearchText,  &LockText,  &DownText, &UpText,
                                 &TBText,      &XDispText,   &YDispText, &MainText, &DescText,
                                 &ConnectText, &VersionText, &RangeText, &ErrorText};
    for (auto* column : {&VoltValues, &FreqValues})
        for (auto& v : *column)
            out.push_back(v.get());
    return out;
}

// The seven control texts. Setup gives them the driver and popup menu, and SetConnected activates
// them.
std::vector<TControlText*> TMeterDisplay::Selectors() {
    return {&TimeScaleText,    &ChannelText,    &MeasurementText, &CouplingText,
            &CursorSelectText, &TimeBufferText, &ChartScaleText};
}

// Binds a widget to a grid cell of a region; the region's grid decides the rectangle the widget
// gets.
void TMeterDisplay::Place(TDisplayWidget& w, TAligner& a, int32_t column, int32_t row) {
    w.SetAligner(&a);
    w.SetCell(column, row);
}

// Ties region edges to other regions' edges. Edges left unanchored here, such as StatusArea's top
// or Plot's left and right, are set from the size in Resize.
void TMeterDisplay::AnchorRegions() {
    using A = TAligner;
    // Five cells across the top bar; Setup fills cells 1 to 3 with the run, search and lock texts.
    TopBar.SetGrid(5, 1);
    for (int side : {A::Left, A::Right, A::Top})
        TopBar.Anchor(side, &Screen, side);
    for (int side : {A::Left, A::Right, A::Bottom})
        StatusArea.Anchor(side, &Screen, side);
    DivideRow.Anchor(A::Left, &Screen, A::Left);
    DivideRow.Anchor(A::Right, &Screen, A::Right);
    DivideRow.Anchor(A::Top, &StatusArea, A::Top);
    // Top and bottom both sit on StatusArea's top, so DivideRow has no height and marks that edge
    // for the divide line.
    DivideRow.Anchor(A::Bottom, &StatusArea, A::Top);
    // Four rows. Channel and Measurement share row 0, and Coupling and CursorSelect share row 1;
    // ApplyVisibility shows one of each pair per mode.
    SelectorColumn.SetGrid(1, 4);
    SelectorColumn.Margins.Top = 10;
    SelectorColumn.Margins.Bottom = 10;
    for (int side : {A::Right, A::Top, A::Bottom})
        SelectorColumn.Anchor(side, &StatusArea, side);
    StatusLine.Anchor(A::Left, &StatusArea, A::Left);
    StatusLine.Anchor(A::Right, &SelectorColumn, A::Left);
    StatusLine.Anchor(A::Top, &StatusArea, A::Top);
    FooterLine.Anchor(A::Left, &StatusArea, A::Left);
    FooterLine.Anchor(A::Right, &SelectorColumn, A::Left);
    FooterLine.Anchor(A::Bottom, &StatusArea, A::Bottom);
    MainArea.Anchor(A::Left, &StatusArea, A::Left);
    MainArea.Anchor(A::Right, &SelectorColumn, A::Left);
    MainArea.Anchor(A::Top, &StatusLine, A::Bottom);
    MainArea.Anchor(A::Bottom, &FooterLine, A::Top);
    DescArea.Anchor(A::Right, &SelectorColumn, A::Left);
    DescArea.Anchor(A::Bottom, &FooterLine, A::Top);
    AxisBand.Anchor(A::Bottom, &StatusArea, A::Top);
    Plot.Anchor(A::Top, &TopBar, A::Bottom);
    Plot.Anchor(A::Bottom, &AxisBand, A::Top);
    LeftStep.Anchor(A::Left, &Plot, A::Left);
    RightStep.Anchor(A::Right, &Plot, A::Right);
    // The step texts and the axis centre fill the axis band's height. AxisCentre stretches from
    // LeftStep's left to RightStep's right, so it overlaps both step cells.
    for (TAligner* a : {&LeftStep, &RightStep, &AxisCentre}) {
        a->Anchor(A::Top, &AxisBand, A::Top);
        a->Anchor(A::Bottom, &AxisBand, A::Bottom);
    }
    AxisCentre.Anchor(A::Left, &LeftStep, A::Left);
    AxisCentre.Anchor(A::Right, &RightStep, A::Right);
    // Left of the plot and as tall as it; Resize sets its left edge to side - 12, which makes it
    // 12 pixels wide.
    TriggerStrip.Anchor(A::Right, &Plot, A::Left);
    TriggerStrip.Anchor(A::Top, &Plot, A::Top);
    TriggerStrip.Anchor(A::Bottom, &Plot, A::Bottom);
    MaxEditBox.Anchor(A::Right, &Plot, A::Right);
    MinEditBox.Anchor(A::Right, &Plot, A::Right);
    LeftColumn.Anchor(A::Left, &Screen, A::Left);
    LeftColumn.Anchor(A::Right, &TriggerStrip, A::Left);
    RightColumn.Anchor(A::Left, &Plot, A::Right);
    RightColumn.Anchor(A::Right, &Screen, A::Right);
    // Side columns run from the plot's top to the axis band; Resize replaces this row count with
    // one fitted to the height.
    for (TAligner* a : {&LeftColumn, &RightColumn}) {
        a->SetGrid(1, 2 * ColumnPairs);
        a->Anchor(A::Top, &Plot, A::Top);
        a->Anchor(A::Bottom, &AxisBand, A::Top);
    }
    // Three cells along the plot's bottom; the X and Y readouts take cells 0 and 1, and Resize
    // sets the band's top 22 pixels above the plot's bottom.
    ReadoutBand.SetGrid(3, 1);
    for (int side : {A::Left, A::Right, A::Bottom})
        ReadoutBand.Anchor(side, &Plot, side);
}

// Stores the pointers first, because the widget setup below and SetupChart read Driver and
// PaintBox. The widgets are added in paint order, with later ones painted over earlier ones.
void TMeterDisplay::Setup(TKelLibDriver* driver, TDataStores& dataStores, TCharts& charts,
                          TPaintBox* paintBox, QMenu* popupMenu) {
    Driver = driver;
    PaintBox = paintBox;
    PopupMenu = popupMenu;
    Store.DataStores = &dataStores;
    Store.Charts = &charts;
    Display.Background = P(77);
    Display.AttachPaintBox(paintBox);
    if (paintBox) {
        paintBox->OnPaint = [this] { Display.PaintBoxPainted(); };
        paintBox->OnResize = [this] { Resize(); };
    }
    AnchorRegions();
    const std::string face = DefaultFontName();

    Place(Background, Screen, 0, 0);
    Background.SetFillColour(P(77));
    Background.SetBorderColour(P(77));
    Place(PlotFrame, Plot, 0, 0);
    PlotFrame.SetFillColour(P(78));
    PlotFrame.SetBorderColour(P(76));
    // Both plots share the whole plot cell; SetShown in ApplyVisibility leaves at most one of them
    // painting.
    for (TSingleDisplay* plot :
         {static_cast<TSingleDisplay*>(&VoltagePlot), static_cast<TSingleDisplay*>(&CorrPlot)}) {
        plot->Init(driver, &Store, TracePoints);
        plot->SetDisplay(this);
        Place(*plot, Plot, 0, 0);
    }
    Place(DivideLine, DivideRow, 0, 0);
    DivideLine.Colour = P(79);
    SetupChart(face);

    // Row i puts its label in grid row 2i and its value in 2i + 1. For example, i = 2 of the
    // voltage rows places "V mean" at row 4 and its value at row 5. The label is targeted at its
    // value, and the value is given the main, error and description texts to write into.
    auto column = [&](std::vector<std::unique_ptr<TLabelText>>& labels,
                      std::vector<std::unique_ptr<TStatText>>& values, const TColumnRow* rows,
                      TAligner& region) {
        for (int32_t i = 0; i < ColumnPairs; ++i) {
            TLabelText& l = *labels[static_cast<std::size_t>(i)];
            TStatText& v = *values[static_cast<std::size_t>(i)];
            l.Init(P(79), P(77), face, 0);
            l.SetFontTable(SmallSizes, Thresholds);
            l.SetInsets(5, 0, 5, 0);
            l.Text = rows[i].Caption;
            l.SetTarget(&v);
            Place(l, region, 0, 2 * i);
            v.Init(P(rows[i].Colour), P(77), face, 0);
            v.SetFontTable(SmallSizes, Thresholds);
            v.SetInsets(5, 0, 5, 0);
            v.SetColours(P(rows[i].Colour), P(83));
            v.Driver = driver;
            v.SetStat(rows[i].Stat);
            v.SetFormat(&Formatter, 4, v.Unit, v.Description, 0, 8);
            v.Main = &MainText;
            v.Error = &ErrorText;
            v.Desc = &DescText;
            Place(v, region, 0, 2 * i + 1);
        }
    };
    column(VoltLabels, VoltValues, VoltRows, LeftColumn);
    column(FreqLabels, FreqValues, FreqRows, RightColumn);
    // The fourth right-hand value is the sample-rate text, made a TSRText in BuildColumns; its
    // pop-up list uses the shared menu.
    static_cast<TSRText&>(*FreqValues[3]).PopUpList->SetMenu(popupMenu);

    // on and off are palette indices for the active and inactive colours. A null sizes table
    // leaves the font to a fixed size set afterwards.
    auto text = [&](TMeterText& t, TAligner& a, int32_t col, int32_t row, int32_t on, int32_t off,
                    uint8_t align, const std::array<int32_t, 5>* sizes, uint32_t background) {
        t.Init(P(on), background, face, 0);
        if (sizes) t.SetFontTable(*sizes, Thresholds);
        t.SetColours(P(on), P(off));
        t.Alignment = align;
        Place(t, a, col, row);
    };
    text(RunText, TopBar, 1, 0, 25, 83, TText::AlignCentre, &SmallSizes, P(77));
    text(SearchText, TopBar, 2, 0, 25, 83, TText::AlignCentre, &SmallSizes, P(77));
    text(LockText, TopBar, 3, 0, 25, 83, TText::AlignCentre, &SmallSizes, P(77));
    LockText.SearchColour = P(85);
    text(DownText, LeftStep, 0, 0, 19, 83, TText::AlignLeft, &LargeSizes, P(77));
    text(UpText, RightStep, 0, 0, 19, 83, TText::AlignRight, &LargeSizes, P(77));
    text(TBText, AxisCentre, 0, 0, 19, 83, TText::AlignCentre, &LargeSizes, P(77));
    TBText.Driver = driver;
    TBText.SetStat(StatTimebase);
    TBText.SetFormat(&Formatter, 4, TBText.Unit, TBText.Description, 0, 8);
    // The readouts take the same fill index as PlotFrame, since they sit over the plot.
    text(XDispText, ReadoutBand, 0, 0, 19, 83, TText::AlignCentre, &SmallSizes, P(78));
    XDispText.SetInsets(2, 2, 2, 2);
    text(YDispText, ReadoutBand, 1, 0, 19, 83, TText::AlignCentre, &SmallSizes, P(78));
    YDispText.SetInsets(2, 2, 2, 2);
    // The Y readout is handed the chart's two limit edits.
    YDispText.MinEdit = ChartPlot.MinEdit.get();
    YDispText.MaxEdit = ChartPlot.MaxEdit.get();
    text(MainText, MainArea, 0, 0, 28, 83, TText::AlignCentre, nullptr, P(77));
    MainText.SetFixedFontSize(32);
    MainText.SetInsets(5, 0, 5, 0);
    MainText.Throttled = true;
    text(DescText, DescArea, 0, 0, 28, 83, TText::AlignLeft, nullptr, P(77));
    // QFont::pointSize returns -1 for a font sized in pixels, so the max keeps the fixed size at
    // least 1.
    DescText.SetFixedFontSize(std::max(QFont().pointSize(), 1));
    DescText.MainValue = &MainText;
    text(ConnectText, StatusLine, 0, 0, 25, 79, TText::AlignLeft, &SmallSizes, P(77));
    ConnectText.SetInsets(5, 0, 0, 0);
    ConnectText.FailedColour = P(84);
    text(VersionText, FooterLine, 0, 0, 83, 83, TText::AlignLeft, &SmallSizes, P(77));
    VersionText.SetInsets(5, 0, 0, 0);
    text(RangeText, SelectorColumn, 0, 2, 28, 83, TText::AlignLeft, nullptr, P(77));
    text(ErrorText, SelectorColumn, 0, 3, 28, 83, TText::AlignLeft, nullptr, P(77));
    for (TScaleText* t : {static_cast<TScaleText*>(&RangeText), static_cast<TScaleText*>(&ErrorText)})
        t->SetFixedFontSize(10);

    // Row of each selector in SelectorColumn; the pairs in rows 0 and 1 are split between modes by
    // ApplyVisibility.
    const std::pair<TControlText*, int32_t> cells[] = {
        {&ChannelText, 0},      {&MeasurementText, 0}, {&CouplingText, 1},
        {&CursorSelectText, 1}, {&TimeBufferText, 2},  {&ChartScaleText, 3},
    };
    for (auto [s, row] : cells) {
        s->Init(P(83), P(77), face, 0);
        s->SetFixedFontSize(10);
        Place(*s, SelectorColumn, 0, row);
    }
    // Shares AxisCentre with TBText; ApplyVisibility shows TBText in the meter modes and this text
    // in chart mode.
    TimeScaleText.Init(P(19), P(77), face, 0);
    TimeScaleText.SetFontTable(LargeSizes, Thresholds);
    TimeScaleText.Alignment = TText::AlignCentre;
    Place(TimeScaleText, AxisCentre, 0, 0);
    for (TControlText* s : Selectors()) {
        s->Driver = driver;
        s->OffColour = P(83);
        s->PopUpList->SetMenu(popupMenu);
    }
    // Only texts that are TUnitText get the formatter.
    for (TMeterText* t : MeterTexts()) {
        t->Driver = driver;
        t->Store = &Store;
        if (auto* u = dynamic_cast<TUnitText*>(t)) u->Formatter = &Formatter;
    }
    // Chart mode (the start mode) shows the main value too: it needs a source before any press.
    for (TFocusText* f : {static_cast<TFocusText*>(&MainText), static_cast<TFocusText*>(&ErrorText),
                          static_cast<TFocusText*>(&DescText)})
        f->SetSource(MeanValue());

    // Painted first: the background and frame, then the plots, the divide line and the trigger bar
    // over them.
    for (TDisplayWidget* w : std::initializer_list<TDisplayWidget*>{
             &Background, &PlotFrame, &VoltagePlot, &CorrPlot, &ChartPlot, &DivideLine, &TriggerBar})
        Display.AddWidget(w);
    for (int32_t i = 0; i < ColumnPairs; ++i) {
        const auto k = static_cast<std::size_t>(i);
        for (TDisplayWidget* w : {static_cast<TDisplayWidget*>(VoltLabels[k].get()),
                                  static_cast<TDisplayWidget*>(VoltValues[k].get()),
                                  static_cast<TDisplayWidget*>(FreqLabels[k].get()),
                                  static_cast<TDisplayWidget*>(FreqValues[k].get())})
            Display.AddWidget(w);
    }
    // The axis texts span the step texts' cells: the steps paint after them so that their background
    // does not cover "<" and ">".
    for (TDisplayWidget* w : std::initializer_list<TDisplayWidget*>{
             &RunText,     &SearchText,  &LockText,        &TBText,       &TimeScaleText,    &DownText,
             &UpText,      &XDispText,   &YDispText,       &MainText,     &DescText,         &ConnectText,
             &VersionText, &ChannelText, &MeasurementText, &CouplingText, &CursorSelectText, &TimeBufferText,
             &RangeText,   &ErrorText,   &ChartScaleText})
        Display.AddWidget(w);
    // The chart's controls lie over everything else on the plot.
    for (TDisplayWidget* w : std::initializer_list<TDisplayWidget*>{
             ChartPlot.Cursor.get(), ChartPlot.MinEdit.get(), ChartPlot.MaxEdit.get()})
        Display.AddWidget(w);
    // The same order as the header's realign order.
    for (TAligner* a :
         {&Screen,      &StatusArea, &DivideRow,  &SelectorColumn, &AxisBand,   &RightStep,  &LeftStep,
          &AxisCentre,  &TopBar,     &Plot,       &TriggerStrip,   &MinEditBox, &MaxEditBox, &LeftColumn,
          &RightColumn, &StatusLine, &FooterLine, &MainArea,       &DescArea,   &ReadoutBand})
        Display.AddAligner(a);

    // Takes the base size now if the box already has one; otherwise Resize takes it at the first
    // size it sees.
    if (paintBox && paintBox->width() > 0 && paintBox->height() > 0) {
        BaseWidth = paintBox->width();
        BaseHeight = paintBox->height();
    }
    // Without a driver the screen starts in mode 0.
    SetMode(driver ? driver->Mode : 0);
    // Starts disconnected, which deactivates the texts and clears every data store and chart.
    SetConnected(false);
    Resize();
}

// Rounds 18% of the base width, then adds 5 pixels per unit of growth over the base width. For
// example, a base of 800 gives 144 at width 800 and 144 + 5 = 149 at width 1600. A base width of 0
// gives 0.
int32_t TMeterDisplay::SideWidth(int32_t width) const {
    if (BaseWidth <= 0) return 0;
    return static_cast<int32_t>(Round((static_cast<double>(width) / BaseWidth - 1.0) * 5.0 +
                                      static_cast<double>(Round(0.18 * BaseWidth))));
}

// Must run after any change to the paint box's size, to Mode or to the enabled channels, since
// each feeds the edges and grids below.
void TMeterDisplay::Resize() {
    const int32_t w = PaintBox ? PaintBox->width() : 0;
    const int32_t h = PaintBox ? PaintBox->height() : 0;
    // A paint box not laid out yet has no size to lay anything out from.
    if (w <= 0 || h <= 0) {
        Display.Resize();
        return;
    }
    if (BaseWidth <= 0 || BaseHeight <= 0) {
        BaseWidth = w;
        BaseHeight = h;
    }
    // Scales fonts by the smaller ratio, so text fits both ways. For example, base 800x600 resized
    // to 1600x900 gives min(1.5, 2.0) = 1.5.
    const double f = std::min(static_cast<double>(h) / BaseHeight, static_cast<double>(w) / BaseWidth);
    for (TDisplayWidget* widget : Display.Widgets)
        if (auto* t = dynamic_cast<TScaleText*>(widget)) t->Rescale(f);

    // Every edge set here is computed from the new size, so no region follows a stale edge.
    const int32_t statusTop = h - 85;
    const int32_t topBarBottom = 40;
    const int32_t axisTop = statusTop - 40;
    const int32_t side = SideWidth(w);
    Screen.Rect = {0, 0, w, h};
    StatusArea.Rect.Top = statusTop;
    TopBar.Rect.Bottom = topBarBottom;
    AxisBand.Rect.Top = axisTop;
    Plot.Rect.Left = side;
    Plot.Rect.Right = w - side;
    TriggerStrip.Rect.Left = side - 12;
    LeftStep.Rect.Right = side + 25;
    RightStep.Rect.Left = w - side - 25;
    const double s = Driver ? Driver->ChartVScale : 0.5;
    // Places the limit edits where the chart's vertical scale ends. For example, s = 0.5 and a
    // 435-pixel span give d = Round(108.75) = 109, so MinEditBox spans 366..388 and MaxEditBox
    // spans 127..149. Without a driver, s is 0.5.
    const auto d = static_cast<int32_t>(Round((1.0 - s) * (axisTop - topBarBottom) / 2.0));
    MinEditBox.Rect = {w - side - 80, axisTop - d, w - side, axisTop - d + 22};
    MaxEditBox.Rect = {w - side - 80, topBarBottom + d - 22, w - side, topBarBottom + d};
    ReadoutBand.Rect.Top = axisTop - 22;
    // Two grid rows per label and value pair that fits. For example, a span of 435 fits 435 / 34 =
    // 12 pairs, so 24 rows. At least one row is kept, and the grids are reset only when the count
    // changes.
    const int32_t rows = std::max(2 * ((axisTop - topBarBottom) / PairHeight), 1);
    if (rows != LeftColumn.Rows) {
        LeftColumn.SetGrid(1, rows);
        RightColumn.SetGrid(1, rows);
    }
    const int32_t enabled = Driver && Connected ? Driver->EnabledChannelCount() : 0;
    // In chart mode there is one main-value column per enabled channel, capped by how many
    // 200-pixel columns fit left of the selectors; for example, w = 1200 allows 5. Other modes use
    // one cell.
    MainArea.SetGrid(Mode == 2 ? std::min((w - 80) / 200, enabled) : 1, 1);
    SelectorColumn.Rect.Left = w - 80;
    StatusLine.Rect.Bottom = statusTop + 23;
    FooterLine.Rect.Top = h - 20;
    Display.Resize();
}

// The meter layouts (modes 0 and 1) show the stat columns and meter selectors; chart mode shows
// the chart readouts and selectors instead. The range text shows only in mode 0 when the focused
// statistic is at or below StatFilteredMax. Each plot and the trigger bar show only while
// connected and in their mode.
void TMeterDisplay::ApplyVisibility() {
    const bool meter = Mode != 2;
    for (auto* list : {&VoltLabels, &FreqLabels})
        for (auto& l : *list)
            l->SetVisible(meter);
    for (auto* list : {&VoltValues, &FreqValues})
        for (auto& v : *list)
            v->SetVisible(meter);
    for (TDisplayWidget* w :
         std::initializer_list<TDisplayWidget*>{&TBText, &ChannelText, &CouplingText, &DescText})
        w->SetVisible(meter);
    for (TDisplayWidget* w :
         std::initializer_list<TDisplayWidget*>{&TimeScaleText, &XDispText, &YDispText, &CursorSelectText,
                                                &TimeBufferText, &MeasurementText, &ChartScaleText})
        w->SetVisible(!meter);
    const int32_t focus = Driver ? Driver->Meas.FocusStat : int32_t{StatMean};
    RangeText.SetVisible(Mode == 0 && focus <= StatFilteredMax);
    ErrorText.SetVisible(!(Driver && Driver->ShowsAllChannels()));
    VoltagePlot.SetShown(Connected && Mode == 0);
    CorrPlot.SetShown(Connected && Mode == 1);
    ChartPlot.SetShown(Connected && Mode == 2);
    TriggerBar.SetVisible(Connected && Mode == 0);
    PlaceChannelTexts();
}

// The old per-channel widgets are removed from the display before the vectors free them, so the
// display keeps no pointer to a freed widget. Without a driver, all five lists are left empty.
void TMeterDisplay::BuildChannelTexts() {
    for (auto& w : ChartLabels)
        Display.RemoveWidget(w.get());
    for (auto& w : ChartValues)
        Display.RemoveWidget(w.get());
    for (auto& w : ChartFocus)
        Display.RemoveWidget(w.get());
    for (auto& w : CursorLabels)
        Display.RemoveWidget(w.get());
    for (auto& w : CursorValues)
        Display.RemoveWidget(w.get());
    ChartLabels.clear();
    ChartValues.clear();
    ChartFocus.clear();
    CursorLabels.clear();
    CursorValues.clear();
    if (!Driver) return;
    const std::string face = DefaultFontName();
    for (int32_t i = 0; i < Driver->ChannelCount(); ++i) {
        const std::string n = std::to_string(i);
        const uint32_t colour = Driver->Channel(i).Colour;
        auto label = std::make_unique<TLabelText>("ChartLabel" + n);
        auto value = std::make_unique<TChartText>("ChartValue" + n);
        auto focus = std::make_unique<TChartFocusText>("ChartFocus" + n);
        auto cursorLabel = std::make_unique<TLabelText>("CursorLabel" + n);
        auto cursorValue = std::make_unique<TCursorText>("CursorValue" + n);
        // The chart pair and the cursor pair get the same setup; the cursor value is handled
        // through its TChartText base.
        for (auto [l, v] : {std::pair<TLabelText*, TChartText*>{label.get(), value.get()},
                            std::pair<TLabelText*, TChartText*>{cursorLabel.get(), cursorValue.get()}}) {
            l->Init(colour, P(77), face, 0);
            l->Text = Driver->Channel(i).Name;
            l->SetTarget(v);
            v->Init(colour, P(77), face, 0);
            v->SetColours(colour, P(83));
            v->OtherChannelColour = P(79);
            v->Channel = i;
        }
        focus->Init(colour, P(77), face, 0);
        focus->SetColours(colour, P(83));
        focus->SetFixedFontSize(32);
        focus->Alignment = TText::AlignCentre;
        focus->Channel = i;
        focus->Linked = value.get();
        for (TScaleText* t :
             {static_cast<TScaleText*>(label.get()), static_cast<TScaleText*>(value.get()),
              static_cast<TScaleText*>(cursorLabel.get()), static_cast<TScaleText*>(cursorValue.get())}) {
            t->SetFontTable(SmallSizes, Thresholds);
            t->SetInsets(5, 0, 5, 0);
        }
        // The live value, the large value and the cursor value all read the driver and store, and
        // start active only if connected.
        for (TMultiText* t : {static_cast<TMultiText*>(value.get()), static_cast<TMultiText*>(focus.get()),
                              static_cast<TMultiText*>(cursorValue.get())}) {
            t->Driver = Driver;
            t->Store = &Store;
            t->Formatter = &Formatter;
            t->SetFormat(&Formatter, 4, t->Unit, t->Description, 0, 8);
            t->SetActive(Connected);
        }
        // Added label, value, cursor label, cursor value, then the large value, so the large value
        // paints last.
        Display.AddWidget(label.get());
        Display.AddWidget(value.get());
        // The large value reads the text it is linked to: it paints after both.
        Display.AddWidget(cursorLabel.get());
        Display.AddWidget(cursorValue.get());
        Display.AddWidget(focus.get());
        ChartLabels.push_back(std::move(label));
        ChartValues.push_back(std::move(value));
        ChartFocus.push_back(std::move(focus));
        CursorLabels.push_back(std::move(cursorLabel));
        CursorValues.push_back(std::move(cursorValue));
    }
    // Links each new large value to the value that matches the current cursor mode.
    RelinkFocus();
}

// The five per-channel lists are built together, so index i names the same channel in each. Change
// makes each large value pick up its new link at once.
void TMeterDisplay::RelinkFocus() {
    const bool cursor = Driver && Driver->CursorMode == 1;
    for (std::size_t i = 0; i < ChartFocus.size(); ++i) {
        ChartFocus[i]->Linked = cursor ? static_cast<TText*>(CursorValues[i].get()) : ChartValues[i].get();
        ChartFocus[i]->Change();
    }
}

// Does nothing when the trace group already has one line per channel. Otherwise, the old group's
// lines and the group itself are removed from the display. The new group is then inserted just
// after ChartPlot, so traces paint over the chart plot but under the widgets added after it.
void TMeterDisplay::BuildTraces() {
    const int32_t n = Driver ? Driver->ChannelCount() : 0;
    if (ChartPlot.Traces->Capacity() == n) return;
    std::unique_ptr<TLineGroup> old = ChartPlot.SetChannelCount(n);
    for (int32_t i = 0; i < old->Capacity(); ++i)
        Display.RemoveWidget(&old->Line(i));
    Display.RemoveWidget(old.get());
    std::size_t at = 0;
    while (at < Display.Widgets.Count() && Display.Widgets[at] != &ChartPlot)
        ++at;
    Display.InsertWidget(at + 1, ChartPlot.Traces.get());
    ChartPlot.Traces->Realign();
    for (int32_t i = 0; i < ChartPlot.Traces->Capacity(); ++i)
        ChartPlot.Traces->Line(i).Realign();
}

// Runs inside Setup after Driver and PaintBox are stored. The cursor and both limit edits share
// the plot's region; the edits are hosted on the paint box.
void TMeterDisplay::SetupChart(const std::string& face) {
    ChartPlot.SetDisplay(this);
    ChartPlot.SetSources(Driver, &Store);
    Place(ChartPlot, Plot, 0, 0);
    TCursorLine& cursor = *ChartPlot.Cursor;
    Place(cursor, Plot, 0, 0);
    cursor.Colour = P(6);
    cursor.SetLabelSize(77, 22);
    cursor.SetLabelColours(P(6), P(78));
    cursor.Label->Init(P(6), P(78), face, 0);
    cursor.Label->SetFontTable(SmallSizes, Thresholds);
    cursor.Label->SetEditable(false);
    const std::pair<TChartEdit*, TAligner*> edits[] = {{ChartPlot.MinEdit.get(), &MinEditBox},
                                                       {ChartPlot.MaxEdit.get(), &MaxEditBox}};
    for (auto [e, box] : edits) {
        e->Init(P(79), P(78), face, 0);
        e->SetFontTable(SmallSizes, Thresholds);
        e->Alignment = TText::AlignRight;
        e->Formatter = &Formatter;
        e->AutoColour = P(80);
        e->ManualColour = P(81);
        e->InactiveColour = P(83);
        if (PaintBox) e->SetHost(PaintBox, PaintBox);
        Place(*e, *box, 0, 0);
    }
    ChartPlot.MinEdit->SetInsets(5, 0, 5, 1);
    ChartPlot.MaxEdit->SetInsets(5, 1, 5, 0);
    // The trigger bar fills the strip left of the plot and reads its level from the driver.
    Place(TriggerBar, TriggerStrip, 0, 0);
    TriggerBar.SetPointer(1, 7, 4, P(86));
    TriggerBar.SetRange(0, 100);
    TriggerBar.Driver = Driver;
    VoltagePlot.TriggerBar = &TriggerBar;
    // Switching the cursor selector relinks the large values.
    CursorSelectText.Relink = [this] { RelinkFocus(); };
}

// k counts only enabled channels, so shown channels pack with no gaps. For example, with channel 0
// disabled and channels 1 and 2 enabled, channel 1 takes rows 0 and 1 and main column 0, and
// channel 2 takes rows 2 and 3 and column 1. Texts for other channels or modes are hidden and keep
// their last cell.
void TMeterDisplay::PlaceChannelTexts() {
    int32_t k = 0;
    for (std::size_t i = 0; i < ChartValues.size(); ++i) {
        const bool shown = Mode == 2 && Driver && Driver->Channel(static_cast<int32_t>(i)).Enabled;
        ChartLabels[i]->SetVisible(shown);
        ChartValues[i]->SetVisible(shown);
        ChartFocus[i]->SetVisible(shown);
        CursorLabels[i]->SetVisible(shown);
        CursorValues[i]->SetVisible(shown);
        if (!shown) continue;
        Place(*ChartLabels[i], RightColumn, 0, 2 * k);
        Place(*ChartValues[i], RightColumn, 0, 2 * k + 1);
        Place(*CursorLabels[i], LeftColumn, 0, 2 * k);
        Place(*CursorValues[i], LeftColumn, 0, 2 * k + 1);
        Place(*ChartFocus[i], MainArea, k, 0);
        ++k;
    }
}

// Visibility first, then data, then Resize, since MainArea's grid depends on Mode.
void TMeterDisplay::SetMode(uint8_t mode) {
    Mode = mode;
    ApplyVisibility();
    DataUpdate.Execute();
    Resize();
}

// On connect, the traces and per-channel texts are rebuilt from the driver's channels before
// ChannelsChanged and SetMode place them. On disconnect, every store and chart is cleared, and the
// per-channel texts are deactivated here because MeterTexts does not include them.
void TMeterDisplay::SetConnected(bool connected) {
    Connected = connected;
    for (TMeterText* t : MeterTexts())
        t->SetActive(connected);
    for (TControlText* s : Selectors())
        s->SetActive(connected);
    if (connected) {
        MeanValue()->Focus();
        TriggerBar.ReadLevel();
        BuildTraces();
        BuildChannelTexts();
        ChannelsChanged();
        SetMode(Mode);
    } else {
        for (auto& d : *Store.DataStores)
            d->Clear();
        for (auto& c : *Store.Charts)
            c->Clear();
        VoltagePlot.ClearPlot();
        CorrPlot.ClearPlot();
        ChartPlot.ClearPlot();
        for (auto& v : ChartValues)
            v->SetActive(false);
        for (auto& v : CursorValues)
            v->SetActive(false);
        for (auto& f : ChartFocus)
            f->SetActive(false);
        ApplyVisibility();
    }
    PaintUpdate.Request();
    FlipUpdate.Request();
}

// Layout depends on the enabled channels only in chart mode, so other modes just refresh the
// channel selector.
void TMeterDisplay::ChannelsChanged() {
    ChannelText.RefreshOptions();
    ChannelText.UpdateColour();
    if (Mode != 2) return;
    PlaceChannelTexts();
    Resize();
}

// Any mouse event asks for a repaint and a flip, since a handler may have changed what is shown.
void TMeterDisplay::HandleMouse(const TMouseHandle& event) {
    Display.HandleMouse(event);
    PaintUpdate.Request();
    FlipUpdate.Request();
}

// Until EndMessage, the connect line shows the text given to ShowMessage.
void TMeterDisplay::BeginMessage() {
    ConnectText.MessageMode = true;
}

void TMeterDisplay::ShowMessage(uint32_t colour, const std::string& text) {
    // Sets the refresh flag, which the paint handler clears after the next repaint.
    if (Driver) Driver->Refresh = true;
    ConnectText.Message = text;
    ConnectText.MessageColour = colour;
    PaintUpdate.Request();
    FlipUpdate.Request();
}

void TMeterDisplay::EndMessage() {
    ConnectText.MessageMode = false;
    PaintUpdate.Request();
    FlipUpdate.Request();
}

// Setting the main text's source to its current source makes it read that source again. Only the
// plot of the current mode gets new data.
void TMeterDisplay::UpdateData() {
    MainText.SetSource(MainText.Source);
    ApplyVisibility();
    if (Mode == 0) VoltagePlot.UpdateData();
    if (Mode == 1) CorrPlot.UpdateData();
    if (Mode == 2) ChartPlot.UpdateData();
}

} // namespace quindral
