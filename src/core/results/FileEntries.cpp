/*
 * Switches a branch's results between one entry for its loose files and one entry per file.
 * WithFiles and WithoutFiles work on a copy, drop whatever file entries it holds, append the
 * wanted ones, then sort and colour the copy, so either accepts results in either form.
 */
#include "FileEntries.h"

#include <algorithm>

bool ShowsFiles(const CScanResults& results)
{
    // Results always have a "..Files" entry unless its files took its place, even none.
    return std::none_of(results.m_listEntries.begin(), results.m_listEntries.end(),
                        [](const CEntry& e) { return e.kind == EntryKind::LooseFiles; });
}

namespace {

void DropFileEntries(std::vector<CEntry>& entries)
{
    std::erase_if(entries, [](const CEntry& e) {
        return e.kind == EntryKind::LooseFiles || e.kind == EntryKind::File ||
               e.kind == EntryKind::OtherFiles;
    });
}

}  // namespace

CScanResults WithFiles(const CScanResults& results, std::vector<CFileItem> files,
                       std::uint64_t nUnlisted, double dUnlistedBytes,
                       const COLORREF (&palette)[22])
{
    CScanResults shown = results;
    DropFileEntries(shown.m_listEntries);
    // Equal sizes go by name, so which files make the cut at kShownFilesMost does not hang on the
    // order they came in.
    std::stable_sort(files.begin(), files.end(), [](const CFileItem& a, const CFileItem& b) {
        return a.dBytes != b.dBytes ? a.dBytes > b.dBytes : a.strName < b.strName;
    });
    for (std::size_t i = 0; i < files.size() && i < kShownFilesMost; ++i) {
        CEntry entry{EntryKind::File, files[i].strName, files[i].strName, files[i].dBytes, 0};
        entry.nModified = files[i].nModified;
        shown.m_listEntries.push_back(std::move(entry));
    }
    // With 300 files and nUnlisted 10, the 44 past the first 256 bring the entry's count to 54.
    std::uint64_t nOther = nUnlisted;
    double dOther = dUnlistedBytes;
    for (std::size_t i = kShownFilesMost; i < files.size(); ++i) {
        ++nOther;
        dOther += files[i].dBytes;
    }
    if (nOther > 0) {
        CEntry other{EntryKind::OtherFiles, kOtherFilesName, {}, dOther, 0};
        other.nFiles = nOther;
        shown.m_listEntries.push_back(std::move(other));
    }
    // Colours depend on an entry's place in the list, so sorting comes first.
    shown.SortEntries();
    shown.AssignColors(palette);
    return shown;
}

CScanResults WithoutFiles(const CScanResults& results, const COLORREF (&palette)[22])
{
    CScanResults shown = results;
    DropFileEntries(shown.m_listEntries);
    shown.m_listEntries.push_back(
        CEntry{EntryKind::LooseFiles, "..Files", {}, shown.m_dLooseBytes, 0});
    shown.SortEntries();
    shown.AssignColors(palette);
    return shown;
}
