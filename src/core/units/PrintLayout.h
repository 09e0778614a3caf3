#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The printout of the entry list, laid out without a window system. Lengths are in
// 0.01 inch; x is measured from the left edge of the printable area and y downwards from
// its top. Text is measured by the caller in the print font and handed in.

inline constexpr int kPrintFontHeight = 16;  // 0.16 inch, bold
inline constexpr int kPrintTextLeft = 75;    // names start 0.75 inch in
inline constexpr int kPrintTabOrigin = 125;  // tab stops count from here
inline constexpr int kPrintTabStep = 125;    // between the stops after the widest name

// Lines of one page: entries first .. first + count - 1.
struct PrintPageRange {
    int first = 0;
    int count = 0;
    friend bool operator==(const PrintPageRange&, const PrintPageRange&) = default;
};

// One tab-separated field of a printed line and where it starts.
struct PrintField {
    std::string text;
    int x = 0;
    friend bool operator==(const PrintField&, const PrintField&) = default;
};

class CPrintLayout {
public:
    // nTextHeight: height of "Fg" in the print font. nPrintableHeight: height of the
    // printable area (its sign is ignored). nNameWidth: width of the widest entry name.
    CPrintLayout(int nTextHeight, int nPrintableHeight, int nNameWidth);

    int LineHeight() const { return m_nLineHeight; }
    int TopGap() const { return 2 * m_nLineHeight; }
    // Never less than 1: a page too short for a single line still prints one.
    int LinesPerPage() const { return m_nLinesPerPage; }
    int NameWidth() const { return m_nNameWidth; }

    // Pages needed for nLines lines; 0 when there are none.
    int PageCount(int nLines) const;
    // The lines of page nPage (from 1); empty for a page outside 1 .. PageCount.
    PrintPageRange PageLines(int nPage, int nLines) const;
    // True when page nPage holds the last line (or lies beyond it): no page follows.
    bool IsLastPage(int nPage, int nLines) const;

    // Top of the k-th line of a page (k from 0).
    int LineTop(int k) const;
    int TextLeft() const { return kPrintTextLeft; }
    // The three tab stops, counted from kPrintTabOrigin.
    std::array<int, 3> TabStops() const;
    // Where text continues after a tab reached at x: the first stop right of x; past the
    // last stop the stops go on at kPrintTabStep.
    int NextTabX(int x) const;
    // Splits a line at its tabs and places each field, measuring with measure().
    std::vector<PrintField> LayOutLine(std::string_view line,
                                       const std::function<int(std::string_view)>& measure) const;

private:
    int m_nLineHeight;
    int m_nLinesPerPage;
    int m_nNameWidth;
};

// The text of one printed line: name, a tab and the formatted size, then a tab and the
// entry's share of the drive's capacity ("12.34%") when the capacity is known and the
// share is 0.01 % or more.
std::string FormatPrintLine(std::string_view name, double dSize, double dCapacity,
                            const std::function<std::string(double)>& formatSize);
