// Times a folder's history over 100 remembered scans of one generated tree: `tallymap
// --history` as a whole process, and the History window reading the same scans, both from
// the summaries kept beside the scans; and the first use of scans kept without a summary.
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ChildProcess.h"
#include "TreeGen.h"
#include "dialogs/HistoryDlg.h"
#include "document/ExportWalk.h"
#include "document/ScanHistory.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "fs/Drives.h"
#include "fs/FolderLocation.h"
#include "kept/RememberedScans.h"
#include "kept/ScanSummary.h"

namespace {

// Compared with the fastest round only, both for the whole process and for the window. A miss
// changes the printed word, not the exit status.
constexpr double kHistoryTarget = 0.2;  // seconds, 100 scans of the 1,000,000-file tree
// Counts the real scan file as well as its links, and is also the number of points the window has
// to show for a round to count.
constexpr int kScans = 100;

double Seconds(std::chrono::steady_clock::time_point since)
{
    // The double-based duration keeps fractions, so 150 ms comes back as 0.15. A steady clock
    // keeps changes to the system time out of the result.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Returns 2 for bad usage and 1 when a setup step or a run fails. Every figure is printed at the
// end, so a failure part way prints no results.
int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::cerr << "usage: tallymap_bench_history DATA_DIR [ROUNDS]\n";
        return 2;
    }
    const std::string dataDir = argv[1];
    // atoi gives 0 for text that isn't a number, and max lifts that to 1, so "abc", "0" and "-3"
    // all mean one round. With at least one round, the sample vectors are never empty when their
    // minimum is taken below.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const bench::TreeSpec shape;
    bench::TreeInfo info;
    std::string error;
    const std::string outDir = bench::TreeFolder(dataDir, shape);
    if (!bench::EnsureTree(outDir, shape, info, error, std::cerr)) {
        std::cerr << error << "\n";
        return 1;
    }
    const std::string tree = bench::TreePath(outDir);

    // A profile and a state folder of the benchmark's own, for this process and the child.
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
    ::setenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Has to come after the setenv calls, because Qt picks its platform plugin while the
    // application object is constructed.
    QApplication app(argc, argv);

    const platform::LocatedFolder found = platform::LocateFolder(tree, platform::Drives());
    if (found.error != platform::LocatedFolder::Error::None) {
        std::cerr << tree << ": " << platform::LocateErrorText(found) << "\n";
        return 1;
    }
    CTallymapDoc doc;
    doc.SetBranch(found.location);
    // The document's own form of the branch is what goes into the scan names, the window and the
    // final load, so all three refer to the same folder.
    const std::string branch = doc.GetBranch();
    const std::string folder = platform::RememberedScansFolder();
    if (!platform::MakeRememberedScansFolder(folder, error)) {
        std::cerr << error << "\n";
        return 1;
    }

    // One real scan file and its summary; the other 99 scans are links to it, summaries
    // copies of its own, a day apart.
    const std::int64_t start = 1798113600;
    const std::string first = folder + "/" + platform::RememberedScanName(branch, start);
    if (!WriteNcduExport(first, tree, {}, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    platform::KeptTotals totals;
    formats::NcduScanInfo scanInfo;
    if (!formats::ReadNcduExport(first, {}, totals, scanInfo, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    // Index i stands for day i after the start, and the real file stays at index 0. The summary
    // loop and the clean-up at the end both depend on this order.
    std::vector<std::string> scans{first};
    for (int i = 1; i < kScans; ++i) {
        // For i = 99 the time is 1798113600 + 8553600 = 1806667200.
        scans.push_back(folder + "/" + platform::RememberedScanName(branch, start + 86400 * i));
        // Hard links give every name the full content of the scan without storing it again. They
        // need both names on one file system, which sharing a folder provides.
        if (::link(first.c_str(), scans.back().c_str()) != 0) {
            std::perror(scans.back().c_str());
            return 1;
        }
    }
    const auto summarise = [&] {
        for (std::size_t i = 0; i < scans.size(); ++i) {
            // Only the scan time varies between summaries; the other totals stay as read from the
            // one real scan.
            totals.scannedAt = start + 86400 * std::int64_t(i);
            if (!platform::WriteScanSummary(platform::SummaryPathFor(scans[i]),
                                            platform::SummarizeKept(totals), error)) {
                std::cerr << error << "\n";
                std::exit(1);
            }
        }
    };
    // Must run before the timed rounds, which measure reading history from summaries that already
    // exist.
    summarise();
    // What a kept scan adds to its walk: the summary from the walk's totals, written.
    std::vector<double> summaryCost;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!platform::WriteScanSummary(platform::SummaryPathFor(first),
                                        platform::SummarizeKept(totals), error)) {
            std::cerr << error << "\n";
            return 1;
        }
        summaryCost.push_back(Seconds(t0));
    }

    std::vector<double> process, window;
    long peakKib = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round takes one process sample and then one window sample, so slow spells on the
        // machine tend to touch both series.
        const bench::ChildResult run = bench::RunChild({TALLYMAP_BINARY, "--history", tree});
        if (run.exitCode != 0) {
            std::cerr << "--history failed: " << run.error << "\n";
            return 1;
        }
        process.push_back(run.seconds);
        // Memory keeps the highest value over the rounds, while the times are judged by their
        // lowest.
        peakKib = std::max(peakKib, run.maxRssKib);

        const auto t0 = std::chrono::steady_clock::now();
        // Built afresh inside the loop and destroyed at the end of each round, so no round reuses
        // an already loaded window. The formatter holds doc by reference, which is fine because
        // doc outlives the dialog.
        CHistoryDlg dlg(branch, DocPalette(), false, [&](double d) {
            return QString::fromStdString(doc.Options().FormatSize(d));
        });
        // No app.exec() runs here, so events are pumped by hand until the dialog reports that it
        // has loaded.
        while (!dlg.Loaded())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        window.push_back(Seconds(t0));
        // Guards the timing: a window that found fewer scans would look fast for the wrong reason.
        if (dlg.History().points.size() != std::size_t(kScans)) {
            std::cerr << "the window read " << dlg.History().points.size() << " scans\n";
            return 1;
        }
    }
    // The first use of scans kept without a summary: each scan file read once.
    for (const std::string& scan : scans)
        ::unlink(platform::SummaryPathFor(scan).c_str());
    const std::size_t legacy = 5;
    // Removes indexes 5 to 99, leaving five scans. Unlinking a hard link drops just that name, so
    // the content remains reachable through the names that are left.
    for (std::size_t i = legacy; i < scans.size(); ++i)
        ::unlink(scans[i].c_str());
    const auto t0 = std::chrono::steady_clock::now();
    // Called directly, with no window or child process, and timed once, not per round.
    const ScanHistory read = LoadScanHistory(folder, branch);
    const double legacySeconds = Seconds(t0);

    // The minimum is the run least disturbed by other work: samples of 0.15, 0.12 and 0.19 give
    // 0.12.
    const double best = *std::min_element(process.begin(), process.end());
    const double bestWindow = *std::min_element(window.begin(), window.end());
    std::printf("History of %s (%ld files, %ld folders), %d remembered scans, %d rounds\n",
                tree.c_str(), info.shape.files, info.shape.folders, kScans, rounds);
    std::printf(
        "  --history (whole process)   %.4f s  peak %ld KiB  target < %.2f s: %s  [runs:%s]\n",
        best, peakKib, kHistoryTarget, best < kHistoryTarget ? "met" : "MISSED",
        bench::RunsText(process).c_str());
    std::printf("  History window (read+draw)  %.4f s  target < %.2f s: %s  [runs:%s]\n",
                bestWindow, kHistoryTarget, bestWindow < kHistoryTarget ? "met" : "MISSED",
                bench::RunsText(window).c_str());
    std::printf("  a kept scan's summary (from its totals, written)  %.2f ms  [runs:%s]\n",
                1000 * *std::min_element(summaryCost.begin(), summaryCost.end()),
                bench::RunsText(summaryCost).c_str());
    // The last figure shows how many points were loaded, to be compared with the first; here the
    // count is printed, not enforced.
    std::printf("  first use, %zu scans without summaries: %.3f s (%.3f s a scan), %zu read\n",
                legacy, legacySeconds, legacySeconds / double(legacy), read.points.size());
    return 0;
}
