/*
 * Compares ways to size a folder tree on trees of extreme shape, such as a chain 100,000 folders
 * deep. For each shape MeasureShapes makes the tree once, pins it as the drive, and runs the
 * engine, the full scan, outside programs and a bare walk in interleaved rounds. That bare walk,
 * WalkFloor, serves as the lower bound the others are divided by: its threads open folders
 * relative to their parents and share work through a FloorPool. Times gather in one Row per
 * method, and the best run of each is printed.
 */
#include "ShapeBench.h"

#include "ChildProcess.h"
#include "ScanBench.h"
#include "TreeGen.h"
#include "scan/ScanEngine.h"
#include "settings/Profile.h"
#include "sys/DirReader.h"
#include "sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace bench {
namespace {

// With O_DIRECTORY and O_NOFOLLOW the open fails on a file or a symbolic link, so a name wrongly
// taken for a folder is passed over.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Sub-folders of one folder still to read: NUL-terminated names below a shared descriptor.
struct FloorTask {
    // Shared by the tasks split from one folder; the descriptor stays open until the last of them
    // is done with it.
    std::shared_ptr<platform::UniqueFd> parent;
    // Two folders a and bc are stored as a, NUL, b, c, NUL: five bytes in one string instead of
    // one allocation per name.
    std::string names;
};

// Queue of work handed between the threads, which also finds the end of the walk. A thread asks
// here when its own list is empty, so once the last one asks and the queue is empty too, no work
// is left and none can appear.
class FloorPool {
public:
    // threads must be the number of threads that call Take: with fewer callers the idle count
    // never reaches it and they wait forever.
    explicit FloorPool(int threads) : m_threads(threads) {}

    void Give(FloorTask task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        // Notified after the lock is released, so that the woken thread does not run straight into
        // it.
        m_wake.notify_one();
    }
    // Waits for a task and returns true with it, or false when the whole walk is over. The caller
    // must have no work of its own left, because waiting here counts as having none.
    bool Take(FloorTask& task)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_queue.empty()) {
                task = std::move(m_queue.front());
                m_queue.pop_front();
                return true;
            }
            // The last thread to run dry does not wait: it sets m_done and wakes the others, which
            // come round the loop and return false too. With 4 threads, 3 waiting and the fourth
            // asking makes 4.
            if (m_done || ++m_idleCount == m_threads) {
                m_done = true;
                m_wake.notify_all();
                return false;
            }
            idle.store(m_idleCount, std::memory_order_relaxed);
            // The condition is tested again on each wake-up, so a false wake-up or a task already
            // taken by another thread does no harm.
            m_wake.wait(lock, [&] { return m_done || !m_queue.empty(); });
            --m_idleCount;
            idle.store(m_idleCount, std::memory_order_relaxed);
        }
    }
    // A copy of m_idleCount that working threads read without the lock. It is a hint and may be
    // out of date, which costs at most an unneeded or a late split, so relaxed order is enough.
    std::atomic<int> idle{0};

private:
    const int m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<FloorTask> m_queue;
    int m_idleCount = 0;
    bool m_done = false;
};

// One per thread, so that counting needs no lock; WalkFloor adds them up after the join.
struct FloorSums {
    unsigned long long bytes = 0;
    long files = 0, folders = 0;
};

// Splits task among the waiting threads when there are any; the rest stays with this one.
void ShareOut(FloorTask& task, FloorPool& pool)
{
    const int idle = pool.idle.load(std::memory_order_relaxed);
    if (idle <= 0)
        return;
    // Offsets where the names begin, since the packed string can be cut only between two names.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < task.names.size(); i += std::strlen(task.names.data() + i) + 1)
        starts.push_back(i);
    // A single name cannot be split, so on a chain the one thread keeps the work.
    if (starts.size() < 2)
        return;
    // One part for each waiting thread and one for this thread, but no more parts than names.
    const std::size_t parts = std::min<std::size_t>(std::size_t(idle) + 1, starts.size());
    const std::size_t each = starts.size() / parts;
    for (std::size_t p = 1; p < parts; ++p) {
        const std::size_t from = starts[p * each];
        // The last part takes the remainder. With 10 names and 3 idle threads there are 4 parts of
        // 2: this thread keeps names 0 and 1, two parts get 2-3 and 4-5, and the last gets 6 to 9.
        const std::size_t to = p + 1 < parts ? starts[(p + 1) * each] : task.names.size();
        pool.Give({task.parent, task.names.substr(from, to - from)});
    }
    // Cut only after the other parts have been copied out of the string.
    task.names.resize(starts[each]);
}

void FloorThread(FloorPool& pool, FloorSums& sums)
{
    std::vector<char> buffer(platform::kDirBufferSize);
    // Used as a stack: the newest folder is read first, so the walk goes deep before wide and
    // fewer folders wait with their descriptors open.
    std::vector<FloorTask> local;
    FloorTask task;
    for (;;) {
        if (!local.empty()) {
            task = std::move(local.back());
            local.pop_back();
        } else if (!pool.Take(task)) {
            return;
        }
        for (std::size_t i = 0; i < task.names.size();) {
            // Looked at before each name and not just between tasks, so that one folder with
            // 100,000 sub-folders is still shared once threads fall idle.
            if (pool.idle.load(std::memory_order_relaxed) > 0) {
                // The names already read go first, so that they are not handed out and counted
                // twice; i then points at the same next name at the front.
                task.names.erase(0, i);
                i = 0;
                ShareOut(task, pool);
            }
            // Taken after the sharing, which may change the string and would leave an earlier
            // pointer dangling.
            const char* name = task.names.data() + i;
            i += std::strlen(name) + 1;
            // Opened relative to the parent, so the depth of the tree does not run into the limit
            // on path length.
            auto fd = std::make_shared<platform::UniqueFd>(
                ::openat(task.parent->get(), name, kFolderFlags));
            if (!*fd)
                continue;
            ++sums.folders;
            FloorTask child{fd, {}};
            platform::DirReader reader(fd->get(), buffer);
            const char* entry = nullptr;
            unsigned char type = 0;
            struct stat st;
            while (reader.Next(entry, type)) {
                bool isDir = type == DT_DIR;
                // Entries that are not plainly folders are asked for their size anyway, and that
                // call also settles the type where the file system does not report it.
                if (!isDir) {
                    if (::fstatat(fd->get(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    isDir = S_ISDIR(st.st_mode);
                    if (!isDir) {
                        // The file's length, not the blocks it uses on the disk. A hard-linked
                        // file counts once for each of its names.
                        sums.bytes += std::uint64_t(st.st_size);
                        ++sums.files;
                    }
                }
                if (isDir) {
                    child.names += entry;
                    child.names += '\0';
                }
            }
            // A folder without sub-folders is not queued, and its descriptor closes with this pass
            // of the loop.
            if (!child.names.empty())
                local.push_back(std::move(child));
        }
    }
}

}  // namespace

// Reads the top folder on the calling thread, then lets the pool's threads do the rest; the top
// itself is not in the folder count. threads must be at least 1. A tree that cannot be opened
// returns with ok still false.
FloorTotals WalkFloor(const std::string& tree, int threads)
{
    FloorTotals totals;
    const auto start = std::chrono::steady_clock::now();
    auto top = std::make_shared<platform::UniqueFd>(::open(tree.c_str(), kFolderFlags));
    if (!*top)
        return totals;
    // The top folder's own files, then its sub-folders as the first task.
    FloorTask first{top, {}};
    {
        std::vector<char> buffer(platform::kDirBufferSize);
        platform::DirReader reader(top->get(), buffer);
        const char* entry = nullptr;
        unsigned char type = 0;
        struct stat st;
        while (reader.Next(entry, type)) {
            // An entry whose stat fails is put with the folders; if it is not one, the open in
            // FloorThread refuses it.
            if (type != DT_DIR && ::fstatat(top->get(), entry, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(st.st_mode)) {
                totals.bytes += std::uint64_t(st.st_size);
                ++totals.files;
            } else {
                first.names += entry;
                first.names += '\0';
            }
        }
    }
    FloorPool pool(threads);
    // Queued before a thread exists; otherwise the threads could all find the queue empty and end
    // the walk at once. A task without names does no harm, as its loop does not run.
    pool.Give(std::move(first));
    // Leaves the tasks as the holders of the top's descriptor, so that it closes when its last
    // names are read.
    top.reset();
    // Sized before the threads start, since each keeps a reference to its own element.
    std::vector<FloorSums> sums(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { FloorThread(pool, sums[t]); });
    for (std::thread& worker : workers)
        worker.join();
    for (const FloorSums& s : sums) {
        totals.bytes += s.bytes;
        totals.files += s.files;
        totals.folders += s.folders;
    }
    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    totals.ok = true;
    return totals;
}

namespace {

enum class ShapeKind { Chain, Comb, Flat, FlatBelow, ChainWithFiles, Ordinary };

struct Shape {
    const char* name;
    ShapeKind kind;
    long folders;
    int filesEach;
};

// The name also goes into the data folder's name and its stamp, so a changed shape needs a new
// name or the old tree is used again. The last shape has 50,000 folders of 20 files, 1,000,000 in
// all.
constexpr Shape kShapes[] = {
    {"chain-100000", ShapeKind::Chain, 100000, 0},
    {"comb-30000", ShapeKind::Comb, 30000, 0},
    {"flat-100000", ShapeKind::Flat, 100000, 0},
    {"flat-below-100000", ShapeKind::FlatBelow, 100000, 0},
    {"chain-10000-files-10", ShapeKind::ChainWithFiles, 10000, 10},
    {"ordinary-f1000000-d50000", ShapeKind::Ordinary, 50000, 20},
};

// Makes outDir/tree of the shape once; outDir/stamp says it is complete.
bool EnsureShape(const std::string& outDir, const Shape& shape, std::string& tree,
                 std::string& error)
{
    tree = outDir + "/tree";
    const std::string stamp = outDir + "/stamp";
    const std::string expected = std::string("tallymap-bench-shape ") + shape.name + "\n";
    {
        std::ifstream in(stamp);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        // A matching stamp is trusted without looking at the tree, so later runs start quickly.
        if (text == expected)
            return true;
    }
    if (shape.kind == ShapeKind::Ordinary) {
        // The runner's usual tree, made by its generator.
        TreeInfo info;
        std::ostringstream log;
        if (!EnsureTree(outDir, {shape.folders * shape.filesEach, shape.folders, 1}, info, error,
                        log))
            return false;
        tree = TreePath(outDir);
        return true;
    }
    std::error_code ec;
    // A folder with content but no matching stamp may be a tree left half made or somebody's data;
    // it is neither used nor emptied.
    if (std::filesystem::exists(outDir, ec) && !std::filesystem::is_empty(outDir, ec)) {
        error = outDir + " holds something else; remove it or choose another data folder";
        return false;
    }
    std::filesystem::create_directories(shape.kind == ShapeKind::FlatBelow ? tree + "/flat" : tree,
                                        ec);
    // FlatBelow puts its folders one level down, so that the drive has a single entry and the
    // whole width lies below it.
    platform::UniqueFd fd(
        ::open((shape.kind == ShapeKind::FlatBelow ? tree + "/flat" : tree).c_str(), kFolderFlags));
    if (ec || !fd) {
        error = "cannot make " + tree;
        return false;
    }
    // Each step works relative to fd, the deepest folder so far. A path of 100,000 levels of "/d"
    // would take 200,000 bytes, far beyond what one system call accepts.
    for (long i = 0; i < shape.folders; ++i) {
        char name[24];
        const bool flat = shape.kind == ShapeKind::Flat || shape.kind == ShapeKind::FlatBelow;
        // A flat shape numbers its folders, 000000, 000001 and so on. The deep ones use "d" at
        // each level, and printf ignores the argument left over.
        std::snprintf(name, sizeof name, flat ? "%06ld" : "d", i);
        if (::mkdirat(fd.get(), name, 0755) != 0) {
            error = "cannot make a folder in " + tree;
            error += ": ";
            error += std::strerror(errno);
            return false;
        }
        if (flat)
            continue;
        // A comb: each level holds the next one and an empty leaf.
        if (shape.kind == ShapeKind::Comb && ::mkdirat(fd.get(), "leaf", 0755) != 0) {
            error = "cannot make a folder in " + tree;
            return false;
        }
        platform::UniqueFd child(::openat(fd.get(), name, kFolderFlags));
        // A child that failed to open skips the files and is reported just below, where fd is
        // tested.
        for (int f = 0; f < shape.filesEach && child; ++f) {
            char file[16];
            std::snprintf(file, sizeof file, "f%d", f);
            platform::UniqueFd out(
                ::openat(child.get(), file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            // The length is set without writing data, so the files stay sparse. It varies with
            // place: file 3 at level 2 gets 1000 + 14 + 3 = 1017 bytes, which makes wrong sums
            // easier to notice.
            if (!out || ::ftruncate(out.get(), off_t(1000 + 7 * i + f)) != 0) {
                error = "cannot make a file in " + tree;
                return false;
            }
        }
        // Goes one level down; the flat shapes left the loop body earlier and stay in the same
        // folder.
        fd = std::move(child);
        if (!fd) {
            error = "cannot open a folder just made in " + tree;
            return false;
        }
    }
    // Written last, so that an interrupted run leaves no stamp behind.
    std::ofstream(stamp) << expected;
    return true;
}

struct Row {
    std::string name;
    std::vector<double> seconds;
    std::string failure;
    std::string totals;  // bytes and files, to be compared between rows
    // Needs at least one time; both callers test for an empty list first.
    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
};

void AddTime(Row& row, bool ok, double seconds, const std::string& failure,
             const std::string& totals = {})
{
    // A failed run adds no time. Its reason is printed if the row ends without a single time;
    // otherwise the table shows the runs that worked.
    if (ok) {
        row.seconds.push_back(seconds);
        if (!totals.empty())
            row.totals = totals;
    } else {
        row.failure = failure;
    }
}

std::string Totals(unsigned long long bytes, long files)
{
    return std::to_string(bytes) + " bytes, " + std::to_string(files) + " files";
}

// Runs the methods on one tree and prints their table. A tree that cannot be pinned is reported
// and passed over, and the run goes on with the next shape.
void MeasureShape(const Shape& shape, const std::string& tree, const std::string& profileDir,
                  const ShapeFlags& flags)
{
    const int walkers = platform::ScanEngine::WalkersFor(0);
    // The programs are optional: du, gdu and ncdu get a row only when a path was found for them.
    const std::string du = FindProgram("du"), gdu = FindProgram("gdu"), ncdu = FindProgram("ncdu");
    const std::string env = FindProgram("env");
    std::string error;
    if (!PinBranchFolder(profileDir, tree, error)) {
        std::printf("  %s: not measured: %s\n", shape.name, error.c_str());
        return;
    }
    struct Peer {
        std::string label;
        std::vector<std::string> args;
    };
    // Each peer program runs through env with a configuration folder of its own, once for one
    // thread and once for 0, so that the thread count reaches it without touching this process's
    // profile.
    std::vector<Peer> peers;
    for (std::size_t p = 0; p < flags.peers.size(); ++p)
        for (const int threads : {1, 0})
            peers.push_back(
                {"peer " + std::to_string(p + 1) + " --report Threads=" + std::to_string(threads),
                 {env, "XDG_CONFIG_HOME=" + bench::ThreadsProfile(profileDir, threads),
                  flags.peers[p], "--report", tree}});

    std::vector<Row> rows;
    // Finds a row by its name or adds it, so rows print in the order of their first run. The
    // reference holds only until the next row is added, because the vector may move.
    const auto row = [&](const std::string& name) -> Row& {
        for (Row& r : rows)
            if (r.name == name)
                return r;
        return rows.emplace_back(Row{name, {}, {}, {}});
    };
    EngineBench engine;
    engine.RunEngine({}, false);  // untimed: fills the caches
    // Each round runs the methods one after another, so that a slow spell of the machine falls on
    // several of them and not on one method's runs alone.
    for (int r = 0; r < flags.rounds; ++r) {
        for (const int threads : {1, 0}) {
            platform::ScanOptions options;
            options.threads = threads;
            const ScanTiming t = engine.RunEngine(options);
            AddTime(row("engine Threads=" + std::to_string(threads) +
                        (threads == 0 ? " (" + std::to_string(walkers) + " walkers)" : "")),
                    t.ok, t.seconds, t.error,
                    Totals((unsigned long long)t.totals.bytes, t.totals.files));
        }
        for (const int threads : {1, 0}) {
            // RunFullScan takes no options, so the thread count goes through the profile.
            platform::WriteProfileString("Option", "Threads", std::to_string(threads));
            const ScanTiming t = RunFullScan();
            AddTime(row("full scan Threads=" + std::to_string(threads)), t.ok, t.seconds, t.error,
                    Totals((unsigned long long)t.totals.bytes, t.totals.files));
        }
        for (const Peer& peer : peers) {
            const ChildResult c = RunChild(peer.args);
            AddTime(row(peer.label), c.started && c.exitCode == 0, c.seconds,
                    c.started ? "exit " + std::to_string(c.exitCode) : c.error);
        }
        // On a machine with one processor both passes run one thread and add to the same row.
        for (const int threads : {1, walkers}) {
            const FloorTotals f = WalkFloor(tree, threads);
            AddTime(row("floor, " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "")),
                    f.ok, f.seconds, "cannot open " + tree, Totals(f.bytes, f.files));
        }
        if (!du.empty()) {
            const ChildResult c = RunChild({du, "-sb", tree});
            AddTime(row("du -sb"), c.exitCode == 0, c.seconds,
                    "exit " + std::to_string(c.exitCode));
        }
        if (!gdu.empty()) {
            const ChildResult c = RunChild({gdu, "--non-interactive", tree});
            AddTime(row("gdu --non-interactive"), c.exitCode == 0, c.seconds,
                    "exit " + std::to_string(c.exitCode));
        }
        if (!ncdu.empty()) {
            const ChildResult c = RunChild({ncdu, "-0", "-o", "/dev/null", tree});
            AddTime(row("ncdu -0 -o /dev/null"), c.exitCode == 0, c.seconds,
                    "exit " + std::to_string(c.exitCode));
        }
        std::fflush(stdout);
    }
    // Puts back 0, so that the loop's last setting does not depend on the order of its values.
    platform::WriteProfileString("Option", "Threads", "0");

    const auto best = [&](const std::string& name) {
        for (const Row& r : rows)
            if (r.name == name && !r.seconds.empty())
                return r.Best();
        return 0.0;
    };
    const double duBest = best("du -sb"), gduBest = best("gdu --non-interactive");
    // The floor is the better of its two rows: sharing costs more than it gains on a chain.
    const double floorOne = best("floor, 1 thread");
    const double floorMany = best("floor, " + std::to_string(walkers) + " threads");
    // best gives 0 for a row without times. With both floors at hand the smaller one counts; with
    // one missing, max picks the one that exists.
    const double floorBest = floorOne > 0.0 && floorMany > 0.0 ? std::min(floorOne, floorMany)
                                                               : std::max(floorOne, floorMany);
    std::printf("\nShape %s (%s): best of %d interleaved rounds\n", shape.name, tree.c_str(),
                flags.rounds);
    // Each row at one walker or at one per processor against the floor at as many threads.
    const auto sameFloor = [&](const std::string& name) {
        if (name.find("Threads=1") != std::string::npos)
            return floorOne;
        if (name.find("Threads=0") != std::string::npos)
            return floorMany;
        return 0.0;
    };
    std::printf("  %-40s %9s %9s %9s %9s %9s\n", "method", "wall", "x du", "x floor", "x gdu",
                "x floor@n");
    for (const Row& r : rows) {
        if (r.seconds.empty()) {
            std::printf("  %-40s %s\n", r.name.c_str(), r.failure.c_str());
            continue;
        }
        // This row's best time over the base: 1.2 s against 2.4 s prints 0.50, half the time. A
        // base of 0 stays a dash.
        const auto ratio = [&](double base) {
            char text[16] = "-";
            if (base > 0.0)
                std::snprintf(text, sizeof text, "%.2f", r.Best() / base);
            return std::string(text);
        };
        const std::string runs = RunsText(r.seconds);
        std::printf("  %-40s %8.3fs %9s %9s %9s %9s  [runs:%s] %s\n", r.name.c_str(), r.Best(),
                    ratio(duBest).c_str(), ratio(floorBest).c_str(), ratio(gduBest).c_str(),
                    ratio(sameFloor(r.name)).c_str(), runs.c_str(), r.totals.c_str());
    }
    // The labels only number the peers, so this list says which program each was: args[2] is the
    // program's path, after env and its setting.
    for (const Peer& peer : peers)
        std::printf("  %s: %s\n", peer.label.c_str(), peer.args[2].c_str());
    std::fflush(stdout);
}

}  // namespace

int MeasureShapes(const std::string& dataDir, const std::string& profileDir,
                  const ShapeFlags& flags)
{
    for (const Shape& shape : kShapes) {
        std::string tree, error;
        // Each tree is made just before it is measured, and a shape that cannot be made ends the
        // run with 1, leaving the later ones out.
        if (!EnsureShape(dataDir + "/shape-" + shape.name, shape, tree, error)) {
            std::fprintf(stderr, "tallymap_bench: %s\n", error.c_str());
            return 1;
        }
        MeasureShape(shape, tree, profileDir, flags);
    }
    return 0;
}

}  // namespace bench
