#include "units/PieSlices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using pie::ComputeSlices;
using pie::PickSlice;
using pie::PieGeometry;
using pie::Point;
using pie::PointOnPie;
using pie::Rect;
using pie::Slice;
using pie::SliceOptions;

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// The document's palette, built by its rule.
std::vector<COLORREF> Palette()
{
    std::vector<COLORREF> p;
    for (int a = 0; a <= 1; ++a)
        for (int b = 0; b <= 1; ++b)
            for (int c = 0; c <= 1; ++c)
                if (!(a == b && b == c))
                    p.push_back(RGB(255 * a, 255 * b, 255 * c));
    for (int s = 1; s <= 2; ++s)
        for (int t = 1; t <= 2; ++t)
            for (int u = 1; u <= 2; ++u)
                for (int v = 1; v <= 2; ++v)
                    p.push_back(RGB(255 - 64 * s * t, 255 - 64 * s * u, 255 - 64 * s * v));
    return p;
}

// Folders e0, e1, ... of the sizes given, branch total = their sum.
struct Entries {
    std::vector<CEntry> entries;
    SliceOptions options;

    explicit Entries(const std::vector<double>& sizes, std::vector<COLORREF> c = {})
    {
        const auto palette = Palette();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string name = "e" + std::to_string(i);
            entries.push_back(CEntry{EntryKind::Folder, name, name, sizes[i],
                                     c.empty() ? palette[i % 21] : c[i]});
            options.dBranchBytes += sizes[i];
        }
    }
    std::vector<Slice> Slices() const { return ComputeSlices(entries, options); }
};

PieGeometry SizedTwice(int cx, int cy)
{
    PieGeometry g;
    g.OnSize(cx, cy);
    g.OnSize(cx, cy);
    return g;
}

// ---- geometry ----

TEST(PieGeometry, FirstSizeNotificationComputesNothing)
{
    PieGeometry g;
    g.OnSize(200, 100);
    EXPECT_TRUE(g.m_bSized);
    EXPECT_EQ(g.m_rectPie, Rect{});
    EXPECT_EQ(g.m_ptCenter, Point{});
    EXPECT_EQ(g.m_nRadius, 0);

    g.OnSize(200, 100);
    EXPECT_EQ(g.m_rectPie, (Rect{55, 5, 144, 94}));
    g.OnSize(412, 412);  // every later one recomputes
    EXPECT_EQ(g.m_rectPie, (Rect{5, 5, 406, 406}));
}

TEST(PieGeometry, SquareCentreAndRadius)
{
    struct Case {
        int cx, cy;
        Rect rect;
        int radius;
        Point centre;
    };
    const Case cases[] = {
        {200, 100, {55, 5, 144, 94}, 45, {100, 50}}, {412, 412, {5, 5, 406, 406}, 201, {206, 206}},
        {100, 200, {5, 55, 94, 144}, 45, {50, 100}},  // taller than wide
        {201, 101, {55, 5, 146, 96}, 46, {101, 51}},  // side already odd
        {10, 10, {5, 5, 4, 4}, 1, {6, 6}},            // too small: empty square
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + " x " + std::to_string(c.cy));
        const PieGeometry g = SizedTwice(c.cx, c.cy);
        EXPECT_EQ(g.m_rectPie, c.rect);
        EXPECT_EQ(g.m_nRadius, c.radius);
        EXPECT_EQ(g.m_ptCenter, c.centre);
    }
    EXPECT_TRUE(SizedTwice(10, 10).m_rectPie.IsEmpty());
    EXPECT_FALSE(SizedTwice(11, 11).m_rectPie.IsEmpty());
}

TEST(PointOnPie, PointTable)
{
    const Rect square{55, 5, 144, 94};
    struct Case {
        double deg;
        Point pt;
    };
    const Case cases[] = {{0, {143, 49}},  {360, {143, 49}}, {90, {99, 5}},  {180, {55, 49}},
                          {270, {99, 93}}, {45, {130, 18}},  {225, {68, 80}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deg);
        EXPECT_EQ(PointOnPie(square, c.deg), c.pt);
    }
}

// ---- picking ----

TEST(PickSlice, HitCasesIn200By100Pane)
{
    const PieGeometry g = SizedTwice(200, 100);
    const std::vector<double> angles{180.0, 360.0};

    EXPECT_EQ(PickSlice(angles, g, {143, 50}), 0);             // 43 px away, 0 degrees
    EXPECT_EQ(PickSlice(angles, g, {100, 50}), 0);             // the centre counts as 0 degrees
    EXPECT_EQ(PickSlice(angles, g, {100, 7}), 0);              // 90 degrees and a little
    EXPECT_EQ(PickSlice(angles, g, {60, 50}), 1);              // just past 180
    EXPECT_EQ(PickSlice(angles, g, {100, 6}), std::nullopt);   // 44 px: too far
    EXPECT_EQ(PickSlice(angles, g, {144, 50}), std::nullopt);  // right edge is outside
    EXPECT_EQ(PickSlice(angles, g, {55, 50}), std::nullopt);   // inside the square, too far

    const double up = pie::AngleAt(g.m_ptCenter, {100, 7});
    EXPECT_GT(up, 90.0);
    EXPECT_NEAR(up, 90.0000000026, 1e-10);
    // The short pi puts a click straight above the centre past a slice ending at 90.
    EXPECT_EQ(PickSlice({90.0, 360.0}, g, {100, 7}), 1);
}

TEST(PickSlice, ClickOnAnEndAngleBelongsToThatSlice)
{
    const PieGeometry g = SizedTwice(412, 412);
    const Point click{306, 150};
    const double deg = pie::AngleAt(g.m_ptCenter, click);

    EXPECT_EQ(PickSlice({deg, 360.0}, g, click), 0);
    EXPECT_EQ(PickSlice({std::nextafter(deg, 0.0), 360.0}, g, click), 1);
}

TEST(PickSlice, PastTheLastAngleAndNoSlices)
{
    // Angles that stop short of the full circle (the free space left out, say).
    const std::vector<double> angles = {990.0 * 360.0 / 1005.0, 1000.0 * 360.0 / 1005.0};
    const PieGeometry g = SizedTwice(412, 412);
    EXPECT_EQ(PickSlice(angles, g, {306, 213}), 1);             // about 356 degrees
    EXPECT_EQ(PickSlice(angles, g, {306, 207}), std::nullopt);  // about 359.4: past the end
    EXPECT_EQ(PickSlice({}, g, {306, 207}), std::nullopt);      // nothing painted yet
    // A pane too small for a pie picks nothing, even at its centre.
    const PieGeometry tiny = SizedTwice(10, 10);
    EXPECT_EQ(PickSlice({360.0}, tiny, tiny.m_ptCenter), std::nullopt);
    // The white tail is pickable: the grey area it lies in answers for it.
    Entries e({990, 10, 1, 1, 1, 1, 1}, {kBlue, kGreen, kWhite, kWhite, kWhite, kWhite, kWhite});
    EXPECT_EQ(PickSlice(pie::EndAngles(e.Slices()), g, {306, 207}), 5);
}

// ---- slice sequence ----

TEST(ComputeSlices, EmptyAndZeroEntriesGiveNoSlice)
{
    EXPECT_TRUE(Entries({0, 0, 0}).Slices().empty());
    EXPECT_TRUE(Entries({}).Slices().empty());

    // Entries but no total: no angles.
    Entries noTotal({10, 5});
    noTotal.options.dBranchBytes = 0.0;
    EXPECT_TRUE(noTotal.Slices().empty());
}

TEST(ComputeSlices, AnglesAreCumulativeAndEndAtFullCircle)
{
    const auto slices = Entries({3, 2, 1, 0}).Slices();
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(pie::EndAngles(slices), (std::vector<double>{180.0, 300.0, 360.0}));
    double start = 0.0;
    int start16 = 0;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        EXPECT_EQ(slices[k].nEntry, int(k));
        EXPECT_EQ(slices[k].dStart, start);
        EXPECT_EQ(slices[k].nStart16, start16);  // wedges meet without a gap
        EXPECT_TRUE(slices[k].bVisible);
        EXPECT_FALSE(slices[k].bFullDisc);
        start = slices[k].dEnd;
        start16 += slices[k].nSpan16;
    }
    EXPECT_EQ(start16, pie::kFullCircleUnits);
}

TEST(ComputeSlices, PaletteCyclesAndFreeSpaceIsBlackWithBothOptions)
{
    std::vector<double> sizes;
    for (int i = 0; i < 23; ++i)
        sizes.push_back(100.0 - i);
    const auto slices = Entries(sizes).Slices();
    ASSERT_EQ(slices.size(), 23u);
    const auto palette = Palette();
    EXPECT_EQ(slices[0].color, palette[0]);
    EXPECT_EQ(slices[21].color, slices[0].color);
    EXPECT_EQ(slices[22].color, slices[1].color);
    EXPECT_EQ(slices[13].color, slices[14].color);
    EXPECT_EQ(slices[13].color, RGB(127, 127, 127));

    struct Case {
        bool showUnused, black, atRoot;
        double branchBytes;
        COLORREF freeColor;
    };
    // The free space counts towards the total only at a root with the option on; the
    // other rows take the 400 bytes as part of the branch, so every total is 1000.
    const Case cases[] = {
        {true, true, true, 600.0, RGB(0, 0, 0)},
        {true, false, true, 600.0, kGreen},
        {false, true, true, 1000.0, kGreen},
        {true, true, false, 1000.0, RGB(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.showUnused) + std::to_string(c.black) +
                     std::to_string(c.atRoot));
        Entries e({600, 400, 0}, {kBlue, kGreen, kCyan});
        e.entries[1] = CEntry{EntryKind::FreeSpace, "..Free on C:", {}, 400, kGreen};
        e.entries[2] = CEntry{EntryKind::LooseFiles, "..Files", {}, 0, kCyan};
        e.options = {c.showUnused, c.black, c.atRoot, c.branchBytes, 400.0};
        const auto s = e.Slices();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].color, kBlue);
        EXPECT_EQ(s[0].dEnd, 216.0);
        EXPECT_EQ(s[1].color, c.freeColor);
        EXPECT_EQ(s[1].dEnd, 360.0);
    }
}

// Black goes by the kind: folders named like the pseudo-entries keep their palette colour.
TEST(ComputeSlices, OnlyTheFreeSpaceEntryIsBlack)
{
    Entries e({500, 300, 100, 100}, {kBlue, kGreen, kCyan, kRed});
    e.entries[0].strName = e.entries[0].strFoundName = "..Free on X:";
    e.entries[1].strName = e.entries[1].strFoundName = "..Files";
    e.entries[2] = CEntry{EntryKind::FreeSpace, "..Free on X:", {}, 100, kCyan};
    e.entries[3] = CEntry{EntryKind::LooseFiles, "..Files", {}, 100, kRed};
    e.options = {true, true, true, 900.0, 100.0};
    const auto s = e.Slices();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].color, kBlue);
    EXPECT_EQ(s[1].color, kGreen);
    EXPECT_EQ(s[2].color, RGB(0, 0, 0));
    EXPECT_EQ(s[3].color, kRed);
}

TEST(ComputeSlices, WhiteEntriesGetSlicesThatAreNeverDrawn)
{
    Entries e({990, 10, 1, 1, 1, 1, 1}, {kBlue, kGreen, kWhite, kWhite, kWhite, kWhite, kWhite});
    const auto slices = e.Slices();
    ASSERT_EQ(slices.size(), 7u);
    EXPECT_EQ(slices[1].color, kGreen);
    // The wedges before the tail keep their angles.
    EXPECT_DOUBLE_EQ(slices[0].dEnd, 990.0 * 360.0 / 1005.0);
    EXPECT_DOUBLE_EQ(slices[1].dEnd, 1000.0 * 360.0 / 1005.0);
    EXPECT_FALSE(slices[1].bTail);
    for (std::size_t k = 2; k < 7; ++k) {
        EXPECT_TRUE(slices[k].bTail) << k;
        EXPECT_FALSE(slices[k].bVisible) << k;
        EXPECT_DOUBLE_EQ(slices[k].dEnd, (1000.0 + double(k) - 1.0) * 360.0 / 1005.0) << k;
    }
    EXPECT_EQ(slices.back().dEnd, 360.0);
}

// ---- drawing plan ----

TEST(DrawingPlan, LoneEntryFillsTheDisc)
{
    const auto slices = Entries({500, 0, 0}).Slices();
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].dEnd, 360.0);
    EXPECT_TRUE(slices[0].bVisible);
    EXPECT_TRUE(slices[0].bFullDisc);
    EXPECT_EQ(slices[0].nStart16, 0);
    EXPECT_EQ(slices[0].nSpan16, pie::kFullCircleUnits);
}

TEST(DrawingPlan, DominantFirstEntryIsDrawnAsItsWedge)
{
    const auto slices = Entries({980, 20}).Slices();
    ASSERT_EQ(slices.size(), 2u);
    // Its end point lies straight below its start point in the 200 x 100 pane, which is
    // where a test on end points would have given up on the whole pie.
    const Rect square = SizedTwice(200, 100).m_rectPie;
    const Point from = PointOnPie(square, 0.0);
    const Point to = PointOnPie(square, slices[0].dEnd);
    ASSERT_EQ(to.x, from.x);
    ASSERT_GT(to.y, from.y);

    EXPECT_TRUE(slices[0].bVisible);
    EXPECT_FALSE(slices[0].bFullDisc);
    EXPECT_EQ(slices[0].nSpan16, 5645);  // 352.8 degrees
    EXPECT_TRUE(slices[1].bVisible);
    EXPECT_EQ(slices[1].nStart16, 5645);
    EXPECT_EQ(slices[1].nSpan16, 115);
}

TEST(DrawingPlan, ThinSliceIsNotDrawnButStaysPickable)
{
    const auto slices = Entries({1000000, 100}).Slices();  // the second spans 0.036 degrees
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_TRUE(slices[0].bVisible);
    EXPECT_FALSE(slices[0].bFullDisc);
    EXPECT_FALSE(slices[1].bVisible);
    EXPECT_FALSE(slices[1].bFullDisc);

    const auto angles = pie::EndAngles(slices);
    EXPECT_EQ(angles.back(), 360.0);
    // A pie large enough to put a pixel inside that sliver.
    const Rect square{0, 0, 20001, 20001};
    const Point centre{10001, 10001};
    EXPECT_EQ(PickSlice(angles, square, centre, 10001, {19001, 10002}), 1);
    EXPECT_EQ(PickSlice(angles, square, centre, 10001, {19001, 10001}), 0);
}

}  // namespace

namespace {

// ---- the grey area of thin slices ----

TEST(SmallArea, ThinSlicesFromTheFirstOneOnFormOneArea)
{
    // 90 degrees each for the first three; then 60 slices of 1.5 degrees.
    std::vector<double> sizes = {250, 250, 250};
    sizes.insert(sizes.end(), 60, 250.0 / 60);
    const auto slices = Entries(sizes).Slices();
    ASSERT_EQ(slices.size(), 63u);

    const struct {
        double radius;
        std::size_t first;  // 63: no area
    } cases[] = {
        {200.0, 63},  // 1.5 degrees: 5.2 pixels at the rim, all drawn
        {50.0, 3},    // 1.3 pixels: too thin, beside three wide ones
        {0.5, 0},     // a dot: all of it
    };
    for (const auto& c : cases) {
        const pie::SmallArea area = pie::FindSmallArea(slices, c.radius);
        EXPECT_EQ(area.nFirst, c.first) << c.radius;
        if (c.first == 63) {
            EXPECT_TRUE(area.IsEmpty());
            EXPECT_EQ(area.Count(), 0u);
            continue;
        }
        EXPECT_EQ(area.nEnd, 63u);
        EXPECT_EQ(area.Count(), 63u - c.first);
        EXPECT_DOUBLE_EQ(area.dStart, slices[c.first].dStart);
        EXPECT_EQ(area.dEnd, 360.0);
        EXPECT_NEAR(area.dBytes, c.first == 0 ? 1000.0 : 250.0, 1e-9);
        EXPECT_EQ(area.nStart16, slices[c.first].nStart16);
        EXPECT_EQ(area.nStart16 + area.nSpan16, pie::kFullCircleUnits);
        EXPECT_EQ(area.bFullDisc, c.first == 0);
        EXPECT_FALSE(area.Holds(c.first - 1));
        EXPECT_TRUE(area.Holds(c.first));
        EXPECT_TRUE(area.Holds(62));
        EXPECT_FALSE(area.Holds(63));
    }
    // Exactly the least width that shows is drawn; a hair less is not.
    const double radius = pie::kMinRimPixels / (1.5 * pie::kPi / 180.0);
    EXPECT_TRUE(pie::FindSmallArea(slices, radius * 1.0001).IsEmpty());
    EXPECT_EQ(pie::FindSmallArea(slices, radius * 0.9999).nFirst, 3u);
}

TEST(SmallArea, TheWhiteTailJoinsTheAreaAndNoSlicesGiveNoArea)
{
    EXPECT_TRUE(pie::FindSmallArea({}, 100.0).IsEmpty());
    const auto palette = Palette();
    const struct {
        std::vector<double> sizes;
        std::size_t nColoured;  // the rest are white
        double radius;
        std::size_t first;
    } cases[] = {
        // Five thin coloured slices, then five white: one area of all ten, to the full circle.
        {{600, 390, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 7, 100.0, 2},
        // A tail wide enough to see (1.8 degrees each at a large rim) still has no wedge:
        // the area is the tail alone.
        {{980, 5, 5, 5, 5}, 1, 1000.0, 1},
    };
    for (const auto& c : cases) {
        std::vector<COLORREF> colors;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            colors.push_back(i < c.nColoured ? palette[i] : kWhite);
        const auto slices = Entries(c.sizes, colors).Slices();
        ASSERT_EQ(slices.size(), c.sizes.size());
        const pie::SmallArea area = pie::FindSmallArea(slices, c.radius);
        EXPECT_EQ(area.nFirst, c.first);
        EXPECT_EQ(area.nEnd, c.sizes.size());
        double bytes = 0.0;
        for (std::size_t i = c.first; i < c.sizes.size(); ++i)
            bytes += c.sizes[i];
        EXPECT_DOUBLE_EQ(area.dBytes, bytes);
        EXPECT_DOUBLE_EQ(area.dStart, slices[c.first].dStart);
        EXPECT_EQ(area.dEnd, 360.0);
        EXPECT_EQ(area.nStart16 + area.nSpan16, pie::kFullCircleUnits);
        EXPECT_FALSE(area.bFullDisc);
    }
}

}  // namespace
