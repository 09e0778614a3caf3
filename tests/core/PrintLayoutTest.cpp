#include "units/PrintLayout.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Print font text height 16 gives lines of 21 and a top gap of 42; this printable height
// leaves room for exactly ten lines.
constexpr int kCy = 16;
constexpr int kTenLines = 42 + 10 * 21;

// Walks pages the way the printing loop does: from page 1 until a page reports the end.
std::vector<PrintPageRange> PrintedPages(const CPrintLayout& layout, int nLines)
{
    std::vector<PrintPageRange> pages;
    for (int page = 1; page <= nLines + 1; ++page) {
        pages.push_back(layout.PageLines(page, nLines));
        if (layout.IsLastPage(page, nLines))
            return pages;
    }
    ADD_FAILURE() << "the page loop never ends";
    return pages;
}

TEST(PrintLayout, LineMetricsFollowTheTextHeight)
{
    const CPrintLayout layout(kCy, kTenLines, 0);
    EXPECT_EQ(layout.LineHeight(), 21);
    EXPECT_EQ(layout.TopGap(), 42);
    EXPECT_EQ(layout.LinesPerPage(), 10);
    EXPECT_EQ(layout.LineTop(0), 42);
    EXPECT_EQ(layout.LineTop(9), 42 + 9 * 21);
    EXPECT_EQ(CPrintLayout(kCy, kTenLines - 1, 0).LinesPerPage(), 9);
    EXPECT_EQ(CPrintLayout(kCy, kTenLines + 20, 0).LinesPerPage(), 10);
    // A height given as the negative length of an upward-growing page counts the same.
    EXPECT_EQ(CPrintLayout(kCy, -kTenLines, 0).LinesPerPage(), 10);
}

TEST(PrintLayout, TwentyFiveEntriesFillTwoPagesAndAFifthOfAThird)
{
    const CPrintLayout layout(kCy, kTenLines, 0);
    EXPECT_EQ(layout.PageCount(25), 3);
    const std::vector<PrintPageRange> expected{{0, 10}, {10, 10}, {20, 5}};
    EXPECT_EQ(PrintedPages(layout, 25), expected);
    EXPECT_EQ(layout.PageLines(4, 25), PrintPageRange{});
}

TEST(PrintLayout, TwentyEntriesGiveExactlyTwoPages)
{
    const CPrintLayout layout(kCy, kTenLines, 0);
    EXPECT_EQ(layout.PageCount(20), 2);
    const std::vector<PrintPageRange> expected{{0, 10}, {10, 10}};
    EXPECT_EQ(PrintedPages(layout, 20), expected);
    EXPECT_EQ(layout.PageLines(3, 20), PrintPageRange{});
}

TEST(PrintLayout, FewerEntriesThanAPageHolds)
{
    const CPrintLayout layout(kCy, kTenLines, 0);
    EXPECT_EQ(layout.PageCount(1), 1);
    const std::vector<PrintPageRange> one{{0, 1}};
    EXPECT_EQ(PrintedPages(layout, 1), one);
    EXPECT_EQ(layout.PageCount(0), 0);
    EXPECT_EQ(layout.PageLines(1, 0), PrintPageRange{});
    EXPECT_TRUE(layout.IsLastPage(1, 0));
    EXPECT_EQ(layout.PageLines(0, 5), PrintPageRange{});
    EXPECT_EQ(layout.PageLines(-3, 5), PrintPageRange{});
}

TEST(PrintLayout, AreaTooShortForALinePrintsOneLinePerPage)
{
    // Heights from nothing up to just short of the gap plus one line, and text heights
    // that would make a line of no height at all.
    struct Case {
        int cy, height, linesPerPage;
    };
    for (const Case& c :
         {Case{kCy, 0, 1}, Case{kCy, 20, 1}, Case{kCy, 42, 1}, Case{kCy, 62, 1}, Case{kCy, 63, 1},
          Case{kCy, 84, 2}, Case{kCy, -30, 1}, Case{kCy, INT_MIN, (-(INT_MIN + 42LL)) / 21},
          Case{-5, 0, 1}, Case{-100, 500, 498}}) {
        SCOPED_TRACE(testing::Message() << "cy " << c.cy << ", height " << c.height);
        const CPrintLayout layout(c.cy, c.height, 0);
        EXPECT_GE(layout.LineHeight(), 1);
        EXPECT_EQ(layout.LinesPerPage(), c.linesPerPage);
    }
    const CPrintLayout tiny(kCy, 10, 0);
    EXPECT_EQ(tiny.PageCount(5), 5);
    const std::vector<PrintPageRange> expected{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    EXPECT_EQ(PrintedPages(tiny, 5), expected);
}

TEST(PrintLayout, TabStopsFollowTheWidestName)
{
    const CPrintLayout layout(kCy, kTenLines, 300);
    EXPECT_EQ(layout.TabStops(), (std::array<int, 3>{300, 425, 550}));
    // The size column starts half an inch after the end of the widest name.
    EXPECT_EQ(layout.NextTabX(layout.TextLeft() + 300), layout.TextLeft() + 300 + 50);
    EXPECT_EQ(layout.NextTabX(0), 425);
    EXPECT_EQ(layout.NextTabX(425), 550);
    EXPECT_EQ(layout.NextTabX(674), 675);
    EXPECT_EQ(layout.NextTabX(675), 800);
    EXPECT_EQ(layout.NextTabX(801), 925);
    EXPECT_EQ(CPrintLayout(kCy, kTenLines, -7).NameWidth(), 0);
}

TEST(PrintLayout, LongNameMovesTheSizeColumnOfEveryLine)
{
    // Ten units per character.
    const auto measure = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
    const CPrintLayout narrow(kCy, kTenLines, 40);
    const CPrintLayout wide(kCy, kTenLines, 400);

    const std::vector<PrintField> shortLine{{"Docs", 75}, {"1,000", 165}, {"1.00%", 290}};
    EXPECT_EQ(narrow.LayOutLine("Docs\t1,000\t1.00%", measure), shortLine);
    const std::vector<PrintField> shortWide{{"Docs", 75}, {"1,000", 525}, {"1.00%", 650}};
    EXPECT_EQ(wide.LayOutLine("Docs\t1,000\t1.00%", measure), shortWide);

    // A size wider than a tab step pushes its share to the next stop.
    const std::vector<PrintField> longSize{
        {"Docs", 75}, {"1,000,000,000,000", 165}, {"9.00%", 415}};
    EXPECT_EQ(narrow.LayOutLine("Docs\t1,000,000,000,000\t9.00%", measure), longSize);

    // A line without a share has two fields.
    const std::vector<PrintField> noShare{{"..Files", 75}, {"0", 165}};
    EXPECT_EQ(narrow.LayOutLine("..Files\t0", measure), noShare);
}

std::string Bracketed(double d) { return "<" + std::to_string(static_cast<long long>(d)) + ">"; }

TEST(FormatPrintLine, NameSizeAndShare)
{
    struct Case {
        const char* name;
        double size, capacity;
        const char* expected;
    };
    for (const Case& c : {
             Case{"Music", 250, 1000, "Music\t<250>\t25.00%"},
             Case{"..Free on C:", 500, 2000, "..Free on C:\t<500>\t25.00%"},
             Case{"Thirds", 2, 3, "Thirds\t<2>\t66.67%"},
             Case{"All", 3, 3, "All\t<3>\t100.00%"},
             Case{"Edge", 1, 10000, "Edge\t<1>\t0.01%"},
             Case{"Below", 0.999, 10000, "Below\t<0>"},
             Case{"Tiny", 9, 100000, "Tiny\t<9>"},
             Case{"Empty", 0, 1000, "Empty\t<0>"},
             Case{"No drive", 123456, 0, "No drive\t<123456>"},
             Case{"..Files", 0, 0, "..Files\t<0>"},
             Case{"", 10, 100, "\t<10>\t10.00%"},
         }) {
        EXPECT_EQ(FormatPrintLine(c.name, c.size, c.capacity, Bracketed), c.expected) << c.name;
    }
}

TEST(FormatPrintLine, SizeTextComesFromTheFormatter)
{
    std::vector<double> asked;
    const auto formatter = [&](double d) {
        asked.push_back(d);
        return std::string("1,235K");
    };
    EXPECT_EQ(FormatPrintLine("Data", 1234567, 12345670, formatter), "Data\t1,235K\t10.00%");
    EXPECT_EQ(asked, std::vector<double>{1234567});
}

}  // namespace
