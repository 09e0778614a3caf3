#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs/BranchPath.h"
#include "fs/ScanOptions.h"
#include "kept/KeptTotals.h"
#include "ScanResult.h"
#include "Walk.h"

// One scan of a branch: its entries walked by one walker or by a pool of them, the loose
// files, the files with several links settled, the kept totals made. Run is called on the
// document's worker thread; the counts and the stop are for any thread.
namespace platform {

struct ScanRequest {
    std::string branch;                // program form: "C:" or "C:\a\b", for progress texts
    std::vector<std::string> entries;  // the branch's sub-folders as found, in listing order
    ScanOptions options;
    std::uint64_t keepLimit = 4000000;  // more folders than this: no kept totals
    BranchPath branchPath;              // what is opened, when given: the names as found
    // When 0 or more: the folder to walk, open already, taken over in place of opening the
    // branch (which then only names it in texts).
    int branchFd = -1;
    // When given, the same walk writes the tree to it: the branch is its root, named as the
    // root node is named, its loose files first, then the entries in the order given (as
    // listed), each folder as the walk reads it. The output is whole when Finished() after
    // Run; a stopped or starved walk leaves it unfinished.
    OrderedOutput* order = nullptr;
    // When above 0: the most folders the walkers hold open together (each at least 4),
    // however many they are; else each takes its share of what the limit leaves.
    int openFolders = 0;
    // With kept totals: how many files are kept by name, the largest, shared by the
    // walkers; with keepFilesEach, each walker keeps that many (exact for that many).
    std::size_t keepFiles = kKeptFilesBudget;
    bool keepFilesEach = false;
};

class ScanEngine {
public:
    ScanEngine();
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Walkers a Threads setting gives: 1 for 1, for 0 (or less) one per processor this
    // process may run on, at most kMaxAutoWalkers; never more than kMaxWalkers.
    static int WalkersFor(int threads);
    static constexpr int kMaxAutoWalkers = 16;
    static constexpr int kMaxWalkers = 64;

    // Before the worker starts (the window's thread): clears the stop and the counts.
    void Prepare();

    // The scan, on the worker thread. With one walker, progress gets FolderSummed once per
    // folder in walk order, as the single walk always did; with more, the calling thread
    // only watches: whenever progress.CanTakeProgress() it gets the latest folder read.
    // kept, when given, is replaced by the totals of the walked tree, or emptied when the
    // scan stopped or passed keepLimit. Returns when every walker has ended. Memory running
    // out in any walker ends the walk, and std::bad_alloc comes out here once all have
    // ended (kept then holds nothing to use).
    ScanResult Run(const ScanRequest& request, FolderVisitor& progress, KeptTotals* kept = nullptr);

    // Any thread: ends a running scan at the next folder of each walker, keeping what was
    // summed. Stays set until Prepare.
    void RequestStop();
    std::atomic<bool>& StopFlag() { return m_stop; }

    // Any thread: what the running (or last) scan has counted so far.
    struct Counts {
        std::uint64_t folders = 0;
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        double seconds = 0.0;  // since the scan started
    };
    Counts LiveCounts() const;
    std::chrono::steady_clock::time_point StartTime() const;

    // Longest time the watching thread leaves between two looks at the window's side.
    static constexpr std::chrono::milliseconds kProgressTick{5};

private:
    class Pool;
    ScanResult RunSingle(const ScanRequest& request, int branchFd, FolderVisitor& progress,
                         const std::vector<KeptRef>& entryRecords);
    ScanResult RunPool(const ScanRequest& request, int branchFd, int walkers,
                       FolderVisitor& progress, const std::vector<KeptRef>& entryRecords);

    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_startTicks{0};
    std::atomic<std::int64_t> m_endTicks{0};               // 0 while running
    static constexpr int kLiveSlots = 2 * kMaxWalkers;     // walkers, then their helpers
    std::unique_ptr<LiveSlot[]> m_live;                    // one per walker
    std::vector<std::unique_ptr<FolderWalker>> m_walkers;  // kept between scans
    std::vector<std::unique_ptr<FolderWalker>> m_helpers;  // one per walker, when needed
    LinkSet m_links;
    std::mutex m_wakeMutex;  // the pool's, for RequestStop to wake it
    Pool* m_pool = nullptr;
};

}  // namespace platform
