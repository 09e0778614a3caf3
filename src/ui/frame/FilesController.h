#pragma once

#include "document/BranchFiles.h"
#include "document/ScanJob.h"
#include "document/TallymapDoc.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

class CMainFrame;
class CProgressDlg;
class CRemovalController;
class CScanController;

// Show Files and Largest Files of the window: what the document knows of the branch's files,
// what is read off the window's thread when it does not, and the window over the largest ones.
class CFilesController : public QObject {
    Q_OBJECT
public:
    CFilesController(CMainFrame& frame, CTallymapDoc& doc, CScanController& scans,
                     CRemovalController& removal);
    ~CFilesController() override;

    // Show Files (bShow) or Hide Files, remembered; the views follow.
    void SetShowFiles(bool bShow);
    // Largest Files: the window over the largest files below the branch shown, from memory
    // when that is exact, else after a walk of the branch with its own progress box.
    void ShowLargestFiles();
    // That walk's progress box while it runs; nullptr otherwise.
    CProgressDlg* LargestFilesProgress() const { return m_pLargestProgress.get(); }

signals:
    // Show Files or Hide Files has been chosen.
    void showFilesChanged();

private:
    // Files of the branch shown, as the option asks: from memory, else read off the thread.
    void ApplyFiles();
    void OnFilesRead(const std::shared_ptr<const CScanResults>& pFor,
                     const std::optional<CBranchFiles::Listing>& files);
    void OpenLargestFiles(const CBranchFiles::LargestFiles& largest, const std::string& strNote);

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    CScanController& m_scans;
    CRemovalController& m_removal;
    CBranchFiles m_files;
    // Largest Files' walk: a job of its own, which keeps just those files.
    std::unique_ptr<CScanJob> m_pLargestJob;
    std::unique_ptr<CProgressDlg> m_pLargestProgress;
};
