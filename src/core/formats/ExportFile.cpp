#include "ExportFile.h"

#include "results/DisplayName.h"
#include "sys/WholeFile.h"

#include <algorithm>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendLine(std::string& out, std::string_view line)
{
    out += line;
    out += kLineEnd;
}

// "Branch:", the format's own tab, then the branch, whose folder names may hold anything.
std::string BranchLine(std::string_view line)
{
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return SingleLineName(line);
    return std::string(line.substr(0, tab + 1)) + SingleLineName(line.substr(tab + 1));
}

}  // namespace

std::string BuildExportText(const CScanResults& r, int nUnits)
{
    std::string out;
    const CReportLines lines = r.ExportLines(nUnits);
    for (const std::string* line : {&lines.branchSize, &lines.free, &lines.used, &lines.capacity})
        AppendLine(out, SingleLineName(*line));
    AppendLine(out, BranchLine(lines.branch));
    AppendLine(out, "");
    for (const CEntry& entry : r.m_listEntries) {
        out += SingleLineName(entry.strName);
        out += '\t';
        AppendLine(out, FormatSize(entry.dBytes, nUnits));
    }
    // Only a stopped scan says so: a complete one keeps the layout it always had.
    if (r.m_bIncomplete)
        AppendLine(out, kIncompleteLine);
    return out;
}

bool WriteExportFile(const std::string& strPath, std::string_view text, std::string& strReason)
{
    return platform::WriteWholeFile(strPath, text, strReason);
}
