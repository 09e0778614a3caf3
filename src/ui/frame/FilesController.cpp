/*
 * Answers both commands from memory when it can and reads the disk only when it cannot. Show Files
 * runs in a loop through the scan controller: SetShowFiles asks for a showing, the signal before
 * it runs ApplyFiles, and a listing that arrives later is put in and asks for another showing.
 * Largest Files goes its own way, through a scan job and a progress box that are made and dropped
 * together.
 */
#include "FilesController.h"

#include "Commands.h"
#include "MainFrame.h"
#include "RemovalController.h"
#include "ScanController.h"

#include "dialogs/LargestFilesDlg.h"
#include "dialogs/ProgressDlg.h"
#include "document/ScanFileDrives.h"
#include "res/QtConvert.h"
#include "res/WaitCursor.h"
#include "views/ResultsModel.h"

#include "fs/Drives.h"
#include "settings/ProfileKeys.h"
#include "sys/OffThread.h"

CFilesController::CFilesController(CMainFrame& frame, CTallymapDoc& doc, CScanController& scans,
                                   CRemovalController& removal)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_scans(scans), m_removal(removal), m_files(doc)
{
    // The files the option asks for are put in before any showing of the results.
    connect(&m_scans, &CScanController::aboutToShowResults, this, &CFilesController::ApplyFiles);
}

CFilesController::~CFilesController() = default;

void CFilesController::SetShowFiles(bool bShow)
{
    // Written before the showing, because ApplyFiles reads the choice back from the profile.
    // Without results, or during a scan, only the setting changes, and a later showing applies it.
    platform::keys::Write(platform::keys::kShowFiles, bShow ? 1 : 0);
    if (m_doc.HaveResults() && !m_doc.IsScanning())
        m_scans.ShowResults();
    emit showFilesChanged();
}

void CFilesController::ApplyFiles()
{
    if (!m_doc.HaveResults() || m_doc.IsScanning())
        return;
    if (platform::keys::Read(platform::keys::kShowFiles) == 0) {
        m_files.HideFilesInResults();
        return;
    }
    // Stops the loop: the showing that OnFilesRead asks for comes through here again.
    if (ShowsFiles(m_doc.Results()))
        return;
    const CBranchFiles::Listing kept = m_files.KeptBranchFiles();
    if (kept.bKnown) {
        // Put in before the showing that raised the signal goes on, so no second one is needed.
        m_files.ShowFilesInResults(kept);
        return;
    }
    // One listing of the folder, away from the window's thread; "..Files" stays until then.
    const std::shared_ptr<const CScanResults> pFor = m_doc.SharedResults();
    // The shared pointer keeps these results alive for the worker, and lets OnFilesRead tell by
    // identity whether they are still the document's.
    platform::RunOffThread(
        this, [pFor] { return CBranchFiles::ReadBranchFiles(pFor->m_branch, pFor->m_bDiskUsage); },
        [this, pFor](const std::optional<CBranchFiles::Listing>& files) {
            OnFilesRead(pFor, files);
        });
}

void CFilesController::OnFilesRead(const std::shared_ptr<const CScanResults>& pFor,
                                   const std::optional<CBranchFiles::Listing>& files)
{
    // Figures shown since are of another branch or another moment: they ask for their own.
    if (m_doc.SharedResults() != pFor || m_doc.IsScanning() ||
        platform::keys::Read(platform::keys::kShowFiles) == 0)
        return;
    // The option stays on, so the next showing tries again.
    if (!files) {
        m_frame.ShowPrompt(FromBytes("The files of " + pFor->m_strBranch + " could not be read"));
        return;
    }
    m_files.ShowFilesInResults(*files);
    // The showing that started the read has long gone by without the files.
    m_scans.ShowResults();
}

void CFilesController::ShowLargestFiles()
{
    // A job that is set means a walk is still running; there is one at a time.
    if (!m_doc.HaveResults() || m_doc.IsScanning() || m_pLargestJob)
        return;
    const CScanResults& r = m_doc.Results();
    CBranchFiles::LargestFiles largest;
    {
        // The block ends the wait cursor before a dialog opens.
        CWaitCursor wait;
        largest = m_files.KeptLargestFiles();
    }
    if (largest.bExact) {
        OpenLargestFiles(largest, "From the last scan.");
        return;
    }
    if (m_doc.ScanFileDrives().FindScanFile(r.m_branch.letter)) {
        // No disk to read: what the scan file's largest files say, and that it may be short.
        OpenLargestFiles(largest, "From the scan file, which names only its largest files: "
                                  "a smaller file of this branch may be missing.");
        return;
    }
    // Memory cannot prove it: a walk of the branch that keeps just these files.
    m_pLargestJob = std::make_unique<CScanJob>();
    auto dlg = std::make_unique<CProgressDlg>(&m_frame);
    dlg->setWindowModality(Qt::ApplicationModal);  // the figures stay as they are meanwhile
    dlg->m_nUnits = m_doc.Options().m_nUnits;
    // Both callbacks hold a bare pointer to the job, so the box must be dropped before the job, as
    // the two places below do.
    dlg->m_fnCounts = [job = m_pLargestJob.get()] { return job->Counts(); };
    dlg->m_fnStop = [job = m_pLargestJob.get()] { job->Stop(); };
    connect(m_pLargestJob.get(), &CScanJob::progress, this, [this](const std::string& text) {
        if (m_pLargestProgress)
            m_pLargestProgress->SetText(text);
    });
    // Letter and disk usage are copied, since r is gone by the time the walk ends.
    connect(m_pLargestJob.get(), &CScanJob::finished, this,
            [this, letter = r.m_branch.letter,
             bDisk = r.m_bDiskUsage](const std::shared_ptr<const ScanOutcome>& outcome) {
                m_pLargestProgress.reset();
                // Deleted later: this runs inside its signal.
                m_pLargestJob.release()->deleteLater();
                // A walk cut short may have missed larger files, so its partial list is not shown.
                if (outcome->result.stopped || !outcome->result.kept) {
                    m_frame.ShowPrompt(QStringLiteral("Largest Files stopped"));
                    return;
                }
                OpenLargestFiles(CBranchFiles::LargestFromTotals(outcome->kept, 0, letter, bDisk),
                                 "Read from the disk just now.");
            });
    dlg->Create();
    dlg->SetText("starting...");
    m_pLargestProgress = std::move(dlg);
    // When the job does not start, both are dropped; a job left set would turn away every later
    // call.
    if (!m_pLargestJob->Start(m_files.LargestFilesRequest(), true)) {
        m_pLargestProgress.reset();
        m_pLargestJob.reset();
    }
}

void CFilesController::OpenLargestFiles(const CBranchFiles::LargestFiles& largest,
                                        const std::string& strNote)
{
    const CScanResults& r = m_doc.Results();
    const bool bLocal = !m_doc.ScanFileDrives().FindScanFile(r.m_branch.letter);
    std::vector<CLargestFilesDlg::Row> rows;
    // Rows keep the order of largest.files, so a row number from the dialog indexes both.
    for (const CBranchFiles::LargeFile& f : largest.files)
        rows.push_back({FromBytes(m_doc.Options().FormatSize(f.dBytes)), f.dBytes,
                        FromBytes(m_doc.Options().FormatSize(f.dOtherBytes)), f.dOtherBytes,
                        FromBytes(f.strName), FromBytes(f.strFolder), f.nModified});
    const std::string heading = "The " + std::to_string(largest.files.size()) +
                                " largest files below " + r.m_strBranch +
                                (r.m_bDiskUsage ? ", by space on disk" : "") + "\n" + strNote;
    CLargestFilesDlg dlg(&m_frame, FromBytes(heading), std::move(rows), bLocal, r.m_bDiskUsage);
    const std::vector<CBranchFiles::LargeFile>& files = largest.files;
    const auto native = [&files](int row) {
        // A path without a native form gives an empty string.
        return platform::NativePath(files[std::size_t(row)].path).value_or(std::string());
    };
    // The folder it lies in, with the file selected.
    dlg.m_fnOpenFolder = [this, native](int row) {
        m_frame.Commands().ShowFileInFolder(native(row));
    };
    dlg.m_fnCopyPath = [this, &files, native, bLocal](int row) {
        // A branch from a scan file has no folder here, so the path is copied as the scan names
        // it.
        m_frame.Commands().CopyPath(bLocal ? native(row) : files[std::size_t(row)].path.Text());
    };
    dlg.m_fnRemove = [this, &files](int row, bool bToTrash) {
        const CBranchFiles::LargeFile& f = files[std::size_t(row)];
        return m_removal.RemovePath(f.path, f.strName, bToTrash);
    };
    // The callbacks refer to the caller's list, which is sure to live only until this returns; the
    // dialog must therefore block here.
    dlg.exec();
}
