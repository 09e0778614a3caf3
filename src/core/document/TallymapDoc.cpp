#include "TallymapDoc.h"

#include "SavedScans.h"
#include "ScanFileDrives.h"

#include "formats/NcduJson.h"
#include "fs/Drives.h"
#include "fs/FileSystem.h"
#include "kept/KeptLookup.h"
#include "results/DisplayName.h"
#include "settings/ProfileKeys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

std::string Printf(const char* format, const std::string& arg)
{
    const int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string text(std::size_t(std::max(n, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, arg.c_str());
    return text;
}

// The branch's text as the program shows and reports it: blanks around it and one trailing
// backslash gone, "C:" when it names no drive.
std::string NormalisedBranchText(const std::string& strPath)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::string branch = strPath;
    while (!branch.empty() && isSpace(branch.back()))
        branch.pop_back();
    branch.erase(branch.begin(), std::find_if_not(branch.begin(), branch.end(), isSpace));
    if (branch.size() < 2 || branch[1] != ':')
        branch = "C:";
    if (branch.back() == '\\')
        branch.pop_back();
    return branch;
}

const std::shared_ptr<const CScanResults>& NoResults()
{
    static const auto none = std::make_shared<const CScanResults>();
    return none;
}

}  // namespace

const COLORREF (&DocPalette())[22]
{
    // The six pure colours, then sixteen pale ones.
    struct Palette {
        COLORREF colors[22] = {};
        Palette()
        {
            int k = 0;
            for (int a = 0; a <= 1; ++a)
                for (int b = 0; b <= 1; ++b)
                    for (int c = 0; c <= 1; ++c)
                        if (!(a == b && b == c))
                            colors[k++] = RGB(255 * a, 255 * b, 255 * c);
            for (int s = 1; s <= 2; ++s)
                for (int t = 1; t <= 2; ++t)
                    for (int u = 1; u <= 2; ++u)
                        for (int v = 1; v <= 2; ++v)
                            colors[k++] = RGB((255 - 64 * s * t) & 0xFF, (255 - 64 * s * u) & 0xFF,
                                              (255 - 64 * s * v) & 0xFF);
        }
    };
    static const Palette palette;
    return palette.colors;
}

CDocOptions CDocOptions::FromProfile()
{
    namespace keys = platform::keys;
    CDocOptions o;
    o.m_nUnits = keys::Read(keys::kNum);
    o.m_bSound = keys::Read(keys::kSound) != 0;
    o.m_bShowUnused = keys::Read(keys::kShowUnused) != 0;
    o.m_bShowUnusedBlack = keys::Read(keys::kShowUnusedBlack) != 0;
    o.m_scan.skipDotFolders = keys::Read(keys::kSkipDotFolders) != 0;
    o.m_scan.diskUsage = keys::Read(keys::kDiskUsage) != 0;
    o.m_scan.threads = keys::Read(keys::kThreads);
    o.m_bRememberScans = keys::Read(keys::kRememberScans) != 0;
    o.m_nRememberedScans = keys::Read(keys::kRememberedScans);
    return o;
}

bool CDocOptions::WriteProfile() const
{
    namespace keys = platform::keys;
    bool ok = keys::Write(keys::kNum, m_nUnits);
    ok = keys::Write(keys::kSound, m_bSound) && ok;
    ok = keys::Write(keys::kShowUnused, m_bShowUnused) && ok;
    ok = keys::Write(keys::kShowUnusedBlack, m_bShowUnusedBlack) && ok;
    ok = keys::Write(keys::kSkipDotFolders, m_scan.skipDotFolders) && ok;
    ok = keys::Write(keys::kDiskUsage, m_scan.diskUsage) && ok;
    ok = keys::Write(keys::kRememberScans, m_bRememberScans) && ok;
    return ok;
}

CTallymapDoc::CTallymapDoc() : m_pResults(NoResults())
{
    m_pSaved = std::make_unique<CSavedScans>(*this);
    m_pDrives = std::make_unique<CScanFileDrives>(*this);
    m_options = CDocOptions::FromProfile();
    SetBranch(platform::BranchPath{});

    connect(&m_job, &CScanJob::finished, this,
            [this](const std::shared_ptr<const ScanOutcome>& outcome) {
                TakeOutcome(*outcome, [&] { OnWalkDone(*outcome); });
                emit scanFinished();
            });
    // Any of the document's jobs makes it busy: the commands follow them all.
    for (CScanJob* job : JobsOf(*this))
        connect(job, &CScanJob::runningChanged, this,
                [this](bool) { emit scanningChanged(IsScanning()); });
}

CTallymapDoc::~CTallymapDoc() = default;

bool CTallymapDoc::IsScanning() const
{
    return m_job.IsRunning() || m_pSaved->IsRunning() || m_pDrives->Job().IsRunning();
}

void CTallymapDoc::SetBranch(const platform::BranchPath& branch)
{
    // The running scan's branch stays the branch until it has ended.
    if (IsScanning())
        return;
    if (branch.letter == 0) {
        m_branch = platform::BranchPath{'C', {}};
        m_strBranch = "C:";
        m_bAtRoot = true;
        return;
    }
    // The trimming is the text's: the names opened stay as they were found.
    m_branch = branch;
    m_strBranch = NormalisedBranchText(branch.Text());
    m_bAtRoot = branch.IsDrive();
}

void CTallymapDoc::ClearResults()
{
    m_bHaveResults = false;
    m_pResults = NoResults();
    m_pending = CScanResults{};
    emit resultsChanged();
}

void CTallymapDoc::SetResultsForTest(CScanResults results)
{
    m_pResults = std::make_shared<const CScanResults>(std::move(results));
    m_bHaveResults = true;
    emit resultsChanged();
}

CTallymapDoc::Showing CTallymapDoc::Refuse(ScanError::Kind kind, std::string text)
{
    // A refused scan leaves nothing of the last one to show, save or print.
    m_bHaveResults = false;
    emit resultsChanged();
    return {Showing::How::Refused, ScanError{kind, std::move(text)}};
}

CTallymapDoc::Showing CTallymapDoc::ShowBranch()
{
    if (IsScanning())
        return {Showing::How::Refused, ScanError{ScanError::Kind::Busy, {}}};
    m_pResults = NoResults();
    m_pending = CScanResults{};
    if (std::optional<Showing> shown = m_pDrives->ShowScanFile(false))
        return *shown;
    if (std::optional<Showing> shown = ShowFromKept())
        return *shown;
    return Rescan();
}

CTallymapDoc::Showing CTallymapDoc::Rescan()
{
    // Never into a running scan: its worker may be waiting for this very thread.
    if (IsScanning())
        return {Showing::How::Refused, ScanError{ScanError::Kind::Busy, {}}};
    m_pResults = NoResults();
    m_pending = CScanResults{};
    // A scan read from a file is scanned again by reading the file again.
    if (std::optional<Showing> shown = m_pDrives->ShowScanFile(true))
        return *shown;
    const std::string drive = m_strBranch.substr(0, 2);
    if (!GetDriveSpace())
        return Refuse(ScanError::Kind::DriveNotFound, Printf(kDriveNotFoundFormat, drive));
    if (const std::string reason = platform::DriveReadError(drive[0]); !reason.empty())
        return Refuse(ScanError::Kind::DriveUnreadable,
                      "Drive " + drive + " cannot be read: " + reason);
    if (!platform::CanEnter(m_branch))
        return Refuse(ScanError::Kind::CannotEnter, Printf(kCannotRescanFormat, m_strBranch));
    StartScan();
    return {Showing::How::Scanning, {}, &m_job, PendingStatus()};
}

std::string CTallymapDoc::PendingStatus() const
{
    return m_pending.ResultLines(m_options.m_nUnits).free;
}

void CTallymapDoc::StartScan()
{
    // The last scan's file first, so that its note is not taken for this one's.
    m_job.FinishScanFile();
    m_pending.m_strBranch = m_strBranch;
    m_pending.m_branch = m_branch;
    m_pending.m_bAtRoot = m_bAtRoot;
    m_pending.m_bDiskUsage = m_options.m_scan.diskUsage;
    m_pending.m_listEntries = ListEntries(m_branch, m_options.m_scan);
    // A walk that keeps nothing is made for its scan file alone: one with a file keeps its
    // totals, so the results never hang on the file.
    std::string scanFile = m_pSaved->RememberedScanPath();
    const bool keep = m_options.m_bKeepTotals || !scanFile.empty();
    m_job.Start(MakeRequest(m_branch, m_pending.m_listEntries), keep, std::move(scanFile));
}

platform::ScanRequest CTallymapDoc::MakeRequest(const platform::BranchPath& branch,
                                                const std::vector<CEntry>& entries) const
{
    // Each entry is opened by its name as found inside the branch, so a name that holds a
    // backslash is never taken for two levels.
    platform::ScanRequest request;
    request.branch = NormalisedBranchText(branch.Text());
    request.branchPath = branch;
    for (const CEntry& entry : entries)
        request.entries.push_back(entry.strFoundName);
    request.options = m_options.m_scan;
    request.keepLimit = std::uint64_t(platform::keys::Read(platform::keys::kKeepFolders));
    request.keepFiles = m_options.m_bKeepTotals ? m_options.m_nKeepFiles : 0;
    return request;
}

void CTallymapDoc::TakeOutcome(const ScanOutcome& outcome, const std::function<void()>& take)
{
    m_failure = ScanError{};
    // The totals are copied and the entries made here: with millions of folders that may
    // not fit in the memory left, which is then said rather than the end of the program; so
    // is a walk that ran out of it.
    bool bNoMemory = outcome.outOfMemory;
    if (!bNoMemory) {
        try {
            take();
        } catch (const std::bad_alloc&) {
            bNoMemory = true;
        }
    }
    if (bNoMemory) {
        m_kept.clear();
        ++m_nKeptGeneration;
        m_pending = CScanResults{};
        m_pResults = NoResults();
        m_bHaveResults = false;
        m_failure =
            ScanError{ScanError::Kind::OutOfMemory,
                      outcome.outOfMemory ? "Not enough memory to scan\n" + m_strBranch + "."
                      : outcome.fileRead
                          ? SourceNamed(outcome) + " could not be opened:\nnot enough memory"
                          : "Not enough memory to show\n" + m_strBranch + "\nwith its folders."};
    }
    emit resultsChanged();
}

namespace {

bool KeptUnreadable(const platform::KeptTotals& kept, std::uint32_t folder)
{
    return (kept.folders[folder].flags & platform::KeptTotals::kUnreadable) != 0;
}

void SetBelow(CEntry& entry, const platform::KeptBelow& below)
{
    entry.bBelowKnown = true;
    entry.nFilesBelow = below.files;
    entry.nFoldersBelow = below.folders;
    entry.nNewestBelow = below.newest;
}

void SetLooseBelow(CScanResults& scan, const platform::KeptListing& listing)
{
    scan.m_bLooseBelowKnown = true;
    scan.m_nLooseFiles = listing.ownNames;
    scan.m_nLooseNewest = listing.ownNewest;
}

// The entries of a walk whose folders its totals mark as not read, and what the totals tell
// of each folder and of the loose files beyond their sizes; a folder's siblings of one name
// are told apart by their order, as the entries' ordinals do.
void MarkFromKept(CScanResults& scan, const platform::KeptTotals& kept)
{
    if (kept.empty())
        return;
    const platform::KeptListing listing = platform::ListKeptFolder(kept, 0);
    std::unordered_map<std::string_view, std::vector<const platform::KeptChild*>> byName;
    for (const platform::KeptChild& child : listing.children)
        byName[child.name].push_back(&child);
    for (CEntry& entry : scan.m_listEntries) {
        const auto it = byName.find(entry.strFoundName);
        if (entry.IsFolder() && it != byName.end() && entry.ordinal < it->second.size()) {
            const platform::KeptChild& child = *it->second[entry.ordinal];
            entry.bUnreadable = KeptUnreadable(kept, child.folder);
            SetBelow(entry, child.below);
        }
    }
    SetLooseBelow(scan, listing);
}

}  // namespace

void CTallymapDoc::OnWalkDone(const ScanOutcome& outcome)
{
    const platform::ScanResult& result = outcome.result;
    CScanResults& scan = m_pending;
    for (std::size_t i = 0; i < scan.m_listEntries.size() && i < result.entryBytes.size(); ++i)
        scan.m_listEntries[i].dBytes = double(result.entryBytes[i]);
    for (std::size_t i = 0; i < scan.m_listEntries.size() && i < result.otherEntryBytes.size(); ++i)
        scan.m_listEntries[i].dOtherBytes = double(result.otherEntryBytes[i]);
    scan.m_dLooseBytes = double(result.looseBytes);
    scan.m_dBranchBytes = double(result.branchBytes);
    scan.m_nFileCount = long(result.files);
    scan.m_bBothMeasures = result.otherEntryBytes.size() == result.entryBytes.size();
    scan.m_dOtherLooseBytes = double(result.otherLooseBytes);
    scan.m_dOtherBranchBytes = double(result.otherBranchBytes);
    scan.m_nOtherFileCount = long(result.otherFiles);
    scan.m_nUnreadable = long(result.unreadable);
    scan.m_listUnreadable = result.unreadablePaths;
    if (result.kept)
        MarkFromKept(scan, outcome.kept);
    scan.m_bIncomplete = result.stopped;
    m_pSaved->KeepScanFile(outcome);
    // A finished scan's totals replace the kept ones; one that kept none leaves none.
    if (result.kept)
        m_kept = outcome.kept;
    else
        m_kept.clear();
    ++m_nKeptGeneration;
    TakePending();
}

std::optional<CTallymapDoc::Showing> CTallymapDoc::ShowFromKept()
{
    // Both measures are kept: the one asked for leads.
    if (m_kept.options.skipDotFolders == m_options.m_scan.skipDotFolders)
        m_kept.UseMeasure(m_options.m_scan.diskUsage);
    if (m_kept.empty() || !m_kept.options.SameMeasure(m_options.m_scan))
        return std::nullopt;
    std::string drive = m_strBranch.substr(0, 2);
    drive[0] = char(std::toupper(static_cast<unsigned char>(drive[0])));
    const std::uint32_t folder = platform::FindKeptFolder(m_kept, drive, m_branch.names);
    if (folder == platform::KeptTotals::kNone)
        return std::nullopt;
    // The drive's space is of now, and the drive and the folder must still be there: a
    // folder gone since the scan is then refused as a scan would refuse it.
    if (!GetDriveSpace() || !platform::PathExists(m_branch))
        return std::nullopt;
    m_pending.m_bFromKept = true;
    return ShowTotals(m_kept, folder);
}

CTallymapDoc::Showing CTallymapDoc::ShowTotals(const platform::KeptTotals& kept,
                                               std::uint32_t folder)
{
    // A folder of millions of sub-folders may not fit in the memory left: a message then,
    // and nothing shown.
    try {
        FillFromTotals(kept, folder);
        TakePending();
    } catch (const std::bad_alloc&) {
        m_pending = CScanResults{};
        return Refuse(ScanError::Kind::OutOfMemory,
                      "Not enough memory to show\n" + m_strBranch + "\nwith its folders.");
    }
    return {Showing::How::Shown, {}};
}

void CTallymapDoc::FillFromTotals(const platform::KeptTotals& kept, std::uint32_t folder)
{
    const platform::KeptListing listing = platform::ListKeptFolder(kept, folder);
    CScanResults& scan = m_pending;
    scan.m_strBranch = m_strBranch;
    scan.m_branch = m_branch;
    scan.m_bAtRoot = m_bAtRoot;
    scan.m_bDiskUsage = kept.options.diskUsage;
    for (const platform::KeptChild& child : listing.children) {
        scan.m_listEntries.push_back(CEntry{EntryKind::Folder, DisplayName(child.name),
                                            std::string(child.name), double(child.bytes), 0,
                                            child.ordinal, double(child.otherBytes)});
        scan.m_listEntries.back().bUnreadable = KeptUnreadable(kept, child.folder);
        SetBelow(scan.m_listEntries.back(), child.below);
    }
    SetLooseBelow(scan, listing);
    scan.m_dLooseBytes = double(listing.ownBytes);
    scan.m_dBranchBytes = double(listing.bytesBelow);
    scan.m_nFileCount = long(listing.filesBelow);
    scan.m_bBothMeasures = kept.bothMeasures;
    scan.m_dOtherLooseBytes = double(listing.otherOwnBytes);
    scan.m_dOtherBranchBytes = double(listing.otherBytesBelow);
    if (folder < kept.folders.size())
        scan.m_nOtherFileCount = long(kept.folders[folder].otherFiles);
    scan.m_nFromScanAt = kept.scannedAt;
}

bool CTallymapDoc::SwitchMeasure()
{
    const bool bDiskUsage = m_options.m_scan.diskUsage;
    if (IsScanning() || !m_bHaveResults || Results().m_bDiskUsage == bDiskUsage ||
        !Results().m_bBothMeasures)
        return false;
    CScanResults results = Results();
    results.SwapMeasures();
    results.AssignColors(DocPalette());
    m_pResults = std::make_shared<const CScanResults>(std::move(results));
    // The kept totals turn with them, for the next drill-down and the removal's question.
    if (m_kept.options.skipDotFolders == m_options.m_scan.skipDotFolders) {
        m_kept.UseMeasure(bDiskUsage);
        ++m_nKeptGeneration;
    }
    return true;
}

void CTallymapDoc::TakePending()
{
    // The results speak of the branch they were made for.
    CScanResults& scan = m_pending;
    scan.m_listEntries.push_back(CEntry{
        EntryKind::LooseFiles, "..Files", {}, scan.m_dLooseBytes, 0, 0, scan.m_dOtherLooseBytes});
    if (scan.m_bLooseBelowKnown) {
        CEntry& loose = scan.m_listEntries.back();
        loose.bBelowKnown = true;
        loose.nFilesBelow = scan.m_nLooseFiles;
        loose.nNewestBelow = scan.m_nLooseNewest;
    }
    if (m_options.m_bShowUnused && scan.m_bAtRoot && !scan.m_bSpaceUnknown)
        scan.m_listEntries.push_back(CEntry{EntryKind::FreeSpace,
                                            "..Free on " + scan.m_strBranch.substr(0, 2),
                                            {},
                                            scan.m_dFreeBytes,
                                            0,
                                            0,
                                            scan.m_dFreeBytes});
    for (std::size_t i = 0; i < scan.m_listEntries.size(); ++i)
        scan.m_listEntries[i].nListed = std::uint32_t(i);
    scan.SortEntries();
    scan.AssignColors(DocPalette());
    m_pResults = std::make_shared<const CScanResults>(std::move(scan));
    scan = CScanResults{};
    m_bHaveResults = true;
    emit resultsChanged();
}

void CTallymapDoc::ForgetKept()
{
    m_kept.clear();
    ++m_nKeptGeneration;
    m_pDrives->MarkStale();
}

std::vector<CEntry> CTallymapDoc::ListEntries(const platform::BranchPath& branch,
                                              const platform::ScanOptions& options)
{
    std::vector<CEntry> entries;
    for (std::string& name : platform::ListSubFolders(branch, options))
        entries.push_back(CEntry{EntryKind::Folder, DisplayName(name), std::move(name), 0.0, 0});
    return entries;
}

bool CTallymapDoc::RefillFromKept()
{
    const CScanResults& shown = Results();
    const std::uint32_t kept =
        m_kept.empty() || !m_kept.options.SameMeasure(m_options.m_scan) ||
                !(shown.m_branch == m_branch)
            ? platform::KeptTotals::kNone
            : platform::FindKeptFolder(m_kept,
                                       std::string(1, char(std::toupper(static_cast<unsigned char>(
                                                          shown.m_branch.letter)))) +
                                           ":",
                                       shown.m_branch.names);
    if (kept == platform::KeptTotals::kNone || !GetDriveSpace()) {
        m_pending = CScanResults{};
        return false;
    }
    FillFromTotals(m_kept, kept);
    m_pending.m_bFromKept = shown.m_bFromKept;
    m_pending.m_nFromScanAt = shown.m_nFromScanAt;
    m_pending.m_bIncomplete = shown.m_bIncomplete;
    m_pending.m_nUnreadable = shown.m_nUnreadable;
    m_pending.m_listUnreadable = shown.m_listUnreadable;
    TakePending();
    return true;
}

bool CTallymapDoc::GetDriveSpace()
{
    const char letter = char(std::toupper(static_cast<unsigned char>(m_branch.letter)));
    const platform::BranchPath root{letter, {}};
    if (!platform::PathExists(root))
        return false;
    const platform::VolumeSpace space = platform::QueryVolume(root);
    m_pending.m_dCapacity = double(space.capacity);
    m_pending.m_dFreeBytes = double(space.free);
    return true;
}

std::vector<CScanJob*> JobsOf(CTallymapDoc& doc)
{
    return {&doc.Job(), &doc.ScanFileDrives().Job(), &doc.SavedScans().SaveJob(),
            &doc.SavedScans().EarlierJob()};
}

void StopScan(CTallymapDoc& doc)
{
    for (CScanJob* job : JobsOf(doc))
        job->Stop();
}

bool WaitForScan(CTallymapDoc& doc, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(1),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now()));
    };
    // One runs at a time; whichever ran, each is idle at the end.
    for (CScanJob* job : JobsOf(doc))
        if (!WaitForScan(*job, timeout.count() > 0 ? left() : timeout))
            return false;
    return true;
}
