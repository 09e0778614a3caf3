#include "units/PaneWidths.h"

#include <gtest/gtest.h>

namespace {

TEST(PaneWidthsTest, StoredWidthsThatFitStayAndThePieKeepsAFifth)
{
    const struct {
        int width, handles, tree, grid;
        PaneWidths expected;
    } cases[] = {
        {900, 10, 0, 0, {300, 300}},      // nothing stored: a third each
        {900, 10, 200, 250, {200, 250}},  // stored and fitting
        {900, 10, 900, 100, {300, 100}},  // one too wide by itself: that one a third
        {900, 10, 899, 899, {356, 356}},  // each fits, the two do not: shrunk alike
        {900, 10, 600, 300, {474, 237}},  // in proportion, the pie keeps 178 of 890
        {7, 10, 0, 0, {1, 1}},            // no room at all: still no pane of 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(InitialPaneWidths(c.width, c.handles, c.tree, c.grid), c.expected)
            << c.width << " " << c.tree << " " << c.grid;
}

TEST(PaneWidthsTest, EveryPaneKeepsAUsableMinimum)
{
    const int minimum = UsablePaneWidth(7);
    EXPECT_EQ(minimum, 84);
    const struct {
        int width, tree, grid;
        PaneWidths expected;
    } cases[] = {
        {1920, 250, 40, {250, 640}},  // the list squeezed by hand: a third, not 40
        {1920, 84, 84, {84, 84}},     // at the minimum: kept
        {640, 60, 200, {213, 200}},   // the tree squeezed: a third
        {300, 200, 80, {124, 84}},    // little room: the list a third, then both shrunk for the pie
        {200, 0, 0, {64, 64}},        // not even three minimums: each a third of the room
        {400, 330, 10, {219, 88}},    // in proportion, the pie keeps its minimum of 85
    };
    for (const auto& c : cases) {
        const PaneWidths got = InitialPaneWidths(c.width, 8, c.tree, c.grid, minimum);
        EXPECT_EQ(got, c.expected) << c.width << " " << c.tree << " " << c.grid;
        const int room = c.width - 8;
        EXPECT_GE(room - got.tree - got.grid, std::min(minimum, room / 3)) << c.width;
    }
}

TEST(PaneWidthsTest, ALengthKeepsItsSizeOnTheScreenAcrossScales)
{
    EXPECT_EQ(RescaledLength(640, 200, 100), 1280);  // saved at scale 2, opened at 1
    EXPECT_EQ(RescaledLength(1280, 100, 200), 640);
    EXPECT_EQ(RescaledLength(700, 150, 150), 700);
    EXPECT_EQ(RescaledLength(700, 0, 200), 700);  // a profile from before the scale was kept
}

}  // namespace
