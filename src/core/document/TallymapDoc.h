#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Messages.h"
#include "ScanCounts.h"
#include "ScanError.h"
#include "ScanJob.h"
#include "fs/BranchPath.h"
#include "fs/ScanOptions.h"
#include "kept/KeptTotals.h"
#include "results/Compat.h"
#include "results/ScanResults.h"

// Shown when a drive has no medium or its folder is gone; %s is the drive, such as "C:".
inline constexpr const char* kDriveNotFoundFormat =
    "Drive %s Not Found\n\nInstall media or\nHit F5 to Refresh Tree";
// Shown when the branch's folder cannot be entered; %s is the whole branch.
inline constexpr const char* kCannotRescanFormat =
    "Cannot Re-Scan Path\n%s\n\nHit F5 to Refresh Tree";
// Shown, beside the figures, when a scan read from standard input is to be read again.
inline constexpr const char* kStandardInputOnceText =
    "This scan was read from standard input, which cannot be read again.\nThe figures shown "
    "are those read then.";

// The choices of the Settings dialog, as the profile's [Option] section keeps them.
struct CDocOptions {
    int m_nUnits = 0;
    bool m_bSound = true;
    bool m_bShowUnused = false;
    bool m_bShowUnusedBlack = false;
    platform::ScanOptions m_scan;   // what is counted, and with how many walkers
    bool m_bRememberScans = false;  // every full walk keeps its scan file
    int m_nRememberedScans = 10;    // that many per branch
    // How many files a scan keeps by name; not in the profile (tests make it small to reach
    // the disk).
    std::size_t m_nKeepFiles = platform::kKeptFilesBudget;
    // Whether a walk of the branch keeps its per-folder totals and its largest files by name,
    // for drill-down, Largest Files and the marks of unreadable folders; not in the profile.
    // A report printed once needs neither, and leaves the walk lighter without them.
    bool m_bKeepTotals = true;

    bool operator==(const CDocOptions&) const = default;
    std::string FormatSize(double d) const { return ::FormatSize(d, m_nUnits); }
    // Read from the profile, each value that is missing or out of range as its default.
    static CDocOptions FromProfile();
    // False when the profile could not be written.
    bool WriteProfile() const;
};

// The palette of the results' swatches and slices, the same for every document.
const COLORREF (&DocPalette())[22];

class CSavedScans;
class CScanFileDrives;

// The one document: the branch, the options, the results shown and the totals kept for
// drill-down. It asks its scan job for walks and turns what they hand over into results; it
// never calls the window. Whoever asked for a showing learns its outcome as a value, and
// scanFinished says when a walk's or a read's results are in. Its parts each do one thing
// with their own job where they walk or read: the drives of scan files and remote folders
// (CScanFileDrives) and the scan files of its walks (CSavedScans), which it holds; the
// removal (CRemoval) and the branch's files (CBranchFiles) are made on it by whoever needs
// them.
class CTallymapDoc : public QObject {
    Q_OBJECT
    // The parts that change the results and the kept totals in place.
    friend class CBranchFiles;
    friend class CRemoval;
    friend class CSavedScans;
    friend class CScanFileDrives;

public:
    CTallymapDoc();
    ~CTallymapDoc() override;
    CTallymapDoc(const CTallymapDoc&) = delete;
    CTallymapDoc& operator=(const CTallymapDoc&) = delete;

    // The branch by the names as found: no name is split or trimmed; the text form (blanks
    // around it trimmed, "C:" for none) follows from them. Ignored while a scan runs.
    void SetBranch(const platform::BranchPath& branch);
    const std::string& GetBranch() const { return m_strBranch; }
    const platform::BranchPath& GetBranchPath() const { return m_branch; }

    // What came of a request to show the branch.
    struct Showing {
        enum class How {
            Scanning,  // a walk or read has started on pJob; its end follows
            Shown,     // the results are there already (kept totals, a scan file); error,
                       // when set, is a note to show beside them
            Refused,   // error says why; a running scan (Busy) is left as it was
        };
        How how = How::Refused;
        ScanError error;
        CScanJob* pJob = nullptr;  // Scanning: the job that walks or reads, for its progress
        std::string status = {};   // Scanning: the drive line the status bar shows meanwhile
    };
    // Scans the branch when its drive and folder can be reached; a scan file's drive is
    // read again from its file.
    Showing Rescan();
    // Shows the branch: from the kept totals of the last scan when it lies inside that
    // scan's tree and was counted the same way, from its file for a scan file's drive, else
    // by Rescan.
    Showing ShowBranch();

    // After the options changed between byte sizes and space on disk: the results shown by
    // the new measure, from the other figures they hold, with no walk. False, and nothing
    // changed, when the results hold one measure only (or already the one asked for).
    bool SwitchMeasure();

    // The per-folder totals of the last finished scan, for drill-down without a walk.
    const platform::KeptTotals& Kept() const { return m_kept; }
    // Refresh: the next showing of a folder reads the disk, and of a scan file's its file.
    void ForgetKept();

    // The drives of scan files and remote folders, and their reads.
    CScanFileDrives& ScanFileDrives() { return *m_pDrives; }
    const CScanFileDrives& ScanFileDrives() const { return *m_pDrives; }
    // What the last walk or read ended with when it gave no results (a scan file that could
    // not be read, or whose read was stopped); None otherwise.
    const ScanError& ScanFailure() const { return m_failure; }
    // The job of the branch's walks; the parts have their own.
    CScanJob& Job() { return m_job; }
    // A walk or read runs, the document's or one of its parts'.
    bool IsScanning() const;

    // The results shown: empty before the first, during a scan and after ClearResults.
    const CScanResults& Results() const { return *m_pResults; }
    std::shared_ptr<const CScanResults> SharedResults() const { return m_pResults; }
    bool HaveResults() const { return m_bHaveResults; }
    // Forgets the results (the tree's Desktop item, Refresh): the results commands are off
    // again, as before a first scan.
    void ClearResults();

    const CDocOptions& Options() const { return m_options; }
    void SetOptions(const CDocOptions& options) { m_options = options; }

    // For tests that need figures no real drive gives (a fixed capacity).
    void SetResultsForTest(CScanResults results);

    // The scan files of its walks: RememberScans, Save Scan File, an earlier scan's read.
    CSavedScans& SavedScans() { return *m_pSaved; }

signals:
    // A walk of the branch, or a read of a scan file's drive, has ended and its results are
    // in Results() (or ScanFailure() says why not).
    void scanFinished();
    // What the window's commands follow. A walk or read of any of the document's jobs has
    // started or ended (IsScanning()); HaveResults() or an undo may have turned outside a walk.
    void scanningChanged(bool bScanning);
    void resultsChanged();

private:
    // Display names of the branch's sub-folders in enumeration order, with the names as found.
    static std::vector<CEntry> ListEntries(const platform::BranchPath& branch,
                                           const platform::ScanOptions& options = {});
    // The drive line of the results being made, for the status bar while they are.
    std::string PendingStatus() const;
    Showing Refuse(ScanError::Kind kind, std::string text);
    void StartScan();
    // What a walk or a read handed over becomes the results (take makes them), or says why
    // not: a walk or read that ran out of memory, or a take that did, leaves nothing shown.
    void TakeOutcome(const ScanOutcome& outcome, const std::function<void()>& take);
    // Fills the pending results from the kept totals when the branch lies inside them.
    std::optional<Showing> ShowFromKept();
    // The pending results filled from totals become the results shown.
    Showing ShowTotals(const platform::KeptTotals& kept, std::uint32_t folder);
    // The pending results, completed, become the results shown.
    void TakePending();
    void FillFromTotals(const platform::KeptTotals& kept, std::uint32_t folder);
    void OnWalkDone(const ScanOutcome& outcome);
    bool GetDriveSpace();
    // The results shown made afresh from the kept totals, as a drill-down would, when they
    // hold the branch; false (and nothing changed) when they do not.
    bool RefillFromKept();
    platform::ScanRequest MakeRequest(const platform::BranchPath& branch,
                                      const std::vector<CEntry>& entries) const;

    CDocOptions m_options;
    std::string m_strBranch;
    platform::BranchPath m_branch;  // what is opened: the names as found
    bool m_bAtRoot = false;
    bool m_bHaveResults = false;
    std::shared_ptr<const CScanResults> m_pResults;
    CScanResults m_pending;       // the results being made: the drive's space, then the entries
    platform::KeptTotals m_kept;  // the last finished scan's
    ScanError m_failure;
    CScanJob m_job;
    std::unique_ptr<CSavedScans> m_pSaved;  // after the job, whose signals it hears
    std::unique_ptr<CScanFileDrives> m_pDrives;
    std::uint64_t m_nKeptGeneration = 0;  // counts the kept totals replaced (an undo's check)
};

// Every job of the document and of its parts, each of which walks or reads for one concern.
std::vector<CScanJob*> JobsOf(CTallymapDoc& doc);
// Ends the running walk or read early, whichever job runs it; its results come as usual,
// marked incomplete.
void StopScan(CTallymapDoc& doc);
// Runs an event loop until no job of the document runs nor finishes a scan file (WaitForScan
// of each). False when timeout (if not zero) passed first.
bool WaitForScan(CTallymapDoc& doc, std::chrono::milliseconds timeout = {});
