/*
 * Builds the line groups and the plot base. A group owns its lines, adds them as hidden
 * after-children, and SetCount and SetShown decide which show. TGridLines turns positions into
 * vertical or horizontal lines. TDisplayObj adds 32 marker and 2 level lines in the grid colour,
 * resamples data to point counts and maps values onto the plot's 0..1 height.
 */
#include "display/DisplayObj.h"

#include <algorithm>

#include "meter/Palette.h"
#include "platform/Rounding.h"

namespace quindral {

namespace {
std::vector<std::unique_ptr<TDisplayLine>> MakeLines(const std::string& name, int32_t capacity) {
    std::vector<std::unique_ptr<TDisplayLine>> lines;
    for (int32_t i = 0; i < capacity; ++i)
        lines.push_back(std::make_unique<TDisplayLine>(name + std::to_string(i)));
    return lines;
}

std::vector<std::unique_ptr<TDisplayLine>> MakeGridLines(const std::string& name, int32_t capacity,
                                                         bool vertical) {
    std::vector<std::unique_ptr<TDisplayLine>> lines;
    for (int32_t i = 0; i < capacity; ++i) {
        auto line = std::make_unique<TGridLine>(name + std::to_string(i));
        line->SetVertical(vertical);
        lines.push_back(std::move(line));
    }
    return lines;
}
} // namespace

// A negative capacity gives no lines.
TLineGroup::TLineGroup(std::string name, int32_t capacity)
    : TLineGroup(name, MakeLines(name, std::max(capacity, 0))) {}

TLineGroup::TLineGroup(std::string name, std::vector<std::unique_ptr<TDisplayLine>> lines)
    : TMeterWidget(std::move(name)), Lines(std::move(lines)) {
    for (auto& l : Lines) {
        // Each line starts hidden; SetCount shows it.
        l->SetShown(false);
        AddChild(l.get(), AfterChildren);
    }
}

void TLineGroup::SetCount(int32_t n) {
    // With capacity 4, a count of 6 becomes 4 and -1 becomes 0.
    Count = std::clamp(n, 0, Capacity());
    for (int32_t i = 0; i < Capacity(); ++i)
        Line(i).SetShown(Shown && i < Count);
}

void TLineGroup::SetShown(bool shown) {
    Shown = shown;
    SetCount(Count);
}

TGridLines::TGridLines(std::string name, int32_t capacity, bool vertical)
    : TLineGroup(name, MakeGridLines(name, std::max(capacity, 0), vertical)) {}

void TGridLines::SetPositions(const std::vector<double>& positions) {
    // Positions beyond the capacity are dropped; lines past n keep their old positions but are
    // hidden.
    const int32_t n = std::min(static_cast<int32_t>(positions.size()), Capacity());
    for (int32_t i = 0; i < n; ++i)
        Grid(i).SetPosition(positions[static_cast<std::size_t>(i)]);
    SetCount(n);
}

TDisplayObj::TDisplayObj(std::string name)
    : TMeterWidget(name), Markers(std::make_unique<TGridLines>(name + ".Marker", MaxMarkers, true)),
      Levels(std::make_unique<TGridLines>(name + ".Level", 2, false)), GridColour(PaletteColour(79)) {
    AddChild(Markers.get(), AfterChildren);
    AddChild(Levels.get(), AfterChildren);
    for (auto* group : {Markers.get(), Levels.get()})
        for (int32_t i = 0; i < group->Capacity(); ++i)
            group->Line(i).Colour = GridColour;
}

double TDisplayObj::VerticalScale() const {
    return Driver ? Driver->MeterVScale : 0.5;
}

bool TDisplayObj::Resample(const std::vector<double>& samples, std::vector<double>& points) const {
    const std::size_t m = samples.size();
    const std::size_t n = points.size();
    if (m == 0 || n == 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k =
            n == 1 ? 0 : static_cast<std::size_t>(Round(static_cast<double>(i) * (m - 1) / (n - 1)));
        points[i] = samples[std::min(k, m - 1)];
    }
    return true;
}

double TDisplayObj::Transform(double y, double scale, double offset) const {
    const double v = VerticalScale();
    // With a vertical scale of 0.5, scale 1 and offset 0, y = 0 maps to 0.25 and y = 1 to 0.75:
    // the data fills the middle half.
    return v * (scale * y + offset) + (1.0 - v) / 2.0;
}

void TDisplayObj::SetShown(bool shown) {
    Shown = shown;
    // SetVisible also reaches the marker and level groups and their lines, as they are
    // after-children.
    SetVisible(shown);
}

void TDisplayObj::SetSources(TKelLibDriver* driver, const TStoreArrays* store) {
    Driver = driver;
    Store = store;
}

void TDisplayObj::ClearPlot() {
    // Only the counts drop to zero; the lines keep their positions.
    Markers->SetCount(0);
    Levels->SetCount(0);
}

} // namespace quindral
