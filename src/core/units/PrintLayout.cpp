/*
 * Places a printed list on pages. The constructor turns text and page heights into a line height
 * and a number of lines per page, and the paging methods work from that number. FormatPrintLine
 * joins a row's fields with tabs; LayOutLine splits such a line again and asks NextTabX where each
 * following field starts. Both constructor results are at least 1, so the divisions by them cannot
 * divide by zero.
 */
#include "units/PrintLayout.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace {

// Sums and products are formed in long long and narrowed here, so an oversized result stops at the
// int limit instead of wrapping.
int ClampToInt(long long v)
{
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

CPrintLayout::CPrintLayout(int nTextHeight, int nPrintableHeight, int nNameWidth)
    : m_nLineHeight(std::max(ClampToInt(static_cast<long long>(nTextHeight) + 5), 1)),
      m_nNameWidth(std::max(nNameWidth, 0))
{
    const long long height = std::llabs(static_cast<long long>(nPrintableHeight));
    const long long usable = std::max(height - 2LL * m_nLineHeight, 0LL);
    // A page shorter than the gap and one line would give no line at all and an endless
    // page count; print one line per page instead.
    m_nLinesPerPage = std::max(ClampToInt(usable / m_nLineHeight), 1);
}

int CPrintLayout::PageCount(int nLines) const
{
    if (nLines <= 0)
        return 0;
    return nLines / m_nLinesPerPage + (nLines % m_nLinesPerPage != 0 ? 1 : 0);
}

PrintPageRange CPrintLayout::PageLines(int nPage, int nLines) const
{
    if (nPage < 1 || nLines <= 0)
        return {};
    const long long first = static_cast<long long>(nPage - 1) * m_nLinesPerPage;
    if (first >= nLines)
        return {};
    // The last page takes what is left: with 45 lines per page and 100 lines, page 3 starts at 90
    // and holds 10.
    const long long count = std::min<long long>(m_nLinesPerPage, nLines - first);
    return {static_cast<int>(first), static_cast<int>(count)};
}

bool CPrintLayout::IsLastPage(int nPage, int nLines) const
{
    return static_cast<long long>(nPage) * m_nLinesPerPage >= nLines;
}

int CPrintLayout::LineTop(int k) const
{
    return ClampToInt(static_cast<long long>(k) * m_nLineHeight + TopGap());
}

std::array<int, 3> CPrintLayout::TabStops() const
{
    return {m_nNameWidth, m_nNameWidth + kPrintTabStep, m_nNameWidth + 2 * kPrintTabStep};
}

// The comparison is strict, so text ending exactly on a stop moves to the next one. With a name
// width of 200 the stops lie at 325, 450 and 575; x = 575 gives 700, and x = 710 gives 825.
int CPrintLayout::NextTabX(int x) const
{
    for (int stop : TabStops()) {
        if (kPrintTabOrigin + stop > x)
            return kPrintTabOrigin + stop;
    }
    const long long last = kPrintTabOrigin + static_cast<long long>(TabStops().back());
    const long long steps = (x - last) / kPrintTabStep + 1;
    return ClampToInt(last + steps * kPrintTabStep);
}

std::vector<PrintField> CPrintLayout::LayOutLine(
    std::string_view line, const std::function<int(std::string_view)>& measure) const
{
    std::vector<PrintField> fields;
    int x = TextLeft();
    for (;;) {
        const std::size_t tab = line.find('\t');
        // Without a tab, substr takes the whole rest, so an empty line still yields one empty
        // field, as does the end of a line that closes with a tab.
        const std::string_view text = line.substr(0, tab);
        fields.push_back({std::string(text), x});
        if (tab == std::string_view::npos)
            break;
        x = NextTabX(ClampToInt(static_cast<long long>(x) + std::max(measure(text), 0)));
        line.remove_prefix(tab + 1);
    }
    return fields;
}

std::string FormatPrintLine(std::string_view name, double dSize, double dCapacity,
                            const std::function<std::string(double)>& formatSize)
{
    std::string text(name);
    text += '\t';
    text += formatSize(dSize);
    if (dCapacity != 0.0) {
        const double share = dSize * 100.0 / dCapacity;
        if (share >= 0.01) {
            // Always a decimal point, whatever the user's locale says.
            char buf[64];
            const auto [end, ec] =
                std::to_chars(buf, buf + sizeof buf, share, std::chars_format::fixed, 2);
            // A share too long for the buffer makes to_chars fail, and the line then goes out
            // without its percentage.
            if (ec == std::errc()) {
                text += '\t';
                text.append(buf, end);
                text += '%';
            }
        }
    }
    return text;
}
