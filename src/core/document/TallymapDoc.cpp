#include "TallymapDoc.h"

#include "DisplayName.h"
#include "platform/FileSystem.h"
#include "platform/ProfileKeys.h"
#include "platform/Walk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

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
    return o;
}

bool CDocOptions::WriteProfile() const
{
    namespace keys = platform::keys;
    bool ok = keys::Write(keys::kNum, m_nUnits);
    ok = keys::Write(keys::kSound, m_bSound) && ok;
    ok = keys::Write(keys::kShowUnused, m_bShowUnused) && ok;
    ok = keys::Write(keys::kShowUnusedBlack, m_bShowUnusedBlack) && ok;
    return ok;
}

// Hands each summed folder to the handshake and its counts to the progress box; ends the
// walk when the scan is stopped or the document goes away.
class CTallymapDoc::ProgressVisitor final : public platform::FolderVisitor {
public:
    explicit ProgressVisitor(CTallymapDoc& doc) : m_doc(doc) {}
    bool FolderSummed(std::string_view path) override
    {
        m_doc.m_nFoldersSoFar.fetch_add(1, std::memory_order_relaxed);
        m_doc.m_nFilesSoFar.store(std::uint64_t(m_doc.m_scan.m_nFileCount),
                                  std::memory_order_relaxed);
        m_doc.m_dBytesSoFar.store(m_doc.m_scan.m_dBranchBytes, std::memory_order_relaxed);
        m_doc.PublishProgress(path);
        if (m_doc.m_bAbandon.load(std::memory_order_relaxed) || m_doc.m_bStop.load()) {
            m_doc.m_bWalkCut = true;
            return false;
        }
        return true;
    }

private:
    CTallymapDoc& m_doc;
};

CTallymapDoc::CTallymapDoc(CDocHost& host)
    : m_host(host), m_walker(std::make_unique<platform::FolderWalker>())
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
        m_bProgressAck = 1;
        m_bProgressAck.notify_all();
        m_worker.join();
    }
    Reset();
}

void CTallymapDoc::SetBranch(const std::string& strPath)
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
    m_strBranch = std::move(branch);
    m_bAtRoot = m_strBranch.size() == 2;
}

void CTallymapDoc::Reset()
{
    m_bProgressAck = 1;
    // The drive's figures outlive a reset: a refused rescan leaves the last ones.
    CScanResults cleared;
    cleared.m_dCapacity = m_results.m_dCapacity;
    cleared.m_dFreeBytes = m_results.m_dFreeBytes;
    m_results = cleared;
    m_scan = std::move(cleared);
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

void CTallymapDoc::Rescan()
{
    if (m_strBranch.empty())
        SetBranch("C:");
    if (m_worker.joinable())
        m_worker.join();  // the last scan's worker has posted its end and is leaving
    Reset();
    if (!GetDriveSpace()) {
        m_host.SetStatusText("");
        m_host.MessageBox(Printf(kDriveNotFoundFormat, m_strBranch.substr(0, 2)));
        return;
    }
    if (!platform::CanEnter(m_strBranch)) {
        m_host.MessageBox(Printf("Cannot Re-Scan Path\n%s\n\nHit F5 to Refresh Tree", m_strBranch));
        return;
    }
    StartScan();
}

void CTallymapDoc::StartScan()
{
    m_bScanning = true;
    m_bStop = false;
    m_bWalkCut = false;
    m_nFoldersSoFar = 0;
    m_nFilesSoFar = 0;
    m_dBytesSoFar = 0.0;
    m_scanStart = std::chrono::steady_clock::now();
    m_host.SetWindowTitle("Tallymap - " + m_strBranch);
    m_scan.m_strBranch = m_strBranch;
    m_scan.m_bAtRoot = m_bAtRoot;
    // The drive pane speaks of the drive being scanned, not of the last one.
    m_scan.BuildResults(m_options.m_nUnits);
    m_host.SetStatusText(m_scan.m_strResultFree);
    // The views show nothing of the last scan from now on.
    m_host.UpdateAllViews();
    ListEntries(m_strBranch, m_scan.m_listNames, m_scan.m_listFoundNames);
    m_scan.m_listSizes.assign(m_scan.m_listNames.size(), 0.0);
    m_pProgressDlg = m_host.CreateProgressBox();
    if (m_pProgressDlg)
        m_pProgressDlg->SetText("starting...");
    m_worker = std::thread(&CTallymapDoc::ScanThreadProc, this);
}

unsigned CTallymapDoc::ScanThreadProc(CTallymapDoc* pDoc)
{
    // Each entry is opened by its name as found inside the branch, so a name that holds a
    // backslash is never taken for two levels.
    const platform::OpenedFolder branch = platform::OpenFolder(pDoc->m_strBranch);
    CScanResults& scan = pDoc->m_scan;
    const std::size_t count = std::min(scan.m_listFoundNames.size(), scan.m_listSizes.size());
    std::size_t i = 0;
    for (; i < count && !pDoc->m_bAbandon && !pDoc->m_bStop; ++i) {
        const std::string& name = scan.m_listFoundNames[i];
        platform::OpenedFolder entry;
        if (branch.fd)
            entry = platform::OpenSubFolder(branch.fd.get(), name.c_str());
        pDoc->SumOpenedTree(&scan.m_listSizes[i], std::move(entry),
                            pDoc->m_strBranch + "\\" + name);
    }
    // A stop that comes after the last folder leaves the figures whole.
    scan.m_bIncomplete = pDoc->m_bWalkCut || i < count;
    if (!pDoc->m_bAbandon)
        pDoc->m_host.PostScanMessage(UM_SCANDONE);
    return 0;
}

void CTallymapDoc::PublishProgress(std::string_view path)
{
    for (int spins = 0; m_bProgressAck.load() == 0; ++spins) {
        if (spins < kSpinsBeforeSleep)
            CpuRelax();
        else
            m_bProgressAck.wait(0);
    }
    if (m_bAbandon || m_bStop)
        return;  // nothing more to show: the walk ends now
    m_bProgressAck = 0;
    m_strProgress.assign(path);
    m_host.PostScanMessage(UM_SCANPROGRESS);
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
    // A worker waiting for the acknowledgement wakes, sees the stop and publishes nothing:
    // the text a posted progress message will read stays as it was.
    m_bProgressAck = 1;
    m_bProgressAck.notify_all();
}

ScanCounts CTallymapDoc::ProgressCounts() const
{
    ScanCounts counts;
    counts.folders = m_nFoldersSoFar.load(std::memory_order_relaxed);
    counts.files = m_nFilesSoFar.load(std::memory_order_relaxed);
    counts.bytes = m_dBytesSoFar.load(std::memory_order_relaxed);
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

    CScanResults& scan = m_scan;
    scan.m_listSizes.push_back(0.0);
    SumFiles(&scan.m_listSizes.back(), m_strBranch);
    scan.m_listNames.emplace_back("..Files");
    scan.m_listFoundNames.emplace_back();
    if (m_options.m_bShowUnused && m_bAtRoot) {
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
    if (m_options.m_bSound)
        m_host.MessageBeep();
    m_bScanning = false;
    m_host.UpdateAllViews();
}

void CTallymapDoc::ListEntries(const std::string& strBranch, std::vector<std::string>& listNames,
                               std::vector<std::string>& listFoundNames)
{
    for (std::string& name : platform::ListSubFolders(strBranch)) {
        listNames.push_back(DisplayName(name));
        listFoundNames.push_back(std::move(name));
    }
}

void CTallymapDoc::SumTree(double* pSize, const std::string& strPath)
{
    SumOpenedTree(pSize, platform::OpenFolder(strPath), strPath);
}

void CTallymapDoc::SumOpenedTree(double* pSize, platform::OpenedFolder folder,
                                 const std::string& strPath)
{
    ProgressVisitor visitor(*this);
    if (!folder.fd) {
        visitor.FolderSummed(strPath);  // unreadable: visited, with nothing in it
        return;
    }
    m_walker->SumTree(std::move(folder.fd), strPath,
                      {pSize, &m_scan.m_dBranchBytes, &m_scan.m_nFileCount}, visitor,
                      folder.otherFileSystem);
}

void CTallymapDoc::SumFiles(double* pSize, const std::string& strPath)
{
    platform::OpenedFolder folder = platform::OpenFolder(strPath);
    if (folder.fd && !platform::IsPseudoFileSystem(folder.fd.get()))
        m_walker->SumFiles(folder.fd.get(), {pSize, &m_scan.m_dBranchBytes, &m_scan.m_nFileCount});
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
    return m_bIncomplete ? kIncompleteStatus + m_strResultFree : m_strResultFree;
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
