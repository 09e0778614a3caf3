// A tree scanned in parts, as the README's recipe does it: one --export per top-level folder
// run by GNU parallel and one --export --own-files of the top folder's loose files, then
// --merge of the parts; against one --export of the whole tree (this build and other builds).
// Whole processes, warm, interleaved rounds, best of them; peak memory as the kernel counts
// it (for the parts, the largest one process).
#include "ChildProcess.h"
#include "TreeGen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Row = bench::ProcessRow;

// Runs the row's command once and folds the outcome into the row: the wall time joins the list,
// the peak only ever rises. A failure is remembered in the row, and later calls then return before
// starting a process, so the text shown at the end is that of the first failure.
void Time(Row& row)
{
    if (!row.failure.empty())
        return;
    const bench::ChildResult c = bench::RunChild(row.args);
    if (!c.started || c.exitCode != 0) {
        // A child that never started has no exit code worth showing, so the error text from the
        // launch is kept instead.
        row.failure = c.started ? "exit " + std::to_string(c.exitCode) : c.error;
        return;
    }
    row.seconds.push_back(c.seconds);
    row.peakKib = std::max(row.peakKib, c.maxRssKib);
}

// Returns 2 so that callers can write "return Usage()"; failures met after the arguments were
// accepted return 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: tallymap_bench_merge TREE --program PROGRAM [--peer PROGRAM]...\n"
                 "                            [--jobs N] [--rounds R]\n"
                 "  TREE: a folder, e.g. DATA_DIR/f1000000-d50000/tree (tallymap_bench_gen).\n"
                 "  Times one --export of TREE by PROGRAM and each peer, and PROGRAM's parts:\n"
                 "  GNU parallel -jN (N: processors) running --export of each top-level folder at\n"
                 "  Threads=1 and --export --own-files of TREE, then --merge of the parts.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string tree = argv[1];
    std::string program;
    std::vector<std::string> peers;
    // sysconf gives -1 when it cannot tell the number of processors; the maximum turns that into
    // one job.
    long jobs = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    long rounds = 3;
    // Each option takes the next argument as its value and moves i past it. An option left last
    // without a value, or a count that ParseCount refuses, falls through to the usage text.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--peer" && i + 1 < argc)
            peers.emplace_back(argv[++i]);
        else if ((arg == "--jobs" || arg == "--rounds") && i + 1 < argc &&
                 bench::ParseCount(argv[i + 1], arg == "--jobs" ? jobs : rounds))
            ++i;
        else
            return Usage();
    }
    const std::string env = bench::FindProgram("env"), bash = bench::FindProgram("bash");
    if (program.empty() || bench::FindProgram("parallel").empty() || bash.empty()) {
        std::fprintf(stderr, "tallymap_bench_merge: needs --program, bash and GNU parallel\n");
        return Usage();
    }
    std::error_code failed;
    if (!std::filesystem::is_directory(tree, failed)) {
        std::fprintf(stderr, "tallymap_bench_merge: %s is not a folder\n", tree.c_str());
        return 1;
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/var/tmp/tallymap-bench-merge-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "tallymap_bench_merge: cannot make a folder under /var/tmp\n");
        return 1;
    }
    const std::string out = pattern;
    // Has to equal the number of folders the recipe's find hands to parallel, because the part
    // names given to --merge are built from it. is_directory follows links while find -type d does
    // not list them, hence the extra test for symlinks.
    std::size_t folders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tree))
        folders += entry.is_directory() && !entry.is_symlink();

    std::vector<Row> rows;
    // Adds a row that scans the whole tree in one process, with env pointing the child at a
    // profile folder made for that thread count. The file name takes rows.size() before the row is
    // added, so the first row writes whole0.json, the second whole1.json, and no two rows share a
    // file.
    const auto whole = [&](const std::string& label, const std::string& exe, int threads) {
        rows.emplace_back(
            label + " --export Threads=" + std::to_string(threads),
            std::vector<std::string>{env, "XDG_CONFIG_HOME=" + bench::ThreadsProfile(out, threads),
                                     exe, "--export",
                                     out + "/whole" + std::to_string(rows.size()) + ".json", tree});
    };
    // The order is relied on below: row 0 is the reference for the ratios and its whole0.json is
    // compared with the merge, row 1 is the single-thread scan, and peers start at row 2.
    whole("tallymap", program, 0);
    whole("tallymap", program, 1);
    for (std::size_t p = 0; p < peers.size(); ++p)
        whole("peer " + std::to_string(p + 1), peers[p], 0);
    // The recipe, as the README gives it; arguments reach the script as $1.. unquoted by none.
    const std::string parts = out + "/parts";
    // $1 is the program, $2 the tree, $3 the parts folder and $4 the job count. The old parts go
    // first, since mkdir would fail on the second run. parallel numbers its jobs from 1 with {#},
    // which leaves 0.json free for the loose files. Names travel NUL-terminated, so spaces and
    // newlines in them do no harm. The script ends with the status of parallel, which is nonzero
    // when a job failed.
    const char* recipe = R"(rm -rf "$3" && mkdir "$3" &&
        "$1" --export "$3/0.json" --own-files "$2" &&
        find "$2" -mindepth 1 -maxdepth 1 -type d -print0 |
            parallel -0 -j"$4" "$1" --export "$3/{#}.json" {})";
    // The word "bench" after the script fills $0, so that the program becomes $1. The environment
    // set by env passes down through bash and parallel to each scan, which keeps every one of them
    // at Threads=1.
    rows.emplace_back(std::to_string(folders) + " folders + own files, parallel -j" +
                          std::to_string(jobs) + ", Threads=1",
                      std::vector<std::string>{
                          env, "XDG_CONFIG_HOME=" + bench::ThreadsProfile(out, 1), bash, "-c",
                          recipe, "bench", program, tree, parts, std::to_string(jobs)});
    const std::size_t partsRow = rows.size() - 1;
    // Kept out of rows because it cannot take a turn of its own: it reads what the parts row has
    // just written.
    Row merge{"--merge of the " + std::to_string(folders + 1) + " parts",
              {program, "--merge", out + "/all.json"}};
    // Counts up to and including folders, since part 0 holds the loose files: three folders give
    // 0.json to 3.json, four parts.
    for (std::size_t i = 0; i <= folders; ++i)
        merge.args.push_back(parts + "/" + std::to_string(i) + ".json");

    for (Row& row : rows)  // untimed: fills the caches, and shows a row that cannot run
        Time(row);
    // Only the figures of the warming pass are dropped. A failure stays, so Time skips that row in
    // all the rounds.
    for (Row& row : rows) {
        row.seconds.clear();
        row.peakKib = 0;
    }
    for (long r = 0; r < rounds; ++r) {
        for (Row& row : rows) {
            Time(row);
            // Each round's parts are merged at once, before the next round makes them anew.
            if (&row == &rows[partsRow])
                Time(merge);
        }
        std::fflush(stdout);
    }
    // The merge equals the scan of the whole tree: their reports are the same.
    std::string same = "not compared";
    // Both files are the ones left by the last round, so this has to come before the folder is
    // removed.
    if (merge.failure.empty()) {
        std::string reports[2];
        const std::string files[2] = {out + "/all.json", out + "/whole0.json"};
        for (int i = 0; i < 2; ++i)
            bench::RunChild({program, "--open", files[i], "--report"},
                            [&](const char* p, std::size_t n) { reports[i].append(p, n); });
        // Entries of one size list in the order found, which differs: compared as sets.
        std::vector<std::string> lines[2];
        // Cuts each report into lines. A last line without a newline is kept, because the search's
        // npos is brought down to the size; a final newline adds no empty line. For "a\nb\n" the
        // cuts end at 1 and 3, then at is 4, the size, and the loop stops.
        for (int i = 0; i < 2; ++i) {
            for (std::size_t at = 0, end; at < reports[i].size(); at = end + 1) {
                end = std::min(reports[i].find('\n', at), reports[i].size());
                lines[i].push_back(reports[i].substr(at, end - at));
            }
            std::sort(lines[i].begin(), lines[i].end());
        }
        // Two empty reports would compare equal, so an empty one counts as different.
        same = lines[0] == lines[1] && !lines[0].empty() ? "the same" : "DIFFERENT";
    }
    std::filesystem::remove_all(out);

    std::printf("\nScan of %s in parts, whole processes, warm: best of %ld interleaved rounds\n",
                tree.c_str(), rounds);
    std::printf("  %-50s %9s %9s %12s\n", "method", "wall", "x one", "peak");
    // The whole scan by PROGRAM at Threads=0 is the unit of the "x one" column: with 4.0 s here, a
    // method whose best is 2.0 s shows 0.50.
    const double one = rows.front().Best();
    const auto print = [one](const std::string& name, double best, long peakKib,
                             const std::string& runs) {
        // The dash stays when there is no time to divide by.
        char ratio[16] = "-";
        if (one > 0.0)
            std::snprintf(ratio, sizeof ratio, "%.2f", best / one);
        std::printf("  %-50s %8.3fs %9s %8.1f MiB  [runs:%s]\n", name.c_str(), best, ratio,
                    double(peakKib) / 1024.0, runs.c_str());
    };
    for (const Row* row : {&rows[0], &rows[1]})
        print(row->name, row->Best(), row->peakKib, bench::RunsText(row->seconds));
    for (std::size_t p = 0; p < peers.size(); ++p)
        print(rows[2 + p].name, rows[2 + p].Best(), rows[2 + p].peakKib,
              bench::RunsText(rows[2 + p].seconds));
    // These two rows may have failed without spoiling the rest of the table, so each prints either
    // its figures or its failure text.
    for (const Row* row : {&rows[partsRow], &merge}) {
        if (!row->failure.empty())
            std::printf("  %-50s %s\n", row->name.c_str(), row->failure.c_str());
        else
            print(row->name, row->Best(), row->peakKib, bench::RunsText(row->seconds));
    }
    if (rows[partsRow].failure.empty() && merge.failure.empty()) {
        std::vector<double> sums;
        // Entry r of both lists comes from the same round, as neither row failed and merge runs
        // straight after the parts. The best total is the smallest sum, not the sum of the two
        // bests: parts of 3.0 and 2.0 s with merges of 0.5 and 1.2 s give 3.5 and 3.2, so 3.2 and
        // not 2.5.
        for (std::size_t r = 0; r < merge.seconds.size(); ++r)
            sums.push_back(rows[partsRow].seconds[r] + merge.seconds[r]);
        // The two steps run one after the other, so their peaks do not add up; the larger one
        // stands for both.
        print("parts and merge", *std::min_element(sums.begin(), sums.end()),
              std::max(rows[partsRow].peakKib, merge.peakKib), bench::RunsText(sums));
    }
    std::printf("  the merged scan's report and the whole tree's: %s\n", same.c_str());
    // A merge that failed leaves "not compared", which does not change the exit code; its failure
    // is in the table.
    return same == "DIFFERENT" ? 1 : 0;
}
