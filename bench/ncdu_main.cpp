// Times writing the scan file of a tree against `ncdu -o`, and reading such files into the
// kept per-folder totals, each in a child process so that its peak memory is its own.
//   tallymap_bench_ncdu TREE [--out DIR] [--rounds R]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TreeGen.h"
#include "document/ExportWalk.h"
#include "formats/NcduJson.h"

namespace {

// Returns 2, apart from the 1 of a run that failed, and is used directly as the exit code of main.
int Usage()
{
    std::cerr << "usage: tallymap_bench_ncdu TREE [--out DIR] [--rounds R]\n"
                 "  writes the scan file of TREE (and ncdu's, when installed) into DIR\n"
                 "  (default: a new folder under /var/tmp, removed at the end), reads each\n"
                 "  back, and prints the best time of R (3) rounds and the peak memory\n";
    return 2;
}

// ---- The children: one operation each, results on stdout as "key value" lines.

int ChildExport(const std::string& file, const std::string& tree)
{
    std::string error;
    formats::NcduExportCounts counts;
    // On failure the reason goes to stderr and the exit code 1 is what the parent's Run sees and
    // records.
    if (!WriteNcduExport(file, tree, {}, error, {}, &counts)) {
        std::cerr << "export: " << error << "\n";
        return 1;
    }
    // Run splits this by white space into pairs, so a key or a value must stay a single word.
    std::cout << "folders " << counts.folders << "\nfiles " << counts.files << "\nunreadable "
              << counts.unreadable << "\n";
    return 0;
}

// Reads the file into the kept totals and prints the figures of the root. diskUsage picks the
// measure: space on disk when set, byte sizes otherwise.
int ChildRead(const std::string& file, bool diskUsage)
{
    platform::ScanOptions options;
    options.diskUsage = diskUsage;
    platform::KeptTotals totals;
    formats::NcduScanInfo info;
    std::string error;
    if (!formats::ReadNcduExport(file, options, totals, info, error)) {
        std::cerr << "read: " << error << "\n";
        return 1;
    }
    // Folder 0 is the root, so its counts below are those of the whole tree; the number of folders
    // is the length of the array and includes the root.
    std::cout << "folders " << totals.folders.size() << "\nfiles " << totals.folders[0].filesBelow
              << "\nbytes " << totals.folders[0].bytesBelow << "\n";
    return 0;
}

// ---- The runner

struct Row {
    // The parameters hide the members of the same name inside the parentheses, so it is the
    // parameters that are moved from.
    Row(std::string label, std::vector<std::string> args)
        : label(std::move(label)), args(std::move(args))
    {
    }
    std::string label;
    std::vector<std::string> args;
    // One entry for each run that succeeded since the warming pass was cleared.
    std::vector<double> seconds;
    // The largest over the timed runs, not that of the fastest one.
    long maxRssKib = 0;
    std::map<std::string, std::string> values;  // of the last run
    // Once set it stays set, and Print then shows it in place of any times.
    std::string failure;
};

// Runs the row's command once, gathering its stdout. Time, peak and values are taken only from a
// child that started and ended with 0; a failed run leaves the earlier ones as they were. A row
// that failed is still started again in the next round.
void Run(Row& row)
{
    std::string out;
    const bench::ChildResult r =
        bench::RunChild(row.args, [&](const char* data, std::size_t n) { out.append(data, n); });
    if (!r.started || r.exitCode != 0) {
        row.failure = r.started ? "exit " + std::to_string(r.exitCode) : r.error;
        return;
    }
    row.seconds.push_back(r.seconds);
    row.maxRssKib = std::max(row.maxRssKib, r.maxRssKib);
    // The loop ends at the first incomplete pair. "folders 3\nfiles 7\n" sets values["folders"] to
    // "3" and values["files"] to "7"; a later run overwrites them.
    std::istringstream lines(out);
    for (std::string key, value; lines >> key >> value;)
        row.values[key] = value;
}

// A reference of 0 means there is nothing to compare with: the ratio is left blank, at a width
// that keeps the peak column in place.
void Print(const Row& row, double reference)
{
    std::printf("%-44s", row.label.c_str());
    if (!row.failure.empty() || row.seconds.empty()) {
        std::printf("failed: %s\n", row.failure.c_str());
        return;
    }
    // Not empty here, as the test above has returned for a row without times.
    const double best = *std::min_element(row.seconds.begin(), row.seconds.end());
    std::printf("%8.3f s", best);
    if (reference > 0)
        std::printf("  %5.2f x", best / reference);
    else
        std::printf("         ");
    std::printf("  peak %8.2f MiB  (runs:", double(row.maxRssKib) / 1024.0);
    for (const double s : row.seconds)
        std::printf(" %.3f", s);
    std::printf(")\n");
}

// Whole KiB, rounded down, so 1500 bytes give 1. A file that cannot be looked up counts as 0,
// which is what ncdu's file shows when ncdu is not installed.
long FileKib(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size / 1024) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The child modes are tried before the ordinary arguments are parsed. Their argument counts
    // must match the rows built further down, which start this same program with them.
    if (argc == 4 && std::string(argv[1]) == "--child-export")
        return ChildExport(argv[2], argv[3]);
    if (argc >= 3 && std::string(argv[1]) == "--child-read")
        return ChildRead(argv[2], argc == 4 && std::string(argv[3]) == "--disk-usage");
    // Does nothing on purpose: its time and peak show what starting the process costs, which is
    // part of every other child's figures.
    if (argc == 2 && std::string(argv[1]) == "--child-idle")
        return 0;

    std::string tree, outDir;
    long rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (arg == "--rounds" && i + 1 < argc) {
            // At least one round is demanded, so each row gets a timed run.
            if (!bench::ParseCount(argv[++i], rounds) || rounds < 1)
                return Usage();
        } else if (!arg.empty() && arg[0] != '-' && tree.empty()) {
            // The first argument without a dash is the tree; a second one finds tree already set
            // and ends in the usage text.
            tree = arg;
        } else {
            return Usage();
        }
    }
    if (tree.empty())
        return Usage();
    // Set only for a folder made here, so that one named with --out keeps its files.
    bool removeOut = false;
    if (outDir.empty()) {
        char pattern[] = "/var/tmp/tallymap-ncdu-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        outDir = pattern;
        removeOut = true;
    }

    const std::string self = "/proc/self/exe";
    // The child is this program started again: resolve the link now, for posix_spawn.
    char selfPath[4096];
    // readlink does not end the text with a NUL and returns its length. One byte of the buffer is
    // held back so that the terminator always fits.
    const ssize_t n = ::readlink(self.c_str(), selfPath, sizeof selfPath - 1);
    if (n <= 0) {
        std::perror("readlink");
        return 1;
    }
    selfPath[n] = '\0';
    const std::string me = selfPath;
    // Empty when ncdu is not found. The rows that need it are still built below, but they are not
    // put in the list, so they never run and their times stay empty.
    const std::string ncdu = bench::FindProgram("ncdu");
    const std::string ours = outDir + "/tallymap.json", theirs = outDir + "/ncdu.json";

    Row idle{"(this program doing nothing)", {me, "--child-idle"}};
    Row exportOurs{"tallymap export", {me, "--child-export", ours, tree}};
    Row exportNcdu{"ncdu -0 -x -o", {ncdu, "-0", "-x", "-o", theirs, tree}};
    Row readOurs{"read tallymap's file (byte sizes)", {me, "--child-read", ours}};
    Row readOursDisk{"read tallymap's file (space on disk)",
                     {me, "--child-read", ours, "--disk-usage"}};
    Row readNcdu{"read ncdu's file (byte sizes)", {me, "--child-read", theirs}};
    Row ncduReadsOurs{"ncdu -0 -f tallymap's file -o /dev/null",
                      {ncdu, "-0", "-f", ours, "-o", "/dev/null"}};

    // The order matters: the exports write the two files that the rows after them read, from the
    // warming pass on. The list holds pointers, so the named rows can be printed one by one
    // afterwards.
    std::vector<Row*> rows = {&idle, &exportOurs};
    if (!ncdu.empty())
        rows.push_back(&exportNcdu);
    rows.push_back(&readOurs);
    rows.push_back(&readOursDisk);
    if (!ncdu.empty()) {
        rows.push_back(&readNcdu);
        rows.push_back(&ncduReadsOurs);
    }
    // One untimed pass warms the caches (and makes the files the readers need).
    for (Row* row : rows) {
        Run(*row);
        // Only the times and the peak are dropped; values and a failure from this pass are kept.
        row->seconds.clear();
        row->maxRssKib = 0;
    }
    for (long round = 0; round < rounds; ++round)
        for (Row* row : rows)
            Run(*row);

    std::printf("tree %s, %ld round(s), warm cache\n", tree.c_str(), rounds);
    // Without a time for ncdu this is 0, which makes Print leave the ratio out. With ncdu at 2.0
    // s, an export of 0.5 s shows 0.25 x.
    const double exportReference =
        exportNcdu.seconds.empty()
            ? 0
            : *std::min_element(exportNcdu.seconds.begin(), exportNcdu.seconds.end());
    Print(idle, 0);
    Print(exportOurs, exportReference);
    if (!ncdu.empty())
        Print(exportNcdu, exportReference);
    // All the reads are set against ncdu loading tallymap's file, including the read of ncdu's own
    // file.
    const double readReference =
        ncduReadsOurs.seconds.empty()
            ? 0
            : *std::min_element(ncduReadsOurs.seconds.begin(), ncduReadsOurs.seconds.end());
    Print(readOurs, readReference);
    Print(readOursDisk, readReference);
    if (!ncdu.empty()) {
        Print(readNcdu, readReference);
        Print(ncduReadsOurs, readReference);
    }
    std::printf("(ratios: exports to ncdu -o, reads to ncdu -f ... -o /dev/null)\n");
    std::printf("files: tallymap %.1f MiB, ncdu %.1f MiB\n", double(FileKib(ours)) / 1024.0,
                double(FileKib(theirs)) / 1024.0);
    // Looking up a key that was never reported gives an empty string, so a figure that is absent
    // prints as nothing.
    std::printf("export: %s folders, %s files, %s unreadable\n",
                exportOurs.values["folders"].c_str(), exportOurs.values["files"].c_str(),
                exportOurs.values["unreadable"].c_str());
    std::printf("read back (bytes): ours %s folders %s files %s bytes; ncdu's %s folders %s files "
                "%s bytes\n",
                readOurs.values["folders"].c_str(), readOurs.values["files"].c_str(),
                readOurs.values["bytes"].c_str(), readNcdu.values["folders"].c_str(),
                readNcdu.values["files"].c_str(), readNcdu.values["bytes"].c_str());
    // Compares folders, files and bytes as printed by the two byte-size reads. Without ncdu its
    // side has no figures, so the outcome is neither printed nor allowed to change the exit code.
    const bool same = readOurs.values == readNcdu.values;
    if (!ncdu.empty())
        std::printf("the two files read to the same totals: %s\n", same ? "yes" : "NO");

    // rmdir removes only an empty folder, so both files go first; unlinking ncdu's file when there
    // is none does no harm.
    if (removeOut) {
        ::unlink(ours.c_str());
        ::unlink(theirs.c_str());
        ::rmdir(outDir.c_str());
    }
    return same || ncdu.empty() ? 0 : 1;
}
