#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Compat.h"

// How a scan that was stopped before its end is marked: the Results dialog and the export
// file carry the line, the title and the status bar the shorter forms.
inline constexpr const char* kIncompleteLine = "Scan stopped: the figures are incomplete";
inline constexpr const char* kIncompleteTitle = " (stopped: incomplete)";
inline constexpr const char* kIncompleteStatus = "Stopped, incomplete - ";

// One scan's results: what the views, the report, the export and the printout show. The
// document fills a buffer of this kind while it scans and hands it over whole when the scan
// ends, so nothing that reads results can see a half-made one.
struct CScanResults {
    std::string m_strBranch;
    bool m_bAtRoot = false;
    std::vector<std::string> m_listNames;       // display form, or a pseudo-entry's name
    std::vector<std::string> m_listFoundNames;  // same index: the folder's name as found
    std::vector<double> m_listSizes;            // same index: bytes
    std::vector<COLORREF> m_listEntryColors;    // same index, once the scan has ended
    double m_dCapacity = 0.0;
    double m_dFreeBytes = 0.0;
    double m_dBranchBytes = 0.0;
    long m_nFileCount = 0;
    bool m_bSpaceUnknown = false;  // the drive's capacity and free space are not known
    double m_dLooseBytes = 0.0;    // the files lying directly in the branch ("..Files")
    bool m_bDiskUsage = false;     // sizes are space on disk, not byte sizes
    bool m_bIncomplete = false;    // the scan was stopped: the figures are short
    // Folders that could not be opened or read, and the first of their paths.
    long m_nUnreadable = 0;
    std::vector<std::string> m_listUnreadable;
    // The figures were read from the kept totals of the scan made at this time (seconds
    // since the epoch), not from the disk; 0 for a scan.
    std::int64_t m_nFromScanAt = 0;
    std::string m_strResultBranch, m_strResultUsed, m_strResultFree, m_strResultBranchSize,
        m_strResultCapacity;
    std::string m_strExportBranch, m_strExportUsed, m_strExportFree, m_strExportBranchSize,
        m_strExportCapacity;

    std::size_t EntryCount() const { return m_listNames.size(); }
    // What status-bar pane 1 shows for these results: the free-space line, marked when the
    // scan was stopped.
    std::string StatusText() const;

    // Largest first; equal sizes keep their order.
    void SortEntries();
    // One palette colour per entry, white for the small tail that gets no wedge.
    void AssignColors(const COLORREF (&palette)[22]);
    // The five report lines in both forms, in the given size unit.
    void BuildResults(int nUnits);
};

// The one formatter of sizes: unit applied (0 bytes, 1 kilobytes, 2 megabytes), no
// decimals, thousands grouped with ",".
std::string FormatSize(double d, int nUnits);
