#pragma once

#include "document/BranchFiles.h"
#include "document/Removal.h"
#include "document/TallymapDoc.h"
#include "fs/BranchPath.h"
#include "fs/Drives.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CMainFrame;
class CProgressDlg;
class CResultsModel;

// Where every request to show a branch goes: the tree's selection (and so Up, Back and
// Forward), ReScan, Refresh, Open Scan File and new settings. It asks the document for a
// scan or for kept figures and decides what the window shows of the outcome: the progress
// box, the results in the views, the title, the status bar, a message box.
class CScanController : public QObject {
    Q_OBJECT
public:
    CScanController(CMainFrame& frame, CTallymapDoc& doc, CResultsModel& model);
    ~CScanController() override;

    // The tree's choice: figures from the kept totals or the branch's scan file when they
    // have them, else a scan.
    void SelectBranch(const platform::BranchPath& branch);
    // ReScan: the branch read again, from the disk or from its scan file.
    void Rescan();
    // A click on the branch already selected: after a refusal it scans it again, else
    // nothing.
    void RetryBranch(const platform::BranchPath& branch);
    // Refresh: drives and folders read afresh; results and kept totals forgotten.
    void Refresh();
    // Drives came or went without a Refresh (the tree shows them already): the figures of a
    // drive that went are forgotten, and the views cleared when they showed it.
    void DrivesChanged(const platform::DriveChanges& changes);
    // Opens a scan file as a drive of its own and selects it; a message when it cannot.
    void OpenScanFile(const std::string& path);
    // Scans a folder of another machine over ssh as a drive of its own and selects it; a
    // message when it cannot.
    void OpenRemoteFolder(const platform::RemoteSource& source);
    // Several scan files merged into one drive, as OpenScanFile opens one.
    void OpenScanFiles(const std::vector<std::string>& paths);
    // The document has taken new options (old: those before): a new scan when what is
    // counted or the root's free-space entry changed, else the views show them.
    void ApplyOptions(const CDocOptions& old);
    // Save Scan File to path: from the last scan's own file when it wrote one, else by a walk
    // with the progress box and Stop; the status bar says when it is saved, a message why not.
    void SaveScanFile(const std::string& path);

    // Move to Trash (bToTrash) or Delete Permanently of the folder or file of entry nEntry, asked
    // first; then the figures without it, the tree without its item, what was freed in the
    // status bar and what could not be removed in a message.
    void RemoveEntry(int nEntry, bool bToTrash);
    // The question asked first: the entry's name, where it is, its figures (RemovalFacts)
    // and, for the permanent one, the mounts it leaves alone and what it cannot read.
    static std::string RemovalQuestion(const std::string& strName, const std::string& strWhere,
                                       const std::string& strFacts,
                                       const platform::RemoveOutcome& measured, bool bToTrash);
    // "4,500 bytes in 2 files, 8,192 bytes on disk; frees 8,192 bytes on disk"
    std::string RemovalFacts(const platform::RemoveOutcome& measured, bool bDiskUsage,
                             bool bToTrash, bool bFolder) const;
    // Undo Move to Trash: the last trash action's entry back, and the figures as before it.
    void UndoTrash();
    bool CanUndoTrash() const { return m_removal.CanUndoTrash(); }

    // The same for a file or folder at path inside the branch shown; true when it went.
    // strName is a copy: the results it may come from are replaced on the way.
    bool RemovePath(const platform::BranchPath& path, std::string strName, bool bToTrash);

    // Show Files (bShow) or Hide Files, remembered; the views follow.
    void SetShowFiles(bool bShow);
    // Largest Files: the window over the largest files below the branch shown, from memory
    // when that is exact, else after a walk of the branch with its own progress box.
    void ShowLargestFiles();
    // That walk's progress box while it runs; nullptr otherwise.
    CProgressDlg* LargestFilesProgress() const { return m_pLargestProgress.get(); }

    // The progress box of the running scan; nullptr when none runs.
    CProgressDlg* ProgressBox() const { return m_pProgressDlg.get(); }
    // A progress box over frame for a running walk or read of job, with Stop.
    static std::unique_ptr<CProgressDlg> OpenProgressBox(CMainFrame& frame, CScanJob& job,
                                                         int nUnits);

signals:
    // A scan's results are shown (or, stopped, what was summed).
    void scanFinished();

private:
    void Handle(const CTallymapDoc::Showing& showing);
    // A scan file or a remote folder opened as a drive of its own.
    void OpenDrive(const std::function<CTallymapDoc::Showing()>& open);
    void OnScanStarted(const CTallymapDoc::Showing& showing);
    void OnScanFinished();
    // The document's results in the views, the title, the status bar and the note.
    void ShowResults();
    // After a whole scan of the disk: the tree's items below the branch are its folders now.
    void MatchTreeToResults();
    void ShowDisplay();
    // After a scan file's read: its drive joins the tree, selected, when it was a new one.
    void AddOpenedScanFile();
    std::string SizeText(double dBytes) const;
    // Runs work on a removal job of its own under a progress box, which Stop or Esc ends;
    // returns when it has ended, the window painting meanwhile; false when it ran out of
    // memory.
    bool RunRemovalJob(const std::string& strWhat,
                       std::function<void(platform::RemoveControl&)> work);
    // The question before plan's removal, strIntro first; true for yes.
    bool AskRemoval(const CRemoval::Plan& plan, const std::string& strName,
                    const std::string& strIntro);
    // Pane 0 says what a removal freed; a message names what stayed.
    void ReportRemoval(const std::string& strName, const CRemoval::Outcome& removal);
    void OnScanFileSaved();
    void OnScanFileDone();
    void ReportSave();

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    CResultsModel& m_model;
    CRemoval m_removal;
    CBranchFiles m_files;
    std::unique_ptr<CProgressDlg> m_pProgressDlg;
    bool m_bNoteShown = false;  // pane 0 holds the note of figures from kept totals
    // While a scan file is being opened: how many the document had before.
    static constexpr std::size_t kNotOpening = std::size_t(-1);
    std::size_t m_nScanFilesBefore = kNotOpening;

    // Files of the branch shown, as the option asks: from memory, else read on a worker.
    void ApplyFiles();
    void OnFilesRead(const std::shared_ptr<const CScanResults>& pFor,
                     const std::optional<CBranchFiles::Listing>& files);
    void OpenLargestFiles(const CBranchFiles::LargestFiles& largest, const std::string& strNote);
    std::unique_ptr<CScanJob> m_pLargestJob;
    std::unique_ptr<CProgressDlg> m_pLargestProgress;
};
