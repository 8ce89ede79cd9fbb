/*
 * Tests for the display framework: aligner grids and anchors, the font-size table, how the display
 * routes mouse presses and focus, the in-place editor, pop-up choices, slider and cursor dragging,
 * line groups, and line thinning checked pixel by pixel. Each fixture test builds widgets,
 * attaches them to the fixture's full-size aligner with SetAligner, registers them with AddWidget,
 * and then calls Display.Resize. Resize must come before any mouse event, because that is when
 * widget bounds are computed and the bitmap is drawn. Events made by Mouse go through
 * Display.HandleMouse, which picks or keeps the focused widget and forwards the event to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "display/Colour.h"
#include "display/Cursor.h"
#include "display/Display.h"
#include "display/DisplayObj.h"
#include "display/SelectText.h"
#include "display/Slider.h"
#include "display/Text.h"

namespace quindral {
namespace {

// A widget that records what reaches it.
class TProbe : public TDisplayWidget {
public:
    using TDisplayWidget::TDisplayWidget;
    // Draws nothing, so the probe only records what the display sends it.
    void Paint() override {}
    const char* ClassName() const override { return "TProbe"; }
    // Stores each event kind in arrival order, so a test can compare the exact sequence of press,
    // move and release.
    void HandleMouse(const TMouseHandle& e) override { Events.push_back(e.Kind); }
    // Stores message kinds such as FocusLost, so a test can check that focus loss was reported
    // only when expected.
    void Notify(const TWidgetMsg& m) override { Messages.push_back(m.Kind); }
    std::vector<int> Events;
    std::vector<int> Messages;
};

// Shift defaults to 0, so no button is held; a drag test must pass LeftHeld itself.
TMouseHandle Mouse(uint8_t kind, int x, int y, uint32_t shift = 0) {
    TMouseHandle e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Shift = shift;
    return e;
}

// A display over a 200 x 100 paint box with one full-size aligner.
class Framework : public ::testing::Test {
protected:
    // The aligner's rect matches the paint box, so a widget on Area with no cell set gets the
    // whole 200 x 100 box, as the slider test checks.
    Framework() {
        Box.resize(200, 100);
        Display.AttachPaintBox(&Box);
        Area.Rect = {0, 0, 200, 100};
        Display.AddAligner(&Area);
    }
    TPaintBox Box;
    TDisplay Display;
    // Widgets in the tests are placed against this aligner by pointer, so it has to live as long
    // as the fixture.
    TAligner Area{"Area"};
};

// TRect is Left, Top, Right, Bottom: margins 5 left, 0 top, 5 right, 10 bottom leave columns from
// 15 to 105 and rows from 20 to 60.
TEST(Aligner, CellsRoundToNearestInsideTheMarginsAndOutsideTheGridAreEmpty) {
    TAligner a;
    a.Rect = {10, 20, 110, 70};
    a.Margins = {5, 0, 5, 10};
    a.SetGrid(3, 0); // rows raised to 1
    EXPECT_EQ(a.Rows, 1);
    // Inner width 90: edges at 0, 30, 60, 90 from 15.
    EXPECT_EQ(a.CellRect(1, 0), (TRect{45, 20, 75, 60}));
    a.SetGrid(7, 1); // 90 / 7 = 12.857...: 13, 26 (25.71), 39 (38.57)
    EXPECT_EQ(a.CellRect(1, 0).Left, 15 + 13);
    EXPECT_EQ(a.CellRect(2, 0).Left, 15 + 26);
    EXPECT_EQ(a.CellRect(7, 0), TRect{});
    EXPECT_EQ(a.CellRect(-1, 0), TRect{});
}

// Traced: the follower's left takes base Right 300 minus right margin 3, which is 297. Its bottom
// takes base Bottom 200 minus bottom margin 4, which is 196. Its right stays at 50 and its top
// stays at 0, because the crossed Top-to-Left anchor is ignored.
TEST(Aligner, AnchorsCopyEdgesWithMarginsAndIgnoreCrossedSides) {
    TAligner base, follower;
    base.Rect = {10, 20, 300, 200};
    base.Margins = {1, 2, 3, 4};
    follower.Rect = {0, 0, 50, 50};
    follower.Anchor(TAligner::Left, &base, TAligner::Right);
    follower.Anchor(TAligner::Bottom, &base, TAligner::Bottom);
    follower.Anchor(TAligner::Top, &base, TAligner::Left); // crossed: ignored
    follower.Realign();
    EXPECT_EQ(follower.Rect, (TRect{297, 0, 50, 196}));
}

// The thresholds are 0.8, 2, 3, 4, 4 for sizes 10, 12, 13, 14, 16. Traced: 0.8 is not above 0.8,
// so it picks 12 through threshold 2.0. 3.99 picks 14 through the first 4.0. 4.01 is above every
// threshold and gets the last size, 16.
TEST(FontScaler, FactorsSelectTheEntryOfTheFirstThresholdAboveThem) {
    TFontScaler s;
    s.SetTable({10, 12, 13, 14, 16}, {0.8, 2.0, 3.0, 4.0, 4.0}, 2);
    const struct {
        double Factor;
        int32_t Size;
    } rows[] = {{0.79, 10}, {0.8, 12}, {1.0, 12}, {2.0, 13}, {3.99, 14}, {4.01, 16}};
    for (const auto& r : rows) {
        s.Select(r.Factor);
        EXPECT_EQ(s.Size(), r.Size) << r.Factor;
    }
    // After 1.0 selects 12, a factor of exactly 4.0 is expected to keep 12 rather than move to
    // either 4.0 entry.
    s.Select(1.0);
    s.Select(4.0); // equal to the last threshold: the entry stays
    EXPECT_EQ(s.Size(), 12);
}

TEST_F(Framework, APressFocusesTheHighestLayerAndLaterMovesAndReleasesFollowIt) {
    TProbe low("low"), high("high"), later("later");
    for (TProbe* p : {&low, &high, &later}) {
        p->SetAligner(&Area);
        Display.AddWidget(p);
    }
    // Both other probes keep the same unchanged layer, so raising high makes it the only top
    // layer.
    high.Layer = 2;
    Display.Resize();
    // All three probes cover the whole area, so the press at (50, 50) hits every one of them and
    // only the layer decides.
    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 50, 50));
    EXPECT_EQ(Display.Focused, &high);
    high.Layer = -1; // equal layers: the one registered later wins
    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 50, 50));
    EXPECT_EQ(Display.Focused, &later);
    // Outside every widget the moves and the release still go to the one pressed.
    Display.HandleMouse(Mouse(TMouseHandle::Move, 500, 500));
    Display.HandleMouse(Mouse(TMouseHandle::LeftUp, 500, 500));
    EXPECT_EQ(later.Events,
              (std::vector<int>{TMouseHandle::LeftDown, TMouseHandle::Move, TMouseHandle::LeftUp}));
    // Focus-lost came before the second press only, and never before a move or a release.
    EXPECT_EQ(high.Messages, (std::vector<int>{TWidgetMsg::FocusLost}));
    EXPECT_TRUE(later.Messages.empty());
    // A press outside every widget clears the focus and sends FocusLost to the widget that had it.
    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 500, 500));
    EXPECT_EQ(later.Messages, (std::vector<int>{TWidgetMsg::FocusLost}));
    EXPECT_EQ(Display.Focused, nullptr);
}

TEST_F(Framework, TheEditorCommitsOnReturnAndCancelsOnEscapeOrAPressElsewhere) {
    TEditText edit("edit");
    TProbe other("other");
    // Two columns of 100 px each: the editor takes column 0 and the probe takes column 1, from x =
    // 100.
    Area.SetGrid(2, 1);
    edit.SetAligner(&Area);
    other.SetAligner(&Area);
    other.SetCell(1, 0);
    // Gives the editor a host widget inside the paint box. The box is shown below because a Qt
    // child reports isVisible only when its parents are visible.
    edit.SetHost(&Box, &Box);
    edit.SetInsets(5, 0, 5, 0);
    edit.Text = "1.000";
    Display.AddWidget(&edit);
    Display.AddWidget(&other);
    Box.show();
    Display.Resize();

    // Right press, then the context request, then the release: the editor stays open throughout.
    for (uint8_t kind : {TMouseHandle::RightDown, TMouseHandle::ContextRequest, TMouseHandle::RightUp})
        Display.HandleMouse(Mouse(kind, 20, 20));
    ASSERT_TRUE(edit.Editing);
    ASSERT_TRUE(edit.Editor->isVisible());
    // Column 0 runs from 0 to 100 and the insets take 5 px on each side: x 5, width 90, full
    // height 100.
    EXPECT_EQ(edit.Editor->geometry(), QRect(5, 0, 90, 100)); // over the text box
    edit.Editor->setText("2.5");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key press at once, so the state can be checked on the next line.
    QApplication::sendEvent(edit.Editor.data(), &escape);
    EXPECT_FALSE(edit.Editing);
    EXPECT_FALSE(edit.Editor->isVisible());
    EXPECT_EQ(edit.Text, "1.000");

    // The reopened editor starts from the committed text "1.000", not the abandoned "2.5".
    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 20, 20));
    ASSERT_TRUE(edit.Editing);
    EXPECT_EQ(edit.Editor->text().toStdString(), "1.000");
    edit.Editor->setText("3");
    // x = 150 falls in the probe's column, so the editor closes without taking "3".
    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 150, 20)); // a press elsewhere
    EXPECT_FALSE(edit.Editing);
    EXPECT_EQ(edit.Text, "1.000");

    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 20, 20));
    edit.Editor->setText("4.2");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit.Editor.data(), &enter);
    EXPECT_FALSE(edit.Editing);
    EXPECT_EQ(edit.Text, "4.2");

    // With editing turned off, a left press on the text no longer opens the editor.
    edit.SetEditable(false);
    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 20, 20));
    EXPECT_FALSE(edit.Editing);
}

// A select text whose choices are recorded by its own Notify.
class TChoiceText : public TSelectText {
public:
    using TSelectText::TSelectText;
    // Only ValueChanged is recorded; focus messages and other messages are ignored.
    void Notify(const TWidgetMsg& m) override {
        if (m.Kind == TWidgetMsg::ValueChanged) Chosen.push_back(m.Index);
    }
    std::vector<int> Chosen;
};

TEST_F(Framework, APopUpListsAvailableOptionsChecksTheSelectedOneAndReportsAChoice) {
    QMenu menu;
    TChoiceText select("select");
    select.SetAligner(&Area);
    select.PopUpList->SetMenu(&menu);
    // Each option is a label, an index and an availability flag. Unavailable "B" is still given a
    // menu action, but a hidden one.
    select.SetOptions({{"A", 0, true}, {"B", 1, false}, {"C", 2, true}});
    select.PopUpList->Selected = 2;
    Display.AddWidget(&select);
    Display.Resize();
    Display.HandleMouse(Mouse(TMouseHandle::ContextRequest, 10, 10));
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    std::vector<std::tuple<std::string, bool, bool>> shown;
    for (QAction* a : items)
        shown.emplace_back(a->text().toStdString(), a->isVisible(), a->isChecked());
    EXPECT_EQ(shown, (std::vector<std::tuple<std::string, bool, bool>>{
                         {"A", true, false}, {"B", false, false}, {"C", true, true}}));
    // Triggering an action reports its index through Notify and moves the check mark, since the
    // items act as radio buttons.
    items[0]->trigger();
    EXPECT_EQ(select.Chosen, (std::vector<int>{0}));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[2]->isChecked()); // radio items
    menu.close();
}

// With Selected at 2 and Previous at 0, the first press goes to 0 and the second goes back to 2.
TEST_F(Framework, ALeftPressTogglesBetweenTheLastTwoChoicesSkippingWhatIsGone) {
    TChoiceText select("select");
    select.SetAligner(&Area);
    select.SetOptions({{"A", 0, true}, {"B", 1, true}, {"C", 2, true}, {"D", 3, true}});
    Display.AddWidget(&select);
    Display.Resize();
    TPopUpToggle& toggle = *select.PopUpList;
    toggle.Selected = 2;
    toggle.Previous = 0;
    auto click = [&] { Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 10, 10)); };
    click();
    click();
    EXPECT_EQ(select.Chosen, (std::vector<int>{0, 2}));
    // The previous choice went away: the next available after the current one, wrapping round.
    select.SetOptions({{"A", 0, false}, {"B", 1, true}, {"C", 2, true}, {"D", 3, false}});
    click();
    EXPECT_EQ(toggle.Selected, 1);
    // Nothing available (every channel switched off): nothing changes and nothing is reported.
    select.SetOptions({{"A", 0, false}, {"B", 1, false}, {"C", 2, false}, {"D", 3, false}});
    select.Chosen.clear();
    click();
    EXPECT_EQ(toggle.Selected, 1);
    EXPECT_TRUE(select.Chosen.empty());
}

TEST_F(Framework, ASliderMapsRowsAndValuesThroughTheSameBand) {
    TSlider slider("slider");
    slider.SetAligner(&Area);
    // The top inset of 20 and bottom inset of 30 on a 100 px height leave the band from row 20 to
    // row 70.
    slider.SetInsets(0, 20, 0, 30); // band rows 20..70
    Display.AddWidget(&slider);
    Display.Resize();
    EXPECT_EQ(slider.Bounds.Rect, (TRect{0, 0, 200, 100}));
    for (int y : {20, 33, 45, 70}) {
        Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 100, y));
        EXPECT_EQ(slider.RowOf(slider.Position), y) << "a click lands the pointer where it was made";
    }
    // Row 0 lies above the band, so the value is clamped to its top, 100.
    Display.HandleMouse(Mouse(TMouseHandle::Move, 100, 0));
    EXPECT_EQ(slider.Position, 100);
    Display.HandleMouse(Mouse(TMouseHandle::LeftUp, 100, 0));
    // The release ended the drag, so this move to row 99 is ignored.
    Display.HandleMouse(Mouse(TMouseHandle::Move, 100, 99));
    EXPECT_EQ(slider.Position, 100) << "no drag after the release";
    // Top and bottom insets of 50 leave a band of zero height; ValueAt is expected to return 50
    // there instead of failing.
    slider.SetInsets(0, 50, 0, 50); // an empty band
    EXPECT_EQ(slider.ValueAt(50), 50);
}

TEST_F(Framework, ACursorIsGrabbedOnItsColumnDraggedAndStopsAtTheEdges) {
    TCursor cursor("cursor");
    cursor.SetAligner(&Area);
    // Over bounds 0 to 200, a position of 0.25 puts the line at x = 50. Contains accepts only that
    // one column, as the next two checks show.
    cursor.MoveTo(0.25);
    Display.AddWidget(&cursor);
    Display.Resize(); // bounds 0..200: the line at x = 50
    EXPECT_FALSE(cursor.Contains(49, 10));
    EXPECT_TRUE(cursor.Contains(50, 10));
    // Sweeping with the left button held starts the drag on the line's column.
    Display.HandleMouse(Mouse(TMouseHandle::LeftDown, 40, 10));
    EXPECT_FALSE(cursor.Dragging);
    Display.Focused = &cursor; // a press beside the line left it focused in the real program
    Display.HandleMouse(Mouse(TMouseHandle::Move, 50, 10, TMouseHandle::LeftHeld));
    ASSERT_TRUE(cursor.Dragging);
    // 90 / 200 = 0.45.
    Display.HandleMouse(Mouse(TMouseHandle::Move, 90, 10, TMouseHandle::LeftHeld));
    EXPECT_DOUBLE_EQ(cursor.GetPosition(), 0.45);
    // Moves past either edge clamp the position to 1.0 and 0.0.
    Display.HandleMouse(Mouse(TMouseHandle::Move, 900, 10, TMouseHandle::LeftHeld));
    EXPECT_DOUBLE_EQ(cursor.GetPosition(), 1.0);
    Display.HandleMouse(Mouse(TMouseHandle::Move, -900, 10, TMouseHandle::LeftHeld));
    EXPECT_DOUBLE_EQ(cursor.GetPosition(), 0.0);
    Display.HandleMouse(Mouse(TMouseHandle::LeftUp, 0, 10));
    EXPECT_FALSE(cursor.Dragging);
}

TEST_F(Framework, ACursorLabelNearAnEdgeFlipsToTheOtherSide) {
    TCursor cursor("cursor");
    cursor.SetAligner(&Area);
    cursor.SetLabelSize(60, 20);
    Display.AddWidget(&cursor);
    // The label is 60 px wide with 5 px trimmed from each side. On side 0 at 0.5 it sits left of x
    // = 100, from 45 to 95. At 0.1, x = 20, it would start at -40, so it flips right to 25..75. On
    // side 2 at 0.9, x = 180, it would end at 240, so it flips left to 125..175.
    const struct {
        uint8_t Side;
        double Position;
        int32_t Left;
        int32_t Right;
    } rows[] = {{0, 0.5, 100 - 60 + 5, 100 - 5},
                {0, 0.1, 20 + 5, 80 - 5},
                {2, 0.5, 100 + 5, 160 - 5},
                {2, 0.9, 120 + 5, 180 - 5}};
    for (const auto& r : rows) {
        cursor.SetLabelSide(r.Side);
        cursor.MoveTo(r.Position);
        // The label's bounds are recomputed only during layout, so each row calls Resize after
        // moving.
        Display.Resize();
        EXPECT_EQ(cursor.Label->Bounds.Rect.Left, r.Left) << int(r.Side) << " at " << r.Position;
        EXPECT_EQ(cursor.Label->Bounds.Rect.Right, r.Right) << int(r.Side) << " at " << r.Position;
    }
}

// The group has room for four lines. Positions beyond that are dropped, so six positions give a
// count of 4 and the fourth grid line sits at 0.4.
TEST(LineGroup, ShowsAtMostItsCapacityOfLines) {
    TGridLines markers("marker", 4, true);
    markers.SetPositions({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    EXPECT_EQ(markers.Count, 4);
    std::vector<bool> shown;
    for (int32_t i = 0; i < markers.Capacity(); ++i)
        shown.push_back(markers.Line(i).Shown);
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true}));
    EXPECT_DOUBLE_EQ(markers.Grid(3).GetPosition(), 0.4);
    markers.SetPositions({0.7});
    EXPECT_EQ(markers.Count, 1);
    EXPECT_FALSE(markers.Line(1).Shown);
    markers.SetShown(false);
    EXPECT_FALSE(markers.Line(0).Shown);
}

TEST(Line, PointsOutsideTheListAreRefusedAndCoordinatesClamped) {
    TLine line("line");
    // Indices 0 to 1023 are valid, so both 1024 and -1 are refused.
    EXPECT_EQ(line.PointCount(), 1024);
    EXPECT_FALSE(line.SetPoint(1024, 0.5, 0.5));
    EXPECT_FALSE(line.SetPoint(-1, 0.5, 0.5));
    // Each coordinate is clamped to 0..1, so (-1, 7) is stored as (0, 1).
    EXPECT_TRUE(line.SetPoint(3, -1.0, 7.0));
    EXPECT_EQ(line.NormalisedPoints()[3], QPointF(0.0, 1.0));
    // A negative count is refused and the existing 1024 points are kept.
    EXPECT_FALSE(line.SetPointCount(-1));
    EXPECT_EQ(line.PointCount(), 1024);
}

// A dense line is drawn through fewer points (per pixel column its ends and extremes); the pixels must be
// those of the whole polyline, for seeded noisy, steep, flat and rippled series.
TEST_F(Framework, ADenseLineDrawsTheSamePixelsAsTheWholePolyline) {
    // The fixed seed makes the noise series, and so the pixel counts, the same on every run.
    std::mt19937 random(19);
    std::uniform_real_distribution<double> noise(0.0, 1.0);
    const std::function<double(int, int)> series[] = {
        [&](int, int) { return noise(random); },
        [](int i, int n) { return 0.5 + 0.45 * std::sin(40.0 * i / n); },
        [](int i, int n) { return i < n / 2 ? 0.2 : 0.8; },
        // Ripple inside each column on a slow swing: the column extremes lie between its ends.
        [](int i, int n) { return 0.5 + 0.3 * std::sin(18.85 * i / n) + 0.05 * std::sin(0.9 * i); },
    };
    // Each series gets a fresh line. It is registered by address and removed at the end of the
    // loop, before the local goes out of scope.
    for (const auto& f : series) {
        TLine line("dense");
        line.SetAligner(&Area);
        line.Colour = 0x00FFFF;
        Display.Background = 0x000000;
        Display.AddWidget(&line);
        line.SetPointCount(4095);
        // Dividing by 4094 puts the last point at x = 1.0, so about 20 points fall on each of the
        // 200 pixel columns.
        for (int i = 0; i < 4095; ++i)
            line.SetPoint(i, i / 4094.0, f(i, 4095));
        Display.Resize();
        // A copy is taken because the bitmap is reused for the next series.
        const QImage thinned = Display.Bitmap.Image.copy();
        // The reference image is drawn with the line's own colour and pen width over all of
        // PixelPoints, on the display's background colour.
        QImage whole(thinned.size(), thinned.format());
        whole.fill(ToQColor(Display.Background));
        QPainter p(&whole);
        QPen pen(ToQColor(line.Colour));
        pen.setWidth(line.PenWidth);
        p.setPen(pen);
        p.drawPolyline(line.PixelPoints().data(), static_cast<int>(line.PixelPoints().size()));
        p.end();
        int differ = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                differ += whole.pixel(x, y) != thinned.pixel(x, y);
        // The toolkit may draw or leave out one end pixel of a cut run differently; a lost extreme
        // differs by hundreds.
        EXPECT_LE(differ, 2);
        // Pixel (0, 0) is taken as the background. Counting pixels that differ from it checks that
        // the comparison above was not passed by two empty images.
        int drawn = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                drawn += whole.pixel(x, y) != whole.pixel(0, 0);
        EXPECT_GT(drawn, 200) << "the line is on the image";
        Display.RemoveWidget(&line);
    }
}

} // namespace
} // namespace quindral
