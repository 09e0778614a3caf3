// Times a scan through the real main window (offscreen) against the document's full scan
// with its handshake through a bare event loop, and du -sb, on one generated tree.
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CompareWindowBench.h"
#include "RemoveBench.h"
#include "RemoveWindowBench.h"
#include "RingsWindowBench.h"
#include "ScanBench.h"
#include "TallymapApp.h"
#include "document/SavedScans.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "kept/RememberedScans.h"
#include "settings/Profile.h"

#include <chrono>
#include <cstdlib>

namespace {

// Both targets only decide between "met" and "missed" in the printout; the exit code does not
// depend on them.
constexpr double kWindowTarget = 1.10;    // x the full scan through a bare event loop
constexpr double kScanFileTarget = 1.20;  // x the window's scan without the scan file

// The steady clock never jumps when the system time is set, so a difference is true elapsed time.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // --compare TREE [ROUNDS] [--peer PROGRAM]...: Compare With in the window instead.
    const bool compare = argc > 2 && std::string(argv[1]) == "--compare";
    // --remove DATA_DIR [ROUNDS]: Delete Permanently in the window, in DATA_DIR/remove-window.
    const bool removal = argc > 2 && std::string(argv[1]) == "--remove";
    // --rings TREE [ROUNDS]: the rings around the pie, made and painted, in the window.
    const bool rings = argc > 2 && std::string(argv[1]) == "--rings";
    // Drops the mode flag, so that the folder is argv[1] and the rounds argv[2] in every mode. The
    // flag itself then stands where the program's name was.
    if (compare || removal || rings) {
        ++argv;
        --argc;
    }
    std::vector<std::string> peers;
    for (int i = 1; compare && i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--peer") {
            peers.push_back(argv[i + 1]);
            // Closes the gap left by the option and its value, and i steps back because a new
            // argument now stands at this place. From "T --peer P 5" the peer P is taken and "T 5"
            // remains, so the 5 is read as the rounds wherever the peers stood. The copy overlaps,
            // which is fine as it moves towards the front.
            std::copy(argv + i + 2, argv + argc, argv + i);
            argc -= 2;
            --i;
        }
    if (argc < 2 || argv[1][0] == '-') {
        std::cerr << "usage: tallymap_bench_window TREE_FOLDER [ROUNDS [THREADS]]\n"
                     "       tallymap_bench_window --compare TREE_FOLDER [ROUNDS] "
                     "[--peer PROGRAM]...\n"
                     "       tallymap_bench_window --remove DATA_DIR [ROUNDS]\n"
                     "       tallymap_bench_window --rings TREE_FOLDER [ROUNDS]\n"
                     "  TREE_FOLDER: a tree made by tallymap_bench_gen "
                     "(DATA_DIR/f<files>-d<folders>/tree)\n"
                     "  THREADS: the Threads setting of both scans (0, the default: one walker "
                     "per processor)\n"
                     "  PROGRAM: another build's tallymap, whose --compare of the same two "
                     "files is timed too\n"
                     "  --remove: Delete Permanently of 100000 files through the window, in "
                     "DATA_DIR/remove-window: the longest stall of the window's thread\n"
                     "  --rings: five levels around the pie from the kept totals, made and "
                     "painted at 1280 x 900\n";
        return 2;
    }
    // The removal mode is given the data folder and works only in a subfolder of it; the others
    // scan the folder they are given.
    const std::string tree = removal ? std::string(argv[1]) + "/remove-window" : argv[1];
    // atoi gives 0 for text that is no number, and the maximum turns that or a negative count into
    // one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // Declared before the application objects, so it is destroyed after them: the temporary
    // folder, with the profile and the kept scan files, outlives the window that uses it.
    QTemporaryDir profileDir;
    std::string error;
    if (removal && !bench::PrepareRemovalDir(tree, error)) {
        std::cerr << "tallymap_bench_window: " << error << "\n";
        return 1;
    }
    // isValid is tested first, so the path is used only when the folder exists. In that case error
    // is still empty, and the message supplies its own text.
    if (!profileDir.isValid() ||
        !bench::PinBranchFolder(profileDir.path().toStdString(), tree, error)) {
        std::cerr << "tallymap_bench_window: " << (error.empty() ? "no temporary folder" : error)
                  << "\n";
        return 1;
    }
    // Written before the application is built, and only when a third argument was given; the
    // heading prints 0 otherwise.
    if (argc > 3 && !platform::WriteProfileString("Option", "Threads", argv[3])) {
        std::cerr << "tallymap_bench_window: cannot write the temporary profile\n";
        return 1;
    }
    // Qt needs this object before any widget, and it picks the platform plugin here, which is why
    // QT_QPA_PLATFORM is set above. That call does not overwrite, so a value already in the
    // environment wins.
    QApplication qapp(argc, argv);
    CTallymapApp app;
    if (!app.InitInstance()) {
        std::cerr << "tallymap_bench_window: the window could not be built\n";
        return 1;
    }
    // Each other mode takes over the built window, and its result is the exit code. None of them
    // goes on to the scans below.
    if (compare)
        return bench::RunCompareWindowBench(app, tree, rounds, TALLYMAP_BINARY, peers);
    if (removal)
        return bench::RunRemoveWindowBench(app, tree, rounds);
    if (rings)
        return bench::RunRingsWindowBench(app, tree, rounds);
    // Empty when du is not found; duTimes then stays empty and the lines about du are left out.
    const std::string du = bench::FindProgram("du");
    // The scan that keeps its scan file (RememberScans) keeps it here, not in the user's.
    const std::string scans = profileDir.path().toStdString() + "/scans";
    platform::UseRememberedScansFolder(scans);
    // Changes the two settings on a copy and hands the whole set back, so the document's other
    // options stay as they were. At most one scan is to be remembered, so the rounds do not pile
    // up files.
    const auto remember = [&app](bool on) {
        CDocOptions options = app.Document()->Options();
        options.m_bRememberScans = on;
        options.m_nRememberedScans = 1;
        app.Document()->SetOptions(options);
    };

    // One untimed pass warms the caches; then the three methods take turns.
    bench::RunFullScan();
    // window and withFile hold the time until the results are shown, without and with the scan
    // file; fileWhole holds the time until ScanInWindow has returned with the file kept. core is
    // the scan through the bare event loop.
    std::vector<double> window, withFile, fileWhole, core, duTimes;
    // The results are shown before the scan file's end is made: both moments are timed.
    auto start = std::chrono::steady_clock::now();
    double shown = 0.0;
    // The handler holds start and shown by reference, so it measures from the latest reset of
    // start. It has to have run before ScanInWindow returns, since shown is read right after.
    QObject::connect(app.Document(), &CTallymapDoc::scanFinished, app.Document(),
                     [&] { shown = Seconds(start); });
    for (int r = 0; r < rounds; ++r) {
        for (const bool keep : {false, true}) {
            remember(keep);
            // Taken after the options are set, so that changing them is not part of the time.
            start = std::chrono::steady_clock::now();
            if (!ScanInWindow(app, bench::kBranch)) {
                std::cerr << "tallymap_bench_window: no scan started in the window\n";
                return 1;
            }
            // Read before anything else is done. If the results came at 2.0 s and the call
            // returned at 2.3 s, withFile gets 2.0 and fileWhole 2.3.
            const double whole = Seconds(start);
            (keep ? withFile : window).push_back(shown);
            if (keep)
                fileWhole.push_back(whole);
            // Without a file the round would not have measured what its row is named for, so the
            // run ends here with the document's own note.
            if (keep && app.Document()->SavedScans().LastScanFile().empty()) {
                std::cerr << "tallymap_bench_window: the scan file was not kept: "
                          << app.Document()->SavedScans().ScanFileNote() << "\n";
                return 1;
            }
        }
        // The loop above ends with keeping switched on; it is switched off again before the other
        // methods take their turn.
        remember(false);
        const bench::ScanTiming full = bench::RunFullScan();
        if (!full.ok) {
            std::cerr << "tallymap_bench_window: " << full.error << "\n";
            return 1;
        }
        core.push_back(full.seconds);
        if (!du.empty())
            duTimes.push_back(bench::RunChild({du, "-sb", tree}).seconds);
    }
    // Needs at least one entry. The round count is never below 1, which fills the other lists, and
    // duTimes is tested before each use.
    const auto best = [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    };
    std::printf("Tree %s, warm cache, Threads=%s, best of %d interleaved rounds:\n", tree.c_str(),
                argc > 3 ? argv[3] : "0", rounds);
    std::printf("  scan in the window (offscreen)       %8.3f s\n", best(window));
    std::printf("  scan in the window, scan file kept   %8.3f s (the file whole: %.3f s)\n",
                best(withFile), best(fileWhole));
    std::printf("  full scan, bare event loop           %8.3f s\n", best(core));
    if (!duTimes.empty())
        std::printf("  du -sb                               %8.3f s\n", best(duTimes));
    // Best against best, which may come from different rounds: 2.1 s in the window and 2.0 s bare
    // give 1.050, within the target.
    const double ratio = best(window) / best(core);
    std::printf("  window / bare event loop: %.3f x (target <= %.2f x: %s)\n", ratio, kWindowTarget,
                ratio <= kWindowTarget ? "met" : "missed");
    if (!duTimes.empty())
        std::printf("  window / du -sb: %.3f x\n", best(window) / best(duTimes));
    // Compares the moments the results were shown; the extra wait for the finished file is left
    // out of the target and printed as a ratio of its own.
    const double fileRatio = best(withFile) / best(window);
    std::printf(
        "  scan file kept / without: %.3f x (target <= %.2f x: %s); the file whole: %.3f x\n",
        fileRatio, kScanFileTarget, fileRatio <= kScanFileTarget ? "met" : "missed",
        best(fileWhole) / best(window));
    // Read while the temporary folder still exists, as the file goes with it when main returns. An
    // empty list only leaves the line out.
    const std::vector<platform::RememberedScan> kept = platform::ListRememberedScans(scans);
    if (!kept.empty())
        std::printf("  the kept scan file (zstd): %.1f MiB\n",
                    double(kept.front().fileBytes) / (1024.0 * 1024.0));
    return 0;
}
