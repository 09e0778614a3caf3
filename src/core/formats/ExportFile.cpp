#include "ExportFile.h"

#include "document/DisplayName.h"
#include "document/TallymapDoc.h"
#include "platform/WholeFile.h"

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
    for (const std::string* line :
         {&r.m_strExportBranchSize, &r.m_strExportFree, &r.m_strExportUsed, &r.m_strExportCapacity})
        AppendLine(out, SingleLineName(*line));
    AppendLine(out, BranchLine(r.m_strExportBranch));
    AppendLine(out, "");
    const std::size_t count = std::min(r.m_listNames.size(), r.m_listSizes.size());
    for (std::size_t i = 0; i < count; ++i) {
        out += SingleLineName(r.m_listNames[i]);
        out += '\t';
        AppendLine(out, FormatSize(r.m_listSizes[i], nUnits));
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
