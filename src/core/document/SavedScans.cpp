#include "SavedScans.h"

#include "ScanFileDrives.h"

#include "formats/NcduJson.h"
#include "formats/ScanFileCopy.h"
#include "fs/FileSystem.h"
#include "kept/RememberedScans.h"

#include <ctime>

#include <unistd.h>

namespace {

using Showing = CTallymapDoc::Showing;
using How = Showing::How;

constexpr const char* kNotSaved = "The scan file could not be saved:\n";

}  // namespace

CSavedScans::CSavedScans(CTallymapDoc& doc) : m_doc(doc)
{
    connect(&m_doc.Job(), &CScanJob::scanFileFinished, this,
            [this](const std::shared_ptr<const ScanFileOutcome>& outcome) {
                OnScanFileDone(*outcome);
            });
    connect(&m_saveJob, &CScanJob::finished, this,
            [this](const std::shared_ptr<const ScanOutcome>& outcome) {
                // The figures shown stay as they are; only a failure of theirs is forgotten.
                m_doc.m_failure = ScanError{};
                OnSaveWalkDone(*outcome);
                emit scanFileSaved();
            });
    connect(&m_earlierJob, &CScanJob::finished, this, &CSavedScans::earlierScanRead);
}

CSavedScans::~CSavedScans() = default;

std::string CSavedScans::RememberedScanPath()
{
    m_strScanFileNote.clear();
    if (!m_doc.m_options.m_bRememberScans)
        return {};
    const std::string folder = platform::RememberedScansFolder();
    std::string reason;
    if (!platform::MakeRememberedScansFolder(folder, reason)) {
        m_strScanFileNote = "The scan file was not kept: " + reason;
        return {};
    }
    return folder + "/" +
           platform::RememberedScanName(m_doc.m_strBranch, std::int64_t(std::time(nullptr)));
}

void CSavedScans::KeepScanFile(const ScanOutcome& outcome)
{
    m_lastScanFile = {};
    if (!outcome.scanFilePath.empty() && !outcome.result.stopped) {
        const platform::ScanResult& r = outcome.result;
        WalkFigures figures{outcome.request.options.diskUsage,
                            r.otherEntryBytes.size() == r.entryBytes.size(),
                            {double(r.branchBytes), r.files},
                            {double(r.otherBranchBytes), r.otherFiles}};
        std::erase_if(m_listWalkFigures,
                      [&](const auto& known) { return known.first == outcome.scanFilePath; });
        m_listWalkFigures.emplace_back(outcome.scanFilePath, figures);
    }
    // The history's summary, from the same walk's totals (a few levels, no walk of its own),
    // beside the file as soon as the file is to be; it goes again if the file does not come.
    if (!outcome.scanFilePath.empty() && outcome.result.kept && !outcome.result.stopped &&
        (outcome.scanFilePending || outcome.scanFileWritten)) {
        std::string reason;
        platform::WriteScanSummary(platform::SummaryPathFor(outcome.scanFilePath),
                                   platform::SummarizeKept(outcome.kept), reason);
    }
    if (outcome.scanFilePath.empty() || outcome.scanFilePending)
        return;  // none asked for, the note says why already, or OnScanFileDone will
    if (!outcome.scanFileWritten) {
        // A stopped walk keeps no file, as asked.
        if (!outcome.result.stopped)
            m_strScanFileNote = "The scan file was not kept: " + outcome.scanFileError;
        return;
    }
    Kept(outcome.scanFilePath, outcome.request.branchPath, outcome.request.branch);
}

void CSavedScans::OnScanFileDone(const ScanFileOutcome& outcome)
{
    if (outcome.written) {
        Kept(outcome.path, outcome.branch, outcome.branchText);
    } else {
        m_strScanFileNote = "The scan file was not kept: " + outcome.error;
        ::unlink(platform::SummaryPathFor(outcome.path).c_str());
    }
    emit scanFileDone();
}

void CSavedScans::Kept(const std::string& path, const platform::BranchPath& branch,
                       const std::string& branchText)
{
    m_lastScanFile = {path, branch};
    // The files drives are read from (ReScan reads them again, --open named them) and the one
    // compared with stay, whatever their age: pruning them would break the next read.
    std::vector<std::string> spared{m_strEarlierScan};
    for (const CScanFileDrives::ScanFile& file : m_doc.ScanFileDrives().ScanFiles()) {
        spared.push_back(file.path);
        spared.insert(spared.end(), file.parts.begin(), file.parts.end());
    }
    // By the scan's branch: the one shown may have changed since.
    std::string reason;
    if (!platform::PruneRememberedScans(platform::RememberedScansFolder(), branchText,
                                        m_doc.m_options.m_nRememberedScans, reason, spared))
        m_strScanFileNote = "An old scan file could not be removed: " + reason;
}

std::optional<CSavedScans::ScanFileFigures> CSavedScans::KeptScanFileFigures(
    const std::string& path, bool bDiskUsage) const
{
    for (const auto& [file, figures] : m_listWalkFigures) {
        if (file != path)
            continue;
        if (figures.bDiskUsage == bDiskUsage)
            return figures.measured;
        if (figures.bBoth)
            return figures.other;
    }
    return std::nullopt;
}

Showing CSavedScans::SaveScanFile(const std::string& path)
{
    if (m_doc.IsScanning())
        return {How::Refused, ScanError{ScanError::Kind::Busy, {}}};
    // The last scan's file may be moments from whole: it is waited for, not walked again.
    m_doc.Job().FinishScanFile();
    const auto refuse = [this, &path](std::string text) {
        m_lastSave = {path, false, ScanError{ScanError::Kind::CannotSave, std::move(text)}};
        return Showing{How::Refused, m_lastSave.error};
    };
    if (!m_doc.m_bHaveResults)
        return refuse(kNotSaved + std::string("there is no scan to save."));
    const platform::BranchPath branch = m_doc.m_pResults->m_branch;
    const auto copy = [&](const std::string& from, bool* missing) -> std::optional<Showing> {
        std::string error;
        if (formats::CopyScanFile(from, path, error, missing)) {
            m_lastSave = {path, false, {}};
            return Showing{How::Shown, {}};
        }
        if (missing && *missing)
            return std::nullopt;
        m_lastSave = {path, false, ScanError{ScanError::Kind::CannotSave, kNotSaved + error}};
        return Showing{How::Shown, m_lastSave.error};
    };

    // A scan file's drive: its file is the tree, when the whole of it is shown.
    if (const CScanFileDrives::ScanFile* file =
            m_doc.ScanFileDrives().FindScanFile(branch.letter)) {
        if (file->path == formats::kStandardInput)
            return refuse("The scan read from standard input cannot be saved:\nit was read "
                          "as it streamed and not kept.");
        if (!file->remote.empty())
            return refuse("The scan of " + file->remote.Text() +
                          " cannot be saved:\nit was read as it streamed and not kept. "
                          "Run \"tallymap --export FILE PATH\" on that machine.");
        if (!branch.IsDrive())
            return refuse("Only the whole of a scan file can be saved:\nselect its drive " +
                          std::string(1, file->letter) + ": and save again.");
        // Several files shown as one: their merge is the tree.
        if (file->parts.size() > 1) {
            std::string error;
            if (!formats::WriteNcduMerge(path, file->parts, error))
                m_lastSave = {path, false,
                              ScanError{ScanError::Kind::CannotSave, kNotSaved + error}};
            else
                m_lastSave = {path, false, {}};
            return Showing{How::Shown, m_lastSave.error};
        }
        bool missing = false;
        if (std::optional<Showing> copied = copy(file->path, &missing))
            return *copied;
        return refuse(kNotSaved + file->path + ": the file is gone.");
    }
    // The last walk's own file, when it was of this branch: no second walk.
    if (!m_lastScanFile.path.empty() && m_lastScanFile.branch == branch) {
        bool missing = false;
        if (std::optional<Showing> copied = copy(m_lastScanFile.path, &missing))
            return *copied;
        m_lastScanFile = {};  // removed since: walk again
    }
    if (!platform::CanEnter(branch))
        return refuse(kNotSaved + branch.Text() + " cannot be entered.");
    m_lastSave = {path, true, {}};
    m_saveJob.Start(
        m_doc.MakeRequest(branch, CTallymapDoc::ListEntries(branch, m_doc.m_options.m_scan)), false,
        path);
    // The walk is of the branch shown, whose figures stay.
    return {
        How::Scanning, {}, &m_saveJob, m_doc.Results().ResultLines(m_doc.m_options.m_nUnits).free};
}

void CSavedScans::OnSaveWalkDone(const ScanOutcome& outcome)
{
    m_lastSave = {outcome.scanFilePath, true, {}};
    if (outcome.scanFileWritten)
        return;
    if (outcome.result.stopped)
        m_lastSave.error = ScanError{ScanError::Kind::Stopped, {}};
    else
        m_lastSave.error =
            ScanError{ScanError::Kind::CannotSave, kNotSaved + outcome.scanFileError};
}

bool CSavedScans::ReadEarlierScan(const std::string& path)
{
    if (m_doc.IsScanning() || !m_earlierJob.StartRead(ReadRequestFor(path, m_doc.m_options.m_scan)))
        return false;
    m_strEarlierScan = path;
    return true;
}

void CSavedScans::ForgetLastScanFile()
{
    m_doc.Job().FinishScanFile();
    m_lastScanFile = {};
}
