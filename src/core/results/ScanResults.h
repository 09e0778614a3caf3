#pragma once

#include <cstdint>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "Compat.h"
#include "fs/BranchPath.h"

// How a scan that was stopped before its end is marked: the Results dialog and the export
// file carry the line, the title and the status bar the shorter forms.
inline constexpr const char* kIncompleteLine = "Scan stopped: the figures are incomplete";
inline constexpr const char* kIncompleteTitle = " (stopped: incomplete)";
inline constexpr const char* kIncompleteStatus = "Stopped, incomplete - ";
// How an entry that could not be read is marked where its size shows.
inline constexpr const char* kUnreadableMark = "could not be read";

// What an entry stands for. The pseudo-entries are known by this, never by their text: a
// folder may be named "..Files" or "..Free on M:" too.
enum class EntryKind {
    Folder,      // an immediate sub-folder of the branch
    LooseFiles,  // the files lying directly in the branch
    FreeSpace,   // the drive's free space, at a drive root
    File,        // one file lying directly in the branch, when files are shown
    OtherFiles,  // the rest of them, past the most that are shown one by one
};

// One row of the results: the list and the pie show the same records.
struct CEntry {
    EntryKind kind = EntryKind::Folder;
    std::string strName;       // as shown: the display form, or the pseudo-entry's name
    std::string strFoundName;  // a folder's name as the listing gave it; empty otherwise
    double dBytes = 0.0;
    COLORREF color = 0;  // set once the scan has ended; white: too small for a wedge
    // Which of the folders of this name as found it is, 0 for the first: a scan file may
    // list several of one name in one folder.
    std::uint32_t ordinal{};
    // By the other measure (space on disk beside byte sizes, and the other way round), when
    // the results hold both.
    double dOtherBytes = 0.0;
    // Its place as listed, the pseudo-entries last: equal sizes keep this order.
    std::uint32_t nListed = 0;
    // A file: its modification time (seconds since the epoch); the other files: how many.
    std::int64_t nModified = 0;
    std::uint64_t nFiles = 0;
    // A folder that could not be opened, or not read to its end: its figure is short.
    bool bUnreadable = false;
    // What the kept totals tell of a folder or of the loose files beyond their size, when
    // they hold the branch: the names of files below, the folders below, the newest
    // modification time of those files (kNoModified for none).
    static constexpr std::int64_t kNoModified = INT64_MIN;
    bool bBelowKnown = false;
    std::uint64_t nFilesBelow = 0;
    std::uint64_t nFoldersBelow = 0;
    std::int64_t nNewestBelow = kNoModified;

    bool IsFolder() const { return kind == EntryKind::Folder; }
    friend bool operator==(const CEntry&, const CEntry&) = default;
};

// The five summary lines, in one of their two forms.
struct CReportLines {
    std::string branch, used, free, branchSize, capacity;
};

// One scan's results: what the views, the report, the export and the printout show. It is
// built whole and then shared read-only, so nothing that reads results sees a half-made one.
struct CScanResults {
    std::string m_strBranch;        // as shown and reported: "C:" or "C:\a\b"
    platform::BranchPath m_branch;  // the same by the names as found
    bool m_bAtRoot = false;
    std::vector<CEntry> m_listEntries;  // largest first once the scan has ended
    double m_dCapacity = 0.0;
    double m_dFreeBytes = 0.0;
    double m_dBranchBytes = 0.0;
    long m_nFileCount = 0;
    bool m_bSpaceUnknown = false;  // the drive's capacity and free space are not known
    double m_dLooseBytes = 0.0;    // the files lying directly in the branch
    bool m_bDiskUsage = false;     // sizes are space on disk, not byte sizes
    bool m_bIncomplete = false;    // the scan was stopped: the figures are short
    // Folders that could not be opened or read, and the first of their paths.
    long m_nUnreadable = 0;
    std::vector<std::string> m_listUnreadable;
    // The figures were read from the totals of a scan made at this time (seconds since the
    // epoch), not from the disk; 0 for a scan.
    std::int64_t m_nFromScanAt = 0;
    // They came from the kept totals of an earlier scan of this program (not a scan file).
    bool m_bFromKept = false;
    // The figures by the other measure are there too: the entries' dOtherBytes and these.
    bool m_bBothMeasures = false;
    double m_dOtherBranchBytes = 0.0;
    double m_dOtherLooseBytes = 0.0;
    long m_nOtherFileCount = 0;
    // The loose files' figures beside their size, for their entry, when the kept totals hold
    // the branch.
    bool m_bLooseBelowKnown = false;
    std::uint64_t m_nLooseFiles = 0;
    std::int64_t m_nLooseNewest = CEntry::kNoModified;

    std::size_t EntryCount() const { return m_listEntries.size(); }
    // The entry at index, or nullptr past the end.
    const CEntry* Entry(int index) const
    {
        return index >= 0 && std::size_t(index) < m_listEntries.size()
                   ? &m_listEntries[std::size_t(index)]
                   : nullptr;
    }

    // The five lines as the Results dialog shows them, and as the export file writes them,
    // in the given size unit.
    CReportLines ResultLines(int nUnits) const;
    CReportLines ExportLines(int nUnits) const;
    // What status-bar pane 1 shows for these results: the free-space line, marked when the
    // scan was stopped, with what was counted and what could not be read.
    std::string StatusText(int nUnits) const;

    // The branch's size by both measures, the one shown first: "31.2 GB, 1.5 GB on disk", or
    // on disk "1.5 GB on disk, 31.2 GB apparent size"; empty unless both are there.
    std::string BothMeasuresText(int nUnits) const;
    // The figures by the other measure, sorted anew (colours are the caller's); false, and
    // nothing changed, when they are not there.
    bool SwapMeasures();

    // Largest first; equal sizes keep their order.
    void SortEntries();
    // One palette colour per entry, white for the small tail that gets no wedge.
    void AssignColors(const COLORREF (&palette)[22]);
};

// The free-space entry is drawn black when both options ask.
inline bool IsBlackFreeEntry(const CEntry& entry, bool bShowUnused, bool bShowUnusedBlack)
{
    return bShowUnused && bShowUnusedBlack && entry.kind == EntryKind::FreeSpace;
}

// The size units of the option "Num": 0 bytes, 1 kilobytes, 2 megabytes, and Automatic, which
// picks for each value the largest of B, KB, MB, GB and TB that keeps it at 1 or more.
// Automatic is 1000-based, as the kilobytes and megabytes are: "1.2 MB" and "1M" both mean a
// million bytes, and the drive's capacity reads as its maker and df -H say.
inline constexpr int kUnitsAutomatic = 3;

// The one formatter of sizes, thousands grouped with ",": in bytes, kilobytes or megabytes
// without decimals and with the suffix "K" or "M"; Automatic with one decimal and the unit's
// name ("512 B", "1.5 KB", "31.2 GB"), bytes without decimals.
std::string FormatSize(double d, int nUnits);
// The same as the report's sentences say it: "bytes" follows the number unless the unit is
// named in it ("1,234 bytes", "1K bytes", "1.2 KB").
std::string FormatSizeInWords(double d, int nUnits);
// A size by both measures, the one shown first, as BothMeasuresText says them.
std::string FormatBothMeasures(double dShown, double dOther, bool bDiskUsage, int nUnits);
