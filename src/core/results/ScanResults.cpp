/*
 * Orders, colours and words a scan's results. The dialog's and the export's lines both take their
 * figures from FiguresOf, and the size texts come from FormatSize, directly or through
 * FormatSizeInWords. SwapMeasures exchanges the two sets of figures in place and sorts again;
 * since colours go by position, AssignColors has to follow any sorting.
 */
#include "ScanResults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

void CScanResults::SortEntries()
{
    std::stable_sort(m_listEntries.begin(), m_listEntries.end(),
                     [](const CEntry& a, const CEntry& b) { return a.dBytes > b.dBytes; });
}

void CScanResults::AssignColors(const COLORREF (&palette)[22])
{
    double cum = 0.0;
    for (std::size_t i = 0; i < m_listEntries.size(); ++i) {
        CEntry& entry = m_listEntries[i];
        const double s = entry.dBytes;
        // cum holds the entries before this one. In a branch of 1000 bytes with 985 already
        // passed, an entry of 4 bytes turns white and one of 6 keeps a colour. The first entry is
        // never white, and a branch of 0 bytes skips the division.
        const bool tail = m_dBranchBytes != 0.0 && cum / m_dBranchBytes > 0.98 &&
                          m_dBranchBytes * 0.005 > s && i > 0;
        // Colours repeat after 21 entries: entry 21 takes palette[0] again, and the last palette
        // colour is not used here.
        entry.color = tail ? kWhite : palette[i % 21];
        cum += s;
    }
}

namespace {

struct Figures {
    std::string drive, rootMark, percent, used, free, branchSize, capacity;
};

// The sizes as numbers (the export) or in words (the report's sentences).
Figures FiguresOf(const CScanResults& r, int nUnits, bool bWords)
{
    const auto size = [nUnits, bWords](double d) {
        return bWords ? FormatSizeInWords(d, nUnits) : FormatSize(d, nUnits);
    };
    Figures f;
    f.drive = r.m_strBranch.substr(0, 2);
    // A bare drive of two characters gets its backslash, "C:" becoming "C:\"; a longer path is
    // left as it is.
    f.rootMark = r.m_strBranch.size() == 2 ? "\\" : "";
    // A capacity of 0 reads as 100% free, which avoids dividing by zero.
    const double pct = r.m_dCapacity == 0.0 ? 100.0 : r.m_dFreeBytes * 100 / r.m_dCapacity;
    char percent[32];
    // The text brings its own leading space: 250 free of 1000 gives " (25%)".
    std::snprintf(percent, sizeof percent, " (%.0f%%)", pct);
    f.percent = percent;
    f.used = size(r.m_dCapacity - r.m_dFreeBytes);
    f.free = size(r.m_dFreeBytes);
    f.branchSize = size(r.m_dBranchBytes);
    f.capacity = size(r.m_dCapacity);
    return f;
}

}  // namespace

CReportLines CScanResults::ResultLines(int nUnits) const
{
    const Figures f = FiguresOf(*this, nUnits, true);
    const std::string& d = f.drive;
    CReportLines lines;
    lines.branch = "Branch: " + m_strBranch + f.rootMark;
    lines.branchSize = "Size of branch: " + f.branchSize;
    if (m_bSpaceUnknown) {
        // A scan read from a file knows nothing of its drive's space.
        lines.used = d + " used space unknown";
        lines.free = d + " free space unknown";
        lines.capacity = d + " capacity unknown";
    } else {
        lines.used = d + " has " + f.used + " in used sectors";
        lines.free = d + " has " + f.free + " free " + f.percent;
        lines.capacity = d + " has " + f.capacity + " total capacity";
    }
    return lines;
}

CReportLines CScanResults::ExportLines(int nUnits) const
{
    const Figures f = FiguresOf(*this, nUnits, false);
    const std::string& d = f.drive;
    CReportLines lines;
    lines.branch = "Branch:\t" + m_strBranch + f.rootMark;
    lines.branchSize = "Size of branch = " + f.branchSize;
    if (m_bSpaceUnknown) {
        lines.used = d + " used = unknown";
        lines.free = d + " free = unknown";
        lines.capacity = d + " capacity = unknown";
    } else {
        lines.used = d + " used = " + f.used;
        lines.free = d + " free = " + f.free + f.percent;
        lines.capacity = d + " capacity = " + f.capacity;
    }
    return lines;
}

std::string CScanResults::StatusText(int nUnits) const
{
    // Taken from ResultLines, so the status bar and the Results dialog word the free space alike,
    // "unknown" included.
    const std::string free = ResultLines(nUnits).free;
    std::string text = m_bIncomplete ? kIncompleteStatus + free : free;
    if (m_bDiskUsage)
        text += ", sizes on disk";
    if (m_nUnreadable > 0)
        text += " (" + std::to_string(m_nUnreadable) +
                (m_nUnreadable == 1 ? " folder" : " folders") + " could not be read)";
    if (m_bBothMeasures)
        text += "; branch " + BothMeasuresText(nUnits);
    return text;
}

std::string CScanResults::BothMeasuresText(int nUnits) const
{
    return m_bBothMeasures
               ? FormatBothMeasures(m_dBranchBytes, m_dOtherBranchBytes, m_bDiskUsage, nUnits)
               : std::string();
}

bool CScanResults::SwapMeasures()
{
    if (!m_bBothMeasures)
        return false;
    // Pseudo-entries are swapped too, so an entry whose dOtherBytes was never set would show 0
    // afterwards.
    for (CEntry& entry : m_listEntries)
        std::swap(entry.dBytes, entry.dOtherBytes);
    std::swap(m_dBranchBytes, m_dOtherBranchBytes);
    std::swap(m_dLooseBytes, m_dOtherLooseBytes);
    std::swap(m_nFileCount, m_nOtherFileCount);
    m_bDiskUsage = !m_bDiskUsage;
    // As a scan by this measure sorts them: equal sizes in the order listed.
    std::stable_sort(m_listEntries.begin(), m_listEntries.end(),
                     [](const CEntry& a, const CEntry& b) { return a.nListed < b.nListed; });
    // SortEntries is stable, so the listed order just restored settles ties. Say A, listed first,
    // has 5 and 7 bytes by the two measures and B has 9 and 7: B led before the swap, and A leads
    // after it.
    SortEntries();
    return true;
}

std::string FormatBothMeasures(double dShown, double dOther, bool bDiskUsage, int nUnits)
{
    if (bDiskUsage)
        return FormatSizeInWords(dShown, nUnits) + " on disk, " +
               FormatSizeInWords(dOther, nUnits) + " apparent size";
    return FormatSizeInWords(dShown, nUnits) + ", " + FormatSizeInWords(dOther, nUnits) +
           " on disk";
}

namespace {

// Commas between groups of three digits of the whole part, counted from its right; a sign is
// no digit and a fraction keeps its point.
std::string GroupThousands(const std::string& number)
{
    const std::size_t sign = !number.empty() && number[0] == '-' ? 1 : 0;
    // Without a point, find gives npos, and min turns that into the end of the text.
    const std::size_t point = std::min(number.find('.'), number.size());
    std::string text = number.substr(0, sign);
    const std::size_t count = point - sign;
    for (std::size_t i = 0; i < count; ++i) {
        // A comma goes in wherever a multiple of three digits is still to come: "-1234567" has 7
        // digits, so commas fall before the second and the fifth, giving "-1,234,567".
        if (i > 0 && (count - i) % 3 == 0)
            text += ',';
        text += number[sign + i];
    }
    return text + number.substr(point);
}

std::string Printed(const char* format, double d)
{
    // The first call only measures, so no figure is cut short by a fixed buffer. The second needs
    // one byte more than the text, for the terminator, which lands on the string's own.
    const int n = std::snprintf(nullptr, 0, format, d);
    std::string text(std::size_t(std::max(n, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, d);
    return text;
}

std::string FormatAutomatic(double d)
{
    static constexpr const char* kNames[] = {"KB", "MB", "GB", "TB"};
    std::string number = Printed("%.0f", d);
    // The rounded text is tested as well as the value: 999.7 prints as "1000", four digits, and so
    // goes on to become "1.0 KB". The character test keeps out texts that are no number, such as
    // "nan".
    if (std::fabs(d) < 1000.0 && number.find_first_not_of("-0123456789") == std::string::npos &&
        number.size() - (number[0] == '-' ? 1 : 0) < 4)
        return number + " B";
    // The unit goes up while the rounded figure would read 1000 or more.
    double scaled = d;
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        scaled /= 1000.0;
        number = Printed("%.1f", scaled);
        // Counts the digits before the point, without the sign. 999960 bytes would read "1000.0"
        // in KB, so the loop moves on and gives "1.0 MB". TB takes whatever is left, with its
        // thousands grouped.
        const std::size_t digits = number.find('.') - (number[0] == '-' ? 1 : 0);
        if (digits < 4 || k + 1 == std::size(kNames))
            return GroupThousands(number) + " " + kNames[k];
    }
    return number;  // not reached: the last unit takes any figure
}

}  // namespace

std::string FormatSize(double d, int nUnits)
{
    if (nUnits == kUnitsAutomatic)
        return FormatAutomatic(d);
    // The value is scaled before rounding, so 1400 bytes give "1K" and 400 give "0K". Any other
    // unit number counts as bytes.
    if (nUnits == 1)
        d /= 1000.0;
    else if (nUnits == 2)
        d /= 1000000.0;
    std::string text = GroupThousands(Printed("%.0f", d));
    if (nUnits == 1)
        text += 'K';
    else if (nUnits == 2)
        text += 'M';
    return text;
}

std::string FormatSizeInWords(double d, int nUnits)
{
    // Automatic already names its unit; the others get the word after the suffix, so 1234000 in
    // megabytes reads "1M bytes".
    return nUnits == kUnitsAutomatic ? FormatSize(d, nUnits) : FormatSize(d, nUnits) + " bytes";
}
