/*
 * Times a folder's permanent removal through the real window, and how long the window's thread is
 * held up meanwhile. Each round makes the folder, scans it into the window, starts two 1 ms timers
 * and calls RemovePath, inside which DeleteAnswer clicks the question. The two timers share one
 * TickGaps: DeleteAnswer takes its longest gap at the click, and the round takes what came after
 * when RemovePath returns. A round counts once the folder is gone from the disk and from the
 * results; the first that fails ends the run with 1.
 */
#include "RemoveWindowBench.h"

#include "ChildProcess.h"
#include "RemoveBench.h"
#include "ScanBench.h"
#include "TallymapApp.h"
#include "document/TallymapDoc.h"
#include "frame/RemovalController.h"
#include "frame/MainFrame.h"
#include "frame/ScanController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace bench {
namespace {

// Compared with the worst round, not the median, so one slow round is enough for MISSED. The
// verdict is printed and does not change the return value.
constexpr double kStallTargetMs = 50.0;  // the window's thread, from the click to the end

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

bool Exists(const std::string& path)
{
    // lstat does not follow a symbolic link, so a link at the path counts as present even when its
    // target is gone.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The longest time the window's thread let a 1 ms timer wait.
class TickGaps {
public:
    TickGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // Ticks arrive while the thread runs an event loop, so a blocked thread shows as one long
        // gap between two of them.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Tick(); });
    }
    void Start()
    {
        m_last = Clock::now();
        m_longest = 0.0;
        m_timer.start();
    }
    // The longest gap since the last call (or Start), the one up to now included.
    double Take()
    {
        // This tick by hand closes the gap still open: with the last tick at 5 ms and the call at
        // 45 ms, those 40 ms count though no timer event came between. Zeroing m_longest then
        // starts a new span from here.
        Tick();
        return std::exchange(m_longest, 0.0);
    }
    void Stop() { m_timer.stop(); }

private:
    void Tick()
    {
        // One reading of the clock ends this gap and starts the next, so no time is lost between
        // them.
        const Clock::time_point now = Clock::now();
        m_longest = std::max(m_longest, Seconds(m_last, now));
        m_last = now;
    }
    QTimer m_timer;
    Clock::time_point m_last{};
    double m_longest = 0.0;
};

// Clicks Delete in the question as soon as it shows, the gaps until then taken apart from
// those after; any other box is answered with its first button and kept as unexpected.
class DeleteAnswer {
public:
    // Works from a timer because RemovePath is still running while the question is up: the modal
    // box's event loop delivers the tick that clicks it. The timer's handler keeps a reference to
    // gaps, which must outlive this object.
    explicit DeleteAnswer(TickGaps& gaps)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, &gaps] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                m_pLast = nullptr;  // the next box may take the same address
                return;
            }
            if (box == m_pLast)
                return;  // answered, not yet closed
            m_pLast = box;
            QAbstractButton* chosen = nullptr;
            // The text must match exactly, so a box whose button reads "&Delete" would land among
            // the unexpected ones.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Delete"))
                    chosen = button;
            if (chosen) {
                ++questions;
                // Taken before the click, because click() runs the connected handlers at once and
                // their work belongs to the gaps after it.
                beforeClick = gaps.Take();
                clicked = Clock::now();
            } else {
                unexpected.push_back(box->text().toStdString());
                // value(0) gives null for a box without buttons, which is then noted but not
                // clicked.
                chosen = box->buttons().value(0);
            }
            if (chosen)
                chosen->click();
        });
        m_timer.start();
    }
    int questions = 0;
    double beforeClick = 0.0;
    Clock::time_point clicked{};
    std::vector<std::string> unexpected;

private:
    QTimer m_timer;
    const QMessageBox* m_pLast = nullptr;
};

bool Shows(const CTallymapDoc& doc, const std::string& name)
{
    for (std::size_t i = 0; i < doc.Results().EntryCount(); ++i)
        if (doc.Results().Entry(int(i))->strFoundName == name)
            return true;
    return false;
}

std::string MsText(const std::vector<double>& seconds)
{
    // Scaled before RunsText: 0.0123 s goes in as 12.3.
    std::vector<double> ms;
    for (const double s : seconds)
        ms.push_back(s * 1000.0);
    return RunsText(ms);
}

}  // namespace

int RunRemoveWindowBench(CTallymapApp& app, const std::string& folder, int rounds)
{
    CMainFrame& frame = *app.MainFrame();
    CTallymapDoc& doc = *app.Document();
    std::printf("Delete Permanently through the window (offscreen) in %s (drive %s), the folder "
                "scanned and shown first, the question answered Delete at once; files of one "
                "byte (sparse), median of %d rounds:\n",
                folder.c_str(), kBranch, rounds);
    // The verdict lines of the shapes, kept back so that they print together after the detailed
    // figures.
    std::vector<std::string> targets;
    TickGaps gaps;
    for (const RemovalShape& shape : kRemovalShapes) {
        // Seconds, one value per completed round; the two stalls become milliseconds when they are
        // printed.
        std::vector<double> after, before, fromClick, whole;
        std::string status;
        for (int r = 0; r < rounds; ++r) {
            const std::string name = shape.name;
            const std::string native = folder + "/" + name;
            std::string error;
            if (!MakeRemovalFolder(native, shape, false, error)) {
                std::cerr << "tallymap_bench_window: " << error << "\n";
                return 1;
            }
            SyncFileSystem(folder);
            // Scanned again each round, since the previous round removed the folder of this name;
            // Shows then confirms that the new one is in the results.
            if (!ScanInWindow(app, kBranch) || !Shows(doc, name)) {
                std::cerr << "tallymap_bench_window: the window does not show " << native << "\n";
                return 1;
            }
            // The same folder as native, named the document's way: the pinned drive with the
            // folder's name below it.
            platform::BranchPath path = platform::BranchPath::Parse(kBranch);
            path.names.push_back(name);

            const DeleteAnswer answer(gaps);
            gaps.Start();
            const Clock::time_point start = Clock::now();
            // The checks below rely on this call returning only after the removal has ended.
            const bool removed = frame.Removal().RemovePath(path, name, false);
            // Read before the last Take, so that the bookkeeping stays out of the wall time.
            const Clock::time_point end = Clock::now();
            const double longest = gaps.Take();
            gaps.Stop();
            // Exactly one question also means that clicked and beforeClick were set; without it
            // the time from the click would count from the clock's epoch.
            if (!answer.unexpected.empty() || answer.questions != 1 || !removed || Exists(native) ||
                Shows(doc, name)) {
                std::cerr << "tallymap_bench_window: " << native << " was not removed ("
                          << answer.questions << " questions"
                          << (answer.unexpected.empty() ? std::string()
                                                        : "; then: " + answer.unexpected.front())
                          << ")\n";
                return 1;
            }
            after.push_back(longest);
            before.push_back(answer.beforeClick);
            fromClick.push_back(Seconds(answer.clicked, end));
            whole.push_back(Seconds(start, end));
            status = frame.GetStatusText(0).toStdString();
        }
        // Needs at least one round: max_element of an empty vector has no element to point at.
        const double worst = *std::max_element(after.begin(), after.end());
        std::printf("\n  %s: %s\n", shape.name, shape.text);
        std::printf("    %-58s %8.3f ms (worst %.3f)  [runs in ms:%s]\n",
                    "longest stall of the window's thread, the click to the end",
                    Median(after) * 1000.0, worst * 1000.0, MsText(after).c_str());
        std::printf("    %-58s %8.3f ms  [runs in ms:%s]\n",
                    "longest stall before the question (opening, measuring)",
                    Median(before) * 1000.0, MsText(before).c_str());
        std::printf("    %-58s %8.3f s   [runs:%s]\n", "the click to the end", Median(fromClick),
                    RunsText(fromClick).c_str());
        std::printf("    %-58s %8.3f s   [runs:%s]\n", "the whole command (RemovePath)",
                    Median(whole), RunsText(whole).c_str());
        std::printf("    status bar after it: %s\n", status.c_str());
        char line[160];
        // A worst round of 0.0123 s reads 12.300 ms and met, while exactly 50 ms is MISSED.
        // snprintf cuts the line at 159 characters.
        std::snprintf(line, sizeof line,
                      "%s: the window's longest stall from the click to the end < %.0f ms: "
                      "%.3f ms (the worst of %d), %s",
                      shape.name, kStallTargetMs, worst * 1000.0, rounds,
                      worst * 1000.0 < kStallTargetMs ? "met" : "MISSED");
        targets.emplace_back(line);
    }
    std::printf("\n  Targets:\n");
    for (const std::string& line : targets)
        std::printf("    %s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace bench
