/*
 * Compares programs that write a tree to a scan file, by wall time and peak memory, as whole
 * processes. MeasureExports builds a list of command rows, runs them in interleaved rounds through
 * RunChild, and prints a table followed by target checks. A row that fails is marked and skipped
 * from then on, without ending the bench. The target checks find their rows by position, so the
 * order in which rows are added must be kept.
 */
#include "ExportBench.h"

#include "ChildProcess.h"
#include "scan/ScanEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace bench {
namespace {

constexpr double kTimeTarget = 0.5;  // x gdu's export, at one walker per processor
// In KiB, to compare directly with the peak that RunChild reports: 48 * 1024 = 49152.
constexpr long kPeakTargetKib = 48 * 1024;

using Row = bench::ProcessRow;

}  // namespace

int MeasureExports(const std::string& tree, const std::string& profileDir, const ExportFlags& flags)
{
    const std::string env = FindProgram("env");
    const std::string ncdu = FindProgram("ncdu"), gdu = FindProgram("gdu");
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/var/tmp/tallymap-bench-export-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "tallymap_bench: cannot make a folder under /var/tmp\n");
        return 1;
    }
    const std::string out = pattern;
    std::string why;
    // Tried once up front, so that a cold run without the needed rights ends before anything is
    // timed.
    if (flags.cold && !DropCaches(why)) {
        std::fprintf(stderr, "tallymap_bench: cannot drop the caches: %s\n", why.c_str());
        std::filesystem::remove_all(out);
        return 1;
    }
    const int walkers = platform::ScanEngine::WalkersFor(0);

    std::vector<Row> rows;
    // Adds two rows, Threads=1 and then Threads=0. The child is env, which sets the profile folder
    // and then becomes the program by exec, so time and memory are still measured on one process.
    const auto ours = [&](const std::string& label, const std::string& program) {
        for (const int threads : {1, 0}) {
            // rows.size() is read before the row is added, so each export gets its own file:
            // 0.json, 1.json and so on.
            const std::string file = out + "/" + std::to_string(rows.size()) + ".json";
            rows.push_back(
                {label + " --export Threads=" + std::to_string(threads) +
                     (threads == 0 ? " (" + std::to_string(walkers) + " walkers)" : ""),
                 {env, "XDG_CONFIG_HOME=" + bench::ThreadsProfile(profileDir + "/export", threads),
                  program, "--export", file, tree}});
        }
    };
    if (!flags.program.empty())
        ours("tallymap", flags.program);
    // With a program given, its rows are 0 and 1, and the first peer's are 2 and 3.
    for (std::size_t p = 0; p < flags.peers.size(); ++p)
        ours("peer " + std::to_string(p + 1), flags.peers[p]);
    // The same walk printed as the report: it keeps what the text shows, and should need no
    // more memory than the export.
    const std::size_t firstReport = rows.size();
    const auto report = [&](const std::string& label, const std::string& program) {
        for (const int threads : {1, 0})
            rows.push_back(
                {label + " --report Threads=" + std::to_string(threads) +
                     (threads == 0 ? " (" + std::to_string(walkers) + " walkers)" : ""),
                 {env, "XDG_CONFIG_HOME=" + bench::ThreadsProfile(profileDir + "/export", threads),
                  program, "--report", tree}});
    };
    if (!flags.program.empty())
        report("tallymap", flags.program);
    for (std::size_t p = 0; p < flags.peers.size(); ++p)
        report("peer " + std::to_string(p + 1), flags.peers[p]);
    // A tool that is not in PATH gets no row at all, rather than a failed one.
    if (!ncdu.empty())
        rows.push_back({"ncdu -0 -x -o", {ncdu, "-0", "-x", "-o", out + "/ncdu.json", tree}});
    if (!gdu.empty())
        rows.push_back({"gdu --non-interactive -o",
                        {gdu, "--non-interactive", "-o", out + "/gdu.json", tree}});

    // Untimed, warm: fills the caches, and shows a row that cannot run.
    for (Row& row : rows) {
        // A cold run has no use for filled caches, so there a command that cannot run shows only
        // in the first timed round.
        if (flags.cold)
            break;
        if (const ChildResult c = RunChild(row.args); !c.started || c.exitCode != 0)
            row.failure = c.started ? "exit " + std::to_string(c.exitCode) : c.error;
    }
    for (int r = 0; r < flags.rounds; ++r) {
        for (Row& row : rows) {
            if (!row.failure.empty())
                continue;
            // Done before RunChild starts its clock, so dropping the caches is not part of the
            // time.
            if (flags.cold)
                DropCaches(why);
            const ChildResult c = RunChild(row.args);
            if (!c.started || c.exitCode != 0) {
                // Times from earlier rounds are kept; the table shows the failure text only for a
                // row without any time.
                row.failure = c.started ? "exit " + std::to_string(c.exitCode) : c.error;
                continue;
            }
            row.seconds.push_back(c.seconds);
            row.peakKib = std::max(row.peakKib, c.maxRssKib);
        }
        std::fflush(stdout);
    }
    std::filesystem::remove_all(out);

    // Stays 0 when gdu is absent or has no timed run; the ratio column then shows "-" and the gdu
    // target is left out.
    double gduBest = 0.0;
    for (const Row& row : rows)
        if (row.name.starts_with("gdu") && !row.seconds.empty())
            gduBest = row.Best();
    std::printf("\nScan file of %s, whole processes, %s, %d processors: best of %d interleaved "
                "rounds, peak the most of any run\n",
                tree.c_str(), flags.cold ? "cold (caches dropped before every run)" : "warm",
                walkers, flags.rounds);
    std::printf("  %-44s %9s %9s %12s\n", "method", "wall", "x gdu", "peak");
    for (const Row& row : rows) {
        if (row.seconds.empty()) {
            std::printf("  %-44s %s\n", row.name.c_str(), row.failure.c_str());
            continue;
        }
        char ratio[16] = "-";
        if (gduBest > 0.0)
            std::snprintf(ratio, sizeof ratio, "%.2f", row.Best() / gduBest);
        const std::string runs = RunsText(row.seconds);
        std::printf("  %-44s %8.3fs %9s %8.1f MiB  [runs:%s]\n", row.name.c_str(), row.Best(),
                    ratio, double(row.peakKib) / 1024.0, runs.c_str());
    }
    // Row 1 is this program's Threads=0 export only when a program was given; otherwise the first
    // rows belong to peers.
    if (!flags.program.empty() && rows.size() >= 2 && !rows[1].seconds.empty()) {
        const Row& many = rows[1];
        if (gduBest > 0.0) {
            // For example, 1.5 s against gdu's 4.0 s is 0.375, printed as 0.38 and met, since it
            // is at most 0.50.
            const double ratio = many.Best() / gduBest;
            std::printf("  target: Threads=0 <= %.2f x gdu: %.2f x, %s\n", kTimeTarget, ratio,
                        ratio <= kTimeTarget ? "met" : "NOT met");
        }
        std::printf("  target: Threads=0 peak <= %ld MiB: %.1f MiB, %s\n", kPeakTargetKib / 1024,
                    double(many.peakKib) / 1024.0,
                    many.peakKib <= kPeakTargetKib ? "met" : "NOT met");
        if (const Row& printed = rows[firstReport + 1]; !printed.seconds.empty())
            std::printf("  target: --report Threads=0 peak <= --export's: %.1f MiB, %s\n",
                        double(printed.peakKib) / 1024.0,
                        printed.peakKib <= many.peakKib ? "met" : "NOT met");
        // Rows 0 and 2 are the Threads=1 exports of the program and of the first peer; row 2
        // exists because there is a peer.
        if (!flags.peers.empty() && !rows[0].seconds.empty() && !rows[2].seconds.empty()) {
            const double ratio = rows[0].Best() / rows[2].Best();
            std::printf("  target: Threads=1 no slower than peer 1 Threads=1: %.2f x, %s\n", ratio,
                        ratio <= 1.0 ? "met" : "NOT met");
        }
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace bench
