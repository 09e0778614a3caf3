/*
 * Saves a scan file on request and tells how it went. SaveScanFile either gets its answer at once
 * or starts a walk, whose end comes back through the scanFileSaved signal; both ways finish in
 * ReportSave, which reads the outcome from LastSave.
 */
#include "SavedScansController.h"

#include "MainFrame.h"
#include "ScanController.h"

#include "document/SavedScans.h"
#include "res/WaitCursor.h"

CSavedScansController::CSavedScansController(CMainFrame& frame, CTallymapDoc& doc,
                                             CScanController& scans)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_scans(scans)
{
    connect(&m_doc.SavedScans(), &CSavedScans::scanFileSaved, this,
            &CSavedScansController::OnScanFileSaved);
    connect(&m_doc.SavedScans(), &CSavedScans::scanFileDone, this,
            &CSavedScansController::OnScanFileDone);
}

void CSavedScansController::SaveScanFile(const std::string& path)
{
    if (m_doc.IsScanning())
        return;
    // Declared outside the block so that the wait cursor is gone before a progress box or message
    // opens.
    CTallymapDoc::Showing showing;
    {
        CWaitCursor wait;
        showing = m_doc.SavedScans().SaveScanFile(path);
    }
    if (showing.how == CTallymapDoc::Showing::How::Scanning) {
        m_scans.OnScanStarted(showing);
        return;
    }
    ReportSave();
}

void CSavedScansController::OnScanFileDone()
{
    // The results went up before the file was whole; why it was not kept follows them.
    if (!m_doc.SavedScans().ScanFileNote().empty() && !m_doc.IsScanning())
        m_scans.ShowNote(m_doc.SavedScans().ScanFileNote());
}

void CSavedScansController::OnScanFileSaved()
{
    m_scans.CloseProgressBox();
    // The figures shown were never touched: the title and the drive's line come back.
    m_scans.ShowResults();
    // Must follow ShowResults, which would clear the note set here. The signal comes last, when
    // the outcome has been told.
    ReportSave();
    emit scanFileSaved();
}

void CSavedScansController::ReportSave()
{
    const CSavedScans::SavedScanFile& saved = m_doc.SavedScans().LastSave();
    // A save that was stopped or found the document busy is passed over in silence.
    if (!saved.error) {
        m_scans.ShowNote("Scan file saved: " + saved.path);
    } else if (saved.error.kind != ScanError::Kind::Stopped &&
               saved.error.kind != ScanError::Kind::Busy) {
        m_frame.MessageBox(saved.error.text);
    }
}
