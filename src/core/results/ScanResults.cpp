#include "ScanResults.h"

#include <algorithm>
#include <cstdio>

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
        const bool tail = m_dBranchBytes != 0.0 && cum / m_dBranchBytes > 0.98 &&
                          m_dBranchBytes * 0.005 > s && i > 0;
        entry.color = tail ? kWhite : palette[i % 21];
        cum += s;
    }
}

namespace {

struct Figures {
    std::string drive, rootMark, percent, used, free, branchSize, capacity;
};

Figures FiguresOf(const CScanResults& r, int nUnits)
{
    Figures f;
    f.drive = r.m_strBranch.substr(0, 2);
    f.rootMark = r.m_strBranch.size() == 2 ? "\\" : "";
    const double pct = r.m_dCapacity == 0.0 ? 100.0 : r.m_dFreeBytes * 100 / r.m_dCapacity;
    char percent[32];
    std::snprintf(percent, sizeof percent, " (%.0f%%)", pct);
    f.percent = percent;
    f.used = FormatSize(r.m_dCapacity - r.m_dFreeBytes, nUnits);
    f.free = FormatSize(r.m_dFreeBytes, nUnits);
    f.branchSize = FormatSize(r.m_dBranchBytes, nUnits);
    f.capacity = FormatSize(r.m_dCapacity, nUnits);
    return f;
}

}  // namespace

CReportLines CScanResults::ResultLines(int nUnits) const
{
    const Figures f = FiguresOf(*this, nUnits);
    const std::string& d = f.drive;
    CReportLines lines;
    lines.branch = "Branch: " + m_strBranch + f.rootMark;
    lines.branchSize = "Size of branch: " + f.branchSize + " bytes";
    if (m_bSpaceUnknown) {
        // A scan read from a file knows nothing of its drive's space.
        lines.used = d + " used space unknown";
        lines.free = d + " free space unknown";
        lines.capacity = d + " capacity unknown";
    } else {
        lines.used = d + " has " + f.used + " bytes in used sectors";
        lines.free = d + " has " + f.free + " bytes free " + f.percent;
        lines.capacity = d + " has " + f.capacity + " bytes total capacity";
    }
    return lines;
}

CReportLines CScanResults::ExportLines(int nUnits) const
{
    const Figures f = FiguresOf(*this, nUnits);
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
    const std::string free = ResultLines(nUnits).free;
    std::string text = m_bIncomplete ? kIncompleteStatus + free : free;
    if (m_bDiskUsage)
        text += ", sizes on disk";
    if (m_nUnreadable > 0)
        text += " (" + std::to_string(m_nUnreadable) +
                (m_nUnreadable == 1 ? " folder" : " folders") + " could not be read)";
    return text;
}

std::string FormatSize(double d, int nUnits)
{
    if (nUnits == 1)
        d /= 1000.0;
    else if (nUnits == 2)
        d /= 1000000.0;
    const int n = std::snprintf(nullptr, 0, "%.0f", d);
    std::string digits(std::size_t(std::max(n, 0)), '\0');
    std::snprintf(digits.data(), digits.size() + 1, "%.0f", d);

    // Commas between groups of three digits, counted from the right; a sign is not a digit.
    const std::size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
    std::string text = digits.substr(0, sign);
    const std::size_t count = digits.size() - sign;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            text += ',';
        text += digits[sign + i];
    }
    if (nUnits == 1)
        text += 'K';
    else if (nUnits == 2)
        text += 'M';
    return text;
}
