#include "Headless.h"

#include "document/ScanFileDrives.h"
#include "document/ExportWalk.h"
#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "formats/NcduJson.h"
#include "fs/Drives.h"
#include "fs/FolderLocation.h"
#include "kept/KeptCompare.h"
#include "results/DisplayName.h"
#include "results/ScanResults.h"
#include "sys/Memory.h"
#include "sys/UniqueFd.h"
#include "sys/WholeFile.h"

#include <QTimer>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace headless {
namespace {

// One line on stderr that follows the walk, when stderr is a terminal: items (folders and
// files) and bytes so far, the time taken, and the folder being summed.
class TerminalProgress final {
public:
    TerminalProgress()
        : m_bShow(::isatty(STDERR_FILENO) != 0), m_start(std::chrono::steady_clock::now())
    {
    }
    ~TerminalProgress()
    {
        if (m_bShow && m_bShown)
            std::fputs("\r\033[K", stderr);
    }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void Show(std::uint64_t items, std::uint64_t bytes, std::string_view path)
    {
        if (!Due())
            return;
        ShowLine(FormatSize(double(items), 0) + (items == 1 ? " item, " : " items, ") +
                     FormatSize(double(bytes), kUnitsAutomatic),
                 path);
    }
    // What a read of scan files knows: how far it is.
    void ShowShare(std::uint64_t done, std::uint64_t whole, std::string_view what)
    {
        if (!Due())
            return;
        ShowLine(std::to_string(done * 100 / std::max<std::uint64_t>(whole, 1)) + "% " +
                     std::string(what),
                 {});
    }

private:
    // A tenth of a second between lines is plenty for the eye and costs the walk nothing; off
    // a terminal, nothing is even put together.
    bool Due()
    {
        if (!m_bShow)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(100))
            return false;
        m_last = now;
        return true;
    }
    void ShowLine(const std::string& figures, std::string_view path)
    {
        const long long seconds =
            std::chrono::duration_cast<std::chrono::seconds>(m_last - m_start).count();
        char time[32];
        if (seconds >= 3600)
            std::snprintf(time, sizeof time, " in %lld:%02lld:%02lld", seconds / 3600,
                          seconds / 60 % 60, seconds % 60);
        else
            std::snprintf(time, sizeof time, " in %lld:%02lld", seconds / 60, seconds % 60);
        winsize ws{};
        const std::size_t width =
            ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1 : 79;
        std::string line = figures + time;
        if (!path.empty())
            line += "  ";
        // A name is the disk's bytes: a control character in it must not reach the terminal.
        std::string shown(path);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        // The end of the path is the part that moves; cut where a character starts.
        if (line.size() + shown.size() > width && width > line.size() + 3) {
            std::size_t cut = shown.size() - (width - line.size() - 3);
            while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xc0) == 0x80)
                ++cut;
            shown = "..." + shown.substr(cut);
        } else if (line.size() + shown.size() > width) {
            shown.clear();
        }
        line += shown;
        std::fprintf(stderr, "\r\033[K%s", line.substr(0, width).c_str());
        m_bShown = true;
    }

    bool m_bShow;
    bool m_bShown = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last{};
};

// Follows a document's walk or read on the terminal until it has ended.
void FollowScan(CTallymapDoc& doc)
{
    TerminalProgress line;
    std::vector<QMetaObject::Connection> follow;
    for (CScanJob* job : JobsOf(doc))
        follow.push_back(
            QObject::connect(job, &CScanJob::progress, [&line, job](const std::string& text) {
                const ScanCounts counts = job->Counts();
                line.Show(counts.folders + counts.files, std::uint64_t(counts.bytes), text);
            }));
    WaitForScan(doc);
    for (const QMetaObject::Connection& connection : follow)
        QObject::disconnect(connection);
}

// A walk that ran out of memory ends with a message and status 1, as one that could not
// read every folder does.
constexpr int kNoMemory = 1;

// How often a comparison's walk looks whether its other side has failed.
constexpr std::chrono::milliseconds kAbandonLook{10};

// The error as one line on stderr: the commands without a window print what the window
// would show in a box.
int Fail(const ScanError& error)
{
    std::string line = error.text;
    for (std::size_t pos; (pos = line.find("\n\n")) != std::string::npos;)
        line.replace(pos, 2, ": ");
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::fprintf(stderr, "tallymap: %s\n", line.c_str());
    return error.kind == ScanError::Kind::OutOfMemory ? kNoMemory : kCannotUse;
}

// As du does: the output is whole but for what could not be read, stderr says how many
// folders that was and names the first few, and the status says so.
int UnreadableStatus(std::uint64_t count, const std::vector<std::string>& paths)
{
    if (count == 0)
        return kOk;
    std::fprintf(stderr, "tallymap: %llu %s could not be read\n", (unsigned long long)count,
                 count == 1 ? "folder" : "folders");
    for (std::size_t i = 0; i < paths.size() && i < kUnreadableNamed; ++i)
        std::fprintf(stderr, "tallymap: cannot read %s\n", paths[i].c_str());
    // count can be larger than the list of paths, which may hold just the first ones. The
    // remainder is taken from what was really named: with a count of 7 and 3 paths, all of them
    // named, 4 more are reported.
    if (count > std::min<std::uint64_t>(paths.size(), kUnreadableNamed))
        std::fprintf(
            stderr, "tallymap: and %llu more\n",
            (unsigned long long)(count - std::min<std::uint64_t>(paths.size(), kUnreadableNamed)));
    return kSomeUnreadable;
}

// Waits for the showing to end, following the walk on the terminal, then writes the report
// of the document's results on stdout.
int PrintReport(CTallymapDoc& doc, const CTallymapDoc::Showing& showing, bool crlf)
{
    if (showing.how == CTallymapDoc::Showing::How::Refused)
        return Fail(showing.error);
    FollowScan(doc);
    if (doc.ScanFailure())
        return Fail(doc.ScanFailure());
    if (!doc.HaveResults())
        return kCannotUse;
    // The file Save Results writes has CR LF; a pipe to grep or sort wants LF.
    std::string text = BuildExportText(doc.Results(), doc.Options().m_nUnits);
    if (!crlf) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                out += text[i];
        text = std::move(out);
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::perror("tallymap: stdout");
        return kCannotUse;
    }
    const CScanResults& r = doc.Results();
    return UnreadableStatus(std::uint64_t(std::max(r.m_nUnreadable, 0L)), r.m_listUnreadable);
}

}  // namespace

std::optional<platform::LocatedFolder> LocateOrSay(const std::string& nativePath)
{
    platform::LocatedFolder found = platform::LocateFolder(nativePath, platform::Drives());
    if (found.error == platform::LocatedFolder::Error::None)
        return found;
    std::fprintf(stderr, "tallymap: %s: %s\n", nativePath.c_str(),
                 platform::LocateErrorText(found).c_str());
    return std::nullopt;
}

int RunReport(const std::string& nativePath, bool crlf)
{
    const std::optional<platform::LocatedFolder> located = LocateOrSay(nativePath);
    if (!located)
        return kCannotUse;
    const platform::LocatedFolder& found = *located;
    CTallymapDoc doc;
    // A report is a look, not a scan to keep: RememberScans is the window's.
    CDocOptions options = doc.Options();
    options.m_bRememberScans = false;
    // No progress box follows each folder: the terminal's line takes a text now and then.
    options.m_scan.progressEachFolder = false;
    // Printed once and gone: no drill-down follows, and the text shows only the branch's
    // entries and totals.
    options.m_bKeepTotals = false;
    doc.SetOptions(options);
    doc.SetBranch(found.location);
    return PrintReport(doc, doc.Rescan(), crlf);
}

int RunOpenReport(const std::string& scanFile, bool crlf)
{
    CTallymapDoc doc;
    // Read on the scan's worker, as a disk is scanned; the branch is then the file's drive.
    return PrintReport(doc, doc.ScanFileDrives().OpenScanFile(scanFile), crlf);
}

int RunOpenReport(const std::vector<std::string>& scanFiles, bool crlf)
{
    if (scanFiles.size() == 1)
        return RunOpenReport(scanFiles.front(), crlf);
    CTallymapDoc doc;
    return PrintReport(doc, doc.ScanFileDrives().OpenScanFiles(scanFiles), crlf);
}

int ReadStreamsAsStandardInput(const std::vector<std::string*>& paths)
{
    const std::string* taken = nullptr;  // the path standard input stands for
    const auto twice = [&taken](const std::string& path) {
        std::fprintf(stderr,
                     "tallymap: %s: only one scan file can be read as a stream, and %s is one "
                     "already\n",
                     path.c_str(),
                     *taken == formats::kStandardInput ? "standard input" : taken->c_str());
        return kCannotUse;
    };
    for (std::string* path : paths) {
        if (*path != formats::kStandardInput)
            continue;
        if (taken)
            return twice(*path);
        taken = path;
    }
    struct stat in {};
    const bool haveIn = ::fstat(STDIN_FILENO, &in) == 0;
    for (std::string* path : paths) {
        struct stat st {};
        if (*path == formats::kStandardInput || ::stat(path->c_str(), &st) != 0 ||
            S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
            continue;
        if (taken)
            return twice(*path);
        // /dev/stdin is standard input already, even a socket, which cannot be opened.
        if (!(haveIn && in.st_dev == st.st_dev && in.st_ino == st.st_ino)) {
            if (S_ISSOCK(st.st_mode)) {
                std::fprintf(stderr, "tallymap: %s is a socket, which cannot be opened\n",
                             path->c_str());
                return kCannotUse;
            }
            platform::UniqueFd fd;
            do
                fd = platform::UniqueFd(::open(path->c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
            while (!fd && errno == EINTR);
            if (!fd) {
                std::fprintf(stderr, "tallymap: %s: %s\n", path->c_str(), std::strerror(errno));
                return kCannotUse;
            }
            if (::isatty(fd.get())) {
                std::fprintf(stderr, "tallymap: %s is a terminal, not a scan file\n",
                             path->c_str());
                return kCannotUse;
            }
            if (fd.get() == STDIN_FILENO)  // standard input was closed: it is in place already
                (void)::fcntl(fd.release(), F_SETFD, 0);
            else if (::dup2(fd.get(), STDIN_FILENO) < 0) {
                std::fprintf(stderr, "tallymap: %s: %s\n", path->c_str(), std::strerror(errno));
                return kCannotUse;
            }
        }
        *path = std::string(formats::kStandardInput);
        taken = path;
    }
    return kOk;
}

int RunMerge(const std::string& file, const std::vector<std::string>& parts)
{
    // Ctrl+C, a hang-up or a kill leave no half-written file behind.
    platform::RemoveTemporariesOnSignals();
    TerminalProgress line;
    std::string error;
    if (!formats::WriteNcduMerge(
            file, parts, error,
            [&line](std::uint64_t bytesRead, std::uint64_t fileBytes) {
                line.ShowShare(bytesRead, fileBytes, "of the scan files read");
                return true;
            },
            formats::SpecialTarget::Stream)) {
        std::fprintf(stderr, "tallymap: %s\n", error.c_str());
        return kCannotUse;
    }
    return kOk;
}

int RunExport(const std::string& file, const std::string& nativePath, bool ownFiles)
try {
    const platform::LocatedFolder found = platform::LocateFolder(nativePath, platform::Drives());
    if (found.error == platform::LocatedFolder::Error::Missing ||
        found.error == platform::LocatedFolder::Error::NotFolder ||
        found.error == platform::LocatedFolder::Error::Unreadable) {
        std::fprintf(stderr, "tallymap: %s: %s\n", nativePath.c_str(),
                     platform::LocateErrorText(found).c_str());
        return kCannotUse;
    }
    const CDocOptions options = CDocOptions::FromProfile();
    // Ctrl+C, a hang-up or a kill leave no half-written file behind.
    platform::RemoveTemporariesOnSignals();
    platform::ReturnLargeBlocksToTheSystem();
    TerminalProgress line;
    std::string error;
    formats::NcduExportCounts counts;
    const bool ok = WriteNcduExport(
        file, found.canonical.empty() ? nativePath : found.canonical, options.m_scan, error,
        [&line](const formats::NcduExportProgress& p) {
            line.Show(p.walkedItems, p.walkedBytes, p.folder);
            return true;
        },
        &counts, platform::OrderedOutput::kDefaultBudget, ownFiles);
    if (!ok) {
        std::fprintf(stderr, "tallymap: %s\n", error.c_str());
        return kCannotUse;
    }
    return UnreadableStatus(counts.unreadable, counts.unreadablePaths);
} catch (const std::bad_alloc&) {
    // The walk gave back what it held, and the file begun is gone.
    std::fprintf(stderr, "tallymap: Not enough memory to scan %s.\n", nativePath.c_str());
    return kNoMemory;
}

namespace {

// One side of a comparison: kept totals and the native path of the folder they start at.
struct Side {
    platform::KeptTotals kept;
    std::string root;
    std::uint32_t at = 0;
    bool noMemory = false;  // its walk ran out of memory
};

// Reads a scan file; it stops, failing, once abandon is set.
bool ReadSide(const std::string& file, const platform::ScanOptions& measure, Side& side,
              std::string& error, const std::atomic<bool>* abandon = nullptr)
{
    formats::NcduScanInfo info;
    // A comparison of totals has no use for the files by name.
    formats::NcduReadLimits limits;
    limits.keepFiles = false;
    if (abandon)
        limits.progress = [abandon](const formats::NcduReadProgress&) { return !abandon->load(); };
    if (!formats::ReadNcduExport(file, measure, side.kept, info, error, limits))
        return false;
    side.root = platform::ResolvedPath(info.rootPath);
    return true;
}

// Scans a folder; the walk stops once abandon is set.
bool ScanSide(const std::string& folder, Side& side, std::string& error,
              const std::atomic<bool>& abandon)
{
    const platform::LocatedFolder found = platform::LocateFolder(folder, platform::Drives());
    if (found.error != platform::LocatedFolder::Error::None) {
        error = platform::LocateErrorText(found);
        return false;
    }
    CTallymapDoc doc;
    // As --report: a comparison is a look, and keeping a scan would prune the one compared.
    CDocOptions options = doc.Options();
    options.m_bRememberScans = false;
    options.m_scan.progressEachFolder = false;  // as --report
    doc.SetOptions(options);
    doc.SetBranch(found.location);
    const CTallymapDoc::Showing showing = doc.Rescan();
    if (showing.how == CTallymapDoc::Showing::How::Refused) {
        error = showing.error.text;
        return false;
    }
    QTimer watch;
    watch.setInterval(kAbandonLook);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (abandon.load())
            doc.Job().Stop();
    });
    watch.start();
    FollowScan(doc);
    if (abandon.load())
        return false;  // the other side failed: what it says is the error
    if (doc.ScanFailure().kind == ScanError::Kind::OutOfMemory) {
        error = "not enough memory to scan it";
        side.noMemory = true;
        return false;
    }
    if (doc.Kept().empty()) {
        error = "it holds more folders than the KeepFolders setting lets a scan keep";
        return false;
    }
    side.kept = doc.Kept();
    side.root = found.canonical.empty() ? platform::ResolvedPath(folder) : found.canonical;
    return true;
}

// The names that lead from outer down to inner: "/data" and "/data/a/b" give a, b. Call it only
// when Holds(outer, inner) is true, as the cut relies on outer being a prefix followed by a slash.
std::vector<std::string> Below(const std::string& outer, const std::string& inner)
{
    std::vector<std::string> names;
    std::string rest = inner.substr(outer == "/" ? 1 : outer.size() + 1);
    // pos is set in the body before the step uses it. At the last name it is npos, and erasing
    // that many characters empties rest, which ends the loop.
    for (std::size_t pos; !rest.empty(); rest.erase(0, pos == std::string::npos ? pos : pos + 1)) {
        pos = rest.find('/');
        names.push_back(rest.substr(0, pos));
    }
    return names;
}

// True when inner lies strictly below outer; equal paths give false. The test for a slash keeps
// "/data" from holding "/database". The root is a case of its own because its slash is already
// part of it.
bool Holds(const std::string& outer, const std::string& inner)
{
    return outer == "/"
               ? inner.size() > 1 && inner[0] == '/'
               : inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                     inner[outer.size()] == '/';
}

}  // namespace

int RunCompare(const std::string& oldFile, const std::string& now, std::size_t top)
{
    Side then, later;
    const platform::ScanOptions measure = CDocOptions::FromProfile().m_scan;
    // The earlier scan file is read on a thread of its own while the later side is walked
    // (or read) here: the read takes one processor, the walk the others. Should the read
    // fail, the other side is abandoned, and the read's error is the one told, as when the
    // two ran one after the other.
    std::string thenError;
    bool thenRead = false;
    std::exception_ptr thenThrew;
    std::atomic<bool> thenFailed{false};
    std::thread reader([&] {
        try {
            thenRead = ReadSide(oldFile, measure, then, thenError);
        } catch (...) {
            thenThrew = std::current_exception();
        }
        if (!thenRead)
            thenFailed.store(true);
    });
    std::string error;
    struct stat st {};
    const bool file =
        now == formats::kStandardInput || (::stat(now.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    bool laterDone = false;
    {
        // However this side ends, the reader is joined before its lists go.
        struct Join {
            std::thread& thread;
            ~Join()
            {
                if (thread.joinable())
                    thread.join();
            }
        } join{reader};
        laterDone = file ? ReadSide(now, measure, later, error, &thenFailed)
                         : ScanSide(now, later, error, thenFailed);
    }
    if (thenThrew)
        std::rethrow_exception(thenThrew);
    if (!thenRead) {
        std::fprintf(stderr, "tallymap: %s: %s\n", oldFile.c_str(), thenError.c_str());
        return kCannotUse;
    }
    if (!laterDone) {
        std::fprintf(stderr, "tallymap: %s: %s\n", now.c_str(), error.c_str());
        return later.noMemory ? kNoMemory : kCannotUse;
    }
    // The folder both hold: the deeper of the two roots, found in the other's tree.
    std::string root = later.root;
    if (Holds(then.root, later.root)) {
        then.at = platform::FindBelow(then.kept, 0, Below(then.root, later.root));
    } else if (Holds(later.root, then.root)) {
        later.at = platform::FindBelow(later.kept, 0, Below(later.root, then.root));
        root = then.root;
    } else if (then.root != later.root) {
        then.at = platform::KeptTotals::kNone;
    }
    if (then.at == platform::KeptTotals::kNone || later.at == platform::KeptTotals::kNone) {
        std::fprintf(stderr, "tallymap: %s is a scan of %s, which neither is nor holds %s\n",
                     oldFile.c_str(), then.root.c_str(), later.root.c_str());
        return kCannotUse;
    }
    const std::vector<platform::FolderChange> changes =
        platform::CompareKept(then.kept, then.at, later.kept, later.at);
    std::string out;
    for (const std::size_t i : platform::LargestChanges(changes, top)) {
        const platform::FolderChange& c = changes[i];
        std::string path = root == "/" ? std::string() : root;
        for (const std::string& name : platform::NamesOf(changes, i))
            path += "/" + name;
        char figures[96];
        std::snprintf(figures, sizeof figures, "%+lld\t%llu\t%llu\t", (long long)c.Change(),
                      (unsigned long long)c.then, (unsigned long long)c.now);
        out += figures + SingleLineName(path) + "\n";
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("tallymap: stdout");
        return kCannotUse;
    }
    return kOk;
}

}  // namespace headless
