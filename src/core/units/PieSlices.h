#pragma once

// The pie's arithmetic without a window: which entries become slices and at which angles,
// how each is drawn, the pane's geometry and the hit test of a double-click. The pie view
// calls these from its paint pass and its mouse handlers.

#include <optional>
#include <string>
#include <vector>

#include "results/ScanResults.h"

namespace pie {

// The short pi both the drawing and the picking use, so that they agree to the last bit.
inline constexpr double kPi = 3.1415926535;

// Painters take angles in sixteenths of a degree.
inline constexpr int kAngleUnitsPerDegree = 16;
inline constexpr int kFullCircleUnits = 360 * kAngleUnitsPerDegree;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Right and bottom edges lie outside, as in client coordinates.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(Point pt) const
    {
        return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The document state the slices are made of.
struct SliceOptions {
    bool bShowUnused = false;
    bool bShowUnusedBlack = false;
    bool bAtRoot = false;
    double dBranchBytes = 0.0;
    double dFreeBytes = 0.0;
};

struct Slice {
    int nEntry = 0;  // index into the document's lists; equals the slice number
    COLORREF color = 0;
    double dBytes = 0.0;
    double dStart = 0.0;  // degrees, counter-clockwise from 3 o'clock
    double dEnd = 0.0;    // what the view keeps in m_listAngles
    // How to draw it: start and span in sixteenths of a degree, rounded from the
    // cumulative angles so neighbouring wedges meet without a gap.
    int nStart16 = 0;
    int nSpan16 = 0;
    // False for a slice too thin to see (less than a sixteenth of a degree); it stays
    // pickable through dEnd.
    bool bVisible = false;
    // The slice covers the whole disc: draw the ellipse, not a wedge with a radius line.
    bool bFullDisc = false;
    // Marked white (the small tail, too small for a wedge): never drawn on its own, it
    // belongs to the grey area, so that every entry with a size has a place on the pie.
    bool bTail = false;
};

// Smallest span, in degrees, that is drawn: the painter's angle resolution.
inline constexpr double kMinVisibleSpan = 1.0 / kAngleUnitsPerDegree;

// The slice sequence, in slice order. Entries of size 0 get no slice; those marked white
// get one that is never drawn (bTail).
std::vector<Slice> ComputeSlices(const std::vector<CEntry>& entries, const SliceOptions& options);

inline std::vector<Slice> ComputeSlices(const CScanResults& r, bool bShowUnused,
                                        bool bShowUnusedBlack)
{
    return ComputeSlices(r.m_listEntries, SliceOptions{bShowUnused, bShowUnusedBlack, r.m_bAtRoot,
                                                       r.m_dBranchBytes, r.m_dFreeBytes});
}

// A wedge shows as its own only if its colour is at least about a pixel wide at the rim,
// beside the outline it shares with its neighbour; hair-thin wedges drawn one by one would
// be all outline, a black fan.
inline constexpr double kMinRimPixels = 2.0;
// A wedge narrower than this at the rim is drawn without its outline, which would cover
// most of it.
inline constexpr double kMinOutlinedRimPixels = 6.0;

// The slices too thin to see at a rim of this radius, and the white tail, drawn as one grey
// area without outlines: from the first such slice to the last slice (the slices are largest
// first, so every one after a thin one is thin too, and the tail comes last).
struct SmallArea {
    std::size_t nFirst = 0;  // index into the slices; nFirst == nEnd for none
    std::size_t nEnd = 0;
    double dBytes = 0.0;
    double dStart = 0.0;  // degrees
    double dEnd = 0.0;
    int nStart16 = 0;
    int nSpan16 = 0;
    bool bFullDisc = false;

    bool IsEmpty() const { return nFirst == nEnd; }
    std::size_t Count() const { return nEnd - nFirst; }
    bool Holds(std::size_t slice) const { return slice >= nFirst && slice < nEnd; }
};
SmallArea FindSmallArea(const std::vector<Slice>& slices, double dRimRadius);

// The end angles of the slices, in order: the list the hit test works on.
std::vector<double> EndAngles(const std::vector<Slice>& slices);

// The point at angle dDegrees on the ellipse inscribed in rect.
Point PointOnPie(const Rect& rect, double dDegrees);

// The pane's pie geometry. The first size notification the view receives computes
// nothing; every later one lays out the odd-sided square centred in the pane.
struct PieGeometry {
    bool m_bSized = false;
    Rect m_rectPie;
    Point m_ptCenter;
    int m_nRadius = 0;

    void OnSize(int cx, int cy);
};

// Degrees counter-clockwise from 3 o'clock of point seen from center, in [0, 360).
double AngleAt(Point center, Point point);

// The slice a double-click at point hits, or nothing: outside the square, too far from
// the centre, or beyond the last slice (a hidden tail). A click exactly on a slice's end
// angle belongs to that slice.
std::optional<int> PickSlice(const std::vector<double>& listAngles, const Rect& rectPie,
                             Point ptCenter, int nRadius, Point point);

inline std::optional<int> PickSlice(const std::vector<double>& listAngles,
                                    const PieGeometry& geometry, Point point)
{
    return PickSlice(listAngles, geometry.m_rectPie, geometry.m_ptCenter, geometry.m_nRadius,
                     point);
}

}  // namespace pie
