#include "Headless.h"

#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "formats/NcduJson.h"
#include "platform/Drives.h"
#include "platform/FolderLocation.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/ioctl.h>

namespace headless {
namespace {

// One line on stderr that follows the folder being summed, when stderr is a terminal.
class TerminalProgress final : public CProgressBox {
public:
    TerminalProgress() : m_bShow(::isatty(STDERR_FILENO) != 0) {}
    ~TerminalProgress() override
    {
        if (m_bShow && m_bShown)
            std::fputs("\r\033[K", stderr);
    }
    void SetText(const std::string& text) override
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
        const std::string shown =
            text.size() > width ? "..." + text.substr(text.size() - (width - 3)) : text;
        std::fprintf(stderr, "\r\033[K%s", shown.c_str());
        m_bShown = true;
    }

private:
    bool m_bShow;
    bool m_bShown = false;
    std::chrono::steady_clock::time_point m_last{};
};

// The window side for a run without a window: messages to stderr, the scan's messages
// through a queue the main thread waits on.
class ConsoleHost final : public CDocHost {
public:
    void SetStatusText(const std::string&) override {}
    void SetWindowTitle(const std::string&) override {}
    void MessageBox(const std::string& text) override
    {
        std::string line = text;
        for (std::size_t pos; (pos = line.find("\n\n")) != std::string::npos;)
            line.replace(pos, 2, ": ");
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        std::fprintf(stderr, "tallymap: %s\n", line.c_str());
        m_bFailed = true;
    }
    std::unique_ptr<CProgressBox> CreateProgressBox() override
    {
        return std::make_unique<TerminalProgress>();
    }
    void DeleteAllSizeListRows() override {}
    void InsertSizeListRow(int, const std::string&) override {}
    void PostScanMessage(int message) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(message);
        }
        m_cv.notify_one();
    }
    void UpdateAllViews() override {}
    void MessageBeep() override {}

    // Plays the window's part of the handshake until the scan has ended.
    void RunScan(CTallymapDoc& doc)
    {
        while (doc.IsScanning()) {
            int message = 0;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return !m_queue.empty(); });
                message = m_queue.front();
                m_queue.pop_front();
            }
            if (message == UM_SCANPROGRESS) {
                if (CProgressBox* box = doc.ProgressBox())
                    box->SetText(doc.ProgressText());
                doc.AcknowledgeProgress();
            } else if (message == UM_SCANDONE) {
                doc.FinishScan();
            }
        }
    }
    bool Failed() const { return m_bFailed; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int> m_queue;
    bool m_bFailed = false;
};

}  // namespace

namespace {

// The report of the document's branch once it has results, on stdout.
int PrintReport(ConsoleHost& host, CTallymapDoc& doc, bool lf)
{
    host.RunScan(doc);
    if (host.Failed() || !doc.HaveResults())
        return kCannotUse;
    std::string text = BuildExportText(doc);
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
    return kOk;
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
    ConsoleHost host;
    CTallymapDoc doc(host);
    doc.SetBranch(found.location);
    doc.Rescan();
    return PrintReport(host, doc, lf);
}

int RunOpenReport(const std::string& scanFile, bool lf)
{
    ConsoleHost host;
    CTallymapDoc doc(host);
    std::string error;
    const char letter = doc.OpenScanFile(scanFile, error);
    if (!letter) {
        std::fprintf(stderr, "tallymap: %s: %s\n", scanFile.c_str(), error.c_str());
        return kCannotUse;
    }
    doc.SetBranch(std::string(1, letter) + ":");
    doc.ShowBranch();
    return PrintReport(host, doc, lf);
}

int RunExport(const std::string& file, const std::string& nativePath)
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
    TerminalProgress line;
    std::string error;
    formats::NcduExportCounts counts;
    const bool ok = formats::WriteNcduExport(
        file, found.canonical.empty() ? nativePath : found.canonical, options.m_scan, error,
        [&line](const formats::NcduExportProgress& p) {
            line.SetText(std::string(p.folder));
            return true;
        },
        &counts);
    if (!ok) {
        std::fprintf(stderr, "tallymap: %s\n", error.c_str());
        return kCannotUse;
    }
    return kOk;
}

}  // namespace headless
