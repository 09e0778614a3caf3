#include "TallymapDoc.h"

#include "DisplayName.h"
#include "platform/FileSystem.h"
#include "platform/ProfileKeys.h"
#include "formats/NcduJson.h"
#include "platform/Drives.h"
#include "platform/KeptLookup.h"
#include "platform/ScanEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <utility>

namespace {

std::string Printf(const char* format, const std::string& arg)
{
    const int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string text(std::size_t(std::max(n, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, arg.c_str());
    return text;
}

// How long the worker re-reads the flag before it sleeps on it: a round trip through the
// event loop usually ends within this.
constexpr int kSpinsBeforeSleep = 2000;

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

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
    return ok;
}

// Hands summed folders to the handshake; ends the walk when the scan is stopped or the
// document goes away. With one walker every folder waits for its turn; with more, a folder
// is offered only when the window has taken the last, so the walkers never wait for it.
class CTallymapDoc::ProgressVisitor final : public platform::FolderVisitor {
public:
    explicit ProgressVisitor(CTallymapDoc& doc) : m_doc(doc) {}
    bool FolderSummed(const platform::ProgressText& progress) override
    {
        Publish(m_doc, progress);
        return !m_doc.m_bAbandon.load(std::memory_order_relaxed) && !m_doc.m_bStop.load();
    }
    bool CanTakeProgress() override { return m_doc.m_bProgressAck.load() != 0; }

    // The worker's half of the handshake. The text kept is changed only where it differs
    // from the last, so a folder costs the same however deep it lies.
    static void Publish(CTallymapDoc& doc, const platform::ProgressText& progress)
    {
        for (int spins = 0; doc.m_bProgressAck.load() == 0; ++spins) {
            if (spins < kSpinsBeforeSleep)
                CpuRelax();
            else
                doc.m_bProgressAck.wait(0);
        }
        if (doc.m_bAbandon || doc.m_bStop)
            return;  // nothing more to show: the walk ends now
        doc.m_bProgressAck = 0;
        progress.ApplyTo(doc.m_strProgress);
        doc.m_host.PostScanMessage(UM_SCANPROGRESS);
    }

private:
    CTallymapDoc& m_doc;
};

CTallymapDoc::CTallymapDoc(CDocHost& host)
    : m_host(host), m_engine(std::make_unique<platform::ScanEngine>())
{
    Reset();
    m_options = CDocOptions::FromProfile();

    int k = 0;
    for (int a = 0; a <= 1; ++a)
        for (int b = 0; b <= 1; ++b)
            for (int c = 0; c <= 1; ++c)
                if (!(a == b && b == c))
                    m_colors[k++] = RGB(255 * a, 255 * b, 255 * c);
    for (int s = 1; s <= 2; ++s)
        for (int t = 1; t <= 2; ++t)
            for (int u = 1; u <= 2; ++u)
                for (int v = 1; v <= 2; ++v)
                    m_colors[k++] = RGB((255 - 64 * s * t) & 0xFF, (255 - 64 * s * u) & 0xFF,
                                        (255 - 64 * s * v) & 0xFF);
}

CTallymapDoc::~CTallymapDoc()
{
    if (m_worker.joinable()) {
        m_bAbandon = true;
        m_engine->RequestStop();
        m_bProgressAck = 1;
        m_bProgressAck.notify_all();
        m_worker.join();
    }
    Reset();
}

namespace {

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

}  // namespace

void CTallymapDoc::SetBranch(const std::string& strPath)
{
    m_strBranch = NormalisedBranchText(strPath);
    m_branch = platform::BranchPath::Parse(m_strBranch);
    m_bAtRoot = m_strBranch.size() == 2;
}

void CTallymapDoc::SetBranch(const platform::BranchPath& branch)
{
    if (branch.letter == 0) {
        SetBranch(std::string());
        return;
    }
    // The trimming is the text's: the names opened stay as they were found.
    m_branch = branch;
    m_strBranch = NormalisedBranchText(branch.Text());
    m_bAtRoot = branch.IsDrive();
}

void CTallymapDoc::Reset()
{
    m_bProgressAck = 1;
    m_results = CScanResults{};
    m_scan = CScanResults{};
    m_pProgressDlg.reset();
}

void CTallymapDoc::ClearResults()
{
    m_bHaveResults = false;
    Reset();
}

void CTallymapDoc::SetOptions(const CDocOptions& options)
{
    m_options = options;
    if (m_bHaveResults)
        BuildResults();
}

void CTallymapDoc::ShowBranch()
{
    if (m_strBranch.empty())
        SetBranch("C:");
    if (!m_bScanning) {
        if (m_worker.joinable())
            m_worker.join();
        Reset();
        if (ShowScanFile(false) || ShowFromKept())
            return;
    }
    Rescan();
}

void CTallymapDoc::Rescan()
{
    if (m_strBranch.empty())
        SetBranch("C:");
    if (m_worker.joinable())
        m_worker.join();  // the last scan's worker has posted its end and is leaving
    Reset();
    // A scan read from a file is scanned again by reading the file again.
    if (ShowScanFile(true))
        return;
    // A refused scan leaves nothing of the last one to show, save or print.
    const auto refuse = [this](const std::string& text) {
        m_bHaveResults = false;
        m_host.UpdateAllViews();
        m_host.MessageBox(text);
    };
    const std::string drive = m_strBranch.substr(0, 2);
    if (!GetDriveSpace()) {
        m_host.SetStatusText("");
        refuse(Printf(kDriveNotFoundFormat, drive));
        return;
    }
    if (const std::string reason = platform::DriveReadError(drive[0]); !reason.empty()) {
        m_host.SetStatusText("");
        refuse("Drive " + drive + " cannot be read: " + reason);
        return;
    }
    if (!platform::CanEnter(m_branch)) {
        refuse(Printf(kCannotRescanFormat, m_strBranch));
        return;
    }
    StartScan();
}

void CTallymapDoc::StartScan()
{
    m_bScanning = true;
    m_bStop = false;
    m_scanStart = std::chrono::steady_clock::now();
    m_host.SetWindowTitle("Tallymap - " + m_strBranch);
    m_scan.m_strBranch = m_strBranch;
    m_scan.m_bAtRoot = m_bAtRoot;
    m_scan.m_bDiskUsage = m_options.m_scan.diskUsage;
    // The drive pane speaks of the drive being scanned, not of the last one.
    m_scan.BuildResults(m_options.m_nUnits);
    m_host.SetStatusText(m_scan.m_strResultFree);
    // The views show nothing of the last scan from now on.
    m_host.UpdateAllViews();
    ListEntries(m_branch, m_scan.m_listNames, m_scan.m_listFoundNames, m_options.m_scan);
    m_scan.m_listSizes.assign(m_scan.m_listNames.size(), 0.0);
    m_engine->Prepare();
    m_pProgressDlg = m_host.CreateProgressBox();
    if (m_pProgressDlg)
        m_pProgressDlg->SetText("starting...");
    m_worker = std::thread(&CTallymapDoc::ScanThreadProc, this);
}

unsigned CTallymapDoc::ScanThreadProc(CTallymapDoc* pDoc)
{
    // Each entry is opened by its name as found inside the branch, so a name that holds a
    // backslash is never taken for two levels.
    CScanResults& scan = pDoc->m_scan;
    platform::ScanRequest request;
    request.branch = pDoc->m_strBranch;
    request.branchPath = pDoc->m_branch;
    request.entries = scan.m_listFoundNames;
    request.options = pDoc->m_options.m_scan;
    request.keepLimit = std::uint64_t(platform::keys::Read(platform::keys::kKeepFolders));
    ProgressVisitor visitor(*pDoc);
    const platform::ScanResult result = pDoc->m_engine->Run(request, visitor, &pDoc->m_keptScan);

    for (std::size_t i = 0; i < scan.m_listSizes.size() && i < result.entryBytes.size(); ++i)
        scan.m_listSizes[i] = double(result.entryBytes[i]);
    scan.m_dLooseBytes = double(result.looseBytes);
    scan.m_dBranchBytes = double(result.branchBytes);
    scan.m_nFileCount = long(result.files);
    scan.m_nUnreadable = long(result.unreadable);
    scan.m_listUnreadable = result.unreadablePaths;
    scan.m_bIncomplete = result.stopped;
    pDoc->m_bKeptScan = result.kept;
    if (!pDoc->m_bAbandon)
        pDoc->m_host.PostScanMessage(UM_SCANDONE);
    return 0;
}

bool CTallymapDoc::ShowFromKept()
{
    if (m_kept.empty() || !m_kept.options.SameMeasure(m_options.m_scan))
        return false;
    std::string drive = m_strBranch.substr(0, 2);
    drive[0] = char(std::toupper(static_cast<unsigned char>(drive[0])));
    const std::uint32_t folder = platform::FindKeptFolder(m_kept, drive, m_branch.names);
    if (folder == platform::KeptTotals::kNone)
        return false;
    // The drive's space is of now, and the drive must still be there.
    if (!GetDriveSpace())
        return false;
    ShowTotals(m_kept, folder);
    char when[64] = "";
    const std::time_t t = std::time_t(m_kept.scannedAt);
    std::tm local{};
    if (::localtime_r(&t, &local))
        std::strftime(when, sizeof when, "%H:%M:%S", &local);
    m_host.ShowNote(std::string("Figures from the scan made at ") + when);
    return true;
}

void CTallymapDoc::ShowTotals(const platform::KeptTotals& kept, std::uint32_t folder)
{
    const platform::KeptListing listing = platform::ListKeptFolder(kept, folder);
    CScanResults& scan = m_scan;
    scan.m_strBranch = m_strBranch;
    scan.m_bAtRoot = m_bAtRoot;
    scan.m_bDiskUsage = kept.options.diskUsage;
    for (const platform::KeptChild& child : listing.children) {
        scan.m_listNames.push_back(DisplayName(child.name));
        scan.m_listFoundNames.emplace_back(child.name);
        scan.m_listSizes.push_back(double(child.bytes));
    }
    scan.m_dLooseBytes = double(listing.ownBytes);
    scan.m_dBranchBytes = double(listing.bytesBelow);
    scan.m_nFileCount = long(listing.filesBelow);
    scan.m_nFromScanAt = kept.scannedAt;
    m_bScanning = true;  // for the title's update of the commands, as a scan does
    m_host.SetWindowTitle("Tallymap - " + m_strBranch);
    TakeBuffer(false);
}

const CTallymapDoc::ScanFile* CTallymapDoc::FindScanFile(char letter) const
{
    const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const ScanFile& file : m_scanFiles)
        if (file.letter == upper)
            return &file;
    return nullptr;
}

CTallymapDoc::ScanFile* CTallymapDoc::MutableScanFile(char letter)
{
    return const_cast<ScanFile*>(std::as_const(*this).FindScanFile(letter));
}

void CTallymapDoc::ForgetKept()
{
    m_kept.clear();
    for (ScanFile& file : m_scanFiles)
        file.stale = true;
}

bool CTallymapDoc::ReadScanFile(ScanFile& file, std::string& error) const
{
    platform::KeptTotals totals;
    formats::NcduScanInfo info;
    if (!formats::ReadNcduExport(file.path, m_options.m_scan, totals, info, error))
        return false;
    totals.drive = std::string(1, file.letter) + ":";
    totals.rootComponents.clear();
    file.kept = std::move(totals);
    file.rootPath = info.rootPath;
    file.options = m_options.m_scan;
    file.stale = false;
    return true;
}

char CTallymapDoc::OpenScanFile(const std::string& path, std::string& error)
{
    // The first letter from Z: down that neither a drive nor another scan file has.
    char letter = 0;
    for (char c = 'Z'; c >= 'C' && !letter; --c)
        if (!platform::Drives().Find(c) && !FindScanFile(c))
            letter = c;
    if (!letter) {
        error = "no drive letter is free for it";
        return 0;
    }
    ScanFile file;
    file.letter = letter;
    file.path = path;
    if (!ReadScanFile(file, error))
        return 0;
    m_scanFiles.push_back(std::move(file));
    return letter;
}

std::optional<std::vector<platform::SubFolder>> CTallymapDoc::ListScanFileFolder(
    const platform::BranchPath& branch) const
{
    const ScanFile* file = FindScanFile(branch.letter);
    if (!file)
        return std::nullopt;
    std::vector<platform::SubFolder> folders;
    const std::uint32_t at = platform::FindKeptPath(file->kept, file->kept.drive, branch.names);
    if (at == platform::KeptTotals::kNone)
        return folders;
    const auto& all = file->kept.folders;
    for (std::uint32_t c = all[at].firstChild; c != platform::KeptTotals::kNone;
         c = all[c].nextSibling)
        folders.push_back(
            {std::string(file->kept.Name(c)), all[c].firstChild != platform::KeptTotals::kNone});
    return folders;
}

bool CTallymapDoc::ShowScanFile(bool bReread)
{
    ScanFile* it = MutableScanFile(m_strBranch[0]);
    if (!it)
        return false;
    std::string error;
    // Read again for ReScan, after Refresh, and when what is counted has changed.
    if ((bReread || it->stale || !it->options.SameMeasure(m_options.m_scan)) &&
        !ReadScanFile(*it, error)) {
        m_bHaveResults = false;
        m_host.UpdateAllViews();
        m_host.MessageBox("The scan file " + it->path + " could not be read:\n" + error);
        return true;
    }
    const std::uint32_t folder = platform::FindKeptPath(it->kept, it->kept.drive, m_branch.names);
    if (folder == platform::KeptTotals::kNone) {
        m_bHaveResults = false;
        m_host.UpdateAllViews();
        m_host.MessageBox(Printf(kCannotRescanFormat, m_strBranch));
        return true;
    }
    m_scan.m_bSpaceUnknown = true;
    ShowTotals(it->kept, folder);
    return true;
}

void CTallymapDoc::PublishProgress(std::string_view path)
{
    ProgressVisitor::Publish(*this, {path, 0});
}

void CTallymapDoc::AcknowledgeProgress()
{
    m_bProgressAck = 1;
    m_bProgressAck.notify_one();
}

void CTallymapDoc::StopScan()
{
    if (!m_bScanning || !m_worker.joinable())
        return;
    m_bStop = true;
    m_engine->RequestStop();
    // A worker waiting for the acknowledgement wakes, sees the stop and publishes nothing:
    // the text a posted progress message will read stays as it was.
    m_bProgressAck = 1;
    m_bProgressAck.notify_all();
}

ScanCounts CTallymapDoc::ProgressCounts() const
{
    const platform::ScanEngine::Counts live = m_engine->LiveCounts();
    ScanCounts counts;
    counts.folders = live.folders;
    counts.files = live.files;
    counts.bytes = double(live.bytes);
    counts.elapsed = m_bScanning ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - m_scanStart)
                                 : m_scanElapsed;
    return counts;
}

void CTallymapDoc::FinishScan()
{
    if (m_worker.joinable())
        m_worker.join();
    m_pProgressDlg.reset();
    m_scanElapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_scanStart);
    // A finished scan's totals replace the kept ones; one that kept none leaves none.
    if (m_bKeptScan)
        m_kept = std::move(m_keptScan);
    else
        m_kept.clear();
    m_keptScan.clear();
    m_bKeptScan = false;
    TakeBuffer(m_options.m_bSound);
}

void CTallymapDoc::TakeBuffer(bool bBeep)
{
    CScanResults& scan = m_scan;
    scan.m_listSizes.push_back(scan.m_dLooseBytes);
    scan.m_listNames.emplace_back("..Files");
    scan.m_listFoundNames.emplace_back();
    if (m_options.m_bShowUnused && m_bAtRoot && !scan.m_bSpaceUnknown) {
        scan.m_listSizes.push_back(scan.m_dFreeBytes);
        scan.m_listNames.push_back("..Free on " + m_strBranch.substr(0, 2));
        scan.m_listFoundNames.emplace_back();
    }
    scan.SortEntries();
    scan.AssignColors(m_colors);
    m_results = std::move(scan);
    scan = CScanResults{};
    m_host.DeleteAllSizeListRows();
    for (std::size_t i = 0; i < m_results.m_listNames.size(); ++i)
        m_host.InsertSizeListRow(int(i), m_results.m_listNames[i]);
    m_bHaveResults = true;
    BuildResults();
    if (m_results.m_bIncomplete)
        m_host.SetWindowTitle("Tallymap - " + m_strBranch + kIncompleteTitle);
    if (bBeep)
        m_host.MessageBeep();
    m_bScanning = false;
    m_host.UpdateAllViews();
}

void CTallymapDoc::ListEntries(const platform::BranchPath& branch,
                               std::vector<std::string>& listNames,
                               std::vector<std::string>& listFoundNames,
                               const platform::ScanOptions& options)
{
    for (std::string& name : platform::ListSubFolders(branch, options)) {
        listNames.push_back(DisplayName(name));
        listFoundNames.push_back(std::move(name));
    }
}

bool CTallymapDoc::GetDriveSpace()
{
    std::string root = m_strBranch.substr(0, 2);
    std::transform(root.begin(), root.end(), root.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    root += '\\';
    if (!m_host.PathExists(root + "."))
        return false;
    const platform::VolumeSpace space = platform::QueryVolume(root);
    m_scan.m_dCapacity = double(space.capacity);
    m_scan.m_dFreeBytes = double(space.free);
    return true;
}

void CScanResults::SortEntries()
{
    std::vector<std::size_t> order(m_listSizes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return m_listSizes[a] > m_listSizes[b]; });
    std::vector<std::string> names, foundNames;
    std::vector<double> sizes;
    for (std::size_t i : order) {
        names.push_back(std::move(m_listNames[i]));
        foundNames.push_back(std::move(m_listFoundNames[i]));
        sizes.push_back(m_listSizes[i]);
    }
    m_listNames = std::move(names);
    m_listFoundNames = std::move(foundNames);
    m_listSizes = std::move(sizes);
}

void CScanResults::AssignColors(const COLORREF (&palette)[22])
{
    m_listEntryColors.assign(m_listSizes.size(), 0);
    double cum = 0.0;
    for (std::size_t i = 0; i < m_listSizes.size(); ++i) {
        const double s = m_listSizes[i];
        const bool tail = m_dBranchBytes != 0.0 && cum / m_dBranchBytes > 0.98 &&
                          m_dBranchBytes * 0.005 > s && i > 0;
        m_listEntryColors[i] = tail ? kWhite : palette[i % 21];
        cum += s;
    }
}

void CTallymapDoc::BuildResults()
{
    m_results.BuildResults(m_options.m_nUnits);
    m_host.SetStatusText(m_results.StatusText());
}

std::string CScanResults::StatusText() const
{
    std::string text = m_bIncomplete ? kIncompleteStatus + m_strResultFree : m_strResultFree;
    if (m_bDiskUsage)
        text += ", sizes on disk";
    if (m_nUnreadable > 0)
        text += " (" + std::to_string(m_nUnreadable) +
                (m_nUnreadable == 1 ? " folder" : " folders") + " could not be read)";
    return text;
}

void CScanResults::BuildResults(int nUnits)
{
    const auto FormatSize = [nUnits](double d) { return ::FormatSize(d, nUnits); };
    const std::string& b = m_strBranch;
    const std::string d = b.substr(0, 2);
    const std::string rootMark = b.size() == 2 ? "\\" : "";
    const double pct = m_dCapacity == 0.0 ? 100.0 : m_dFreeBytes * 100 / m_dCapacity;
    char percent[32];
    std::snprintf(percent, sizeof percent, " (%.0f%%)", pct);
    const std::string used = FormatSize(m_dCapacity - m_dFreeBytes);
    const std::string free = FormatSize(m_dFreeBytes);
    const std::string branchSize = FormatSize(m_dBranchBytes);
    const std::string capacity = FormatSize(m_dCapacity);

    m_strResultBranch = "Branch: " + b + rootMark;
    m_strExportBranch = "Branch:\t" + b + rootMark;
    m_strResultUsed = d + " has " + used + " bytes in used sectors";
    m_strExportUsed = d + " used = " + used;
    m_strResultFree = d + " has " + free + " bytes free " + percent;
    m_strExportFree = d + " free = " + free + percent;
    m_strResultBranchSize = "Size of branch: " + branchSize + " bytes";
    m_strExportBranchSize = "Size of branch = " + branchSize;
    m_strResultCapacity = d + " has " + capacity + " bytes total capacity";
    m_strExportCapacity = d + " capacity = " + capacity;
    if (m_bSpaceUnknown) {
        // A scan read from a file knows nothing of its drive's space.
        m_strResultUsed = d + " used space unknown";
        m_strExportUsed = d + " used = unknown";
        m_strResultFree = d + " free space unknown";
        m_strExportFree = d + " free = unknown";
        m_strResultCapacity = d + " capacity unknown";
        m_strExportCapacity = d + " capacity = unknown";
    }
}

std::string FormatSize(double d, int nUnits)
{
    if (nUnits == 1)
        d /= 1000.0;
    else if (nUnits == 2)
        d /= 1000000.0;
    const int n = std::snprintf(nullptr, 0, "%.0f", d);
    std::string digits(std::size_t(std::max(n, 0)), '\0');
    std::snprintf(digits.data(), digits.size() + 1, "%.0f", d);

    // Commas between groups of three digits, counted from the right; a sign is not a digit.
    const std::size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
    std::string text = digits.substr(0, sign);
    const std::size_t count = digits.size() - sign;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            text += ',';
        text += digits[sign + i];
    }
    if (nUnits == 1)
        text += 'K';
    else if (nUnits == 2)
        text += 'M';
    return text;
}
