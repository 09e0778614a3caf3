/*
 * Checks how InitialColumnWidths divides a pane among the colour, name and size columns. Three
 * stored widths that are positive and together fit the pane come back as they are; otherwise the
 * pane is split afresh into a fifth, two fifths and the rest. A table of cases covers both
 * outcomes, and a loop then tests the fresh split by its properties over small widths.
 */
#include "units/ColumnWidths.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace {

struct Case {
    const char* what;
    int width, color, name, size;
    ColumnWidths expected;
};

// GoogleTest picks this up when it prints a parameter, so a failing case shows its description
// instead of a dump of bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.what; }

class ColumnRule : public ::testing::TestWithParam<Case> {};

TEST_P(ColumnRule, GivesExpectedWidths)
{
    const Case& c = GetParam();
    const ColumnWidths got = InitialColumnWidths(c.width, c.color, c.name, c.size);
    EXPECT_EQ(got.color, c.expected.color);
    EXPECT_EQ(got.name, c.expected.name);
    EXPECT_EQ(got.size, c.expected.size);
}

// In the overflow row each stored width is 2^30, and their sum wraps to a negative int that would
// seem to fit. A pane of 7 gives 7/5 = 1, 14/5 = 2 and 7 - 1 - 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnRule,
    ::testing::Values(Case{"nothing stored", 400, 0, 0, 0, {80, 160, 160}},
                      Case{"stored widths that fit are kept", 400, 80, 160, 150, {80, 160, 150}},
                      Case{"stored widths filling the width exactly are kept",
                           400,
                           100,
                           200,
                           100,
                           {100, 200, 100}},
                      Case{"stored sum over the width", 400, 100, 200, 150, {80, 160, 160}},
                      Case{"narrow pane, rest goes to the size column", 7, 0, 0, 0, {1, 2, 4}},
                      Case{"colour width missing", 400, 0, 160, 150, {80, 160, 160}},
                      Case{"name width missing", 400, 80, 0, 150, {80, 160, 160}},
                      Case{"size width missing", 400, 80, 160, 0, {80, 160, 160}},
                      Case{"one stored width wider than the pane", 400, 1, 401, 1, {80, 160, 160}},
                      Case{"negative stored width", 400, -20, 160, 150, {80, 160, 160}},
                      Case{"pane of no width", 0, 80, 160, 150, {0, 0, 0}},
                      Case{"pane of negative width", -50, 0, 0, 0, {0, 0, 0}},
                      Case{"stored widths whose sum overflows",
                           INT_MAX,
                           INT_MAX / 2 + 1,
                           INT_MAX / 2 + 1,
                           INT_MAX / 2 + 1,
                           {INT_MAX / 5, static_cast<int>(2LL * INT_MAX / 5),
                            INT_MAX - INT_MAX / 5 - static_cast<int>(2LL * INT_MAX / 5)}}));

TEST(ColumnRule, FallbackAlwaysFillsThePane)
{
    // What the divisions round off lands in the size column: a width of 4 gives 0, 1 and 3.
    for (int w = 0; w <= 50; ++w) {
        const ColumnWidths got = InitialColumnWidths(w, 0, 0, 0);
        EXPECT_EQ(got.color + got.name + got.size, w) << "width " << w;
        EXPECT_GE(got.size, got.name) << "width " << w;
    }
}

}  // namespace
