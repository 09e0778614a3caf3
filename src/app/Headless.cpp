#include "Headless.h"

#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "formats/NcduJson.h"
#include "platform/Drives.h"
#include "platform/FolderLocation.h"
#include "platform/KeptCompare.h"
#include "platform/Memory.h"
#include "results/DisplayName.h"
#include "platform/WholeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <sys/ioctl.h>

namespace headless {
namespace {

// One line on stderr that follows the folder being summed, when stderr is a terminal.
class TerminalProgress final {
public:
    TerminalProgress() : m_bShow(::isatty(STDERR_FILENO) != 0) {}
    ~TerminalProgress()
    {
        if (m_bShow && m_bShown)
            std::fputs("\r\033[K", stderr);
    }
    void SetText(std::string_view text)
    {
        // A tenth of a second between lines is plenty for the eye and costs the walk nothing.
        const auto now = std::chrono::steady_clock::now();
        if (!m_bShow || now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        winsize ws{};
        const std::size_t width =
            ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1 : 79;
        // The end of the path is the part that moves.
        const std::string shown = text.size() > width
                                      ? "..." + std::string(text.substr(text.size() - (width - 3)))
                                      : std::string(text);
        std::fprintf(stderr, "\r\033[K%s", shown.c_str());
        m_bShown = true;
    }

private:
    bool m_bShow;
    bool m_bShown = false;
    std::chrono::steady_clock::time_point m_last{};
};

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
    return kCannotUse;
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
    if (count > std::min<std::uint64_t>(paths.size(), kUnreadableNamed))
        std::fprintf(
            stderr, "tallymap: and %llu more\n",
            (unsigned long long)(count - std::min<std::uint64_t>(paths.size(), kUnreadableNamed)));
    return kSomeUnreadable;
}

// Waits for the showing to end, following the walk on the terminal, then writes the report
// of the document's results on stdout.
int PrintReport(CTallymapDoc& doc, const CTallymapDoc::Showing& showing, bool lf)
{
    if (showing.how == CTallymapDoc::Showing::How::Refused)
        return Fail(showing.error);
    {
        TerminalProgress line;
        const QMetaObject::Connection follow =
            QObject::connect(&doc.Job(), &CScanJob::progress,
                             [&line](const std::string& text) { line.SetText(text); });
        WaitForScan(doc.Job());
        QObject::disconnect(follow);
    }
    if (doc.ScanFailure())
        return Fail(doc.ScanFailure());
    if (!doc.HaveResults())
        return kCannotUse;
    std::string text = BuildExportText(doc.Results(), doc.Options().m_nUnits);
    if (lf) {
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

int RunReport(const std::string& nativePath, bool lf)
{
    const platform::LocatedFolder found = platform::LocateFolder(nativePath, platform::Drives());
    if (found.error != platform::LocatedFolder::Error::None) {
        std::fprintf(stderr, "tallymap: %s: %s\n", nativePath.c_str(),
                     platform::LocateErrorText(found).c_str());
        return kCannotUse;
    }
    CTallymapDoc doc;
    // A report is a look, not a scan to keep: RememberScans is the window's.
    CDocOptions options = doc.Options();
    options.m_bRememberScans = false;
    doc.SetOptions(options);
    doc.SetBranch(found.location);
    return PrintReport(doc, doc.Rescan(), lf);
}

int RunOpenReport(const std::string& scanFile, bool lf)
{
    CTallymapDoc doc;
    // Read on the scan's worker, as a disk is scanned; the branch is then the file's drive.
    return PrintReport(doc, doc.OpenScanFile(scanFile), lf);
}

int RunOpenReport(const std::vector<std::string>& scanFiles, bool lf)
{
    if (scanFiles.size() == 1)
        return RunOpenReport(scanFiles.front(), lf);
    CTallymapDoc doc;
    return PrintReport(doc, doc.OpenScanFiles(scanFiles), lf);
}

int RunMerge(const std::string& file, const std::vector<std::string>& parts)
{
    // Ctrl+C, a hang-up or a kill leave no half-written file behind.
    platform::RemoveTemporariesOnSignals();
    TerminalProgress line;
    std::string error;
    if (!formats::WriteNcduMerge(
            file, parts, error, [&line](std::uint64_t bytesRead, std::uint64_t fileBytes) {
                line.SetText(
                    std::to_string(bytesRead * 100 / std::max<std::uint64_t>(fileBytes, 1)) +
                    "% of the scan files read");
                return true;
            })) {
        std::fprintf(stderr, "tallymap: %s\n", error.c_str());
        return kCannotUse;
    }
    return kOk;
}

int RunExport(const std::string& file, const std::string& nativePath, bool ownFiles)
{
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
    const bool ok = formats::WriteNcduExport(
        file, found.canonical.empty() ? nativePath : found.canonical, options.m_scan, error,
        [&line](const formats::NcduExportProgress& p) {
            line.SetText(p.folder);
            return true;
        },
        &counts, platform::OrderedOutput::kDefaultBudget, ownFiles);
    if (!ok) {
        std::fprintf(stderr, "tallymap: %s\n", error.c_str());
        return kCannotUse;
    }
    return UnreadableStatus(counts.unreadable, counts.unreadablePaths);
}

namespace {

// One side of a comparison: kept totals and the native path of the folder they start at.
struct Side {
    platform::KeptTotals kept;
    std::string root;
    std::uint32_t at = 0;
};

bool ReadSide(const std::string& file, Side& side, std::string& error)
{
    formats::NcduScanInfo info;
    // A comparison of totals has no use for the files by name.
    formats::NcduReadLimits limits;
    limits.keepFiles = false;
    if (!formats::ReadNcduExport(file, CDocOptions::FromProfile().m_scan, side.kept, info, error,
                                 limits))
        return false;
    side.root = platform::ResolvedPath(info.rootPath);
    return true;
}

bool ScanSide(const std::string& folder, Side& side, std::string& error)
{
    const platform::LocatedFolder found = platform::LocateFolder(folder, platform::Drives());
    if (found.error != platform::LocatedFolder::Error::None) {
        error = platform::LocateErrorText(found);
        return false;
    }
    CTallymapDoc doc;
    doc.SetBranch(found.location);
    const CTallymapDoc::Showing showing = doc.Rescan();
    if (showing.how == CTallymapDoc::Showing::How::Refused) {
        error = showing.error.text;
        return false;
    }
    TerminalProgress line;
    QObject::connect(&doc.Job(), &CScanJob::progress,
                     [&line](const std::string& text) { line.SetText(text); });
    WaitForScan(doc.Job());
    if (doc.Kept().empty()) {
        error = "it holds more folders than the KeepFolders setting lets a scan keep";
        return false;
    }
    side.kept = doc.Kept();
    side.root = found.canonical.empty() ? platform::ResolvedPath(folder) : found.canonical;
    return true;
}

std::vector<std::string> Below(const std::string& outer, const std::string& inner)
{
    std::vector<std::string> names;
    std::string rest = inner.substr(outer == "/" ? 1 : outer.size() + 1);
    for (std::size_t pos; !rest.empty(); rest.erase(0, pos == std::string::npos ? pos : pos + 1)) {
        pos = rest.find('/');
        names.push_back(rest.substr(0, pos));
    }
    return names;
}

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
    std::string error;
    if (!ReadSide(oldFile, then, error)) {
        std::fprintf(stderr, "tallymap: %s: %s\n", oldFile.c_str(), error.c_str());
        return kCannotUse;
    }
    struct stat st {};
    const bool file = ::stat(now.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!(file ? ReadSide(now, later, error) : ScanSide(now, later, error))) {
        std::fprintf(stderr, "tallymap: %s: %s\n", now.c_str(), error.c_str());
        return kCannotUse;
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
