/*
 * Times scans of the pinned drive at three depths: the folder walker on one thread, the scan
 * engine, and a document's whole scan with its progress signals. PinBranchFolder has to succeed
 * first, because the three find their tree through the drive letter in the temporary profile. Each
 * run fills a ScanTiming with wall time, processor time and totals, so that callers can compare
 * both speed and results. EngineBench keeps its walker, engine and visitor from run to run, while
 * RunFullScan makes a new document each time.
 */
#include "ScanBench.h"

#include "document/TallymapDoc.h"
#include "fs/Drives.h"
#include "fs/FileSystem.h"
#include "scan/ScanEngine.h"
#include "scan/Walk.h"
#include "settings/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <vector>

namespace bench {
namespace {

// User and system time together, over the threads of the process, so a scan on several threads can
// use more processor seconds than wall seconds.
double ProcessCpuSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
           double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
}

class Stopwatch {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()), m_cpuStart(ProcessCpuSeconds()) {}
    // Reads both clocks against their start and changes nothing in the watch itself.
    void Stop(ScanTiming& timing) const
    {
        timing.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        timing.cpuSeconds = ProcessCpuSeconds() - m_cpuStart;
    }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_cpuStart;
};

// field carries its colon, as in "VmRSS:", because the key is read up to the next white space. A
// field that is not found gives 0.
long StatusKib(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            long kib = 0;
            in >> kib;
            return kib;
        }
        // Skips the rest of the line, so that the next word read is a key again and not a value.
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

// Keeps every progress text, as the document does before the window shows it.
class CopyingVisitor final : public platform::FolderVisitor {
public:
    bool FolderSummed(const platform::ProgressText& progress) override
    {
        // Applied onto the text of the call before, which is why m_text is kept between calls and
        // not made anew.
        progress.ApplyTo(m_text);
        ++m_count;
        return true;
    }
    std::string m_text;
    long m_count = 0;
};

constexpr int kScanTimeoutMs = 15 * 60 * 1000;

}  // namespace

bool PinBranchFolder(const std::string& profileDir, const std::string& folder, std::string& error)
{
    // Comes first because the profile's path, checked next, depends on it.
    platform::SetProfileConfigHome(profileDir);
    // Never write into the user's own profile.
    const QString profile = QDir::cleanPath(QString::fromStdString(platform::ProfileFilePath()));
    // The slash keeps a sibling out: with profileDir /tmp/a, a profile below /tmp/ab does not
    // pass. The check stands before the first write.
    if (!profile.startsWith(QDir::cleanPath(QString::fromStdString(profileDir)) + '/')) {
        error = "the profile is not in the temporary folder: " + profile.toStdString();
        return false;
    }
    if (!platform::WriteProfileString("Drives", "T", folder)) {
        error = "cannot write the temporary profile " + profile.toStdString();
        return false;
    }
    // The drives are read again after the write, so that Find sees the new letter.
    platform::ReloadDrives();
    const platform::Drive* drive = platform::Drives().Find('T');
    if (!drive || drive->type == platform::DRIVE_NO_ROOT_DIR) {
        error = "drive T: is not present for " + folder;
        return false;
    }
    return true;
}

struct EngineBench::Impl {
    platform::FolderWalker walker;
    CopyingVisitor visitor;
    platform::ScanEngine engine;
    platform::KeptTotals kept;
    int walkers = 0;
};

EngineBench::EngineBench() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete; unique_ptr could not delete it from the header.
EngineBench::~EngineBench() = default;

ScanTiming EngineBench::Run()
{
    ScanTiming timing;
    CopyingVisitor& visitor = m_impl->visitor;
    visitor.m_count = 0;
    m_impl->walker.Configure({});  // its first text has nothing in common with the visitor's
    double branchBytes = 0.0;
    long fileCount = 0;
    const std::string branch = kBranch;
    const platform::BranchPath branchPath = platform::BranchPath::Parse(kBranch);

    const Stopwatch watch;
    const std::vector<std::string> names = platform::ListSubFolders(branchPath);
    // Full length from the start, because the walker is handed the address of an element and the
    // vector must not move.
    std::vector<double> sizes(names.size(), 0.0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = branch + "\\" + names[i];
        platform::BranchPath entry = branchPath;
        entry.names.push_back(names[i]);
        platform::OpenedFolder folder = platform::OpenFolder(entry);
        if (!folder.fd) {
            // A folder that cannot be opened still publishes its text, so it is counted among the
            // folders and adds no bytes.
            m_impl->walker.Publish(path, visitor);
            continue;
        }
        m_impl->walker.SumTree(std::move(folder.fd), path, {&sizes[i], &branchBytes, &fileCount},
                               visitor, folder.otherFileSystem);
    }
    double loose = 0.0;
    // The branch's own files come last, after its sub-folders, and are left out when the branch
    // lies on a pseudo file system.
    platform::OpenedFolder root = platform::OpenFolder(branchPath);
    if (root.fd && !platform::IsPseudoFileSystem(root.fd.get()))
        m_impl->walker.SumFiles(root.fd.get(), {&loose, &branchBytes, &fileCount});
    watch.Stop(timing);

    timing.ok = true;
    timing.totals.bytes = branchBytes;
    timing.totals.files = fileCount;
    timing.totals.folders = visitor.m_count;
    timing.totals.progressTexts = visitor.m_count;
    timing.totals.lastText = visitor.m_text;
    return timing;
}

ScanTiming EngineBench::RunEngine(const platform::ScanOptions& options, bool keep)
{
    ScanTiming timing;
    CopyingVisitor& visitor = m_impl->visitor;
    visitor.m_count = 0;
    // Emptied before the watch starts, so that freeing the last run's totals is not timed.
    m_impl->kept.clear();

    const Stopwatch watch;
    platform::ScanRequest request;
    request.branch = kBranch;
    request.branchPath = platform::BranchPath::Parse(kBranch);
    // Listing the entries is part of the timed scan, as it is in Run.
    request.entries = platform::ListSubFolders(request.branchPath, options);
    request.options = options;
    m_impl->engine.Prepare();
    const platform::ScanResult result =
        m_impl->engine.Run(request, visitor, keep ? &m_impl->kept : nullptr);
    watch.Stop(timing);

    // A run asked to keep totals fails without them even if the scan reached its end; with keep
    // false Kept() stays empty.
    timing.ok = !result.stopped && (!keep || result.kept);
    if (!timing.ok)
        timing.error = result.stopped ? "the scan stopped" : "no kept totals";
    timing.totals.bytes = double(result.branchBytes);
    timing.totals.files = long(result.files);
    timing.totals.folders = long(result.folders);
    timing.totals.progressTexts = visitor.m_count;
    timing.totals.lastText = visitor.m_text;
    m_impl->walkers = result.walkers;
    return timing;
}

const platform::KeptTotals& EngineBench::Kept() const { return m_impl->kept; }

int EngineBench::LastWalkers() const { return m_impl->walkers; }

ScanTiming RunFullScan()
{
    ScanTiming timing;
    CTallymapDoc doc;
    // The document is new for each run, so no earlier results can stand in for a scan.
    doc.SetBranch(platform::BranchPath::Parse(kBranch));
    // The window's side of the handshake: take the text, as a progress box stores it.
    long progressCount = 0;
    std::string shownText;
    QObject::connect(&doc.Job(), &CScanJob::progress, [&](const std::string& text) {
        ++progressCount;
        // What a progress box shows of a long path: the drive and the end.
        constexpr std::size_t kTail = 256;
        // Up to 258 characters are shown whole. A text of 300 becomes its first 2, three dots and
        // its last 256, 261 in all.
        if (text.size() <= kTail + 2)
            shownText = text;
        else
            shownText.assign(text, 0, 2).append("...").append(text, text.size() - kTail);
    });

    const Stopwatch watch;
    const CTallymapDoc::Showing showing = doc.Rescan();
    // Anything but a started scan ends here, since there would be no end to wait for.
    if (showing.how != CTallymapDoc::Showing::How::Scanning) {
        timing.error = showing.error ? showing.error.text : "the scan did not start";
        return timing;
    }
    // A scan that never reports its end must not hang the benchmark; the document's
    // destructor then stops and joins its worker.
    const bool done = WaitForScan(doc, std::chrono::milliseconds(kScanTimeoutMs));
    watch.Stop(timing);

    // Both are needed: the wait ended in time, and the document has results to read.
    timing.ok = done && doc.HaveResults();
    if (!done)
        timing.error =
            "the scan did not finish within " + std::to_string(kScanTimeoutMs / 1000) + " s";
    else if (!timing.ok)
        timing.error = "the scan did not finish";
    timing.totals.bytes = doc.Results().m_dBranchBytes;
    timing.totals.files = doc.Results().m_nFileCount;
    timing.totals.folders = progressCount;
    timing.totals.progressTexts = progressCount;
    timing.totals.lastText = shownText;
    return timing;
}

// The high-water mark does not fall when memory is freed, so it covers whatever the process did
// before.
long PeakRssKib() { return StatusKib("VmHWM:"); }

long CurrentRssKib() { return StatusKib("VmRSS:"); }

}  // namespace bench
