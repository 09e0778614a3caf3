#include "ExportFile.h"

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
        return OneLineName(line);
    return std::string(line.substr(0, tab + 1)) + OneLineName(line.substr(tab + 1));
}

} // namespace

std::string OneLineName(std::string_view name)
{
    std::string out(name);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, '?');
    return out;
}

std::string BuildExportText(const CTallymapDoc& doc)
{
    std::string out;
    for (const std::string* line : {&doc.m_strExportBranchSize, &doc.m_strExportFree,
                                    &doc.m_strExportUsed, &doc.m_strExportCapacity})
        AppendLine(out, OneLineName(*line));
    AppendLine(out, BranchLine(doc.m_strExportBranch));
    AppendLine(out, "");
    const std::size_t count = std::min(doc.m_listNames.size(), doc.m_listSizes.size());
    for (std::size_t i = 0; i < count; ++i) {
        out += OneLineName(doc.m_listNames[i]);
        out += '\t';
        AppendLine(out, doc.FormatSize(doc.m_listSizes[i]));
    }
    return out;
}

bool WriteExportFile(const std::string& strPath, std::string_view text, std::string& strReason)
{
    return platform::WriteWholeFile(strPath, text, strReason);
}
