#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Compat.h"
#include "DocHost.h"
#include "ScanCounts.h"
#include "ScanResults.h"
#include "platform/BranchPath.h"
#include "platform/FileSystem.h"
#include "platform/KeptTotals.h"
#include "platform/ScanOptions.h"

// Messages posted to the main window and to the tree; they travel as QEvent::User + value.
inline constexpr int UM_PIEPICK = WM_USER + 4;
inline constexpr int UM_GRIDPICK = WM_USER + 8;
inline constexpr int UM_SCANDONE = WM_USER + 12;
inline constexpr int UM_SCANPROGRESS = WM_USER + 16;

// Shown when a drive has no medium or its folder is gone; %s is the drive, such as "C:".
inline constexpr const char* kDriveNotFoundFormat =
    "Drive %s Not Found\n\nInstall media or\nHit F5 to Refresh Tree";
// Shown when the branch's folder cannot be entered; %s is the whole branch.
inline constexpr const char* kCannotRescanFormat =
    "Cannot Re-Scan Path\n%s\n\nHit F5 to Refresh Tree";

// The free-space entry (and anything named like it) is drawn black when both options ask.
inline bool IsBlackFreeEntry(std::string_view name, bool bShowUnused, bool bShowUnusedBlack)
{
    return bShowUnused && bShowUnusedBlack && name.substr(0, 10) == "..Free on ";
}

// The choices of the Settings dialog, as the profile's [Option] section keeps them.
struct CDocOptions {
    int m_nUnits = 0;
    bool m_bSound = true;
    bool m_bShowUnused = false;
    bool m_bShowUnusedBlack = false;
    platform::ScanOptions m_scan;  // what is counted, and with how many walkers

    bool operator==(const CDocOptions&) const = default;
    // Read from the profile, each value that is missing or out of range as its default.
    static CDocOptions FromProfile();
    // False when the profile could not be written.
    bool WriteProfile() const;
};

namespace platform {
class ScanEngine;
}  // namespace platform

// The one document: the branch, the options, the state of a running scan and the last
// scan's results. The window side reads it through the const accessors; only the worker
// writes the scan buffer, and FinishScan hands that over as the results the views read.
class CTallymapDoc {
public:
    explicit CTallymapDoc(CDocHost& host);
    ~CTallymapDoc();
    CTallymapDoc(const CTallymapDoc&) = delete;
    CTallymapDoc& operator=(const CTallymapDoc&) = delete;

    // The branch from its text form, split at its backslashes.
    void SetBranch(const std::string& strPath);
    // The branch by the names as found (the tree's items): no name is split or trimmed; the
    // text form follows from them.
    void SetBranch(const platform::BranchPath& branch);
    const std::string& GetBranch() const { return m_strBranch; }
    const platform::BranchPath& GetBranchPath() const { return m_branch; }
    bool AtRoot() const { return m_bAtRoot; }

    // Scans the branch when its drive and folder can be reached; else a message.
    void Rescan();
    // Shows the branch: from the kept totals of the last scan when it lies inside that
    // scan's tree and was counted the same way, else by Rescan.
    void ShowBranch();
    // The per-folder totals of the last finished scan, for drill-down without a walk.
    const platform::KeptTotals& Kept() const { return m_kept; }
    // Refresh: the next showing of a folder reads the disk, and of a scan file's its file.
    void ForgetKept();

    // A scan read from a file other tools write (the JSON export of disk-usage browsers),
    // shown as a drive of its own: the first free letter from Z: down. Its folders come from
    // the file; ReScan reads the file again. The letter, or 0 with error set.
    char OpenScanFile(const std::string& path, std::string& error);
    struct ScanFile {
        char letter = 0;
        std::string path;      // the file
        std::string rootPath;  // the folder it was made of, as the file names it
        platform::KeptTotals kept;
        platform::ScanOptions options;  // what was counted when it was read
        bool stale = false;             // to be read again before it is shown (Refresh)
    };
    const std::vector<ScanFile>& ScanFiles() const { return m_scanFiles; }
    const ScanFile* FindScanFile(char letter) const;
    // The sub-folders of a folder of a scan file's drive, as the tree lists them; nothing
    // when the letter is no scan file's.
    std::optional<std::vector<platform::SubFolder>> ListScanFileFolder(
        const platform::BranchPath& branch) const;
    // Called when UM_SCANDONE arrives: the buffer becomes the results.
    void FinishScan();
    bool IsScanning() const { return m_bScanning; }
    // Ends the running scan early: the walk stops at its next folder, UM_SCANDONE still
    // comes, and FinishScan keeps what was summed so far, marked incomplete. Nothing happens
    // when no scan runs.
    void StopScan();
    bool IsStopping() const { return m_bScanning && m_bStop.load(); }
    // The running scan's counts so far (after it, the last scan's), from the walkers' own
    // counters; window thread only.
    ScanCounts ProgressCounts() const;

    // The last finished scan; empty before the first and after ClearResults.
    const CScanResults& Results() const { return m_results; }
    bool HaveResults() const { return m_bHaveResults; }
    // Forgets the results (the tree's Desktop item, a refused scan): the results commands
    // are off again, as before a first scan.
    void ClearResults();

    const CDocOptions& Options() const { return m_options; }
    // Takes new options; the report lines follow the unit at once.
    void SetOptions(const CDocOptions& options);
    std::string FormatSize(double d) const { return ::FormatSize(d, m_options.m_nUnits); }
    const COLORREF (&Palette() const)[22] { return m_colors; }

    // The window side's half of the handshake: the text to show, then the acknowledgement.
    const std::string& ProgressText() const { return m_strProgress; }
    void AcknowledgeProgress();
    CProgressBox* ProgressBox() const { return m_pProgressDlg.get(); }

    // The buffer the worker fills: read it only while the worker waits for the handshake
    // (tests) or from the worker itself.
    const CScanResults& ScanBuffer() const { return m_scan; }
    int ProgressAck() const { return m_bProgressAck.load(); }

    CDocHost& Host() const { return m_host; }

    // Display names of the branch's sub-folders in enumeration order, with the names as found.
    static void ListEntries(const platform::BranchPath& branch, std::vector<std::string>& listNames,
                            std::vector<std::string>& listFoundNames,
                            const platform::ScanOptions& options = {});

    // For tests that need figures no real drive gives (a fixed capacity).
    CScanResults& MutableResultsForTest() { return m_results; }
    // For tests of a scan left hanging: the flag as a crashed or odd earlier run may leave it.
    void ForceProgressAckForTest(int value) { m_bProgressAck = value; }

private:
    class ProgressVisitor;
    void Reset();
    void StartScan();
    static unsigned ScanThreadProc(CTallymapDoc* pDoc);
    // Fills the buffer from the kept totals when the branch lies inside them.
    bool ShowFromKept();
    // The end of every scan and of a showing from the kept totals: the buffer becomes the
    // results.
    void TakeBuffer(bool bBeep);
    void ShowTotals(const platform::KeptTotals& kept, std::uint32_t folder);
    // The branch of a scan file's drive, the file read again first when bReread; false when
    // the branch's letter is no scan file's.
    bool ShowScanFile(bool bReread);
    bool ReadScanFile(ScanFile& file, std::string& error) const;
    ScanFile* MutableScanFile(char letter);
    bool GetDriveSpace();
    void BuildResults();
    // The worker's half: called once per folder after its own files are summed.
    void PublishProgress(std::string_view path);

    CDocHost& m_host;
    CDocOptions m_options;
    COLORREF m_colors[22] = {};
    std::string m_strBranch;
    platform::BranchPath m_branch;  // what is opened: the names as found
    bool m_bAtRoot = false;
    bool m_bScanning = false;
    bool m_bHaveResults = false;
    CScanResults m_results;
    CScanResults m_scan;  // written by the worker from StartScan until FinishScan joins it
    std::unique_ptr<CProgressBox> m_pProgressDlg;

    // 1: the window side has taken the last progress text; the worker may publish the next.
    std::atomic<int> m_bProgressAck{1};
    std::string m_strProgress;
    std::thread m_worker;
    std::unique_ptr<platform::ScanEngine> m_engine;
    platform::KeptTotals m_kept;      // the last finished scan's, read by the window's thread
    platform::KeptTotals m_keptScan;  // the running scan's, written by the worker
    bool m_bKeptScan = false;         // m_keptScan was made whole
    std::vector<ScanFile> m_scanFiles;
    // Set only when the document goes away mid-scan, so the worker never waits for an
    // acknowledgement that cannot come.
    std::atomic<bool> m_bAbandon{false};
    // Set by StopScan: the worker publishes nothing more and ends its walk.
    std::atomic<bool> m_bStop{false};
    std::chrono::steady_clock::time_point m_scanStart{};
    std::chrono::milliseconds m_scanElapsed{0};  // of the last scan, once it has ended
};
