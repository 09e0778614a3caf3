/*
 * Times the document's permanent removal of a folder against rm -rf of an identical one.
 * MeasureRemovals prepares a marked work folder, pins it as a drive, and in each round builds a
 * folder, syncs, removes it through RemoveByDocument, then does the same with rm as a child. The
 * removal goes through CRemoval's four steps in order, prepare, measure, perform and finish, each
 * timed separately. Every removal is checked for completeness before its time is recorded, so a
 * partial one ends the bench instead of looking fast.
 */
#include "RemoveBench.h"

#include "ChildProcess.h"
#include "ScanBench.h"
#include "document/Removal.h"
#include "document/TallymapDoc.h"
#include "fs/BranchPath.h"
#include "sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace bench {
namespace {

constexpr double kRemovalTarget = 1.00;  // x rm -rf of a copy
// A file of this name shows that the work folder belongs to the bench; PrepareRemovalDir deletes a
// folder's contents only when it is there.
constexpr const char* kMarker = ".tallymap-bench-remove";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Reads errno, so it has to be called right after the call that failed, before another one can
// change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// count files of one byte in the folder dirFd, numbered from first: sparse (no block), or
// with the byte written, when each unlink is also to free a block.
bool WriteFiles(int dirFd, long first, long count, bool written, const std::string& where,
                std::string& error)
{
    for (long i = first; i < first + count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "f%06ld", i);
        // O_EXCL makes a name that already exists an error, so success means exactly count new
        // files were made.
        const platform::UniqueFd fd(
            ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        // Growing an empty file with ftruncate gives it its size of 1 without writing data; the
        // write gives it real content.
        if (!fd || (written ? ::write(fd.get(), "x", 1) != 1 : ::ftruncate(fd.get(), 1) != 0)) {
            error = SystemError(where + "/" + name);
            return false;
        }
    }
    return true;
}

struct Row {
    const char* name;
    std::vector<double> seconds;
};

void PrintRow(const Row& row, double rmMedian)
{
    const double median = Median(row.seconds);
    // Stays empty when the caller passes 0 for rmMedian, which is how rows without a meaningful
    // ratio are printed.
    char ratio[24] = "";
    if (rmMedian > 0.0)
        std::snprintf(ratio, sizeof ratio, "%6.2f x rm", median / rmMedian);
    // Steps far shorter than rm -rf are shown in milliseconds.
    if (median >= 0.01) {
        std::printf("    %-44s %8.3f s  %11s  [runs:%s]\n", row.name, median, ratio,
                    RunsText(row.seconds).c_str());
        return;
    }
    // The runs are scaled too, because RunsText prints three decimals: 0.0042 s would show as
    // 0.004, but as 4.200 in milliseconds.
    std::vector<double> ms;
    for (const double s : row.seconds)
        ms.push_back(s * 1000.0);
    std::printf("    %-44s %8.3f ms %11s  [runs in ms:%s]\n", row.name, median * 1000.0, ratio,
                RunsText(ms).c_str());
}

// One timed removal by the document of the folder name under T:, scanned first as the
// window would have it shown.
bool RemoveByDocument(CTallymapDoc& doc, const std::string& name, const RemovalShape& shape,
                      double (&times)[4], double& scanSeconds, std::string& error)
{
    doc.SetBranch(platform::BranchPath::Parse(kBranch));
    const auto scanStart = Clock::now();
    // Rescan only starts the scan, so anything but Scanning is a failure here, and the results may
    // be looked at only after WaitForScan.
    const CTallymapDoc::Showing showing = doc.Rescan();
    if (showing.how != CTallymapDoc::Showing::How::Scanning) {
        error = "the scan of the folder's parent did not start: " + showing.error.text;
        return false;
    }
    WaitForScan(doc);
    scanSeconds = Seconds(scanStart, Clock::now());
    if (!doc.HaveResults()) {
        error = "the scan of the folder's parent gave no results";
        return false;
    }
    // The folder is addressed as the pinned branch plus one more name, the way the document names
    // an entry below its root.
    platform::BranchPath path = platform::BranchPath::Parse(kBranch);
    path.names.push_back(name);

    CRemoval removals(doc);
    CRemoval::Plan plan;
    // Each clock reading ends one step and starts the next, so nothing but the steps themselves
    // should be put between them; the refusal is examined only after t2.
    const auto t0 = Clock::now();
    ScanError refused = removals.PrepareRemoval(path, false, plan);
    const auto t1 = Clock::now();
    // A plan that was refused is not measured; the first refusal is the one reported.
    if (!refused)
        refused = CRemoval::MeasureRemoval(plan);
    const auto t2 = Clock::now();
    if (refused) {
        error = "refused: " + refused.text;
        return false;
    }
    CRemoval::Outcome removal = CRemoval::PerformRemoval(plan);
    const auto t3 = Clock::now();
    // Runs before the outcome is checked, so the document is brought up to date after a failed
    // removal as well.
    removals.FinishRemoval(plan, removal);
    const auto t4 = Clock::now();
    // The caller relies on this order: prepare, measure, perform, finish.
    times[0] = Seconds(t0, t1);
    times[1] = Seconds(t1, t2);
    times[2] = Seconds(t2, t3);
    times[3] = Seconds(t3, t4);

    const platform::RemoveOutcome& out = removal.outcome;
    // The removal's own error is reported first, then the first recorded failure, and "not gone"
    // when neither gives a reason.
    if (removal.error || !out.gone || out.failureCount > 0) {
        error = "the removal failed: " + (removal.error          ? removal.error.text
                                          : out.failures.empty() ? std::string("not gone")
                                                                 : out.failures.front().reason);
        return false;
    }
    // Both counts must equal the number of files created; otherwise the time would stand for a
    // different amount of work.
    if (plan.measured.files != std::uint64_t(shape.files) ||
        out.files != std::uint64_t(shape.files)) {
        error = "measured " + std::to_string(plan.measured.files) + " and removed " +
                std::to_string(out.files) + " files of " + std::to_string(shape.files);
        return false;
    }
    // FinishRemoval should have taken the folder out of the results; finding its name still listed
    // fails the run.
    for (std::size_t i = 0; i < doc.Results().EntryCount(); ++i)
        if (doc.Results().Entry(int(i))->strFoundName == name) {
            error = "the results still list " + name;
            return false;
        }
    return true;
}

}  // namespace

bool PrepareRemovalDir(const std::string& dir, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot make " + dir + ": " + ec.message();
        return false;
    }
    const std::string marker = dir + "/" + kMarker;
    // Without the marker the folder is accepted only if it is empty, and is then marked. This
    // keeps a mistyped data folder with someone's files in it from being emptied below.
    if (!Exists(marker)) {
        if (!std::filesystem::is_empty(dir, ec)) {
            error = dir + " holds something else; remove it or choose another data folder";
            return false;
        }
        std::ofstream(marker) << "tallymap-bench-remove\n";
        if (!Exists(marker)) {
            error = "cannot write " + marker;
            return false;
        }
        return true;
    }
    // Copies an interrupted run left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().filename() != kMarker)
            std::filesystem::remove_all(entry.path(), ec);
    if (ec) {
        error = "cannot empty " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

bool MakeRemovalFolder(const std::string& path, const RemovalShape& shape, bool written,
                       std::string& error)
{
    // mkdir fails on an existing path, so a leftover folder cannot be mixed into the new one.
    if (::mkdir(path.c_str(), 0755) != 0) {
        error = SystemError(path);
        return false;
    }
    const platform::UniqueFd top(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) {
        error = SystemError(path);
        return false;
    }
    if (shape.subFolders <= 0)
        return WriteFiles(top.get(), 0, shape.files, written, path, error);
    // The numbering runs on across the subfolders, so no file name occurs twice in the whole copy.
    long first = 0;
    for (long s = 0; s < shape.subFolders; ++s) {
        char name[24];
        std::snprintf(name, sizeof name, "d%04ld", s);
        const std::string where = path + "/" + name;
        if (::mkdirat(top.get(), name, 0755) != 0) {
            error = SystemError(where);
            return false;
        }
        const platform::UniqueFd sub(
            ::openat(top.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) {
            error = SystemError(where);
            return false;
        }
        // The remainder goes to the first folders, one file each: 10 files in 3 folders give 4, 3
        // and 3, starting at 0, 4 and 7. The counts thus add up to shape.files, which
        // RemoveByDocument checks.
        const long count =
            shape.files / shape.subFolders + (s < shape.files % shape.subFolders ? 1 : 0);
        if (!WriteFiles(sub.get(), first, count, written, where, error))
            return false;
        first += count;
    }
    return true;
}

// Writes out the file system's pending data, so that writing back the new files does not run into
// the timed removal. If the folder cannot be opened, nothing is synced and nothing is reported.
void SyncFileSystem(const std::string& path)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::syncfs(fd.get());
}

// Takes a copy because it sorts, which leaves the caller's runs in the order they were made. {3,
// 1, 2} gives 2, {1, 2, 3, 4} gives 2.5, and an empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

int MeasureRemovals(const std::string& dataDir, const std::string& profileDir, int rounds,
                    bool written)
{
    const std::string dir = dataDir + "/remove";
    const std::string rm = FindProgram("rm");
    std::string error;
    if (rm.empty())
        error = "rm is not in PATH";
    // The order counts: with rm missing no folder is touched, and the branch is pinned only once
    // the folder is ready.
    if (!error.empty() || !PrepareRemovalDir(dir, error) ||
        !PinBranchFolder(profileDir, dir, error)) {
        std::cerr << "tallymap_bench: " << error << "\n";
        return 1;
    }
    CTallymapDoc doc;
    std::printf("Delete Permanently against rm -rf of a copy, in %s (drive %s), files of one "
                "byte (%s), warm cache, median of %d interleaved rounds:\n",
                dir.c_str(), kBranch, written ? "written: a block each" : "sparse", rounds);
    std::vector<std::string> targets;
    for (const RemovalShape& shape : kRemovalShapes) {
        Row prepare{"PrepareRemoval (opens it; window's thread)", {}};
        Row measure{"MeasureRemoval (the question's measuring)", {}};
        Row perform{"PerformRemoval (the removal)", {}};
        Row all{"all three (open, measure, remove)", {}};
        Row finish{"FinishRemoval (the figures; not in the above)", {}};
        Row rmRow{"rm -rf (a child process)", {}};
        std::vector<double> making, scans;
        for (int r = 0; r < rounds; ++r) {
            const std::string ours = std::string(shape.name) + "-tallymap";
            auto start = Clock::now();
            if (!MakeRemovalFolder(dir + "/" + ours, shape, written, error)) {
                std::cerr << "tallymap_bench: " << error << "\n";
                return 1;
            }
            making.push_back(Seconds(start, Clock::now()));
            // Done before both removals, so that each starts with its files already written out.
            SyncFileSystem(dir);
            double times[4] = {};
            double scan = 0.0;
            if (!RemoveByDocument(doc, ours, shape, times, scan, error)) {
                std::cerr << "tallymap_bench: " << dir << "/" << ours << ": " << error << "\n";
                return 1;
            }
            scans.push_back(scan);
            prepare.seconds.push_back(times[0]);
            measure.seconds.push_back(times[1]);
            perform.seconds.push_back(times[2]);
            // Summed per round, because the median of sums is not the sum of medians: 1, 2, 9 and
            // 9, 2, 1 sum to 10, 4, 10 with median 10, while their medians add up to 4.
            all.seconds.push_back(times[0] + times[1] + times[2]);
            finish.seconds.push_back(times[3]);

            // Made only after the document's folder is gone, so the two copies do not exist side
            // by side.
            const std::string copy = dir + "/" + shape.name + "-rm";
            start = Clock::now();
            if (!MakeRemovalFolder(copy, shape, written, error)) {
                std::cerr << "tallymap_bench: " << error << "\n";
                return 1;
            }
            making.push_back(Seconds(start, Clock::now()));
            SyncFileSystem(dir);
            const ChildResult run = RunChild({rm, "-rf", copy});
            // The exit code alone is not relied on; the copy must really have disappeared.
            if (!run.started || run.exitCode != 0 || Exists(copy)) {
                std::cerr << "tallymap_bench: rm -rf " << copy << " failed "
                          << (run.started ? "(exit " + std::to_string(run.exitCode) + ")"
                                          : run.error)
                          << "\n";
                return 1;
            }
            // Includes starting and reaping the rm process, whereas the document's steps run
            // inside this one.
            rmRow.seconds.push_back(run.seconds);
        }
        const double rmMedian = Median(rmRow.seconds);
        std::printf("\n  %s: %s\n", shape.name, shape.text);
        // Prepare and finish get 0 and so show no ratio; only the steps that rm's work is compared
        // with do.
        for (const Row* row : {&prepare, &measure, &perform, &all, &finish})
            PrintRow(*row, row == &finish || row == &prepare ? 0.0 : rmMedian);
        PrintRow(rmRow, 0.0);
        std::printf("    (untimed: making a copy %.3f s, the scan of %s before each removal "
                    "%.3f s, medians)\n",
                    Median(making), kBranch, Median(scans));
        // The target is judged on PerformRemoval alone: 0.9 s against 1.0 s for rm is 0.90 x and
        // met. The ratio with measuring included is printed for information and decides nothing.
        const double ratio = Median(perform.seconds) / rmMedian;
        char line[160];
        std::snprintf(line, sizeof line,
                      "%s: the removal (PerformRemoval) / rm -rf <= %.2f x: %.2f x, %s; with "
                      "the measuring: %.2f x",
                      shape.name, kRemovalTarget, ratio, ratio <= kRemovalTarget ? "met" : "MISSED",
                      Median(all.seconds) / rmMedian);
        // Collected here and printed after the last shape, so that the verdicts stand together
        // below the tables.
        targets.emplace_back(line);
    }
    std::printf("\n  Targets:\n");
    for (const std::string& line : targets)
        std::printf("    %s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace bench
