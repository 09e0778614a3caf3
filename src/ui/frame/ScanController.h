#pragma once

#include "document/ScanFileDrives.h"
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
// box, the results in the views, the title, the status bar, a message box. Save Scan File,
// the removal and the branch's files have controllers of their own, which show through this
// one.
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
    // What came of opening a scan file or a remote folder as a new drive: the progress box
    // and, when it has been read, the drive in the tree, selected; a message when it cannot.
    void ShowOpening(const CTallymapDoc::Showing& showing);
    // The document has taken new options (old: those before): a new scan when what is
    // counted or the root's free-space entry changed, else the views show them.
    void ApplyOptions(const CDocOptions& old);

    // A walk or read has started (showing says which job): the progress box over it, the
    // title, the drive line, the views empty.
    void OnScanStarted(const CTallymapDoc::Showing& showing);
    // The box goes before what the ended walk or read shows.
    void CloseProgressBox();
    // The document's results in the views, the title, the status bar and the note.
    void ShowResults();
    // A note in pane 0 that goes with the next figures shown.
    void ShowNote(const std::string& strNote);
    // After a removal the tree stays where it is: the row of the folder that went goes from
    // it; after an undo, one that is back comes back.
    void TreeLosesChild(const platform::BranchPath& path);
    void TreeGetsBack(const platform::BranchPath& path);

    // The progress box of the running scan; nullptr when none runs.
    CProgressDlg* ProgressBox() const { return m_pProgressDlg.get(); }
    // A progress box over frame for a running walk or read of job, with Stop.
    static std::unique_ptr<CProgressDlg> OpenProgressBox(CMainFrame& frame, CScanJob& job,
                                                         int nUnits);

signals:
    // A scan's results are shown (or, stopped, what was summed).
    void scanFinished();
    // The results are about to be shown: the files asked for go in first.
    void aboutToShowResults();
    // What the folder tree follows. Refresh: the drives and folders are read afresh.
    void treeRefreshing();
    // A whole scan of the disk at branch: its folders are as the disk holds them now.
    void branchScanned(const platform::BranchPath& branch);
    // A scan file or remote folder was opened as a drive of its own.
    void driveOpened(const CScanFileDrives::ScanFile& file);
    // The folder at path left the disk, or came back from the trash.
    void folderRemoved(const platform::BranchPath& path);
    void folderPutBack(const platform::BranchPath& path);

private:
    void Handle(const CTallymapDoc::Showing& showing);
    void OnScanFinished();
    // After a whole scan of the disk: the tree's rows below the branch are its folders now.
    void MatchTreeToResults();
    void ShowDisplay();
    // After a scan file's read: its drive joins the tree, selected, when it was a new one.
    void AddOpenedScanFile();

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    CResultsModel& m_model;
    std::unique_ptr<CProgressDlg> m_pProgressDlg;
    bool m_bNoteShown = false;  // pane 0 holds the note of figures from kept totals
    bool m_bOpening = false;    // a scan file or remote folder is being opened as a new drive
    char m_openedLetter = 0;    // the drive it became, once read
};
