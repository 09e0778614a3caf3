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
#include "NcduExport.h"
#include "ScanBench.h"
#include "TreeGen.h"

namespace {

constexpr double kEngineTarget = 0.90;      // x du -sb
constexpr double kFullScanTarget = 1.00;    // x du -sb
constexpr long kPeakTargetKib = 16 * 1024;  // engine's peak resident memory
constexpr long kGrowthTargetKib = 2 * 1024; // from the 100,000-file tree to the 1,000,000-file one

std::string Grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string Signed(std::int64_t n)
{
    std::string text(1, n < 0 ? '-' : '+');
    text += Grouped(n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n));
    return text;
}

std::string MiB(long kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", double(kib) / 1024.0);
    return text;
}

std::string Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

struct Series {
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::string failure;

    bool Empty() const { return seconds.empty(); }
    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double BestCpu() const { return *std::min_element(cpu.begin(), cpu.end()); }
};

struct EngineChildReport {
    bool ok = false;
    std::string error;
    std::map<std::string, std::string> values;
    long Kib(const std::string& key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? 0 : std::atol(it->second.c_str());
    }
};

std::string SelfPath()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

// The engine's memory, measured in a process of its own so that nothing the event loop or
// the full scans allocated counts.
EngineChildReport MeasureEngineMemory(const std::string& tree)
{
    EngineChildReport report;
    std::string output;
    const bench::ChildResult child =
        bench::RunChild({SelfPath(), "--engine-child", tree},
                        [&](const char* data, std::size_t size) { output.append(data, size); });
    if (!child.started || child.exitCode != 0) {
        report.error = child.started ? "the engine child failed (exit " +
                                           std::to_string(child.exitCode) + ")"
                                     : child.error;
        return report;
    }
    std::istringstream in(output);
    std::string key, value;
    while (in >> key >> value)
        report.values[key] = value;
    report.ok = report.values.count("peak_kib") > 0;
    if (!report.ok)
        report.error = "the engine child printed no figures";
    return report;
}

int EngineChild(const std::string& tree)
{
    QTemporaryDir profileDir;
    std::string error;
    if (!profileDir.isValid() ||
        !bench::PinBranchFolder(profileDir.path().toStdString(), tree, error)) {
        std::cerr << "tallymap_bench: " << (error.empty() ? "no temporary folder" : error) << "\n";
        return 1;
    }
    const long peakBefore = bench::PeakRssKib();
    const long rssBefore = bench::CurrentRssKib();
    bench::ScanTiming timing;
    {
        bench::EngineBench engine;
        timing = engine.Run();
    }
    const long peak = bench::PeakRssKib();
    std::printf("peak_kib %ld\nbefore_peak_kib %ld\nbefore_rss_kib %ld\nbytes %.0f\nfiles %ld\n"
                "folders %ld\nseconds %.6f\n",
                peak, peakBefore, rssBefore, timing.totals.bytes, timing.totals.files,
                timing.totals.folders, timing.seconds);
    return 0;
}

void PrintRow(const char* name, const Series& s, double duBest, const char* note = "")
{
    if (s.Empty()) {
        std::printf("  %-36s %s\n", name, s.failure.c_str());
        return;
    }
    std::string runs;
    for (double t : s.seconds) {
        char one[24];
        std::snprintf(one, sizeof one, " %.3f", t);
        runs += one;
    }
    if (duBest > 0.0)
        std::printf("  %-36s %8.3f s %8.2f x du %8.3f s  [runs:%s]%s\n", name, s.Best(),
                    s.Best() / duBest, s.BestCpu(), runs.c_str(), note);
    else
        std::printf("  %-36s %8.3f s %13s %8.3f s  [runs:%s]%s\n", name, s.Best(), "-",
                    s.BestCpu(), runs.c_str(), note);
}

void PrintTotals(const char* name, double bytes, long files, long folders, const std::string& note)
{
    std::printf("  %-28s %24s bytes %10s files %8s folders  %s\n", name,
                Grouped(std::uint64_t(bytes)).c_str(), Grouped(std::uint64_t(files)).c_str(),
                Grouped(std::uint64_t(folders)).c_str(), note.c_str());
}

struct TreeResult {
    bool ok = false;
    long enginePeakKib = 0;
};

TreeResult MeasureTree(const std::string& dataDir, const bench::TreeSpec& shape, int rounds,
                       const std::string& profileDir)
{
    TreeResult result;
    const std::string outDir = dataDir + "/f" + std::to_string(shape.files) + "-d" +
                               std::to_string(shape.folders) +
                               (shape.seed == 1 ? "" : "-s" + std::to_string(shape.seed));
    bench::TreeInfo info;
    std::string error;
    if (!bench::EnsureTree(outDir, shape, info, error, std::cout)) {
        std::cerr << "tallymap_bench: " << error << "\n";
        return result;
    }
    const std::string tree = bench::TreePath(outDir);
    if (!bench::PinBranchFolder(profileDir, tree, error)) {
        std::cerr << "tallymap_bench: " << error << "\n";
        return result;
    }

    std::printf("\nTree %s: %s files in %s folders, %s bytes (apparent, sparse)\n", tree.c_str(),
                Grouped(std::uint64_t(info.shape.files)).c_str(),
                Grouped(std::uint64_t(info.shape.folders)).c_str(), Grouped(info.bytes).c_str());
    std::printf("  %ld top folders, %ld loose files; depth max %d, mean %.1f; most sub-folders in "
                "one folder %ld, most files %ld\n",
                info.topFolders, info.looseFiles, info.maxDepth, info.meanDepth, info.maxFanOut,
                info.maxFilesInFolder);

    const std::string du = bench::FindProgram("du");
    const std::string ncdu = bench::FindProgram("ncdu");

    bench::EngineBench engine;
    const bench::ScanTiming warm = engine.Run();  // untimed: fills the inode and dentry caches
    if (!warm.ok) {
        std::cerr << "tallymap_bench: the engine failed: " << warm.error << "\n";
        return result;
    }

    Series engineRuns, fullRuns, duRuns, ncduRuns;
    bench::ScanTotals engineTotals, fullTotals;
    std::uint64_t duBytes = 0;
    if (du.empty())
        duRuns.failure = "du is not installed";
    if (ncdu.empty())
        ncduRuns.failure = "ncdu is not installed (apt-get install ncdu)";
    std::fflush(stdout);
    // Rounds interleave the methods so that a slow spell of the machine hits all alike.
    for (int r = 0; r < rounds; ++r) {
        const bench::ScanTiming e = engine.Run();
        engineRuns.seconds.push_back(e.seconds);
        engineRuns.cpu.push_back(e.cpuSeconds);
        engineTotals = e.totals;

        const bench::ScanTiming f = bench::RunFullScan();
        if (f.ok) {
            fullRuns.seconds.push_back(f.seconds);
            fullRuns.cpu.push_back(f.cpuSeconds);
            fullTotals = f.totals;
        } else {
            fullRuns.failure = "failed: " + f.error;
        }

        if (!du.empty()) {
            std::string out;
            const bench::ChildResult d = bench::RunChild(
                {du, "-sb", tree}, [&](const char* p, std::size_t n) { out.append(p, n); });
            if (d.started && d.exitCode == 0) {
                duRuns.seconds.push_back(d.seconds);
                duRuns.cpu.push_back(d.cpuSeconds);
                duBytes = std::strtoull(out.c_str(), nullptr, 10);
            } else {
                duRuns.failure = "failed: " + (d.started ? "exit " + std::to_string(d.exitCode) : d.error);
            }
        }
        if (!ncdu.empty()) {
            const bench::ChildResult n = bench::RunChild({ncdu, "-0", "-o", "/dev/null", tree});
            if (n.started && n.exitCode == 0) {
                ncduRuns.seconds.push_back(n.seconds);
                ncduRuns.cpu.push_back(n.cpuSeconds);
            } else {
                ncduRuns.failure = "failed: " + (n.started ? "exit " + std::to_string(n.exitCode) : n.error);
            }
        }
    }

    const double duBest = duRuns.Empty() ? 0.0 : duRuns.Best();
    std::printf("\n  Warm cache (one untimed engine pass first); best of %d interleaved rounds:\n",
                rounds);
    std::printf("  %-36s %10s %13s %10s\n", "method", "wall", "ratio", "cpu");
    PrintRow("engine alone (walk, no handshake)", engineRuns, duBest);
    PrintRow("full scan (event loop + handshake)", fullRuns, duBest);
    PrintRow("du -sb", duRuns, duBest);
    PrintRow("ncdu -0 -o /dev/null", ncduRuns, duBest);

    // Totals of every method, so a mismatch shows.
    std::printf("\n  Totals (folders: below the tree's top folder):\n");
    PrintTotals("generator (stamp)", double(info.bytes), info.shape.files, info.shape.folders, "");
    const bool engineMatches = engineTotals.bytes == double(info.bytes) &&
                               engineTotals.files == info.shape.files &&
                               engineTotals.folders == info.shape.folders;
    PrintTotals("engine alone", engineTotals.bytes, engineTotals.files, engineTotals.folders,
                engineMatches ? "matches the generator" : "DIFFERS from the generator");
    if (!fullRuns.Empty()) {
        const bool fullMatches = fullTotals.bytes == double(info.bytes) &&
                                 fullTotals.files == info.shape.files &&
                                 fullTotals.folders == info.shape.folders;
        PrintTotals("full scan", fullTotals.bytes, fullTotals.files, fullTotals.folders,
                    std::string(fullMatches ? "matches the generator" : "DIFFERS from the generator") +
                        "; folders = progress texts taken, last \"" + fullTotals.lastText + "\"");
    }
    bench::NcduTotals ncduTotals;
    bool haveNcduTotals = false;
    if (!ncdu.empty()) {
        bench::NcduExportScanner scanner;
        const bench::ChildResult n = bench::RunChild(
            {ncdu, "-0", "-o", "-", tree},
            [&](const char* p, std::size_t size) { scanner.Feed(p, size); });
        haveNcduTotals = n.started && n.exitCode == 0;
        ncduTotals = scanner.totals();
        if (haveNcduTotals) {
            const long folders = ncduTotals.dirs - 1;
            const bool same = double(ncduTotals.fileBytes) == engineTotals.bytes &&
                              ncduTotals.files == engineTotals.files && folders == engineTotals.folders;
            PrintTotals("ncdu (export, untimed)", double(ncduTotals.fileBytes), ncduTotals.files,
                        folders,
                        std::string(same ? "same as the engine" : "DIFFERS from the engine") +
                            "; folders' own sizes " + Grouped(ncduTotals.dirBytes) + " bytes apart");
        }
    }
    if (!duRuns.Empty()) {
        std::string inodes;
        const bench::ChildResult d = bench::RunChild(
            {du, "-s", "--inodes", tree}, [&](const char* p, std::size_t n) { inodes.append(p, n); });
        const long inodeCount = d.exitCode == 0 ? std::atol(inodes.c_str()) : -1;
        std::printf("  %-28s %24s bytes %10s inodes (files + folders + the top folder; engine: %s)\n",
                    "du -sb, du -s --inodes", Grouped(duBytes).c_str(),
                    inodeCount < 0 ? "?" : Grouped(std::uint64_t(inodeCount)).c_str(),
                    Grouped(std::uint64_t(engineTotals.files + engineTotals.folders + 1)).c_str());
        const std::int64_t extra = std::int64_t(duBytes) - std::int64_t(engineTotals.bytes);
        std::string why = "du -sb also counts the folders' own sizes";
        if (haveNcduTotals)
            why += double(ncduTotals.dirBytes) == double(extra) ? " (exactly ncdu's folder sizes)"
                                                                : " (NOT ncdu's folder sizes)";
        std::printf("  du -sb - engine = %s bytes: %s, %s bytes a folder on average\n",
                    Signed(extra).c_str(), why.c_str(),
                    Grouped(std::uint64_t(std::llround(double(extra) / double(engineTotals.folders + 1))))
                        .c_str());
    }

    const EngineChildReport memory = MeasureEngineMemory(tree);
    std::printf("\n  Engine peak resident memory (own process, one pass, VmHWM): ");
    if (memory.ok) {
        result.enginePeakKib = memory.Kib("peak_kib");
        std::printf("%ld KiB = %s (before the walk: peak %ld KiB, resident %ld KiB)\n",
                    result.enginePeakKib, MiB(result.enginePeakKib).c_str(),
                    memory.Kib("before_peak_kib"), memory.Kib("before_rss_kib"));
    } else {
        std::printf("not measured: %s\n", memory.error.c_str());
    }

    std::printf("\n  Targets:\n");
    if (duBest > 0.0) {
        if (!engineRuns.Empty())
            std::printf("    engine alone <= %.2f x du -sb: %.2f x, %s\n", kEngineTarget,
                        engineRuns.Best() / duBest, Verdict(engineRuns.Best() / duBest <= kEngineTarget).c_str());
        if (!fullRuns.Empty())
            std::printf("    full scan <= %.2f x du -sb: %.2f x, %s\n", kFullScanTarget,
                        fullRuns.Best() / duBest, Verdict(fullRuns.Best() / duBest <= kFullScanTarget).c_str());
    }
    if (memory.ok)
        std::printf("    engine peak < %s: %s, %s\n", MiB(kPeakTargetKib).c_str(),
                    MiB(result.enginePeakKib).c_str(), Verdict(result.enginePeakKib < kPeakTargetKib).c_str());
    std::fflush(stdout);
    result.ok = engineMatches && !fullRuns.Empty() && memory.ok;
    return result;
}

int Usage()
{
    std::cerr
        << "usage: tallymap_bench DATA_DIR [--files N] [--folders M] [--seed S] [--rounds R]\n"
           "       tallymap_bench DATA_DIR --scale [--rounds R]\n"
           "  Generates DATA_DIR/f<N>-d<M> when missing (default 1000000 files in 50000 folders)\n"
           "  and times the engine, the full scan, du -sb and ncdu on it, best of R (3) rounds.\n"
           "  --scale measures the 100000-file tree (5000 folders) and the 1000000-file tree\n"
           "  (50000 folders) and prints the engine's peak memory growth between them.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--engine-child")
        return EngineChild(argv[2]);

    std::string dataDir;
    bench::TreeSpec shape;
    long rounds = 3;
    bool scale = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long value = 0;
        if (arg == "--scale") {
            scale = true;
        } else if ((arg == "--files" || arg == "--folders" || arg == "--seed" || arg == "--rounds") &&
                   i + 1 < argc) {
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
                rounds = value;
        } else if (!arg.empty() && arg[0] != '-' && dataDir.empty()) {
            dataDir = arg;
        } else {
            return Usage();
        }
    }
    if (dataDir.empty() || rounds < 1)
        return Usage();

    QCoreApplication app(argc, argv);
    QTemporaryDir profileDir;
    if (!profileDir.isValid()) {
        std::cerr << "tallymap_bench: cannot make a temporary folder for the profile\n";
        return 1;
    }

    std::vector<bench::TreeSpec> shapes;
    if (scale) {
        shapes.push_back({100000, 5000, shape.seed});
        shapes.push_back({1000000, 50000, shape.seed});
    } else {
        shapes.push_back(shape);
    }
    std::vector<TreeResult> results;
    for (const bench::TreeSpec& s : shapes) {
        results.push_back(MeasureTree(dataDir, s, int(rounds), profileDir.path().toStdString()));
        if (!results.back().ok)
            return 1;
    }
    if (scale) {
        const long growth = results[1].enginePeakKib - results[0].enginePeakKib;
        std::printf("\nEngine peak memory growth from %s to %s files: %s KiB = %s; target < %s: %s\n",
                    Grouped(std::uint64_t(shapes[0].files)).c_str(),
                    Grouped(std::uint64_t(shapes[1].files)).c_str(), Signed(growth).c_str(),
                    MiB(growth).c_str(), MiB(kGrowthTargetKib).c_str(),
                    Verdict(growth < kGrowthTargetKib).c_str());
    }
    return 0;
}
