#include <gtest/gtest.h>

#include <QMenu>
#include <cmath>
#include <numbers>

#include "meter/Palette.h"
#include "tests/display/MeterScreen.h"

namespace quindral {
namespace {

using test::MeterScreen;
using test::Mouse;

TEST_F(MeterScreen, LayoutAtTheBaseSizeAndAtTwiceIt) {
    SetMode(0);
    // Side columns: 18 % of the base width (90), plus 5 px per further multiple of it.
    const struct {
        int W, H;
        int Side;
        int Rows;
        std::vector<int> Plot, VoltLabel0, VoltValue0, MainText, RunText, ChannelText;
        int ColumnFont, StepFont;
    } rows[] = {
        // Column height 400 - 125 - 40 = 235: 2 x 6 rows of 19.58 px.
        {500,
         400,
         90,
         12,
         {90, 40, 320, 235},
         {5, 40, 68, 20},
         {5, 60, 68, 19},
         {5, 338, 410, 42},
         {100, 0, 100, 40},
         {420, 325, 80, 16},
         12,
         14},
        // Column height 635: 2 x 18 rows of 17.64 px; factor 2 takes entry 2 of the tables.
        {1000,
         800,
         95,
         36,
         {95, 40, 810, 635},
         {5, 40, 73, 18},
         {5, 58, 73, 17},
         {5, 738, 910, 42},
         {200, 0, 200, 40},
         {920, 725, 80, 16},
         13,
         14},
    };
    for (const auto& r : rows) {
        ResizeTo(r.W, r.H);
        SCOPED_TRACE(std::to_string(r.W) + " x " + std::to_string(r.H));
        EXPECT_EQ(Meter.SideWidth(r.W), r.Side);
        EXPECT_EQ(Meter.LeftColumn.Rows, r.Rows);
        EXPECT_EQ(Meter.RightColumn.Rows, r.Rows);
        EXPECT_EQ(Rect("PlotFrame"), r.Plot);
        EXPECT_EQ(Rect("VoltLabel0"), r.VoltLabel0);
        EXPECT_EQ(Rect("VoltValue0"), r.VoltValue0);
        EXPECT_EQ(Rect("MainText"), r.MainText);
        EXPECT_EQ(Rect("RunText"), r.RunText);
        EXPECT_EQ(Rect("ChannelText"), r.ChannelText);
        EXPECT_EQ(Widget("VoltValue0")["font"], r.ColumnFont);
        EXPECT_EQ(Widget("UpText")["font"], r.StepFont);
        EXPECT_EQ(Widget("MainText")["font"], 32);
        EXPECT_EQ(Widget("ChannelText")["font"], 10);
        // The right column mirrors the left one beyond the plot.
        EXPECT_EQ(Rect("FreqValue0")[0], r.W - r.Side + 5);
    }
}

TEST_F(MeterScreen, ColumnsKeepOnlyThePairsThatFit) {
    SetMode(0);
    ResizeTo(BaseW, 334); // column height 169: 8 rows, four pairs
    EXPECT_EQ(Meter.LeftColumn.Rows, 8);
    for (const char* name : {"VoltLabel3", "VoltValue3", "FreqValue3"})
        EXPECT_GT(Rect(name)[3], 0) << name;
    for (const char* name : {"VoltLabel4", "VoltValue4", "FreqLabel4", "FreqValue4"})
        EXPECT_EQ(Rect(name), (std::vector<int>{0, 0, 0, 0})) << name;
}

TEST_F(MeterScreen, ThePaintBoxSizeOnceLaidOutIsTheBase) {
    TPaintBox unsized;
    unsized.resize(0, 0);
    TMeterDisplay meter;
    meter.Setup(Driver.get(), DataStores, Charts, &unsized, &Menu);
    EXPECT_EQ(meter.BaseWidth, 0);
    unsized.resize(BaseW, BaseH);
    meter.Resize();
    EXPECT_EQ(meter.BaseWidth, BaseW);
    EXPECT_EQ(meter.BaseHeight, BaseH);
    EXPECT_EQ(meter.SideWidth(BaseW), 90);
    EXPECT_EQ(meter.Plot.Rect, (TRect{90, 40, 410, 275}));
}

TEST_F(MeterScreen, StatusTextsFollowTheConnectionAndRunStates) {
    const uint32_t status = PaletteColour(25), off = PaletteColour(83);
    Tick();
    EXPECT_EQ(Text("ConnectText"), "Not Connected.");
    EXPECT_EQ(Colour("ConnectText"), PaletteColour(79));
    EXPECT_EQ(Text("RunText"), "OFF");
    EXPECT_EQ(Colour("RunText"), off);
    EXPECT_EQ(Text("LockText"), "");
    EXPECT_EQ(Text("VersionText"), "Quindral Chart 2.0 Build RI22Z");

    Driver->ConnectionState = 1;
    Tick();
    EXPECT_EQ(Text("ConnectText"), "Failed to connect to a Quindral. Click SETUP.");
    EXPECT_EQ(Colour("ConnectText"), PaletteColour(84));

    Connect();
    const struct {
        uint8_t RunState;
        const char* Text;
        uint32_t Colour;
    } runs[] = {{1, "Running", status}, {0, "Paused", status}, {2, "RECORDING", 0x0000FF}};
    for (const auto& r : runs) {
        Driver->RunState = r.RunState;
        Tick();
        EXPECT_EQ(Text("RunText"), r.Text);
        EXPECT_EQ(Colour("RunText"), r.Colour);
    }
    EXPECT_EQ(Text("ConnectText"), "QD375000 | Fake scope | QD375000");
    EXPECT_EQ(Colour("ConnectText"), status);

    meter::TChannel& c = Driver->Channel(0);
    c.Detector.Locked = false;
    Tick();
    EXPECT_EQ(Text("SearchText"), "Auto");
    EXPECT_EQ(Text("LockText"), "Searching...");
    EXPECT_EQ(Colour("LockText"), PaletteColour(85));
    c.Detector.Locked = true;
    Tick();
    EXPECT_EQ(Text("LockText"), "Locked");
    EXPECT_EQ(Colour("LockText"), status);
    // A press on the search text switches the detector to manual; the lock text then says nothing.
    SetMode(0);
    const auto r = Rect("SearchText");
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, r[0] + 5, r[1] + 5));
    Tick();
    EXPECT_TRUE(c.Manual());
    EXPECT_EQ(Text("SearchText"), "Manual");
    EXPECT_EQ(Text("LockText"), "");

    Meter.BeginMessage();
    Meter.ShowMessage(PaletteColour(25), "PERFORMING CALIBRATION. PLEASE WAIT...");
    Tick();
    EXPECT_EQ(Text("ConnectText"), "PERFORMING CALIBRATION. PLEASE WAIT...");
    Meter.EndMessage();
    Tick();
    EXPECT_EQ(Text("ConnectText"), "QD375000 | Fake scope | QD375000");
}

TEST_F(MeterScreen, ValueTextsOfTheMeterModesAndTheirFocus) {
    SetMode(0);
    Tick();
    EXPECT_EQ(Text("VoltValue0"), "0.000  V") << "missing data shows zero";
    EXPECT_EQ(Colour("VoltValue0"), PaletteColour(83));
    Connect();
    // The period comes from the second frame, which finds its peaks within the first one's extremes.
    LoadSine(0.5, 1.0);
    LoadSine(0.5, 1.0);
    RefreshTick();
    EXPECT_EQ(Text("VoltValue2"), "500.0 mV");
    EXPECT_EQ(Colour("VoltValue2"), PaletteColour(82));
    EXPECT_EQ(Text("VoltValue0"), "2.000  V");
    EXPECT_EQ(Text("FreqValue1"), "1.000 kHz");
    EXPECT_EQ(Colour("FreqValue1"), PaletteColour(22));
    EXPECT_EQ(Text("FreqValue2"), "1.000 m" + Driver->Stat(StatPeriod).Unit);
    // Connecting focused V mean; the main value of a voltage keeps the unit of the Input menu.
    EXPECT_EQ(Text("MainText"), "0.500  V");
    EXPECT_EQ(Text("DescText"), "mean");
    EXPECT_TRUE(Widget("RangeText")["visible"]);
    EXPECT_EQ(Text("RangeText").substr(0, 2), "\xC2\xB1");

    // A press on the Frequency caption focuses the frequency: no range for it.
    const auto r = Rect("FreqLabel1");
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, r[0] + 2, r[1] + 2));
    Tick(); // the press set the refresh flag
    EXPECT_EQ(Driver->Meas.FocusStat, StatFrequency);
    EXPECT_EQ(Text("MainText"), "1.000 kHz");
    EXPECT_EQ(Colour("MainText"), PaletteColour(22));
    EXPECT_EQ(Text("DescText"), "freq");
    EXPECT_FALSE(Widget("RangeText")["visible"]);

    // Millivolts: the main value of V rms stays in mV above 1000 mV; the column keeps its own prefix.
    const auto rms = Rect("VoltValue1");
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, rms[0] + 2, rms[1] + 2));
    Driver->SetUnits(3);
    LoadSine(0.0, 1.5 * std::numbers::sqrt2);
    RefreshTick();
    EXPECT_EQ(Text("MainText"), "1500.0 mV");
    EXPECT_EQ(Text("VoltValue1"), "1.500  V");

    // Duty cycle in its own format, in the main value too.
    const auto duty = Rect("FreqValue0");
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, duty[0] + 2, duty[1] + 2));
    Tick(); // the press set the refresh flag
    EXPECT_EQ(Text("FreqValue0"), Text("MainText"));
    EXPECT_NE(Text("MainText").find(" / "), std::string::npos);
    EXPECT_EQ(Text("MainText").back(), '%');
}

TEST_F(MeterScreen, TheMainValueChangesOnlyWithTheRefreshFlagWhichEachRepaintClears) {
    SetMode(0);
    Connect();
    LoadSine(1.0, 1.0);
    Driver->Refresh = true;
    Tick();
    EXPECT_EQ(Text("MainText"), "1.000  V");
    EXPECT_FALSE(Driver->Refresh);
    LoadSine(2.0, 1.0);
    Tick();
    EXPECT_EQ(Text("VoltValue2"), "2.000  V") << "the columns follow every repaint";
    EXPECT_EQ(Text("MainText"), "1.000  V") << "the large value is held";
    Driver->Refresh = true; // the timer's 200 ms mark
    Tick();
    EXPECT_EQ(Text("MainText"), "2.000  V");
}

TEST_F(MeterScreen, ChartModeShowsTheChartWidgetsAndAMainValueBeforeAnyPress) {
    ASSERT_EQ(Driver->Mode, 2); // the start mode
    Tick();
    for (const char* name : {"TimeScaleText", "XDispText", "MeasurementText", "CursorSelectText",
                             "TimeBufferText", "ChartScaleText"})
        EXPECT_TRUE(Widget(name)["visible"]) << name;
    for (const char* name : {"VoltValue0", "FreqLabel3", "TBText", "ChannelText", "CouplingText", "DescText"})
        EXPECT_FALSE(Widget(name)["visible"]) << name;
    EXPECT_EQ(Text("MainText"), "0.000  V");
    Connect();
    LoadSine(0.25, 1.0);
    RefreshTick();
    EXPECT_EQ(Text("MainText"), "0.250  V") << "V mean, the chart's statistic";
    EXPECT_EQ(Text("MeasurementText"), "V mean");
    EXPECT_EQ(Text("XDispText").substr(0, 4), "X = ");
    EXPECT_FALSE(Widget("ErrorText")["visible"]) << "hidden with all channels charted";
}

TEST_F(MeterScreen, ChartModePlacesOneValuePerEnabledChannel) {
    Connect();
    Driver->EnableChannel(2, true);
    Driver->EnableChannel(3, true);
    Meter.ChannelsChanged();
    Meter.CursorSelectText.Choose(0); // Live: the large values follow the chart values
    LoadSine(0.25, 1.0);
    Tick();
    // The k-th enabled channel takes rows 2k and 2k + 1 of the right column.
    EXPECT_EQ(Rect("ChartLabel0")[1], Meter.RightColumn.CellRect(0, 0).Top);
    EXPECT_EQ(Rect("ChartValue0")[1], Meter.RightColumn.CellRect(0, 1).Top);
    EXPECT_EQ(Rect("ChartLabel2")[1], Meter.RightColumn.CellRect(0, 2).Top);
    EXPECT_EQ(Rect("ChartValue3")[1], Meter.RightColumn.CellRect(0, 5).Top);
    EXPECT_FALSE(Widget("ChartValue1")["visible"]);
    EXPECT_EQ(Text("ChartLabel0"), Driver->Channel(0).Name);
    EXPECT_EQ(Text("ChartValue0"), "250.0 mV");
    EXPECT_EQ(Colour("ChartValue0"), Driver->Channel(0).Colour);
    // The large values: 420 px of main area hold two columns; the third channel has no cell.
    EXPECT_EQ(Meter.MainArea.Columns, 2);
    EXPECT_EQ(Text("ChartFocus0"), "0.250  V");
    EXPECT_EQ(Rect("ChartFocus0")[2], 210);
    EXPECT_EQ(Rect("ChartFocus3"), (std::vector<int>{0, 0, 0, 0}));
    // A press on the current channel's value charts it alone: the others turn grey.
    const auto r = Rect("ChartValue0");
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, r[0] + 2, r[1] + 2));
    Tick();
    EXPECT_FALSE(Driver->ChartAllChannels);
    EXPECT_EQ(Colour("ChartValue2"), PaletteColour(79));
    EXPECT_EQ(Colour("ChartValue0"), Driver->Channel(0).Colour);
}

TEST_F(MeterScreen, TheChannelSelectorListsEnabledChannelsAndTogglesAmongThem) {
    SetMode(0);
    Connect();
    Driver->EnableChannel(2, true);
    Meter.ChannelsChanged();
    Tick();
    const std::string first = Driver->Channel(0).Name, third = Driver->Channel(2).Name;
    EXPECT_EQ(Text("ChannelText"), first);
    EXPECT_EQ(Colour("ChannelText"), Driver->Channel(0).Colour);
    const auto r = Rect("ChannelText");
    Meter.HandleMouse(Mouse(TMouseHandle::ContextRequest, r[0] + 5, r[1] + 5));
    std::vector<std::string> listed;
    for (QAction* a : Menu.actions())
        if (a->isVisible()) listed.push_back(a->text().toStdString() + (a->isChecked() ? "*" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{first + "*", third}));
    Menu.actions()[2]->trigger();
    Menu.close();
    EXPECT_EQ(Driver->CurrentChannel, 2);
    EXPECT_TRUE(Driver->Refresh);
    // A left press goes back to the previous channel.
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, r[0] + 5, r[1] + 5));
    EXPECT_EQ(Driver->CurrentChannel, 0);
    // With every other channel off, the toggle finds nothing to go to and stays.
    Driver->EnableChannel(2, false);
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, r[0] + 5, r[1] + 5));
    EXPECT_EQ(Driver->CurrentChannel, 0);
    // The current channel switched off: the selectors draw in its dim colour.
    Driver->Channel(0).Enabled = false;
    Tick();
    EXPECT_EQ(Colour("ChannelText"), Driver->Channel(0).DimColour);
    EXPECT_EQ(Colour("CouplingText"), Driver->Channel(0).DimColour);
}

TEST_F(MeterScreen, TheVoltagePlotResamplesTheFrameTo1024PointsAndAnEmptyFrameClearsIt) {
    SetMode(0);
    Connect();
    Tick(); // no frame yet
    const TDisplayLine& trace = *Meter.VoltagePlot.Trace;
    ASSERT_EQ(trace.PointCount(), 1024);
    for (int i : {0, 511, 1023})
        EXPECT_EQ(trace.NormalisedPoints()[static_cast<std::size_t>(i)].y(), 0.5);

    std::vector<double> ramp(2000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<double>(i) / 1999.0 - 0.5;
    Load(ramp);
    Tick();
    const std::vector<double>& frame = Driver->Channel(0).Store->Samples();
    const std::vector<double>& points = Meter.VoltagePlot.Points;
    ASSERT_EQ(points.size(), 1024u);
    for (int i : {0, 1, 511, 1022, 1023}) {
        const auto k = static_cast<std::size_t>(std::nearbyint(i * 1999.0 / 1023.0));
        EXPECT_EQ(points[static_cast<std::size_t>(i)], frame[k]) << i;
        EXPECT_DOUBLE_EQ(trace.NormalisedPoints()[static_cast<std::size_t>(i)].x(), i / 1023.0);
    }
    // An empty frame (a device that produces no samples) clears the plot instead of reading sample -1.
    Driver->Channel(0).Store->SetLength(0);
    Tick();
    for (int i : {0, 700, 1023})
        EXPECT_EQ(trace.NormalisedPoints()[static_cast<std::size_t>(i)].y(), 0.5);
    EXPECT_EQ(Meter.VoltagePlot.Levels->Count, 0);
}

TEST_F(MeterScreen, DcModeScalesFromZeroAndDrawsTheZeroLine) {
    SetMode(0);
    Connect();
    Driver->ZeroMode = 1;
    std::vector<double> frame(1000);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = 2.5 + 0.5 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0);
    Load(frame);
    Tick();
    // Between 0 V and about 3 V, squeezed into the middle half: zero at the bottom of the band.
    ASSERT_EQ(Meter.VoltagePlot.Levels->Count, 1);
    EXPECT_NEAR(Meter.VoltagePlot.Levels->Grid(0).GetPosition(), 0.25, 1e-9);
    double top = 0.0;
    for (const QPointF& p : Meter.VoltagePlot.Trace->NormalisedPoints())
        top = std::max(top, p.y());
    EXPECT_NEAR(top, 0.75, 0.02);
}

TEST_F(MeterScreen, TheRenderedScreenShowsBackgroundPlotFillAndTheTraceAtItsRows) {
    SetMode(0);
    Connect();
    LoadSine(0.0, 1.0);
    Tick();
    const QImage& image = Meter.Display.Bitmap.Image;
    ASSERT_EQ(image.size(), QSize(BaseW, BaseH));
    auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
    // QImage pixels are 0xRRGGBB; the palette is 0xBBGGRR and its greys read the same both ways.
    EXPECT_EQ(at(2, 2), 0x101010u) << "screen background";
    const TRect plot = Meter.Plot.Rect; // 90, 40 .. 410, 275
    EXPECT_EQ(at(plot.Left, plot.Top + 5), 0x808080u) << "plot border";
    EXPECT_EQ(at(plot.Left + 3, plot.Top + 3), 0x303030u) << "plot fill";
    const QRgb trace = 0xFFFF00u; // palette 28, 0x00FFFF, is yellow
    // The sine spans the middle half of the plot's height: its highest pixel lies a quarter down.
    int highest = -1, lowest = -1;
    for (int y = plot.Top; y < plot.Bottom; ++y)
        for (int x = plot.Left; x < plot.Right; ++x)
            if (at(x, y) == trace) {
                if (highest < 0) highest = y;
                lowest = y;
            }
    const int h = plot.Height() - 1;
    EXPECT_NEAR(highest, plot.Top + 0.25 * h, 3.0);
    EXPECT_NEAR(lowest, plot.Top + 0.75 * h, 3.0);
    // The step texts show over the axis readout that spans them.
    const TRect steps = Meter.AxisBand.Rect;
    auto stepColourIn = [&](int left, int right) {
        int n = 0;
        for (int y = steps.Top; y < steps.Bottom; ++y)
            for (int x = left; x < right; ++x)
                n += at(x, y) == 0x00FFFFu; // palette 19, 0xFFFF00, is cyan
        return n;
    };
    EXPECT_GT(stepColourIn(plot.Left, plot.Left + 25), 0) << "<";
    EXPECT_GT(stepColourIn(plot.Right - 25, plot.Right), 0) << ">";
    // The middle row is crossed at least once per period (ten of them).
    int crossings = 0;
    const int mid = plot.Top + h / 2;
    for (int x = plot.Left; x < plot.Right; ++x)
        crossings += at(x, mid) == trace;
    EXPECT_GE(crossings, 10);
    // The paint box shows the bitmap when it paints.
    const QImage shown = Box.grab().toImage();
    EXPECT_EQ(shown.pixel(2, 2) & 0xFFFFFFu, 0x101010u);
    EXPECT_EQ(shown.pixel(plot.Left + 3, plot.Top + 3) & 0xFFFFFFu, 0x303030u);
    // Disconnecting empties the plot: the fill shows where the trace was.
    Meter.SetConnected(false);
    Tick();
    EXPECT_EQ(at(plot.Left + (plot.Width()) / 4, highest), 0x303030u);
}

TEST_F(MeterScreen, TheCorrelationPlotShowsTheFunctionOfTheFrame) {
    SetMode(1);
    Connect();
    LoadSine(0.0, 1.0);
    Tick();
    EXPECT_TRUE(Widget("CorrPlot")["visible"]);
    EXPECT_FALSE(Widget("VoltagePlot")["visible"]);
    const std::vector<double>& corr = Driver->Channel(0).Store->Correlation();
    ASSERT_FALSE(corr.empty());
    const double lo = Driver->Channel(0).Store->Average(StatCorrelationMin).Last();
    const double hi = Driver->Channel(0).Store->Average(StatCorrelationMax).Last();
    // The function's extremes land on the edges of the squeezed band.
    double top = 0.0, bottom = 1.0;
    for (const QPointF& p : Meter.CorrPlot.Trace->NormalisedPoints()) {
        top = std::max(top, p.y());
        bottom = std::min(bottom, p.y());
    }
    ASSERT_LT(lo, hi);
    EXPECT_NEAR(top, 0.75, 0.01);
    EXPECT_NEAR(bottom, 0.25, 0.01);
    Driver->SetGrid(true);
    Tick();
    EXPECT_EQ(Meter.CorrPlot.Levels->Count, 1) << "the detector threshold";
    EXPECT_LE(Meter.CorrPlot.Markers->Count, TDisplayObj::MaxMarkers);
}

TEST_F(MeterScreen, TheDescriptionNamesEveryWidgetOnceWithItsFields) {
    SetMode(0);
    Connect();
    Tick();
    const nlohmann::json all = Meter.Describe();
    std::set<std::string> names;
    for (const auto& w : all) {
        EXPECT_TRUE(names.insert(w["name"].get<std::string>()).second) << w["name"];
        for (const char* key : {"name", "class", "text", "visible", "colour", "rect", "font"})
            EXPECT_TRUE(w.contains(key)) << w["name"] << " " << key;
    }
    const nlohmann::json main = Widget("MainText");
    EXPECT_EQ(main["class"], "TMainText");
    EXPECT_EQ(main["colour"], PaletteColour(82));
    EXPECT_EQ(main["font"], 32);
    EXPECT_EQ(main["rect"].size(), 4u);
    EXPECT_EQ(Widget("VoltLabel2")["text"], "V mean");
    EXPECT_EQ(Widget("FreqValue3")["class"], "TSRText");
    EXPECT_EQ(Widget("ChannelText.PopUp")["class"], "TPopUpToggle");
}

} // namespace
} // namespace quindral
