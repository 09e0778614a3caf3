#include "CompareController.h"

#include "Commands.h"
#include "MainFrame.h"
#include "ScanController.h"

#include "dialogs/CompareDlg.h"
#include "dialogs/ProgressDlg.h"
#include "document/ScanFileDrives.h"
#include "document/SavedScans.h"
#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "formats/NcduJson.h"
#include "fs/Drives.h"
#include "kept/KeptCompare.h"
#include "res/ElidingLabel.h"
#include "res/QtConvert.h"
#include "settings/ProfileKeys.h"
#include "views/PieView.h"
#include "views/ResultsModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>

#include <sys/stat.h>

#include <algorithm>

namespace {

// About 30,000 files' scan, compressed.
constexpr std::uint64_t kReadAtOnceBytes = 256 << 10;

std::string Joined(const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names)
        path += "/" + name;
    return path.empty() ? std::string("/") : path;
}

}  // namespace

CCompareController::CCompareController(CMainFrame& frame, CTallymapDoc& doc, CResultsModel& model)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_model(model)
{
    connect(&m_doc.SavedScans().EarlierJob(), &CScanJob::progress, this,
            [this](const std::string& text) {
                if (m_pProgressDlg)
                    m_pProgressDlg->SetText(text);
            });
    connect(&m_doc.SavedScans(), &CSavedScans::earlierScanRead, this,
            &CCompareController::OnEarlierRead);
    // Every showing, and a new unit, says anew what changed.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &CCompareController::UpdateStatus);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &CCompareController::UpdateStatus);
    m_pStatusPane = new ElidingLabel(&m_frame);
    m_frame.statusBar()->insertPermanentWidget(0, m_pStatusPane);
    m_pStatusPane->hide();
}

CCompareController::~CCompareController() = default;

std::vector<CCompareDlg::Row> CCompareController::RememberedScansHere() const
{
    // Of the branch shown or of a folder above it: the others could only be refused. Which
    // folder a drive letter stood for is checked once the file is read.
    const std::string& shown = m_doc.Results().m_strBranch;
    std::vector<platform::RememberedScan> scans =
        platform::ListRememberedScans(platform::RememberedScansFolder());
    std::erase_if(scans, [&shown](const platform::RememberedScan& scan) {
        const std::string& b = scan.branch;
        const bool above = shown.size() > b.size() && shown.compare(0, b.size(), b) == 0 &&
                           (shown[b.size()] == '\\' || b.back() == '\\');
        return !(b == shown || above);
    });
    // The scan the figures shown come from (the last walk's own file, drilled into or not, or
    // the file of the drive shown) would only compare with itself.
    std::vector<std::string> sources{m_doc.SavedScans().LastScanFile()};
    if (const CScanFileDrives::ScanFile* file =
            m_doc.ScanFileDrives().FindScanFile(m_doc.Results().m_branch.letter))
        sources.push_back(file->path);
    std::erase_if(scans, [&sources](const platform::RememberedScan& scan) {
        return std::any_of(sources.begin(), sources.end(), [&scan](const std::string& path) {
            struct stat st {};
            return !path.empty() && ::stat(path.c_str(), &st) == 0 &&
                   std::uint64_t(st.st_dev) == scan.device &&
                   std::uint64_t(st.st_ino) == scan.inode;
        });
    });
    // A scan file's totals are known only once it is read whole: the scans of this session
    // the document knows already, and a small file is read at once (a few milliseconds);
    // of a larger one the figures stay blank rather than hold up the list.
    const platform::ScanOptions& measure = m_doc.Options().m_scan;
    std::vector<CCompareDlg::Row> rows;
    for (platform::RememberedScan& scan : scans) {
        CCompareDlg::Row row{std::move(scan), {}, {}};
        if (const auto known =
                m_doc.SavedScans().KeptScanFileFigures(row.scan.path, measure.diskUsage)) {
            row.dBytes = known->dBytes;
            row.nFiles = known->nFiles;
        } else if (row.scan.fileBytes <= kReadAtOnceBytes) {
            platform::KeptTotals kept;
            formats::NcduScanInfo info;
            formats::NcduReadLimits limits;
            limits.keepFiles = false;
            std::string error;
            if (formats::ReadNcduExport(row.scan.path, measure, kept, info, error, limits) &&
                !kept.folders.empty()) {
                row.dBytes = double(kept.folders[0].bytesBelow);
                row.nFiles = kept.folders[0].filesBelow;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void CCompareController::CompareWith()
{
    if (const std::vector<CCompareDlg::Row> rows = RememberedScansHere(); !rows.empty()) {
        CCompareDlg dlg(rows, m_doc.Options().m_nUnits, &m_frame);
        if (dlg.exec() != QDialog::Accepted)
            return;
        if (dlg.m_choice == CCompareDlg::Choice::Remembered) {
            CompareWith(dlg.m_strPath);
            return;
        }
        if (dlg.m_choice != CCompareDlg::Choice::OtherFile)
            return;
    }
    const QString chosen =
        m_fnOpenFileDialog ? m_fnOpenFileDialog()
                           : CCommands::AskForScanFile(&m_frame, QStringLiteral("Compare With"));
    if (!chosen.isEmpty())
        CompareWith(QFile::encodeName(chosen).toStdString());
}

void CCompareController::CompareWith(const std::string& path)
{
    if (m_doc.IsScanning() || !m_doc.HaveResults() || !m_doc.SavedScans().ReadEarlierScan(path))
        return;
    // The figures shown stay while the file is read; the box follows the read and stops it.
    m_pProgressDlg = CScanController::OpenProgressBox(m_frame, m_doc.SavedScans().EarlierJob(),
                                                      m_doc.Options().m_nUnits);
}

void CCompareController::OnEarlierRead(const std::shared_ptr<const ScanOutcome>& outcome)
{
    m_pProgressDlg.reset();
    const std::string named = "The scan file " + outcome->filePath;
    if (!outcome->readError.empty()) {
        if (!outcome->result.stopped)
            m_frame.MessageBox(named + " could not be opened:\n" + outcome->readError);
        emit comparisonChanged();
        return;
    }
    auto earlier = std::make_shared<CEarlierScan>();
    earlier->strFile = outcome->filePath;
    earlier->strRoot = platform::ResolvedPath(outcome->info.rootPath);
    earlier->nScannedAt = outcome->info.timestamp;
    earlier->kept = outcome->kept;
    const platform::BranchPath& branch = m_doc.Results().m_branch;
    if (EarlierFolder(*earlier, branch) == platform::KeptTotals::kNone) {
        const std::optional<std::vector<std::string>> names = NamesFromRoot(branch);
        m_frame.MessageBox(named + " is a scan of " + earlier->strRoot +
                           ",\nwhich neither is nor holds " +
                           (names ? Joined(*names) : m_doc.Results().m_strBranch) +
                           ".\n\nChoose a scan of the branch shown or of a folder above it.");
        emit comparisonChanged();
        return;
    }
    m_pEarlier = std::move(earlier);
    m_model.SetComparison(
        [this, then = m_pEarlier](const CScanResults& now) { return Level(*then, now); });
    // The rings around the pie compare every level they show, by the same rule.
    // The pie may outlive this controller when the window closes: then it compares no more.
    m_frame.Pie()->SetEarlier([this, alive = QPointer<CCompareController>(this),
                               then = m_pEarlier](const CScanResults& now) {
        if (!alive)
            return std::pair<const platform::KeptTotals*, std::uint32_t>{
                nullptr, platform::KeptTotals::kNone};
        then->kept.UseMeasure(now.m_bDiskUsage);
        const bool same = then->kept.options.SameMeasure(m_doc.Options().m_scan) &&
                          then->kept.options.diskUsage == now.m_bDiskUsage;
        return std::pair<const platform::KeptTotals*, std::uint32_t>{
            same ? &then->kept : nullptr, EarlierFolder(*then, now.m_branch)};
    });
    emit comparisonChanged();
}

std::optional<std::vector<std::string>> CCompareController::NamesFromRoot(
    const platform::BranchPath& branch) const
{
    std::vector<std::string> names;
    // A scan file's drive is the folder the file was made of.
    if (const CScanFileDrives::ScanFile* file =
            m_doc.ScanFileDrives().FindScanFile(branch.letter)) {
        names = platform::PathNames(platform::ResolvedPath(file->rootPath));
    } else if (const std::optional<std::string> drive =
                   platform::NativePath(platform::BranchPath{branch.letter, {}})) {
        names = platform::PathNames(platform::ResolvedPath(*drive));
    } else {
        return std::nullopt;
    }
    names.insert(names.end(), branch.names.begin(), branch.names.end());
    return names;
}

std::uint32_t CCompareController::EarlierFolder(const CEarlierScan& then,
                                                const platform::BranchPath& branch) const
{
    const std::optional<std::vector<std::string>> names = NamesFromRoot(branch);
    if (!names || branch.letter == 0)
        return platform::KeptTotals::kNone;
    std::vector<std::uint32_t> ordinals;
    for (std::size_t i = 0; i < branch.names.size(); ++i)
        ordinals.push_back(branch.Ordinal(i));
    return FindEarlierFolder(then, *names, ordinals);
}

CLevelComparison CCompareController::Level(CEarlierScan& then, const CScanResults& now) const
{
    // The earlier scan holds both measures: it follows a switch of the one shown. Figures
    // counted otherwise still (hidden folders) are not set beside it.
    then.kept.UseMeasure(now.m_bDiskUsage);
    if (!then.kept.options.SameMeasure(m_doc.Options().m_scan)) {
        CLevelComparison level;
        level.state = CLevelComparison::State::OtherMeasure;
        level.listChanges.resize(now.EntryCount());
        return level;
    }
    return CompareLevel(then, EarlierFolder(then, now.m_branch), now);
}

void CCompareController::StopComparing()
{
    m_pEarlier.reset();
    m_model.SetComparison({});
    m_frame.Pie()->SetEarlier({});
    emit comparisonChanged();
}

void CCompareController::SetSortByChange(bool bSort) { m_model.SetSortByChange(bSort); }

bool CCompareController::SortByChange() const { return m_model.SortByChange(); }

QString CCompareController::StatusText() const
{
    if (!m_pEarlier || m_model.Results().m_strBranch.empty())
        return QString();
    return FromBytes(ComparisonStatus(*m_pEarlier, m_model.Level(), m_model.Results().m_strBranch,
                                      m_model.GetDisplay().nUnits));
}

void CCompareController::UpdateStatus()
{
    const QString text = StatusText();
    m_pStatusPane->setText(text);
    m_pStatusPane->setToolTip(text);
    m_pStatusPane->setVisible(!text.isEmpty());
}

QString CCompareController::ComparisonFileOffered()
{
    // Beside the last saved results, under a name of its own.
    const QString last = QFile::decodeName(
        QByteArray::fromStdString(platform::keys::Read(platform::keys::kExportName)));
    return QDir(QFileInfo(last).absolutePath()).filePath(QStringLiteral("comparison.txt"));
}

void CCompareController::SaveComparison(const std::string& path)
{
    if (!m_pEarlier || !m_doc.HaveResults() || m_doc.IsScanning())
        return;
    const int nUnits = m_doc.Options().m_nUnits;
    const CScanResults& r = m_model.Results();
    const std::string text =
        BuildExportText(r, nUnits) +
        BuildComparisonText(r, m_model.Level(),
                            ComparisonStatus(*m_pEarlier, m_model.Level(), r.m_strBranch, nUnits),
                            nUnits);
    std::string reason;
    if (!WriteExportFile(path, text, reason))
        m_frame.MessageBox("The comparison could not be saved to " + path + ":\n" + reason);
}
