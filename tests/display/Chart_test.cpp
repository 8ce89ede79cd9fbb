#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "display/Colour.h"
#include "meter/Palette.h"
#include "tests/display/MeterScreen.h"

namespace quindral {
namespace {

using test::Mouse;

// Chart mode after a connection, with chart histories written straight into the store's charts.
class ChartScreen : public test::MeterScreen {
protected:
    void SetUp() override {
        SetMode(2);
        Connect();
        Driver->TimeScale.SetIndex(0); // 10 s
        Meter.CursorSelectText.Choose(0);
    }

    // Entries at times t0, t0 + step, ... holding value(t) as the chart statistic (V mean).
    void Fill(int32_t channel, int32_t n, double t0, double step,
              const std::function<double(double)>& value) {
        for (int32_t i = 0; i < n; ++i) {
            std::array<double, StatCount> v{};
            v[StatTime] = t0 + step * i;
            v[StatMean] = value(v[StatTime]);
            Charts[static_cast<std::size_t>(channel)]->AppendValues(v);
        }
    }

    const TChartSeries& Series(int32_t c) const {
        return Meter.ChartPlot.Series.at(static_cast<std::size_t>(c));
    }

    static std::pair<double, double> YRange(const TChartSeries& s) {
        double lo = 1e9, hi = -1e9;
        for (const TChartPoint& p : s.Points) {
            lo = std::min(lo, p.Y);
            hi = std::max(hi, p.Y);
        }
        return {lo, hi};
    }

    uint32_t Pixel(int x, int y) const { return Meter.Display.Bitmap.Image.pixel(x, y) & 0xFFFFFFu; }
    // A plot fraction (0..1, y upward) to the pixel a line there is drawn on (rounding half to even).
    QPoint At(double x, double y) const {
        const TRect r = Meter.Plot.CellRect(0, 0);
        return {static_cast<int>(std::nearbyint(r.Left + (r.Width() - 1) * x)),
                static_cast<int>(std::nearbyint(r.Top + (r.Height() - 1) * (1.0 - y)))};
    }
    static uint32_t Rgb(uint32_t bgr) { return ToQColor(bgr).rgb() & 0xFFFFFFu; }
};

// The window is the newest samples back to the one nearest the span before the newest (and one more),
// the newest sample at the right edge and one span across the width.
TEST_F(ChartScreen, TheWindowTakesTheSamplesWithinOneTimeScaleSpan) {
    const struct {
        const char* Case;
        int32_t Count;
        double Step;
        std::size_t Window;
        double FirstX;
    } rows[] = {
        {"span inside the history: from the entry 10 s back, one more", 10, 2.5, 6, -0.25},
        {"history shorter than the span: all of it", 10, 0.5, 10, 0.55},
        {"a tie keeps the earlier entry: 4 and 8 are both 2 s from 6", 5, 4.0, 5, -0.6},
        {"one entry sits at the right edge", 1, 1.0, 1, 1.0},
        {"an empty chart has no window", 0, 1.0, 0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        Charts[0]->Clear();
        Fill(0, row.Count, 0.0, row.Step, [](double t) { return t; });
        Tick();
        ASSERT_EQ(Series(0).Points.size(), row.Window);
        if (row.Window == 0) {
            EXPECT_EQ(Series(0).Min, 0.0);
            EXPECT_EQ(Series(0).Max, 0.0);
            continue;
        }
        EXPECT_NEAR(Series(0).Points.front().X, row.FirstX, 1e-9);
        EXPECT_NEAR(Series(0).Points.back().X, 1.0, 1e-9);
        // The extremes are those of the window, not of the whole history.
        const double newest = row.Step * (row.Count - 1);
        EXPECT_NEAR(Series(0).Max, newest, 1e-9);
        EXPECT_NEAR(Series(0).Min, newest - row.Step * (static_cast<double>(row.Window) - 1), 1e-9);
    }
}

// Channel 0 between 2 and 3 V, channel 1 between 10 and 14 V; the chart squeezes 0..1 into 0.125..0.875.
TEST_F(ChartScreen, EachScaleModePlacesTheSeriesAsItSays) {
    Driver->EnableChannel(1, true);
    Meter.ChannelsChanged();
    Fill(0, 11, 0.0, 1.0, [](double t) { return 2.0 + t / 10.0; });
    Fill(1, 11, 0.0, 1.0, [](double t) { return 10.0 + 0.4 * t; });
    const struct {
        const char* Case;
        uint8_t Mode;
        bool All;
        double Lo0, Hi0, Lo1, Hi1;
        double Span; // of the limit boxes, for the Y readout
    } rows[] = {
        {"DC: both between the lowest and highest of all", 0, true, 0.125, 0.1875, 0.625, 0.875, 12.0},
        {"AC: each around its mean, limits from the centred series", 1, true, 0.40625, 0.59375, 0.125, 0.875,
         4.0},
        {"Overlay: each on its own extremes", 2, true, 0.125, 0.875, 0.125, 0.875, 4.0},
        {"one channel: its own extremes, whatever the scale mode", 1, false, 0.125, 0.875, 0.0, 0.0, 1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        Driver->SetChartAllChannels(row.All);
        Driver->SelectChannel(0);
        Driver->ChartScale.Selected = row.Mode;
        Tick();
        auto [lo0, hi0] = YRange(Series(0));
        EXPECT_NEAR(lo0, row.Lo0, 1e-9);
        EXPECT_NEAR(hi0, row.Hi0, 1e-9);
        EXPECT_EQ(Series(1).Shown, row.All);
        EXPECT_EQ(Meter.ChartPlot.Traces->Line(1).Shown, row.All);
        if (row.All) {
            auto [lo1, hi1] = YRange(Series(1));
            EXPECT_NEAR(lo1, row.Lo1, 1e-9);
            EXPECT_NEAR(hi1, row.Hi1, 1e-9);
        }
        if (row.Mode != 2) {
            EXPECT_EQ(Text("YDispText"), "Y = " + Meter.Formatter.FormatValue(row.Span, 4, "V", 0, 8));
        }
        // The limit boxes stay out of Overlay, where no common limit exists.
        EXPECT_EQ(Colour("ChartPlot.MaxEdit"), PaletteColour(row.Mode == 2 && row.All ? 83 : 80));
    }
    // With one channel shown its trace is drawn again over the others.
    EXPECT_TRUE(Meter.ChartPlot.TopTrace->Shown);
    EXPECT_EQ(Meter.ChartPlot.TopTrace->PointCount(), 11);
}

TEST_F(ChartScreen, TheLimitBoxesSwitchToManualAndTakeTypedLimits) {
    Fill(0, 11, 0.0, 1.0, [](double t) { return 2.0 + t / 10.0; });
    Tick();
    TMaxChartEdit& max = *Meter.ChartPlot.MaxEdit;
    EXPECT_TRUE(max.IsAuto());
    EXPECT_EQ(Text("ChartPlot.MaxEdit"), Meter.Formatter.FormatValue(3.0, 4, "V", 0, 8));
    const auto r = Rect("ChartPlot.MaxEdit");
    const int x = r[0] + r[2] / 2, y = r[1] + r[3] / 2;
    // A left press switches to manual: the automatic value is adopted and the colour changes.
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, x, y));
    Tick();
    EXPECT_FALSE(max.IsAuto());
    EXPECT_EQ(Colour("ChartPlot.MaxEdit"), PaletteColour(81));
    EXPECT_DOUBLE_EQ(max.EffectiveValue(), 3.0);
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, x, y));
    EXPECT_TRUE(max.IsAuto());

    const auto type = [&](const char* text) {
        Meter.HandleMouse(Mouse(TMouseHandle::RightDown, x, y));
        ASSERT_TRUE(max.Editing);
        max.Editor->setText(text);
        QTest::keyClick(max.Editor.data(), Qt::Key_Return);
        EXPECT_FALSE(max.Editing);
        Tick();
    };
    type("5");
    EXPECT_FALSE(max.IsAuto());
    EXPECT_DOUBLE_EQ(max.EffectiveValue(), 5.0);
    // The series now spans 2..3 of 2..5: its top at a third of the band.
    EXPECT_NEAR(YRange(Series(0)).second, 0.125 + 0.75 / 3.0, 1e-9);
    type("junk");
    EXPECT_DOUBLE_EQ(max.EffectiveValue(), 5.0) << "not a number: only manual";
    max.SetAuto(true);
    Fill(0, 1, 11.0, 1.0, [](double) { return 4.0; });
    Tick();
    type("a");
    EXPECT_FALSE(max.IsAuto());
    EXPECT_DOUBLE_EQ(max.EffectiveValue(), 4.0) << "\"a\" takes the automatic limit as the manual one";
    // With all channels shown the shared limits are in use; one channel shown has its own.
    EXPECT_TRUE(Driver->ChannelScale.Upper(StatMean).HasManual);
    EXPECT_FALSE(Driver->Channel(0).Scales->Upper(StatMean).HasManual);
    Driver->SetChartAllChannels(false);
    Tick();
    EXPECT_TRUE(max.IsAuto());
    EXPECT_EQ(Colour("ChartPlot.MaxEdit"), PaletteColour(80));
}

TEST_F(ChartScreen, InOverlayModeTheLimitBoxesDoNothing) {
    Fill(0, 11, 0.0, 1.0, [](double t) { return t; });
    Driver->ChartScale.Selected = 2;
    Tick();
    const auto r = Rect("ChartPlot.MinEdit");
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, r[0] + r[2] / 2, r[1] + r[3] / 2));
    Meter.HandleMouse(Mouse(TMouseHandle::RightDown, r[0] + r[2] / 2, r[1] + r[3] / 2));
    EXPECT_TRUE(Meter.ChartPlot.MinEdit->IsAuto());
    EXPECT_FALSE(Meter.ChartPlot.MinEdit->Editing);
    EXPECT_EQ(Colour("ChartPlot.MinEdit"), PaletteColour(83));
}

TEST_F(ChartScreen, DraggingTheCursorSetsTheCursorTimeAndTheValuesAtIt) {
    Fill(0, 21, 0.0, 1.0, [](double t) { return t; });
    LoadSine(0.25, 1.0);
    Driver->CursorTime = 5.0;
    Meter.CursorSelectText.Choose(1);
    Tick();
    const TCursorLine& cursor = *Meter.ChartPlot.Cursor;
    EXPECT_DOUBLE_EQ(cursor.GetPosition(), 0.5);
    EXPECT_EQ(Text("ChartPlot.Cursor.Label"), TFormatClass::FormatClock(5.0));
    // 5 s back from 20 is the entry at 15.
    EXPECT_EQ(Text("CursorValue0"), Meter.Formatter.FormatValue(15.0, 4, "V", 0, 8));
    const auto units = static_cast<uint32_t>(Driver->Channel(0).Units);
    EXPECT_EQ(Text("ChartFocus0"), Meter.Formatter.FormatValue(15.0, 4, "V", units, units))
        << "Cursor mode links the large value to the cursor value";

    const TRect plot = Meter.Plot.CellRect(0, 0);
    const int x = plot.Left + static_cast<int>(std::lround(0.5 * plot.Width()));
    const int y = plot.Top + plot.Height() / 2;
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, x, y));
    Meter.HandleMouse(Mouse(TMouseHandle::Move, x - plot.Width() / 4, y));
    Meter.HandleMouse(Mouse(TMouseHandle::LeftUp, x - plot.Width() / 4, y));
    Tick();
    const double moved = 0.5 - static_cast<double>(plot.Width() / 4) / plot.Width();
    EXPECT_NEAR(Driver->CursorTime, (1.0 - moved) * 10.0, 1e-9);
    EXPECT_EQ(Text("ChartPlot.Cursor.Label"), TFormatClass::FormatClock(Driver->CursorTime));
    // 7.5 s back lies between the entries at 12 and 13: the nearer, or the earlier on a tie.
    const double t = 20.0 - Driver->CursorTime;
    EXPECT_EQ(Text("CursorValue0"), Meter.Formatter.FormatValue(std::round(t - 0.01), 4, "V", 0, 8));

    // Beyond the oldest entry there is nothing to show; a drag cannot leave the plot.
    Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, x - plot.Width() / 4, y));
    Meter.HandleMouse(Mouse(TMouseHandle::Move, plot.Left - 200, y));
    Meter.HandleMouse(Mouse(TMouseHandle::LeftUp, plot.Left - 200, y));
    Tick();
    EXPECT_DOUBLE_EQ(Driver->CursorTime, 10.0);
    Charts[0]->DiscardOldest(15);
    Tick();
    EXPECT_EQ(Text("CursorValue0"), "N/A");
    EXPECT_EQ(Text("ChartFocus0"), "N/A");
    // Live mode links the large value back to the chart value.
    Meter.CursorSelectText.Choose(0);
    Tick();
    EXPECT_EQ(Text("ChartFocus0"), "0.250  V");
}

// A ramp from 0 to 20 V over one 20 s span: it crosses the plot's middle row at the middle column.
TEST_F(ChartScreen, TheChartImageShowsTheSeriesTheLevelsAndTheCursor) {
    Driver->TimeScale.SetIndex(1); // 20 s
    Fill(0, 201, 0.0, 0.1, [](double t) { return t; });
    Driver->CursorTime = 5.0;
    Tick();
    const uint32_t trace = Rgb(Driver->Channel(0).Colour);
    const QPoint middle = At(0.5, 0.5);
    EXPECT_EQ(Pixel(middle.x(), middle.y()), trace);
    const QPoint fill = At(0.1, 0.5);
    EXPECT_EQ(Pixel(fill.x(), fill.y()), Rgb(PaletteColour(78)));
    const QPoint level = At(0.1, 0.875);
    EXPECT_EQ(Pixel(level.x(), level.y()), Rgb(PaletteColour(79))) << "the upper level line";
    const QPoint cursor = At(0.75, 0.3);
    EXPECT_EQ(Pixel(cursor.x(), cursor.y()), Rgb(PaletteColour(6)));
    EXPECT_NE(Pixel(cursor.x() + 3, cursor.y()), Rgb(PaletteColour(6)));

    // Disconnecting empties the charts and the plot.
    Driver->Disconnect();
    Meter.SetConnected(false);
    EXPECT_EQ(Charts[0]->Count(), 0);
    Tick();
    EXPECT_EQ(Pixel(middle.x(), middle.y()), Rgb(PaletteColour(78)));
}

// The pointer's travel is the band the plot gives it: a press at the band's top row is 100 %, wherever
// the insets put that row, and the pointer is painted where the press was.
TEST_F(ChartScreen, DraggingTheTriggerBarSetsTheTriggerLevelOverTheSignalBand) {
    SetMode(0);
    const TRect strip = Meter.TriggerStrip.CellRect(0, 0);
    const auto row = [&](double y) {
        return static_cast<int>(std::nearbyint(strip.Top + (strip.Height() - 1) * (1.0 - y)));
    };
    struct {
        const char* Case;
        uint8_t ZeroMode;
        double Offset;
        double Top, Bottom; // plot fractions of the travel
    } rows[] = {
        // AC: the whole squeezed band (meter scale 0.5).
        {"AC display", 0, 0.25, 0.75, 0.25},
        // DC: zero already lies inside the signal, so the signal fills the band.
        {"DC display, signal -0.75..1.25 V", 1, 0.25, 0.75, 0.25},
        {"DC display, signal 1..3 V: the band above zero", 1, 2.0, 0.75, 0.25 + 0.5 / 3.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Case);
        Driver->ZeroMode = r.ZeroMode;
        LoadSine(r.Offset, 1.0);
        Tick();
        const int x = strip.Left + 2;
        Meter.HandleMouse(Mouse(TMouseHandle::LeftDown, x, row(r.Top)));
        EXPECT_EQ(Meter.TriggerBar.Position, 100);
        EXPECT_DOUBLE_EQ(Driver->TriggerLevel, 1.0);
        Meter.HandleMouse(Mouse(TMouseHandle::Move, x, row(r.Bottom)));
        EXPECT_NEAR(Meter.TriggerBar.Position, 0, 1);
        Meter.HandleMouse(Mouse(TMouseHandle::Move, x, row((r.Top + r.Bottom) / 2)));
        Meter.HandleMouse(Mouse(TMouseHandle::LeftUp, x, row((r.Top + r.Bottom) / 2)));
        EXPECT_NEAR(Meter.TriggerBar.Position, 50, 1);
        EXPECT_NEAR(Driver->TriggerLevel, 0.5, 0.011);
        Tick();
        // The pointer, at the strip's right edge, is on the row of the press.
        EXPECT_EQ(Pixel(strip.Right - 6, row((r.Top + r.Bottom) / 2)), Rgb(PaletteColour(86)));
    }
    // A new connection shows the driver's level.
    Driver->TriggerLevel = 0.3;
    Meter.SetConnected(false);
    Meter.SetConnected(true);
    EXPECT_EQ(Meter.TriggerBar.Position, 30);
}

} // namespace
} // namespace quindral
