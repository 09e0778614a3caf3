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

}  // namespace
