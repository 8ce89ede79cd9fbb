#include "display/Line.h"

#include <algorithm>

#include "display/Colour.h"
#include "platform/Rounding.h"

namespace quindral {

TLine::TLine(std::string name) : TDisplayWidget(std::move(name)) {
    SetPointCount(DefaultPointCount);
}

bool TLine::SetPointCount(int32_t n) {
    if (n < 0) return false;
    const auto size = static_cast<std::size_t>(n);
    PointColours.resize(size, UseLineColour);
    Pixels.resize(size);
    Normalised.resize(size);
    return true;
}

bool TLine::SetPoint(int32_t index, double x, double y, uint32_t colour) {
    if (index < 0 || index >= PointCount()) return false;
    const auto i = static_cast<std::size_t>(index);
    Normalised[i] = {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
    PointColours[i] = colour;
    return true;
}

void TLine::BeginPaint() {
    QPainter& p = *Painter();
    SavedPen = p.pen();
    LinePen.setColor(ToQColor(Colour));
    LinePen.setWidth(PenWidth);
    p.setPen(LinePen);
}

void TLine::EndPaint() {
    Painter()->setPen(SavedPen);
}

void TLine::ProjectPoints() {
    const TRect& r = Bounds.Rect;
    for (std::size_t i = 0; i < Normalised.size(); ++i) {
        Pixels[i] = QPoint(static_cast<int>(Round(r.Left + (r.Width() - 1) * Normalised[i].x())),
                           static_cast<int>(Round(r.Top + (r.Height() - 1) * (1.0 - Normalised[i].y()))));
    }
}

void TLine::DrawPoints() {
    QPainter& p = *Painter();
    if (Pixels.empty()) return;
    const int n = static_cast<int>(Pixels.size());
    if (Filled) {
        p.setBrush(ToQColor(Colour));
        p.drawPolygon(Pixels.data(), n);
    } else if (Joined) {
        const std::vector<QPoint>& path = Thinned();
        p.drawPolyline(path.data(), static_cast<int>(path.size()));
    } else {
        for (std::size_t i = 0; i + 1 < Pixels.size(); ++i) {
            QPen pen = LinePen;
            pen.setColor(ToQColor(PointColours[i] == UseLineColour ? Colour : PointColours[i]));
            p.setPen(pen);
            p.drawLine(Pixels[i], Pixels[i + 1]);
        }
    }
}

const std::vector<QPoint>& TLine::Thinned() {
    // A run of points in one pixel column draws that column from its lowest to its highest row, entered
    // at the first point and left at the last: those four points draw the same pixels as the whole run.
    Path.clear();
    std::size_t i = 0;
    while (i < Pixels.size()) {
        std::size_t j = i;
        int lo = Pixels[i].y(), hi = lo;
        while (j + 1 < Pixels.size() && Pixels[j + 1].x() == Pixels[i].x()) {
            ++j;
            lo = std::min(lo, Pixels[j].y());
            hi = std::max(hi, Pixels[j].y());
        }
        const int x = Pixels[i].x();
        if (j + 1 == Pixels.size()) {
            // The toolkit leaves out a polyline's very last pixel: the last run stays whole so that the
            // same pixel goes missing.
            Path.insert(Path.end(), Pixels.begin() + static_cast<std::ptrdiff_t>(i), Pixels.end());
            break;
        }
        for (const QPoint q : {Pixels[i], QPoint(x, lo), QPoint(x, hi), Pixels[j]})
            if (Path.empty() || Path.back() != q) Path.push_back(q);
        i = j + 1;
    }
    return Path;
}

void TLine::Paint() {
    if (!ShouldPaint() || !Painter()) return;
    BeginPaint();
    ProjectPoints();
    DrawPoints();
    EndPaint();
}

TGridLine::TGridLine(std::string name) : TDisplayLine(std::move(name)) {
    SetPointCount(2);
}

void TGridLine::SetPosition(double v) {
    if (Vertical) {
        SetPoint(0, v, 0.0);
        SetPoint(1, v, 1.0);
    } else {
        SetPoint(0, 0.0, v);
        SetPoint(1, 1.0, v);
    }
}

void TGridLine::SetVertical(bool vertical) {
    const double p = GetPosition();
    Vertical = vertical;
    SetPosition(p);
}

double TGridLine::GetPosition() const {
    if (Normalised.empty()) return 0.0;
    return Vertical ? Normalised[0].x() : Normalised[0].y();
}

TDivideLine::TDivideLine(std::string name) : TLine(std::move(name)) {
    SetPointCount(2);
}

void TDivideLine::Paint() {
    // Its two points are the ends of the region's top edge: y = 1 is the top row of the bounds.
    SetPoint(0, 0.0, 1.0);
    SetPoint(1, 1.0, 1.0);
    TLine::Paint();
}

} // namespace quindral
