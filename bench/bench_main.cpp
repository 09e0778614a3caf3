// Times the scan engine, the full scan with its progress handshake, du and ncdu on one
// generated tree, warm cache. See README.md for the commands.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ExportBench.h"
#include "NcduExport.h"
#include "RemoveBench.h"
#include "ScanBench.h"
#include "ShapeBench.h"
#include "TreeGen.h"
#include "kept/KeptLookup.h"
#include "results/DisplayName.h"
#include "scan/ScanEngine.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <numeric>

namespace {

// Compares the scan engine with du, ncdu and gdu on generated trees and prints times, totals, peak
// memory and whether the targets below were met. main picks one mode from the arguments; the
// default mode hands a tree to MeasureTree, which gathers timings in Series through Add and
// AddChild and prints them with PrintRow. The scans work on whatever tree PinBranchFolder last
// wrote into the profile folder, so a tree must be pinned before the engine runs, and pinned again
// after a step that pinned another. Peak memory comes from running this same program again as a
// child, which prints key and value pairs for the parent to read.
constexpr double kEngineTarget = 0.90;       // x du -sb, one walker
constexpr double kFullScanTarget = 1.00;     // x du -sb
constexpr double kWalkersTarget = 0.15;      // x du -sb, one walker per processor (8 or more)
constexpr double kPinnedTarget = 0.60;       // x du -sb, pinned to two processors
constexpr double kFullOverWalkers = 1.20;    // full scan x the engine's walkers
constexpr double kColdTarget = 0.70;         // x the parallel peer, cold caches
constexpr double kDefaultSlowdown = 1.03;    // new options off, against the plain walk
constexpr double kDiskUsageSlowdown = 1.05;  // DiskUsage=1 against the default
// Peak limits are in KiB, the unit of the peak_kib figure they are compared with: 24 * 1024 is
// 24576 KiB, which MiB prints as "24.00 MiB".
constexpr long kPeakTargetKib = 24 * 1024;   // engine's peak resident memory, kept totals
constexpr long kGrowthTargetKib = 6 * 1024;  // from the 100,000-file tree to the 1,000,000-file one
// Compared with the median of the drill-down passes, not with the best one.
constexpr double kDrillTargetMs = 50.0;      // entries of a 5,000-folder branch from kept totals
// Part of the wide tree's folder name and of its stamp, so another value makes a separate tree
// instead of reusing the old one.
constexpr long kWideFolders = 5000;

// Writes a number with a comma wherever the digits still to come are a multiple of three. For
// 1234567 that is before index 1 (six left) and index 4 (three left), giving "1,234,567".
std::string Grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The test for i > 0 keeps a comma from the front of numbers such as 123456, whose length
        // is itself a multiple of three.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// Like Grouped but with a sign on every value: 1234 gives "+1,234", -1234 gives "-1,234" and zero
// gives "+0".
std::string Signed(std::int64_t n)
{
    std::string text(1, n < 0 ? '-' : '+');
    // The negation is done in unsigned arithmetic because the smallest 64-bit value has no
    // positive counterpart, and negating it as signed would overflow.
    text += Grouped(n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n));
    return text;
}

std::string MiB(long kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", double(kib) / 1024.0);
    return text;
}

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

// The successful runs of one method. Add and AddChild push a wall time and a processor time
// together, so both vectors have the same length; failure holds the latest reason a run gave no
// time, or why the program could not be run.
struct Series {
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::string failure;

    bool Empty() const { return seconds.empty(); }
    // Needs at least one run: on an empty series min_element returns the end, which must not be
    // read. Callers test Empty first.
    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    // Taken apart from Best, so the two figures in a row may come from different runs.
    double BestCpu() const { return *std::min_element(cpu.begin(), cpu.end()); }
};

// What the engine child printed, by key. The keys are the words in EngineChild's printf, so the
// two must change together.
struct EngineChildReport {
    bool ok = false;
    std::string error;
    std::map<std::string, std::string> values;
    // Gives 0 for a key the child did not print. It serves for plain counts such as kept_folders
    // as well as for sizes.
    long Kib(const std::string& key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? 0 : std::atol(it->second.c_str());
    }
};

// Reads the link to the running executable, so that the child is this very build whatever the
// working directory or PATH. Empty when the link cannot be read.
std::string SelfPath()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

// The engine's memory, measured in a process of its own so that nothing the event loop or
// the full scans allocated counts. threads < 0: the plain walk as the document runs it.
EngineChildReport MeasureEngineMemory(const std::string& tree, int threads)
{
    EngineChildReport report;
    std::string output;
    // The arguments must fit the test at the top of main: --engine-child, the tree, the number of
    // walkers. No fifth argument is passed, so the child measures with disk usage off.
    const bench::ChildResult child =
        bench::RunChild({SelfPath(), "--engine-child", tree, std::to_string(threads)},
                        [&](const char* data, std::size_t size) { output.append(data, size); });
    if (!child.started || child.exitCode != 0) {
        report.error = child.started
                           ? "the engine child failed (exit " + std::to_string(child.exitCode) + ")"
                           : child.error;
        return report;
    }
    // The output is read as pairs of words split at white space, so a key or value with a blank in
    // it would shift every pair after it.
    std::istringstream in(output);
    std::string key, value;
    while (in >> key >> value)
        report.values[key] = value;
    // A clean exit alone is not enough: without peak_kib there is no figure to report, and the
    // result counts as not measured.
    report.ok = report.values.count("peak_kib") > 0;
    if (!report.ok)
        report.error = "the engine child printed no figures";
    return report;
}

// A thread count of 0 leaves the number of walkers to the engine, the number that WalkersFor(0)
// gives.
platform::ScanOptions Options(int threads, bool diskUsage = false)
{
    platform::ScanOptions options;
    options.threads = threads;
    options.diskUsage = diskUsage;
    return options;
}

// Body of the child process: makes its own temporary profile, pins the tree there, runs one pass
// and prints the figures MeasureEngineMemory reads. A negative thread count takes the plain walk,
// for which kept_folders stays 0.
int EngineChild(const std::string& tree, int threads, bool diskUsage)
{
    QTemporaryDir profileDir;
    std::string error;
    if (!profileDir.isValid() ||
        !bench::PinBranchFolder(profileDir.path().toStdString(), tree, error)) {
        std::cerr << "tallymap_bench: " << (error.empty() ? "no temporary folder" : error) << "\n";
        return 1;
    }
    // Both baselines are read before the engine exists, so the report can show how much of the
    // peak the process had already used by then.
    const long peakBefore = bench::PeakRssKib();
    const long rssBefore = bench::CurrentRssKib();
    bench::ScanTiming timing;
    std::size_t keptFolders = 0;
    {
        bench::EngineBench engine;
        if (threads < 0) {
            timing = engine.Run();
        } else {
            timing = engine.RunEngine(Options(threads, diskUsage));
            // Counted inside the block because the kept totals are reached through the engine,
            // which is gone at the closing brace.
            keptFolders = engine.Kept().folders.size();
        }
    }
    // The peak is a high-water mark, so reading it after the engine is destroyed still includes
    // what the walk held.
    const long peak = bench::PeakRssKib();
    std::printf("peak_kib %ld\nbefore_peak_kib %ld\nbefore_rss_kib %ld\nbytes %.0f\nfiles %ld\n"
                "folders %ld\nkept_folders %zu\nseconds %.6f\n",
                peak, peakBefore, rssBefore, timing.totals.bytes, timing.totals.files,
                timing.totals.folders, keptFolders, timing.seconds);
    return 0;
}

// Prints one line of a timing table, or the failure text when no run succeeded. A duBest of 0
// means du gave no time, and the ratio column shows a dash instead of dividing by zero. With a
// best of 0.45 s against du's 0.60 s the ratio reads 0.75.
void PrintRow(const char* name, const Series& s, double duBest, const char* note = "")
{
    if (s.Empty()) {
        std::printf("  %-40s %s\n", name, s.failure.c_str());
        return;
    }
    const std::string runs = bench::RunsText(s.seconds);
    if (duBest > 0.0)
        std::printf("  %-40s %8.3f s %8.2f x du %8.3f s  [runs:%s]%s\n", name, s.Best(),
                    s.Best() / duBest, s.BestCpu(), runs.c_str(), note);
    else
        std::printf("  %-40s %8.3f s %13s %8.3f s  [runs:%s]%s\n", name, s.Best(), "-", s.BestCpu(),
                    runs.c_str(), note);
}

// Takes bytes as a double, as the engine's totals hold them; whole numbers up to 2 to the power 53
// are exact in that form, so the printed digits are the true ones below that.
void PrintTotals(const char* name, double bytes, long files, long folders, const std::string& note)
{
    std::printf("  %-28s %24s bytes %10s files %8s folders  %s\n", name,
                Grouped(std::uint64_t(bytes)).c_str(), Grouped(std::uint64_t(files)).c_str(),
                Grouped(std::uint64_t(folders)).c_str(), note.c_str());
}

// Records one engine run. A failed run adds no time, so it cannot pass for a fast one, and its
// message shows in the table when no other run of the series succeeded.
void Add(Series& series, const bench::ScanTiming& t)
{
    if (t.ok) {
        series.seconds.push_back(t.seconds);
        series.cpu.push_back(t.cpuSeconds);
    } else {
        series.failure = "failed: " + t.error;
    }
}

// Runs a peer program; its output goes to out when given.
void AddChild(Series& series, const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::string text;
    const bench::ChildResult r =
        out ? bench::RunChild(args, [&](const char* p, std::size_t n) { text.append(p, n); })
            : bench::RunChild(args);
    // Only a clean exit counts as a timed run; a program that stops early with an error would
    // otherwise look quick. The caller's text is also left as it was after a failure.
    if (r.started && r.exitCode == 0) {
        series.seconds.push_back(r.seconds);
        series.cpu.push_back(r.cpuSeconds);
        if (out)
            *out = text;
    } else {
        series.failure = "failed: " + (r.started ? "exit " + std::to_string(r.exitCode) : r.error);
    }
}

// Processors this process may run on (taskset narrows them).
int AllowedCpus()
{
    // Asks for the affinity mask of this process, not the number of processors in the machine, so
    // under taskset with two processors it gives 2. Gives 0 when the mask cannot be read.
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// A branch with kWideFolders sub-folders of two files each, made once under the data folder.
bool EnsureWideTree(const std::string& outDir, std::string& tree, std::string& error)
{
    tree = outDir + "/tree";
    const std::string stamp = outDir + "/stamp";
    // The stamp must match to the last character, newline included, for the tree to be reused.
    const std::string expected = "tallymap-bench-wide " + std::to_string(kWideFolders) + "\n";
    {
        std::ifstream in(stamp);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text == expected)
            return true;
    }
    std::error_code ec;
    // Without a matching stamp a non-empty folder cannot be told from someone's own files, so it
    // is refused rather than cleared. A missing or empty folder is filled.
    if (std::filesystem::exists(outDir, ec) && !std::filesystem::is_empty(outDir, ec)) {
        error = outDir + " holds something else; remove it or choose another data folder";
        return false;
    }
    std::filesystem::create_directories(tree + "/wide", ec);
    // A second branch beside the wide one, so the top folder has more than one sub-folder.
    std::filesystem::create_directories(tree + "/other/inner", ec);
    // Testing ec in both loop conditions stops the work at the first failed call; the message
    // below then tells that error, not a later one.
    for (long i = 0; i < kWideFolders && !ec; ++i) {
        char name[32];
        // Four digits cover the names d0000 to d4999.
        std::snprintf(name, sizeof name, "/wide/d%04ld", i);
        const std::string folder = tree + name;
        std::filesystem::create_directory(folder, ec);
        for (int f = 0; f < 2 && !ec; ++f) {
            const std::string file = folder + "/f" + std::to_string(f);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // Sizes are fixed by the two indices, so every build of the tree is alike: the first
            // file is empty, the second file of d0001 has 7919 + 104729 = 112648 bytes, and the
            // remainder keeps all below 1000003. Setting the length without writing leaves the
            // files sparse.
            if (fd < 0 || ::ftruncate(fd, off_t((i * 7919 + f * 104729) % 1000003)) != 0)
                ec = std::make_error_code(std::errc::io_error);
            if (fd >= 0)
                ::close(fd);
        }
    }
    if (ec) {
        error = "cannot make " + tree + ": " + ec.message();
        return false;
    }
    // Written last, so that the stamp appears only once every folder and file has been made.
    std::ofstream(stamp) << expected;
    return true;
}

// What MeasureTree hands back to main. ok stays false on every early return; the peaks are in KiB
// and feed the growth figures of --scale.
struct TreeResult {
    bool ok = false;
    long enginePeakKib = 0;  // the walkers with kept totals
    long singlePeakKib = 0;  // one walker with kept totals
};

// Settings of the default mode and of --scale. main keeps rounds between 1 and 1000, so the loops
// over rounds run at least once.
struct RunFlags {
    int rounds = 3;
    bool cold = false;
    bool sweep = false;
    bool drill = true;
};

// Times the engine's entries of the wide branch from kept totals: found, listed, given
// their display names and sorted as a scan's end sorts them.
void MeasureDrillDown(const std::string& dataDir, const std::string& profileDir, int rounds,
                      std::vector<std::string>& targets)
{
    std::string tree, error;
    std::printf("\n  Drill-down from kept totals:\n");
    // Pins the wide tree in the shared profile folder, replacing the tree pinned by the caller,
    // who must pin it again before the next scan.
    if (!EnsureWideTree(dataDir + "/wide-d" + std::to_string(kWideFolders), tree, error) ||
        !bench::PinBranchFolder(profileDir, tree, error)) {
        std::printf("    not measured: %s\n", error.c_str());
        return;
    }
    bench::EngineBench engine;
    // One scan fills the kept totals and every pass below reads those, so the timed part holds no
    // walk of the disk.
    const bench::ScanTiming scan = engine.RunEngine(Options(0));
    if (!scan.ok) {
        std::printf("    not measured: %s\n", scan.error.c_str());
        return;
    }
    // A reference into the engine, which must therefore live until the last pass is done.
    const platform::KeptTotals& kept = engine.Kept();
    std::vector<double> ms;
    std::size_t entries = 0;
    // A single pass is short, so thirty are taken for each round: 3 rounds give 90 samples.
    for (int r = 0; r < std::max(rounds, 1) * 30; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t at = platform::FindKeptFolder(kept, "T:", {"wide"});
        const platform::KeptListing listing = platform::ListKeptFolder(kept, at);
        std::vector<std::string> names;
        std::vector<double> sizes;
        for (const platform::KeptChild& child : listing.children) {
            names.push_back(DisplayName(std::string(child.name)));
            sizes.push_back(double(child.bytes));
        }
        // The files lying directly in the folder are shown as one entry of their own, which makes
        // one entry more than there are sub-folders: 5001 for the wide branch.
        names.emplace_back("..Files");
        sizes.push_back(double(listing.ownBytes));
        std::vector<std::size_t> order(sizes.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Sorts positions rather than the names and sizes themselves, largest first. Being stable,
        // it leaves entries of equal size in the order they were listed.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
        // The clock is read after the sort, so a sample covers finding, listing, naming and
        // ordering, with the growth of the vectors.
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        entries = order.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("    %s: scan with kept totals %.3f s; entries of T:\\wide (%zu, \"..Files\" "
                "included) in %.3f ms best, %.3f ms median of %zu\n",
                tree.c_str(), scan.seconds, entries, ms.front(), ms[ms.size() / 2], ms.size());
    // The line is kept for the Targets section, which MeasureTree prints after all measurements.
    // Its verdict uses the median: of 90 sorted samples, the one at index 45.
    char line[160];
    std::snprintf(line, sizeof line,
                  "drill-down into %ld sub-folders from kept totals < %.0f ms: "
                  "%.3f ms, %s",
                  kWideFolders, kDrillTargetMs, ms[ms.size() / 2],
                  Verdict(ms[ms.size() / 2] < kDrillTargetMs).c_str());
    targets.push_back(line);
}

// Cold caches: the caches are emptied before every timed run.
void MeasureCold(const std::string& tree, int rounds, bench::EngineBench& engine,
                 std::vector<std::string>& targets)
{
    std::printf(
        "\n  Cold caches (page, dentry and inode caches dropped before every run), best of %d:\n",
        rounds);
    std::string why;
    // Dropping the caches once up front finds out whether this process may do it. When it may not,
    // the table is left out and the rest of the run goes on.
    if (!bench::DropCaches(why)) {
        std::printf("    not measured: cannot drop the caches (%s); run as root for this table\n",
                    why.c_str());
        return;
    }
    const std::string du = bench::FindProgram("du");
    const std::string gdu = bench::FindProgram("gdu");
    Series one, many, duRuns, gduRuns;
    if (gdu.empty())
        gduRuns.failure = "gdu is not installed (apt-get install gdu)";
    for (int r = 0; r < rounds; ++r) {
        bench::DropCaches(why);
        Add(one, engine.RunEngine(Options(1)));
        // Every program needs its own drop: the one before it has just read the whole tree into
        // the caches, and the next would run warm.
        bench::DropCaches(why);
        Add(many, engine.RunEngine(Options(0)));
        if (!du.empty()) {
            bench::DropCaches(why);
            AddChild(duRuns, {du, "-sb", tree});
        }
        if (!gdu.empty()) {
            bench::DropCaches(why);
            AddChild(gduRuns, {gdu, "--non-interactive", tree});
        }
        std::fflush(stdout);
    }
    // 0 when du is absent or failed, which PrintRow takes as no base for a ratio.
    const double duBest = duRuns.Empty() ? 0.0 : duRuns.Best();
    PrintRow("engine Threads=1", one, duBest);
    const std::string manyName =
        "engine Threads=0 (" + std::to_string(engine.LastWalkers()) + " walkers)";
    PrintRow(manyName.c_str(), many, duBest);
    PrintRow("du -sb", duRuns, duBest);
    PrintRow("gdu --non-interactive", gduRuns, duBest);
    // The ratio needs a time from both sides; when either is missing no target line is added,
    // neither met nor missed.
    if (!many.Empty() && !gduRuns.Empty()) {
        char line[160];
        const double ratio = many.Best() / gduRuns.Best();
        std::snprintf(line, sizeof line, "cold: engine Threads=0 <= %.2f x gdu: %.2f x, %s",
                      kColdTarget, ratio, Verdict(ratio <= kColdTarget).c_str());
        targets.push_back(line);
    }
}

// Warm: the engine at each number of walkers, to see where more stop helping.
void MeasureSweep(int rounds, bench::EngineBench& engine, double duBest)
{
    const int cpus = AllowedCpus();
    std::vector<int> counts{1, 2, 3, 4, 6, 8, 10, 12, 14, 16, 20, 24};
    // Keeps counts up to twice the allowed processors, so the table runs a little past the point
    // where each walker has one of its own. With 4 processors 1, 2, 3, 4, 6 and 8 remain.
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int n) { return n > 2 * cpus; }),
                 counts.end());
    // One series for each count, at the same index, which is why the counts must be trimmed before
    // this line.
    std::vector<Series> series(counts.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < counts.size(); ++i)
            Add(series[i], engine.RunEngine(Options(counts[i])));
    std::printf("\n  Walkers, warm, best of %d (kept totals; %d processors allowed):\n", rounds,
                cpus);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string name = "engine Threads=" + std::to_string(counts[i]);
        char note[64];
        // The first series is the run with one walker and serves as the base. 0.00 stands for no
        // ratio, when either series has no run.
        std::snprintf(note, sizeof note, "  %.2f x one walker",
                      series[i].Empty() || series[0].Empty() ? 0.0
                                                             : series[i].Best() / series[0].Best());
        PrintRow(name.c_str(), series[i], duBest, note);
    }
}

// Measures one tree from start to end: makes or reuses it, warms the caches, times the methods in
// turn, checks their totals, measures memory in child processes, runs the optional parts and
// prints the targets. The profile folder is shared with main and stays pinned to this tree at the
// end.
TreeResult MeasureTree(const std::string& dataDir, const bench::TreeSpec& shape,
                       const RunFlags& flags, const std::string& profileDir)
{
    TreeResult result;
    const int rounds = flags.rounds;
    const std::string outDir = bench::TreeFolder(dataDir, shape);
    bench::TreeInfo info;
    std::string error;
    // Also fills info when the tree was already there; those figures are the yardstick for all
    // totals below.
    if (!bench::EnsureTree(outDir, shape, info, error, std::cout)) {
        std::cerr << "tallymap_bench: " << error << "\n";
        return result;
    }
    const std::string tree = bench::TreePath(outDir);
    // Must come before the first scan, because the engine is given no path here and finds the tree
    // through the profile.
    if (!bench::PinBranchFolder(profileDir, tree, error)) {
        std::cerr << "tallymap_bench: " << error << "\n";
        return result;
    }

    const int cpus = AllowedCpus();
    std::printf("\nTree %s: %s files in %s folders, %s bytes (apparent, sparse)\n", tree.c_str(),
                Grouped(std::uint64_t(info.shape.files)).c_str(),
                Grouped(std::uint64_t(info.shape.folders)).c_str(), Grouped(info.bytes).c_str());
    std::printf("  %ld top folders, %ld loose files; depth max %d, mean %.1f; most sub-folders in "
                "one folder %ld, most files %ld\n",
                info.topFolders, info.looseFiles, info.maxDepth, info.meanDepth, info.maxFanOut,
                info.maxFilesInFolder);
    std::printf("  %ld processors online, %d allowed to this process; Threads=0 runs %d walkers\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), cpus, platform::ScanEngine::WalkersFor(0));

    const std::string du = bench::FindProgram("du");
    const std::string ncdu = bench::FindProgram("ncdu");
    const std::string gdu = bench::FindProgram("gdu");

    bench::EngineBench engine;
    const bench::ScanTiming warm = engine.Run();  // untimed: fills the inode and dentry caches
    if (!warm.ok) {
        std::cerr << "tallymap_bench: the engine failed: " << warm.error << "\n";
        return result;
    }

    Series plainRuns, oneRuns, oneDiskRuns, manyRuns, manyDiskRuns, fullRuns, duRuns, ncduRuns,
        gduRuns;
    // Totals of the latest successful run of each method. They stay at their initial values when
    // no run succeeds, and then show as different from the generator.
    bench::ScanTotals plainTotals, oneTotals, manyTotals, oneDiskTotals, manyDiskTotals, fullTotals;
    std::uint64_t duBytes = 0;
    if (du.empty())
        duRuns.failure = "du is not installed";
    if (ncdu.empty())
        ncduRuns.failure = "ncdu is not installed (apt-get install ncdu)";
    if (gdu.empty())
        gduRuns.failure = "gdu is not installed (apt-get install gdu)";
    std::fflush(stdout);
    // Rounds interleave the methods so that a slow spell of the machine hits all alike.
    const auto keepTotals = [](const bench::ScanTiming& t, bench::ScanTotals& totals) {
        // Passes the timing through unchanged so that it can sit inside the call to Add; a failed
        // run does not overwrite the totals of an earlier good one.
        if (t.ok)
            totals = t.totals;
        return t;
    };
    for (int r = 0; r < rounds; ++r) {
        // Run is the plain walk that keeps no totals, RunEngine the walk with kept totals. Timing
        // both in the same round is what makes the slowdown targets below meaningful.
        Add(plainRuns, keepTotals(engine.Run(), plainTotals));
        Add(oneRuns, keepTotals(engine.RunEngine(Options(1)), oneTotals));
        Add(oneDiskRuns, keepTotals(engine.RunEngine(Options(1, true)), oneDiskTotals));
        // The walkers take a tenth of the time: a few runs each, so that a busy moment of
        // the machine does not decide their best.
        for (int k = 0; k < 3; ++k) {
            Add(manyRuns, keepTotals(engine.RunEngine(Options(0)), manyTotals));
            Add(manyDiskRuns, keepTotals(engine.RunEngine(Options(0, true)), manyDiskTotals));
        }
        Add(fullRuns, keepTotals(bench::RunFullScan(), fullTotals));
        if (!du.empty()) {
            std::string out;
            AddChild(duRuns, {du, "-sb", tree}, &out);
            // du prints the size first and then the path; the conversion stops at the first
            // character that is not a digit, so no splitting is needed.
            if (!out.empty())
                duBytes = std::strtoull(out.c_str(), nullptr, 10);
        }
        if (!ncdu.empty())
            AddChild(ncduRuns, {ncdu, "-0", "-o", "/dev/null", tree});
        if (!gdu.empty())
            AddChild(gduRuns, {gdu, "--non-interactive", tree});
    }

    // Base of the ratio column in every table for this tree and of the du targets; 0 switches both
    // off.
    const double duBest = duRuns.Empty() ? 0.0 : duRuns.Best();
    const int walkers = platform::ScanEngine::WalkersFor(0);
    const std::string manyName = "engine Threads=0 (" + std::to_string(walkers) + " walkers)";
    const std::string manyDiskName = "engine Threads=0 DiskUsage=1";
    std::printf("\n  Warm cache (one untimed engine pass first); best of %d interleaved rounds:\n",
                rounds);
    std::printf("  %-40s %10s %13s %10s\n", "method", "wall", "ratio", "cpu");
    PrintRow("engine alone (walk, no handshake)", plainRuns, duBest);
    PrintRow("engine Threads=1 (kept totals)", oneRuns, duBest);
    PrintRow("engine Threads=1 DiskUsage=1", oneDiskRuns, duBest);
    PrintRow(manyName.c_str(), manyRuns, duBest);
    PrintRow(manyDiskName.c_str(), manyDiskRuns, duBest);
    PrintRow("full scan (event loop + handshake)", fullRuns, duBest);
    PrintRow("du -sb", duRuns, duBest);
    PrintRow("ncdu -0 -o /dev/null", ncduRuns, duBest);
    PrintRow("gdu --non-interactive", gduRuns, duBest);

    // Totals of every method, so a mismatch shows.
    std::printf("\n  Totals (folders: below the tree's top folder):\n");
    PrintTotals("generator (stamp)", double(info.bytes), info.shape.files, info.shape.folders, "");
    // Exact comparison of doubles works here because both sides are whole numbers of bytes. All
    // three figures must agree, so a missed folder shows even when it holds no bytes.
    const auto matches = [&](const bench::ScanTotals& t) {
        return t.bytes == double(info.bytes) && t.files == info.shape.files &&
               t.folders == info.shape.folders;
    };
    const auto verdict = [&](const bench::ScanTotals& t) {
        return std::string(matches(t) ? "matches the generator" : "DIFFERS from the generator");
    };
    PrintTotals("engine alone", plainTotals.bytes, plainTotals.files, plainTotals.folders,
                verdict(plainTotals));
    PrintTotals("engine Threads=1", oneTotals.bytes, oneTotals.files, oneTotals.folders,
                verdict(oneTotals));
    PrintTotals("engine Threads=0", manyTotals.bytes, manyTotals.files, manyTotals.folders,
                verdict(manyTotals) + "; progress texts passed on: " +
                    Grouped(std::uint64_t(manyTotals.progressTexts)));
    // Disk usage cannot be held against the generator, which knows apparent sizes only, so the
    // runs with one walker and with several are compared with each other.
    PrintTotals("engine DiskUsage=1, 1 and 0", oneDiskTotals.bytes, oneDiskTotals.files,
                oneDiskTotals.folders,
                oneDiskTotals.bytes == manyDiskTotals.bytes &&
                        oneDiskTotals.files == manyDiskTotals.files
                    ? "the same at both (the folders' blocks: the files are sparse)"
                    : "DIFFERS between 1 and 0");
    // The yes or no that decides the result in the end. The disk usage runs and the other programs
    // are reported but do not enter it.
    const bool engineMatches = matches(plainTotals) && matches(oneTotals) && matches(manyTotals);
    if (!fullRuns.Empty())
        // With several walkers the window takes the latest folder when it can, not every one:
        // the folders are the progress texts it took, and only bytes and files must match.
        PrintTotals("full scan", fullTotals.bytes, fullTotals.files, fullTotals.folders,
                    std::string(fullTotals.bytes == double(info.bytes) &&
                                        fullTotals.files == info.shape.files
                                    ? "bytes and files match the generator"
                                    : "DIFFERS from the generator") +
                        "; folders = progress texts taken, last \"" + fullTotals.lastText + "\"");
    // The export is passed to the scanner piece by piece as ncdu writes it, instead of being
    // gathered in one string first. This pass is for the totals and adds nothing to ncdu's times.
    bench::NcduTotals ncduTotals;
    bool haveNcduTotals = false;
    if (!ncdu.empty()) {
        bench::NcduExportScanner scanner;
        const bench::ChildResult n =
            bench::RunChild({ncdu, "-0", "-o", "-", tree},
                            [&](const char* p, std::size_t size) { scanner.Feed(p, size); });
        haveNcduTotals = n.started && n.exitCode == 0;
        ncduTotals = scanner.totals();
        if (haveNcduTotals) {
            // ncdu counts the tree's top folder too, while the engine and the generator leave it
            // out.
            const long folders = ncduTotals.dirs - 1;
            const bool same = double(ncduTotals.fileBytes) == plainTotals.bytes &&
                              ncduTotals.files == plainTotals.files &&
                              folders == plainTotals.folders;
            PrintTotals(
                "ncdu (export, untimed)", double(ncduTotals.fileBytes), ncduTotals.files, folders,
                std::string(same ? "same as the engine" : "DIFFERS from the engine") +
                    "; folders' own sizes " + Grouped(ncduTotals.dirBytes) + " bytes apart");
        }
    }
    if (!duRuns.Empty()) {
        std::string inodes;
        const bench::ChildResult d =
            bench::RunChild({du, "-s", "--inodes", tree},
                            [&](const char* p, std::size_t n) { inodes.append(p, n); });
        // -1 marks a failed count and prints as a question mark. du counts the top folder as well,
        // hence the + 1 on the engine's side: 1000000 files in 50000 folders should give
        // 1,050,001.
        const long inodeCount = d.exitCode == 0 ? std::atol(inodes.c_str()) : -1;
        std::printf(
            "  %-28s %24s bytes %10s inodes (files + folders + the top folder; engine: %s)\n",
            "du -sb, du -s --inodes", Grouped(duBytes).c_str(),
            inodeCount < 0 ? "?" : Grouped(std::uint64_t(inodeCount)).c_str(),
            Grouped(std::uint64_t(plainTotals.files + plainTotals.folders + 1)).c_str());
        // Signed, so that a du total below the engine's shows as a negative difference instead of
        // wrapping to a huge number.
        const std::int64_t extra = std::int64_t(duBytes) - std::int64_t(plainTotals.bytes);
        std::string why = "du -sb also counts the folders' own sizes";
        // ncdu reports the folders' own sizes separately, so it can confirm that they alone make
        // up the whole difference.
        if (haveNcduTotals)
            why += double(ncduTotals.dirBytes) == double(extra) ? " (exactly ncdu's folder sizes)"
                                                                : " (NOT ncdu's folder sizes)";
        // The average divides by the folders plus one, since the top folder's own size is part of
        // the difference.
        std::printf(
            "  du -sb - engine = %s bytes: %s, %s bytes a folder on average\n",
            Signed(extra).c_str(), why.c_str(),
            Grouped(std::uint64_t(std::llround(double(extra) / double(plainTotals.folders + 1))))
                .c_str());
        // Without -b du counts allocated blocks, here in bytes, which is the figure to hold
        // against the engine's DiskUsage=1 total.
        std::string onDisk;
        const bench::ChildResult b =
            bench::RunChild({du, "-s", "--block-size=1", tree},
                            [&](const char* p, std::size_t n) { onDisk.append(p, n); });
        const std::uint64_t duOnDisk = std::strtoull(onDisk.c_str(), nullptr, 10);
        if (b.exitCode == 0)
            std::printf("  du -s --block-size=1 = %s bytes; engine on disk %s bytes (%s)\n",
                        Grouped(duOnDisk).c_str(),
                        Grouped(std::uint64_t(oneDiskTotals.bytes)).c_str(),
                        duOnDisk == std::uint64_t(oneDiskTotals.bytes) ? "the same" : "DIFFERS");
    }

    std::printf("\n  Engine peak resident memory (own process, one pass, VmHWM):\n");
    // -1 asks the child for the plain walk, so the other two figures show what keeping totals
    // adds. Each configuration gets a fresh process because a peak does not go down again between
    // passes.
    const EngineChildReport plainMemory = MeasureEngineMemory(tree, -1);
    const EngineChildReport singleMemory = MeasureEngineMemory(tree, 1);
    const EngineChildReport memory = MeasureEngineMemory(tree, 0);
    const auto printMemory = [](const char* name, const EngineChildReport& m) {
        if (!m.ok) {
            std::printf("    %-34s not measured: %s\n", name, m.error.c_str());
            return;
        }
        std::printf("    %-34s %ld KiB = %s (before the walk: peak %ld KiB, resident %ld KiB; "
                    "%s kept folders)\n",
                    name, m.Kib("peak_kib"), MiB(m.Kib("peak_kib")).c_str(),
                    m.Kib("before_peak_kib"), m.Kib("before_rss_kib"),
                    Grouped(std::uint64_t(m.Kib("kept_folders"))).c_str());
    };
    printMemory("plain walk, nothing kept", plainMemory);
    printMemory("Threads=1, kept totals", singleMemory);
    printMemory("Threads=0, kept totals", memory);
    // 0 stands for not measured.
    result.enginePeakKib = memory.ok ? memory.Kib("peak_kib") : 0;
    result.singlePeakKib = singleMemory.ok ? singleMemory.Kib("peak_kib") : 0;

    std::vector<std::string> targets;
    if (flags.drill)
        MeasureDrillDown(dataDir, profileDir, rounds, targets);
    // The drill-down leaves the wide tree pinned. Without this the sweep and the cold runs would
    // scan that tree while du and gdu were given this one.
    if (!bench::PinBranchFolder(profileDir, tree, error)) {
        std::cerr << "tallymap_bench: " << error << "\n";
        return result;
    }
    if (flags.sweep)
        MeasureSweep(rounds, engine, duBest);
    if (flags.cold)
        MeasureCold(tree, rounds, engine, targets);

    std::printf("\n  Targets:\n");
    // Prints one target line, or nothing when the method has no run or the base is 0. The verdict
    // uses the unrounded ratio, so 0.904 against a limit of 0.90 prints as 0.90 and still reads
    // MISSED.
    const auto ratioLine = [&](const char* what, const Series& s, double base, double target) {
        if (s.Empty() || base <= 0.0)
            return;
        const double ratio = s.Best() / base;
        std::printf("    %s <= %.2f x: %.2f x, %s\n", what, target, ratio,
                    Verdict(ratio <= target).c_str());
    };
    if (duBest > 0.0) {
        ratioLine("engine Threads=1 / du -sb", oneRuns, duBest, kEngineTarget);
        ratioLine("engine alone / du -sb", plainRuns, duBest, kEngineTarget);
        // The walkers are judged by the processors allowed: up to two use the pinned limit, eight
        // or more the full one, and three to seven print no target for them.
        if (cpus <= 2)
            ratioLine("pinned: engine Threads=0 / du -sb", manyRuns, duBest, kPinnedTarget);
        else if (cpus >= 8)
            ratioLine("engine Threads=0 / du -sb", manyRuns, duBest, kWalkersTarget);
        ratioLine("full scan / du -sb", fullRuns, duBest, kFullScanTarget);
    }
    // The guard is for the argument: Best would be evaluated before ratioLine could look at
    // anything.
    if (!manyRuns.Empty())
        ratioLine("full scan / engine Threads=0", fullRuns, manyRuns.Best(), kFullOverWalkers);
    if (!plainRuns.Empty())
        ratioLine("engine Threads=1 with kept totals / engine alone", oneRuns, plainRuns.Best(),
                  kDefaultSlowdown);
    if (!oneRuns.Empty())
        ratioLine("engine Threads=1 DiskUsage=1 / Threads=1", oneDiskRuns, oneRuns.Best(),
                  kDiskUsageSlowdown);
    if (!manyRuns.Empty())
        ratioLine("engine Threads=0 DiskUsage=1 / Threads=0", manyDiskRuns, manyRuns.Best(),
                  kDiskUsageSlowdown);
    if (memory.ok)
        std::printf("    engine peak with kept totals < %s: %s, %s\n", MiB(kPeakTargetKib).c_str(),
                    MiB(result.enginePeakKib).c_str(),
                    Verdict(result.enginePeakKib < kPeakTargetKib).c_str());
    // Lines collected by the drill-down and the cold runs, whose bases are not known here.
    for (const std::string& line : targets)
        std::printf("    %s\n", line.c_str());
    std::fflush(stdout);
    // Missed targets do not count as failure. What counts is that the engine's totals match the
    // generator, that a full scan succeeded and that the peak memory of the walkers was measured.
    result.ok = engineMatches && !fullRuns.Empty() && memory.ok;
    return result;
}

// Start-up: each program's --report of an empty folder at Threads=0 and Threads=1, du -sb and
// ncdu of it; every round runs each of them kStartupRuns times, taking turns run by run.
int MeasureStartup(const std::string& dataDir, const std::string& profileDir,
                   const std::string& program, const std::vector<std::string>& peers, int rounds)
{
    // Start-up takes milliseconds, so many runs are needed: 3 rounds give 150 samples a row.
    constexpr int kStartupRuns = 50;
    constexpr double kTargetSeconds = 0.005;
    const std::string empty = dataDir + "/startup-empty";
    std::error_code ec;
    std::filesystem::create_directories(empty, ec);
    // Creating a folder that exists is no error, so the contents are checked as well; a single
    // stray file would add to what is timed.
    if (ec || !std::filesystem::is_empty(empty, ec)) {
        std::cerr << "tallymap_bench: " << empty << " must be an empty folder\n";
        return 1;
    }
    // The thread count reaches a program through its profile, and env sets that profile's folder
    // for the one child without changing this process's own environment.
    const std::string env = bench::FindProgram("env");
    struct Row {
        std::string label;
        std::vector<std::string> args;
        std::vector<double> seconds;
    };
    // The order of the rows matters at the end: with a program given, row 0 is that program at
    // Threads=0, and the last row is the bare env run.
    std::vector<Row> rows;
    std::vector<std::string> programs;
    // The program goes in front of the peers, so it has index 0 and the peers count from 1.
    // Without it the peers start at index 0 and the label adds 1, so the first is "peer 1" either
    // way.
    if (!program.empty())
        programs.push_back(program);
    programs.insert(programs.end(), peers.begin(), peers.end());
    for (std::size_t p = 0; p < programs.size(); ++p)
        for (const int threads : {0, 1})
            rows.push_back({(p == 0 && !program.empty()
                                 ? std::string("tallymap")
                                 : "peer " + std::to_string(program.empty() ? p + 1 : p)) +
                                " --report EMPTY Threads=" + std::to_string(threads),
                            {env, "XDG_CONFIG_HOME=" + bench::ThreadsProfile(profileDir, threads),
                             programs[p], "--report", empty},
                            {}});
    for (const char* name : {"du", "ncdu"}) {
        const std::string found = bench::FindProgram(name);
        // A tool that is not installed is left out of the table and does not end the run.
        if (found.empty())
            continue;
        rows.push_back({std::string(name) == "du" ? "du -sb EMPTY" : "ncdu -0 -o /dev/null EMPTY",
                        std::string(name) == "du"
                            ? std::vector<std::string>{found, "-sb", empty}
                            : std::vector<std::string>{found, "-0", "-o", "/dev/null", empty},
                        {}});
    }
    // env itself, to take off what starting through it costs the rows that use it.
    rows.push_back({"env true (the cost of env)", {env, "true"}, {}});
    for (int r = 0; r < rounds; ++r)
        for (int run = 0; run < kStartupRuns; ++run)
            for (Row& row : rows) {
                const bench::ChildResult c = bench::RunChild(row.args);
                // One failed run ends the whole measurement, so every row printed below has the
                // same number of samples and none is empty.
                if (!c.started || c.exitCode != 0) {
                    std::cerr << "tallymap_bench: " << row.label << " failed " << c.error << "\n";
                    return 1;
                }
                row.seconds.push_back(c.seconds);
            }
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Stays at zeros when the load cannot be read. It is printed so that a run on a busy machine
    // can be told from a quiet one.
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("Start-up of an empty folder's report, %d rounds of %d runs each, taking turns "
                "(%ld processors, load %.2f %.2f %.2f):\n",
                rounds, kStartupRuns, cpus, load[0], load[1], load[2]);
    std::printf("  %-44s %9s %9s\n", "method", "median", "best");
    for (Row& row : rows) {
        // The median and best below, and the median lambda after the loop, read by position and
        // rely on this order.
        std::sort(row.seconds.begin(), row.seconds.end());
        std::printf("  %-44s %7.2fms %7.2fms\n", row.label.c_str(),
                    row.seconds[row.seconds.size() / 2] * 1e3, row.seconds.front() * 1e3);
    }
    if (!program.empty()) {
        const auto median = [](const Row& row) { return row.seconds[row.seconds.size() / 2]; };
        // Takes off what env itself costs: a median of 5.2 ms with 0.9 ms for env leaves 4.3 ms,
        // under the limit of 5 ms.
        const double ours = median(rows[0]) - median(rows.back());
        std::printf("  target: tallymap --report EMPTY under %.0f ms, less env's own start: "
                    "%.2f ms, %s\n",
                    kTargetSeconds * 1e3, ours * 1e3, Verdict(ours < kTargetSeconds).c_str());
    }
    return 0;
}

// Prints the help to the error stream and returns 2, so that main can return the call itself.
// Failed measurements return 1 instead.
int Usage()
{
    std::cerr
        << "usage: tallymap_bench DATA_DIR [--files N] [--folders M] [--seed S] [--rounds R]\n"
           "                      [--cold] [--sweep] [--no-drill]\n"
           "       tallymap_bench DATA_DIR --scale [--rounds R]\n"
           "       tallymap_bench DATA_DIR --shapes [--peer PROGRAM]... [--rounds R]\n"
           "  Generates DATA_DIR/f<N>-d<M> when missing (default 1000000 files in 50000 folders)\n"
           "  and times the engine (plain walk, Threads=1, Threads=0, DiskUsage=1), the full "
           "scan,\n"
           "  du -sb, ncdu and gdu on it, best of R (3) rounds; then peak memory and a drill-down\n"
           "  into 5000 sub-folders from kept totals (DATA_DIR/wide-d5000).\n"
           "  --cold adds a table with the caches dropped before every run (needs root).\n"
           "  --sweep times the engine at 1, 2, 3, 4, 6, 8, ... walkers.\n"
           "  --scale measures the 100000-file tree (5000 folders) and the 1000000-file tree\n"
           "  (50000 folders) and prints the engine's peak memory growth between them.\n"
           "  --shapes measures a chain of 100000 folders, a folder of 100000 sub-folders and a\n"
           "  chain of 10000 folders of 10 files against du, gdu, ncdu and the floor; each\n"
           "  --peer PROGRAM adds PROGRAM --report at Threads=1 and 0 (another build).\n"
           "       tallymap_bench DATA_DIR --exports [--program PROGRAM] [--peer PROGRAM]...\n"
           "                      [--files N] [--folders M] [--rounds R] [--cold]\n"
           "  --exports times PROGRAM --export (this build) and each peer at Threads=1 and 0,\n"
           "  ncdu -0 -x -o and gdu -o on the tree, whole processes, with their peak memory;\n"
           "  with --cold, the caches dropped before every run.\n"
           "       tallymap_bench DATA_DIR --startup [--program PROGRAM] [--peer PROGRAM]...\n"
           "  --startup times PROGRAM --report of an empty folder (DATA_DIR/startup-empty) and\n"
           "  each peer's, at Threads=0 and 1, du -sb and ncdu of it, 50 runs a round.\n"
           "       tallymap_bench DATA_DIR --remove [--written] [--rounds R]\n"
           "  --remove times Delete Permanently of 100000 files (in one folder, then in 1000\n"
           "  sub-folders) by the document against rm -rf of a copy, in DATA_DIR/remove; the\n"
           "  files are sparse, or with --written hold their byte in a block each.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Handled before the parser, which would reject the option, and before the Qt application
    // object is made, so that its memory is not in the child's peak. A fifth argument of "disk"
    // turns disk usage on.
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--engine-child")
        return EngineChild(argv[2], std::atoi(argv[3]),
                           argc == 5 && std::string(argv[4]) == "disk");

    std::string dataDir;
    bench::TreeSpec shape;
    RunFlags flags;
    bool scale = false, shapesOnly = false, exportsOnly = false, removeOnly = false;
    bool startupOnly = false;
    bool written = false;
    bench::ExportFlags exportFlags;
    bench::ShapeFlags shapeFlags;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long value = 0;
        // Options that take a value also require that another argument follows; as the last word
        // they match no branch and end in Usage.
        if (arg == "--scale") {
            scale = true;
        } else if (arg == "--shapes") {
            shapesOnly = true;
        } else if (arg == "--exports") {
            exportsOnly = true;
        } else if (arg == "--remove") {
            removeOnly = true;
        } else if (arg == "--startup") {
            startupOnly = true;
        } else if (arg == "--written") {
            written = true;
        } else if (arg == "--program" && i + 1 < argc) {
            exportFlags.program = argv[++i];
        } else if (arg == "--peer" && i + 1 < argc) {
            // One list of peers for every mode that takes them: --shapes, --exports and --startup
            // all read it from here.
            shapeFlags.peers.emplace_back(argv[++i]);
        } else if (arg == "--cold") {
            flags.cold = true;
        } else if (arg == "--sweep") {
            flags.sweep = true;
        } else if (arg == "--no-drill") {
            flags.drill = false;
        } else if ((arg == "--files" || arg == "--folders" || arg == "--seed" ||
                    arg == "--rounds") &&
                   i + 1 < argc) {
            // value is parsed once for all four options and then stored by name. A negative number
            // or other text ends the program with code 2.
            if (!bench::ParseCount(argv[++i], value)) {
                std::cerr << "tallymap_bench: " << arg << " needs a whole number >= 0\n";
                return 2;
            }
            if (arg == "--files")
                shape.files = value;
            else if (arg == "--folders")
                shape.folders = value;
            else if (arg == "--seed")
                shape.seed = std::uint64_t(value);
            else
                flags.rounds = int(std::min(value, 1000L));
        } else if (!arg.empty() && arg[0] != '-' && dataDir.empty()) {
            // The first word without a dash is the data folder, wherever it stands among the
            // options; a second one falls through to Usage.
            dataDir = arg;
        } else {
            return Usage();
        }
    }
    // Zero rounds pass ParseCount but would leave every series empty, so they are refused here.
    if (dataDir.empty() || flags.rounds < 1)
        return Usage();

    // Made only after the arguments are accepted. The full scan runs on an event loop, which needs
    // this object to exist.
    QCoreApplication app(argc, argv);
    // The profile of this run, in a temporary folder that is removed when main returns, so the
    // user's own settings are neither read for the pinned branch nor changed.
    QTemporaryDir profileDir;
    if (!profileDir.isValid()) {
        std::cerr << "tallymap_bench: cannot make a temporary folder for the profile\n";
        return 1;
    }

    // The special modes are tried in a fixed order and the first one given wins; with both
    // --startup and --remove only the start-up is measured.
    if (startupOnly)
        return MeasureStartup(dataDir, profileDir.path().toStdString(), exportFlags.program,
                              shapeFlags.peers, flags.rounds);
    if (removeOnly)
        return bench::MeasureRemovals(dataDir, profileDir.path().toStdString(), flags.rounds,
                                      written);
    if (exportsOnly) {
        const std::string outDir = bench::TreeFolder(dataDir, shape);
        bench::TreeInfo info;
        std::string error;
        // This mode does not pass through MeasureTree, so it has to make sure of the tree itself.
        // The --files, --folders and --seed options apply here too.
        if (!bench::EnsureTree(outDir, shape, info, error, std::cout)) {
            std::cerr << "tallymap_bench: " << error << "\n";
            return 1;
        }
        exportFlags.rounds = flags.rounds;
        exportFlags.cold = flags.cold;
        exportFlags.peers = shapeFlags.peers;
        return bench::MeasureExports(bench::TreePath(outDir), profileDir.path().toStdString(),
                                     exportFlags);
    }
    if (shapesOnly) {
        shapeFlags.rounds = flags.rounds;
        return bench::MeasureShapes(dataDir, profileDir.path().toStdString(), shapeFlags);
    }

    std::vector<bench::TreeSpec> shapes;
    if (scale) {
        // The two sizes are fixed, so --files and --folders have no effect with --scale, while
        // --seed still does. The smaller tree must come first: the growth below is the second
        // result less the first.
        shapes.push_back({100000, 5000, shape.seed});
        shapes.push_back({1000000, 50000, shape.seed});
        // The drill-down works on a tree of its own and would give the same measurement twice.
        flags.drill = false;
    } else {
        shapes.push_back(shape);
    }
    std::vector<TreeResult> results;
    for (const bench::TreeSpec& s : shapes) {
        results.push_back(MeasureTree(dataDir, s, flags, profileDir.path().toStdString()));
        // Stopping at the first failure also means that both results exist when the growth is
        // worked out below.
        if (!results.back().ok)
            return 1;
    }
    if (scale) {
        for (const bool walkers : {false, true}) {
            // The peak on the large tree less the peak on the small one, in KiB. With 20480 and
            // 24000 the growth is +3,520 KiB, or 3.44 MiB, under the limit of 6 MiB.
            const long growth = walkers ? results[1].enginePeakKib - results[0].enginePeakKib
                                        : results[1].singlePeakKib - results[0].singlePeakKib;
            std::printf("\nEngine (%s, kept totals) peak memory growth from %s to %s files: %s KiB "
                        "= %s; target < %s: %s\n",
                        walkers ? "Threads=0" : "Threads=1",
                        Grouped(std::uint64_t(shapes[0].files)).c_str(),
                        Grouped(std::uint64_t(shapes[1].files)).c_str(), Signed(growth).c_str(),
                        MiB(growth).c_str(), MiB(kGrowthTargetKib).c_str(),
                        Verdict(growth < kGrowthTargetKib).c_str());
        }
    }
    return 0;
}
