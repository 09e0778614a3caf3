/*
 * Shares a circle out among byte counts and finds which share a point falls in. ComputeSlices lays
 * the entries end to end from 0 degrees, FindSmallArea and EndAngles read the resulting list, and
 * PickSlice searches end angles for the one AngleAt measures. Angles grow counterclockwise from
 * the right, so code that meets screen coordinates flips y.
 */
#include "units/PieSlices.h"

#include <algorithm>
#include <cmath>

namespace pie {

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);

int ToAngleUnits(double dDegrees)
{
    return static_cast<int>(std::lround(dDegrees * kAngleUnitsPerDegree));
}

}  // namespace

std::vector<Slice> ComputeSlices(const std::vector<CEntry>& entries, const SliceOptions& options)
{
    std::vector<Slice> slices;

    // The whole comes from the options, not from summing entries: 300 branch bytes plus 100 free
    // ones put a first entry of 300 at 0 to 270 degrees.
    double total = options.dBranchBytes;
    if (options.bShowUnused && options.bAtRoot)
        total += options.dFreeBytes;
    // Nothing to share out; also keeps infinite or undefined angles out of the list.
    if (!(total > 0.0))
        return slices;

    double cum = 0.0;
    double prevEnd = 0.0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double s = entries[i].dBytes;
        if (s == 0.0)
            continue;
        // Colours are looked up by slice number, which equals the entry index because
        // empty entries only ever form the tail.
        const COLORREF color = entries[slices.size()].color;

        Slice slice;
        slice.nEntry = static_cast<int>(i);
        slice.dBytes = s;
        slice.color = IsBlackFreeEntry(entries[i], options.bShowUnused, options.bShowUnusedBlack)
                          ? kBlack
                          : color;
        slice.dStart = prevEnd;
        // Computed from the running byte sum, so rounding errors in earlier spans do not pile up.
        slice.dEnd = (cum + s) * 360.0 / total;
        slice.nStart16 = ToAngleUnits(slice.dStart);
        // The difference of two rounded ends, not a rounded span: the next slice starts on the
        // same rounded value, leaving no gap or overlap.
        slice.nSpan16 = ToAngleUnits(slice.dEnd) - slice.nStart16;
        // Tests the looked-up colour, so painting a free entry black does not change whether it
        // counts as tail.
        slice.bTail = color == kWhite;
        slice.bVisible = !slice.bTail && slice.dEnd - slice.dStart >= kMinVisibleSpan;
        slice.bFullDisc = slice.bVisible && slice.nSpan16 >= kFullCircleUnits;
        slices.push_back(slice);

        cum += s;
        prevEnd = slice.dEnd;
    }
    return slices;
}

// The area runs from the first tail or too-thin slice to the end of the list, taking in any wider
// slice after it.
SmallArea FindSmallArea(const std::vector<Slice>& slices, double dRimRadius)
{
    SmallArea area;
    area.nFirst = area.nEnd = slices.size();
    const double pixelsPerDegree = dRimRadius * kPi / 180.0;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        if (slices[k].bTail ||
            (slices[k].dEnd - slices[k].dStart) * pixelsPerDegree < kMinRimPixels) {
            area.nFirst = k;
            break;
        }
    }
    if (area.IsEmpty())
        return area;
    for (std::size_t k = area.nFirst; k < area.nEnd; ++k)
        area.dBytes += slices[k].dBytes;
    area.dStart = slices[area.nFirst].dStart;
    area.dEnd = slices.back().dEnd;
    area.nStart16 = ToAngleUnits(area.dStart);
    area.nSpan16 = ToAngleUnits(area.dEnd) - area.nStart16;
    area.bFullDisc = area.nSpan16 >= kFullCircleUnits;
    return area;
}

std::vector<double> EndAngles(const std::vector<Slice>& slices)
{
    std::vector<double> angles;
    angles.reserve(slices.size());
    for (const Slice& slice : slices)
        angles.push_back(slice.dEnd);
    return angles;
}

Point PointOnPie(const Rect& rect, double dDegrees)
{
    const int w = rect.Width();
    const int h = rect.Height();
    const double r = kPi * dDegrees / 180.0;
    const int dx = static_cast<int>(std::trunc(std::cos(r) * w / 2.0));
    const int dy = static_cast<int>(std::trunc(-(std::sin(r) * h)));
    return Point{rect.left + w / 2 + dx, rect.top + h / 2 + dy / 2};
}

void PieGeometry::OnSize(int cx, int cy)
{
    if (!m_bSized) {
        m_bSized = true;
        return;
    }
    // For 300 by 200, d goes from 190 to 189, giving left 55, top 5, radius 95 and centre (150,
    // 100).
    int d = (cy > cx ? cx : cy) - 10;
    if (d % 2 == 0)
        d -= 1;
    m_rectPie.left = (cx - d) / 2;
    m_rectPie.top = (cy - d) / 2;
    m_rectPie.right = m_rectPie.left + d;
    m_rectPie.bottom = m_rectPie.top + d;
    m_nRadius = d / 2 + 1;
    m_ptCenter = Point{m_rectPie.left + m_nRadius, m_rectPie.top + m_nRadius};
}

double AngleAt(Point center, Point point)
{
    const double up = double(center.y) - double(point.y);
    const double right = double(point.x) - double(center.x);
    double deg = std::atan2(up, right) * 180.0 / kPi;
    // atan2 gives negative angles below the centre: straight down is -90, which becomes 270.
    if (deg < 0.0)
        deg += 360.0;
    return deg;
}

std::optional<int> PickSlice(const std::vector<double>& listAngles, const Rect& rectPie,
                             Point ptCenter, int nRadius, Point point)
{
    if (!rectPie.Contains(point))
        return std::nullopt;
    const double dx = double(ptCenter.x) - double(point.x);
    const double dy = double(ptCenter.y) - double(point.y);
    const double dist = std::sqrt(dx * dx + dy * dy);
    // With radius 95, a distance of 93.9 still counts as inside and 94 does not.
    if (std::trunc(dist) >= double(nRadius) - 1.0)
        return std::nullopt;

    const double deg = AngleAt(ptCenter, point);
    std::size_t k = 0;
    // Needs ascending angles. A point exactly on a boundary goes to the earlier slice: with ends
    // 90 and 360, 90 picks 0 and 91 picks 1.
    while (k < listAngles.size() && listAngles[k] < deg)
        ++k;
    if (k >= listAngles.size())
        return std::nullopt;
    return static_cast<int>(k);
}

}  // namespace pie
