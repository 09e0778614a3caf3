/*
 * Carries out removals and their undo for the window, from the question to the report. RemoveEntry
 * builds a path for RemovePath, which prepares a plan, measures it on one job, asks with the
 * measured figures and performs it on another. That plan is passed through every step, and its
 * bToTrash may turn from trash to permanent deletion halfway. Work that ends without an error is
 * settled by FinishRemoval, then the tree, the views and the status note follow in that order,
 * because showing results clears an earlier note.
 */
#include "RemovalController.h"

#include "MainFrame.h"
#include "ScanController.h"

#include "dialogs/ProgressDlg.h"
#include "document/RemovalJob.h"
#include "res/QtConvert.h"
#include "res/WaitCursor.h"

#include <QMessageBox>
#include <QPushButton>

CRemovalController::CRemovalController(CMainFrame& frame, CTallymapDoc& doc, CScanController& scans)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_scans(scans), m_removal(doc)
{
}

std::string CRemovalController::SizeText(double dBytes) const
{
    const int nUnits = m_doc.Options().m_nUnits;
    return m_doc.Options().FormatSize(dBytes) + (nUnits == 0 ? " bytes" : "");
}

namespace {

std::string Files(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string CRemovalController::RemovalFacts(const platform::RemoveOutcome& measured,
                                             bool bDiskUsage, bool bToTrash, bool bFolder) const
{
    // Both measures, and what the disk gets back: a sparse file's bytes are not on it, and
    // a name whose file has other names frees nothing.
    // Every name counts in the files, as the list counts them.
    const std::uint64_t files = bDiskUsage ? measured.otherFiles : measured.files;
    // bDiskUsage tells which measure lies in bytes and which in otherBytes, and the second figure
    // is worded to match. With it on, 8192 in bytes, 4500 in otherBytes and 2 files give "8,192
    // bytes in 2 files, 4,500 bytes apparent size".
    std::string facts = SizeText(double(measured.bytes)) + " in " + Files(files) + ", " +
                        SizeText(double(measured.otherBytes)) +
                        (bDiskUsage ? " apparent size" : " on disk");
    if (bToTrash)
        return facts + "; frees nothing until the trash is emptied";
    // files > 0 keeps an empty folder out: its 0 linked names would equal its 0 files and links
    // would be blamed. With 1 of 2 files linked the plain "frees" text below is used.
    if (measured.freedOnDisk == 0 && files > 0 && measured.linkedFiles == files)
        return facts + "; frees nothing: " +
               (files == 1 ? "the file has other links" : "its files have other links");
    facts += "; frees " + SizeText(double(measured.freedOnDisk)) + " on disk";
    if (measured.freedOnDisk == 0 && !bFolder && measured.bytes > 0 && measured.linkedFiles == 0)
        facts += " (a sparse file)";
    return facts;
}

std::string CRemovalController::RemovalQuestion(const std::string& strName,
                                                const std::string& strWhere,
                                                const std::string& strFacts,
                                                const platform::RemoveOutcome& measured,
                                                bool bToTrash)
{
    const std::string facts = strWhere + "\n" + strFacts;
    if (bToTrash)
        return "Move \"" + strName + "\" to the trash?\n\n" + facts;
    std::string text = "Delete \"" + strName + "\" permanently?\n\n" + facts;
    if (!measured.mountPoints.empty()) {
        text += "\n\nLeft alone, being another file system:";
        for (const std::string& mount : measured.mountPoints)
            text += "\n" + mount;
    }
    // The count may be larger than the list of failures, but front() needs at least one recorded
    // failure whenever the count is above zero.
    if (measured.failureCount > 0)
        text += "\n\nNot all of it can be read: " + std::to_string(measured.failureCount) +
                (measured.failureCount == 1 ? " entry stays" : " entries stay") + ", the first " +
                measured.failures.front().path + ": " + measured.failures.front().reason;
    return text + "\n\nThis cannot be undone.";
}

// The box's callbacks and work hold references to locals here and in the caller, so this must not
// return before the job has ended. job is declared before dlg to outlive the box that polls it.
// True says only that memory sufficed; whether the work failed or was stopped is in what work
// wrote for the caller.
bool CRemovalController::RunRemovalJob(const std::string& strWhat,
                                       std::function<void(platform::RemoveControl&)> work)
{
    CRemovalJob job;
    CProgressDlg dlg(&m_frame);
    dlg.setWindowModality(Qt::ApplicationModal);  // the figures stay as they are meanwhile
    dlg.m_nUnits = m_doc.Options().m_nUnits;
    dlg.m_fnCounts = [&job] { return job.Counts(); };
    dlg.m_fnStop = [&job] { job.Stop(); };
    dlg.Create();
    dlg.SetText(strWhat);
    job.Start(std::move(work));
    WaitForRemoval(job);
    return !job.OutOfMemory();
}

bool CRemovalController::AskRemoval(const CRemoval::Plan& plan, const std::string& strName,
                                    const std::string& strIntro)
{
    const bool bToTrash = plan.bToTrash;
    // A path that has no native form is shown by its own text, so the question still says where
    // the entry is.
    const std::string where =
        platform::NativePath(plan.target.path).value_or(plan.target.path.Text());
    const std::string facts =
        RemovalFacts(plan.measured, plan.measure.diskUsage, bToTrash, plan.target.isFolder);
    const CArrowCursor arrow;
    QMessageBox box(
        QMessageBox::Question,
        bToTrash ? QStringLiteral("Move to Trash") : QStringLiteral("Delete Permanently"),
        FromBytes(strIntro + RemovalQuestion(strName, where, facts, plan.measured, bToTrash)),
        QMessageBox::Yes | QMessageBox::No, &m_frame);
    // File names go into this text, and Qt would otherwise guess the format and could render a
    // name such as "<b>x</b>" as markup.
    box.setTextFormat(Qt::PlainText);
    if (!bToTrash)
        box.setIcon(QMessageBox::Warning);
    box.button(QMessageBox::Yes)
        ->setText(bToTrash ? QStringLiteral("Move to Trash") : QStringLiteral("Delete"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Cancel"));
    // Enter alone never destroys: the permanent one defaults to Cancel.
    box.setDefaultButton(bToTrash ? QMessageBox::Yes : QMessageBox::No);
    // Esc or closing the box counts as No, so only the Yes button makes this return true. The new
    // labels leave the buttons' standard values as they were.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CRemovalController::RemoveEntry(int nEntry, bool bToTrash)
{
    const CScanResults& r = m_doc.Results();
    const CEntry* entry = r.Entry(nEntry);
    if (!entry || !(entry->IsFolder() || entry->kind == EntryKind::File))
        return;
    // A copy, so that adding the name leaves the branch in the results alone. The path takes
    // strFoundName, while strName serves only the texts shown.
    platform::BranchPath path = r.m_branch;
    path.names.push_back(entry->strFoundName);
    RemovePath(path, entry->strName, bToTrash);
}

// strName is a copy on purpose: the results it may come from are replaced on the way.
bool CRemovalController::RemovePath(
    const platform::BranchPath& path,
    std::string strName,  // NOLINT(performance-unnecessary-value-param)
    bool bToTrash)
{
    // The entry is held open from here to the end, and measured on the disk for the
    // question; both walks run off the window's thread, under a progress box with Stop.
    CRemoval::Plan plan;
    if (const ScanError refusal = m_removal.PrepareRemoval(path, bToTrash, plan)) {
        m_frame.MessageBox(refusal.text);
        return false;
    }
    ScanError measured;
    if (!RunRemovalJob("Measuring " + path.Text(), [&plan, &measured](platform::RemoveControl& c) {
            measured = CRemoval::MeasureRemoval(plan, &c);
        })) {
        m_frame.MessageBox("Not enough memory to measure " + path.Text() +
                           ": nothing was removed.");
        return false;
    }
    // Nothing has been removed yet, so a stopped measurement ends quietly; other errors are told.
    if (measured) {
        if (measured.kind != ScanError::Kind::Stopped)
            m_frame.MessageBox(measured.text);
        return false;
    }
    if (!AskRemoval(plan, strName, {}))
        return false;
    CRemoval::Outcome removal;
    // May run twice. It reads plan.bToTrash at each call, so after a refused trash the box says
    // "Deleting" and removal is overwritten by the second outcome. False means the user has been
    // told and the rescan asked for, so callers just return.
    const auto perform = [&] {
        if (RunRemovalJob((plan.bToTrash ? "Moving to the trash " : "Deleting ") + path.Text(),
                          [&plan, &removal](platform::RemoveControl& c) {
                              removal = CRemoval::PerformRemoval(plan, &c);
                          }))
            return true;
        // Part of it may have gone: only a new scan can tell what is there now.
        m_frame.MessageBox("Not enough memory to finish removing " + path.Text() +
                           ": part of it may be gone. The branch is scanned again.");
        m_scans.Rescan();
        return false;
    };
    if (!perform())
        return false;
    if (removal.error && removal.bNoTrashHere) {
        // The trash never copies across file systems: deleting is the way left, if asked.
        plan.bToTrash = false;
        // The second question reuses the plan's measurement and opens with the error of the first
        // attempt, so a No needs no further message. The || lets perform run only after a yes.
        if (!AskRemoval(plan, strName, removal.error.text + "\n\n") || !perform())
            return false;
    }
    if (removal.error) {
        m_frame.MessageBox(removal.error.text);
        return false;
    }
    // No error does not mean that all of it went: outcome.gone decides whether the tree loses the
    // row, and ReportRemoval names what stayed.
    m_removal.FinishRemoval(plan, removal);
    if (removal.outcome.gone)
        m_scans.TreeLosesChild(path);
    m_scans.ShowResults();
    ReportRemoval(strName, removal);
    return true;
}

void CRemovalController::UndoTrash()
{
    if (!m_removal.CanUndoTrash())
        return;
    const CRemoval::Undone undone = m_removal.UndoTrash();
    if (undone.error) {
        m_frame.MessageBox(undone.error.text);
        return;
    }
    // Called for files as well; TreeGetsBack tells the tree only when the path opens as a folder.
    m_scans.TreeGetsBack(undone.path);
    if (!undone.bFiguresBack) {
        // A scan since made other totals: only a new one tells the truth now.
        m_scans.Rescan();
        return;
    }
    // The results go up before the note, since ShowResults clears a note that is already there.
    m_scans.ShowResults();
    m_scans.ShowNote("Put " + undone.path.Text() + " back from the trash");
}

void CRemovalController::ReportRemoval(const std::string& strName, const CRemoval::Outcome& removal)
{
    const platform::RemoveOutcome& out = removal.outcome;
    std::string status;
    if (removal.bToTrash) {
        status = "Moved " + strName + " to the trash: " + SizeText(double(out.bytes)) + " in " +
                 Files(out.files) + ", still on the disk until the trash is emptied";
    } else {
        // Three wordings come from two facts. Not gone with 0 names removed is "Could not delete";
        // not gone with 3 names removed is "Deleted part of"; gone is "Deleted".
        const bool bNothing = !out.gone && out.removedNames == 0;
        status = bNothing ? "Could not delete " + strName
                          : (out.gone ? "Deleted " : "Deleted part of ") + strName + ": " +
                                SizeText(double(out.freedBytes)) + " freed";
        if (out.linkedFiles > 0)
            status += "; " + Files(out.linkedFiles) + " (" + SizeText(double(out.linkedBytes)) +
                      ") freed nothing, having other links";
        // Failures and mounts left alone are added up: 2 failures and 1 mount read "3 could not be
        // removed".
        const std::uint64_t stayed = out.failureCount + out.mountPoints.size();
        if (stayed > 0)
            status += "; " + std::to_string(stayed) + " could not be removed";
        if (out.stopped)
            status += "; stopped, the rest stays";
    }
    m_scans.ShowNote(status);  // it goes with the next figures shown
    // A deletion that was merely stopped ends here, with the status bar as its only report.
    if (out.failureCount == 0 && out.mountPoints.empty())
        return;
    std::string text = out.removedNames == 0
                           ? "Nothing of " + strName + " could be removed."
                           : "Not all of " + strName + " could be removed; the rest was.";
    if (out.failureCount > 0) {
        text += "\n\nCould not be removed:";
        for (const platform::RemoveFailure& failure : out.failures)
            text += "\n" + failure.path + ": " + failure.reason;
        // The list may hold fewer failures than were counted: 25 counted and 20 listed add "...
        // and 5 more". The test also keeps the unsigned subtraction from wrapping.
        if (out.failureCount > out.failures.size())
            text += "\n... and " + std::to_string(out.failureCount - out.failures.size()) + " more";
    }
    if (!out.mountPoints.empty()) {
        text += "\n\nLeft alone, being another file system:";
        for (const std::string& mount : out.mountPoints)
            text += "\n" + mount;
    }
    m_frame.MessageBox(text);
}
