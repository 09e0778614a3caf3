#pragma once

#include "dialogs/CompareDlg.h"
#include "document/ScanJob.h"
#include "fs/BranchPath.h"
#include "kept/RememberedScans.h"
#include "results/Comparison.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMainFrame;
class CProgressDlg;
class CResultsModel;
class CTallymapDoc;
class QLabel;

// Compare With..., Sort by Change, Save Comparison... and Stop Comparing: an earlier scan,
// read from its scan file, beside every branch the window shows until Stop Comparing. The
// size list shows what changed through the results model; a status-bar pane of its own
// says since when and by how much. The document and its results know nothing of it.
class CCompareController : public QObject {
    Q_OBJECT
public:
    CCompareController(CMainFrame& frame, CTallymapDoc& doc, CResultsModel& model);
    ~CCompareController() override;

    bool IsComparing() const { return bool(m_pEarlier); }
    const CEarlierScan* Earlier() const { return m_pEarlier.get(); }

    // Asks for the earlier scan: one the program remembered of the branch shown or of a
    // folder above it, from a short list when there are any, or a scan file; then compares.
    void CompareWith();
    // Reads the scan file on the scan job's worker, with the progress box; the comparison
    // starts when it is a scan of the branch shown or of a folder that holds it, and a
    // message says why not otherwise. A comparison already shown stays until then.
    void CompareWith(const std::string& path);
    void StopComparing();
    void SetSortByChange(bool bSort);
    bool SortByChange() const;
    // The Save Results text with the comparison's lines after the entries, to path; a
    // message when it cannot be written.
    void SaveComparison(const std::string& path);
    // The file Save Comparison offers: beside the last saved results.
    static QString ComparisonFileOffered();

    // What the comparison's status pane shows; empty when not comparing.
    QString StatusText() const;
    // The box of the running read; nullptr when none runs.
    CProgressDlg* ProgressBox() const { return m_pProgressDlg.get(); }

    // Asks for the file to compare with; unset, the open dialog runs. Tests put their own
    // answer here (and Save Comparison's, which the command asks for, in
    // CCommands::m_fnSaveFileDialog).
    std::function<QString()> m_fnOpenFileDialog;

signals:
    // A comparison has started or ended, or a read for one has ended.
    void comparisonChanged();

private:
    // The remembered scans the branch shown can be compared with, with their figures when
    // they come cheap; the scan shown itself is left out.
    std::vector<CCompareDlg::Row> RememberedScansHere() const;
    void OnEarlierRead(const std::shared_ptr<const ScanOutcome>& outcome);
    // The folder names from the root of the branch's folder, here or where its scan file
    // was made; nothing when the branch's drive has no folder.
    std::optional<std::vector<std::string>> NamesFromRoot(const platform::BranchPath& branch) const;
    std::uint32_t EarlierFolder(const CEarlierScan& then, const platform::BranchPath& branch) const;
    CLevelComparison Level(CEarlierScan& then, const CScanResults& now) const;
    void UpdateStatus();

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    CResultsModel& m_model;
    std::shared_ptr<CEarlierScan> m_pEarlier;
    std::unique_ptr<CProgressDlg> m_pProgressDlg;
    QLabel* m_pStatusPane = nullptr;  // owned by the status bar
};
