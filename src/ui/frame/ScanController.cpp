#include "ScanController.h"

#include "Commands.h"
#include "CompareController.h"
#include "MainFrame.h"

#include "dialogs/ProgressDlg.h"
#include "document/ScanFileDrives.h"
#include "document/SavedScans.h"
#include "res/QtConvert.h"
#include "res/WaitCursor.h"
#include "views/ResultsModel.h"
#include "views/TallymapView.h"

#include "fs/Drives.h"
#include "settings/ProfileKeys.h"

#include <QApplication>
#include <QTreeWidgetItem>

#include <ctime>

namespace {

// Local time of day for a count of seconds since the epoch: 3661 gives "01:01:01" where local time
// is UTC. If the conversion fails, the buffer keeps its initial empty string and that is returned.
std::string ClockTime(std::int64_t seconds)
{
    char when[64] = "";
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    if (::localtime_r(&t, &local))
        std::strftime(when, sizeof when, "%H:%M:%S", &local);
    return when;
}

}  // namespace

CScanController::CScanController(CMainFrame& frame, CTallymapDoc& doc, CResultsModel& model)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_model(model)
{
    connect(&m_doc, &CTallymapDoc::scanFinished, this, &CScanController::OnScanFinished);
    connect(&m_doc.ScanFileDrives(), &CScanFileDrives::driveOpened, this,
            [this](char letter) { m_openedLetter = letter; });
    ShowDisplay();
}

// Defined here, where CProgressDlg is a complete type, because the unique_ptr must be able to
// delete it.
CScanController::~CScanController() = default;

void CScanController::SelectBranch(const platform::BranchPath& branch)
{
    if (m_doc.IsScanning())
        return;  // the tree refuses the change; nothing else may ask during a scan
    // The inner block ends the wait cursor before Handle runs, since Handle may put up a message
    // box.
    CTallymapDoc::Showing showing;
    {
        CWaitCursor wait;
        m_doc.SetBranch(branch);
        showing = m_doc.ShowBranch();
    }
    Handle(showing);
}

// Works on the branch the document already has, so callers that want another one set it first.
// There is no check for a running scan here; Handle drops a Busy refusal without touching the
// window.
void CScanController::Rescan()
{
    CTallymapDoc::Showing showing;
    {
        CWaitCursor wait;
        showing = m_doc.Rescan();
    }
    Handle(showing);
}

void CScanController::RetryBranch(const platform::BranchPath& branch)
{
    // What is back is read afresh, not taken from the totals of before.
    if (m_doc.IsScanning() || m_doc.HaveResults())
        return;
    m_doc.SetBranch(branch);
    Rescan();
}

void CScanController::Refresh()
{
    if (m_doc.IsScanning())
        return;
    m_doc.ClearResults();
    m_doc.ForgetKept();            // what is read afresh is read from the disk
    m_frame.SetStatusText(1, {});  // no figures are shown, nor their drive's line
    // The comparison goes with the figures it stood beside.
    if (m_frame.Compare().IsComparing())
        m_frame.Compare().StopComparing();
    emit treeRefreshing();
    m_model.SetResults(m_doc.SharedResults());
    m_frame.SetWindowTitle("Tallymap");
    m_frame.UpdateAllViews();
}

void CScanController::DrivesChanged(const platform::DriveChanges& changes)
{
    const auto went = [&changes](char letter) {
        return letter >= 'A' && letter <= 'Z' && (changes.gone & (1u << (letter - 'A')));
    };
    // Another mount may take the letter: nothing of the one that went may show for it.
    if (!m_doc.Kept().drive.empty() && went(m_doc.Kept().drive[0]))
        m_doc.ForgetKept();
    if (!m_doc.HaveResults() || !went(m_doc.Results().m_branch.letter))
        return;
    m_doc.ClearResults();
    m_model.SetResults(m_doc.SharedResults());
    m_frame.SetWindowTitle("Tallymap");
    m_frame.UpdateAllViews();
}

void CScanController::ShowOpening(const CTallymapDoc::Showing& showing)
{
    m_bOpening = showing.how == CTallymapDoc::Showing::How::Scanning;
    m_openedLetter = 0;
    Handle(showing);
}

void CScanController::AddOpenedScanFile()
{
    const bool opening = std::exchange(m_bOpening, false);
    const char letter = std::exchange(m_openedLetter, 0);
    const CScanFileDrives::ScanFile* opened =
        opening ? m_doc.ScanFileDrives().FindScanFile(letter) : nullptr;
    if (!opened)
        return;
    // Its drive joins the tree; selecting it shows the file's top folder.
    emit driveOpened(*opened);
}

void CScanController::ApplyOptions(const CDocOptions& old)
{
    const CDocOptions& options = m_doc.Options();
    // The free-space entry of a drive root, and what is counted, need a new scan: the
    // free-space entry only at a root, the counting anywhere.
    const bool bRescanRoot = options.m_bShowUnused != old.m_bShowUnused &&
                             m_doc.GetBranchPath().IsDrive() && m_doc.HaveResults();
    // Between byte sizes and space on disk alone, the results hold both already.
    const bool bSwitched =
        !bRescanRoot && options.m_scan.skipDotFolders == old.m_scan.skipDotFolders &&
        options.m_scan.diskUsage != old.m_scan.diskUsage && m_doc.SwitchMeasure();
    const bool bRescanBranch =
        !bSwitched && !options.m_scan.SameMeasure(old.m_scan) && m_doc.HaveResults();
    if (bSwitched) {
        ShowDisplay();
        ShowResults();
        return;
    }
    if (bRescanRoot || bRescanBranch) {
        // The new scan's free-space entry is drawn as the new options say.
        ShowDisplay();
        if (bRescanRoot)
            m_doc.SetBranch(platform::BranchPath{m_doc.GetBranchPath().letter, {}});
        Rescan();
        return;
    }
    // The sizes and the report follow the new unit at once.
    ShowDisplay();
    if (m_doc.HaveResults())
        m_frame.SetStatusText(1, FromBytes(m_doc.Results().StatusText(options.m_nUnits)));
    m_frame.UpdateAllViews();
}

void CScanController::ShowDisplay()
{
    const CDocOptions& options = m_doc.Options();
    m_model.SetDisplay(CResultsModel::Display{options.m_nUnits, options.m_bShowUnused,
                                              options.m_bShowUnusedBlack});
}

void CScanController::Handle(const CTallymapDoc::Showing& showing)
{
    using How = CTallymapDoc::Showing::How;
    switch (showing.how) {
    case How::Scanning:
        OnScanStarted(showing);
        return;
    case How::Shown:
        ShowResults();
        if (showing.error)
            m_frame.MessageBox(showing.error.text);
        return;
    case How::Refused:
        break;
    }
    if (showing.error.kind == ScanError::Kind::Busy)
        return;  // the running scan goes on; the tree has refused the change already
    const bool stopped = showing.error.kind == ScanError::Kind::Stopped;
    // The views show nothing of the last figures, and the message says why.
    m_model.SetResults(m_doc.SharedResults());
    if (m_bNoteShown) {
        m_frame.ShowPrompt({});
        m_bNoteShown = false;
    }
    if (showing.error.AboutDrive())
        m_frame.SetStatusText(1, QString());
    m_frame.UpdateAllViews();
    if (!stopped)
        m_frame.MessageBox(showing.error.text);
}

void CScanController::OnScanStarted(const CTallymapDoc::Showing& showing)
{
    CScanJob& job = *showing.pJob;
    // A scan file being opened has no branch yet.
    m_frame.SetWindowTitle(m_bOpening ? std::string("Tallymap")
                                      : "Tallymap - " + m_doc.GetBranch());
    // The drive pane speaks of the drive being scanned, not of the last one.
    m_frame.SetStatusText(1, FromBytes(showing.status));
    if (m_bNoteShown) {
        m_frame.ShowPrompt({});
        m_bNoteShown = false;
    }
    // The views show nothing of the last scan from now on.
    m_model.SetResults(m_doc.SharedResults());
    m_pProgressDlg = OpenProgressBox(m_frame, job, m_doc.Options().m_nUnits);
    // The box follows the job that walks or reads, until it goes.
    connect(&job, &CScanJob::progress, m_pProgressDlg.get(),
            [dlg = m_pProgressDlg.get()](const std::string& text) { dlg->SetText(text); });
    m_frame.UpdateAllViews();
}

std::unique_ptr<CProgressDlg> CScanController::OpenProgressBox(CMainFrame& frame, CScanJob& job,
                                                               int nUnits)
{
    auto dlg = std::make_unique<CProgressDlg>(&frame);
    dlg->m_nUnits = nUnits;
    dlg->m_fnCounts = [&job] { return job.Counts(); };
    dlg->m_fnStop = [&job] { job.Stop(); };
    dlg->Create();
    dlg->SetText("starting...");
    return dlg;
}

void CScanController::OnScanFinished()
{
    m_pProgressDlg.reset();
    if (const ScanError& failure = m_doc.ScanFailure()) {
        const bool opening = std::exchange(m_bOpening, false);
        if (opening && m_doc.HaveResults()) {
            // A drive that could not be opened: what was shown before is back, title and
            // status bar too, and the message says why.
            ShowResults();
            if (failure.kind != ScanError::Kind::Stopped)
                m_frame.MessageBox(failure.text);
            emit scanFinished();
            return;
        }
        // A scan file that could not be read: nothing to show, and the message says why.
        m_frame.SetWindowTitle("Tallymap");
        Handle({CTallymapDoc::Showing::How::Refused, failure});
        emit scanFinished();
        return;
    }
    ShowResults();
    MatchTreeToResults();
    // The scan is shown all the same; why its scan file was not kept is a note, not a box
    // on every scan.
    if (!m_doc.SavedScans().ScanFileNote().empty()) {
        m_frame.ShowPrompt(FromBytes(m_doc.SavedScans().ScanFileNote()));
        m_bNoteShown = true;
    }
    AddOpenedScanFile();
    if (m_doc.Options().m_bSound)
        QApplication::beep();
    emit scanFinished();
}

void CScanController::MatchTreeToResults()
{
    // A whole scan of the disk found the branch's folders as they are now: the tree's rows
    // below it follow, so a folder removed since goes and one added comes.
    const CScanResults& r = m_doc.Results();
    if (!r.m_bIncomplete && !r.m_bFromKept &&
        !m_doc.ScanFileDrives().FindScanFile(r.m_branch.letter))
        emit branchScanned(r.m_branch);
}

void CScanController::ShowResults()
{
    emit aboutToShowResults();
    const CScanResults& r = m_doc.Results();
    m_model.SetResults(m_doc.SharedResults());
    m_frame.SetWindowTitle("Tallymap - " + r.m_strBranch +
                           (r.m_bIncomplete ? kIncompleteTitle : ""));
    m_frame.SetStatusText(1, FromBytes(r.StatusText(m_doc.Options().m_nUnits)));
    // The note belongs to the figures it speaks of and goes with them.
    if (r.m_bFromKept) {
        m_frame.ShowPrompt(
            FromBytes("Figures from the scan made at " + ClockTime(r.m_nFromScanAt)));
        m_bNoteShown = true;
    } else if (m_bNoteShown) {
        m_frame.ShowPrompt({});
        m_bNoteShown = false;
    }
    m_frame.UpdateAllViews();
}

void CScanController::TreeLosesChild(const platform::BranchPath& path)
{
    // The tree stays where it is; the folder's row goes from it.
    emit folderRemoved(path);
}

void CScanController::TreeGetsBack(const platform::BranchPath& path)
{
    // Its row comes back to the tree when the folder it lies in was read there.
    if (platform::OpenFolder(path).fd.valid())
        emit folderPutBack(path);
}

void CScanController::CloseProgressBox() { m_pProgressDlg.reset(); }

void CScanController::ShowNote(const std::string& strNote)
{
    m_frame.ShowPrompt(FromBytes(strNote));
    m_bNoteShown = true;
}
