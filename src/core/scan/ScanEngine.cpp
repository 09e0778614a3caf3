#include "ScanEngine.h"

#include "fs/FileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace platform {
namespace {

std::int64_t Ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The branch's folder names below its drive, split as the branch is opened.
std::vector<std::string> Components(std::string_view branch)
{
    std::vector<std::string> parts;
    std::string_view rest = branch.size() > 2 ? branch.substr(2) : std::string_view();
    while (!rest.empty()) {
        const std::size_t start = rest.front() == '\\' ? 1 : 0;
        const std::size_t end = std::min(rest.find('\\', start), rest.size());
        const std::string_view name = rest.substr(start, end - start);
        if (!name.empty() && name != ".")
            parts.emplace_back(name);
        rest.remove_prefix(end);
    }
    return parts;
}

// Ends the whole scan when the window's side refuses a folder, as it does when it goes away.
class StopOnRefusal final : public FolderVisitor {
public:
    StopOnRefusal(FolderVisitor& inner, std::atomic<bool>& stop) : m_inner(inner), m_stop(stop) {}
    bool FolderSummed(const ProgressText& progress) override
    {
        if (m_inner.FolderSummed(progress))
            return true;
        m_stop.store(true);
        return false;
    }
    bool CanTakeProgress() override { return m_inner.CanTakeProgress(); }

private:
    FolderVisitor& m_inner;
    std::atomic<bool>& m_stop;
};

// What one walker of a pool adds up, merged when the walk ends.
struct WalkerSums {
    std::vector<WalkPart> parts;
    std::uint64_t folders = 0;
};

}  // namespace

// The folders still to read, shared by the walkers: at first the branch's entries as one
// batch, then batches handed over by busy walkers. The walk is over when every walker
// waits for work.
class ScanEngine::Pool final : public FolderShare {
public:
    Pool(std::atomic<bool>& stop, int walkers)
        : m_stop(stop), m_walkers(walkers), m_running(walkers)
    {
    }

    // No more batches wait than walkers wait for them: each one handed on is taken at once,
    // which an ordered output needs, since a walker at its budget waits for the folder the
    // writer waits for, and that may be the first of a batch.
    bool Give(SharedFolders folders) override
    {
        const bool front = folders.front;
        {
            std::lock_guard lock(m_mutex);
            // Helpers take only batches next in tree order (or the one the writer waits for):
            // those given back before do not stand in their way.
            if ((front ? m_front : int(m_queue.size())) >= m_idle + m_helpers)
                return false;
            Push(std::move(folders));
        }
        m_wake.notify_one();  // an idle walker takes any
        if (front)
            m_wakeHelpers.notify_one();
        return true;
    }

    // The first batch, before any walker waits.
    void Seed(SharedFolders folders)
    {
        std::lock_guard lock(m_mutex);
        Push(std::move(folders));
    }

    void EnterHelping() override
    {
        std::lock_guard lock(m_mutex);
        helpers.store(++m_helpers, std::memory_order_relaxed);
    }

    bool TakeToHelp(SharedFolders& folders, std::chrono::milliseconds wait,
                    const OrderNode* awaited, bool front) override
    {
        // A walk takes a batch's last name first.
        const auto wanted = [&] {
            return std::find_if(m_queue.begin(), m_queue.end(), [&](const SharedFolders& f) {
                return (front && f.front) ||
                       (awaited && !f.nodes.empty() && f.nodes.back() == awaited);
            });
        };
        std::unique_lock lock(m_mutex);
        m_wakeHelpers.wait_for(lock, wait, [&] {
            return wanted() != m_queue.end() || m_done || m_stop.load(std::memory_order_relaxed);
        });
        const auto it = wanted();
        if (it == m_queue.end() || m_stop.load(std::memory_order_relaxed))
            return false;
        helpers.store(--m_helpers, std::memory_order_relaxed);
        Pop(it, folders);
        return true;
    }

    void GiveBack(SharedFolders folders, bool awaited) override
    {
        {
            std::lock_guard lock(m_mutex);
            Push(std::move(folders));
        }
        m_wake.notify_one();
        if (awaited)
            m_wakeHelpers.notify_all();
    }

    bool LeaveHelping(SharedFolders& folders) override
    {
        std::lock_guard lock(m_mutex);
        helpers.store(--m_helpers, std::memory_order_relaxed);
        // A batch is given only while someone can take it: one too many now is this one's.
        if (int(m_queue.size()) <= m_idle + m_helpers || m_stop.load(std::memory_order_relaxed))
            return false;
        PopInto(folders);
        return true;
    }

    void OfferPath(std::string path) override
    {
        std::lock_guard lock(m_pathMutex);
        m_path = std::move(path);
        m_freshPath = true;
    }

    bool TakePath(std::string& path)
    {
        std::lock_guard lock(m_pathMutex);
        if (!m_freshPath)
            return false;
        path.swap(m_path);
        m_freshPath = false;
        return true;
    }

    // The next batch for a walker to read; false when the walk is over or stopped.
    bool Take(SharedFolders& folders)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_done || m_stop.load(std::memory_order_relaxed))
                return false;
            if (!m_queue.empty()) {
                PopInto(folders);
                return true;
            }
            if (++m_idle >= m_walkers) {
                m_done = true;
                m_wake.notify_all();
                m_wakeHelpers.notify_all();
                return false;
            }
            idle.store(m_idle, std::memory_order_relaxed);
            // The timeout only guards against a stop flag set without RequestStop.
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [&] {
                return m_done || !m_queue.empty() || m_stop.load(std::memory_order_relaxed);
            });
            --m_idle;
            idle.store(m_idle, std::memory_order_relaxed);
        }
    }

    // A walker thread has ended (or could not be started).
    void Exited(bool started)
    {
        std::lock_guard lock(m_mutex);
        if (!started && --m_walkers > 0 && m_idle >= m_walkers) {
            m_done = true;
            m_wake.notify_all();
            m_wakeHelpers.notify_all();
        }
        if (--m_running == 0)
            m_ended.notify_all();
    }

    // Waits up to timeout for every walker to end.
    bool WaitEnded(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_ended.wait_for(lock, timeout, [&] { return m_running == 0; });
    }

    void Wake()
    {
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
        m_wakeHelpers.notify_all();
    }

private:
    void PopInto(SharedFolders& folders) { Pop(m_queue.begin(), folders); }
    void Pop(const std::deque<SharedFolders>::iterator& it, SharedFolders& folders)
    {
        m_front -= it->front ? 1 : 0;
        folders = std::move(*it);
        m_queue.erase(it);
        queued.store(int(m_queue.size()), std::memory_order_relaxed);
        frontQueued.store(m_front, std::memory_order_relaxed);
    }
    void Push(SharedFolders folders)
    {
        m_front += folders.front ? 1 : 0;
        m_queue.push_back(std::move(folders));
        queued.store(int(m_queue.size()), std::memory_order_relaxed);
        frontQueued.store(m_front, std::memory_order_relaxed);
    }

    std::atomic<bool>& m_stop;

    std::mutex m_mutex;
    std::condition_variable m_wake;         // work, the end, or a stop
    std::condition_variable m_wakeHelpers;  // helpers: a batch next in tree order
    std::condition_variable m_ended;        // the last walker has ended
    std::deque<SharedFolders> m_queue;
    int m_walkers;
    int m_running;
    int m_idle = 0;
    int m_helpers = 0;  // walkers held at the output's budget, waiting to help
    int m_front = 0;    // batches queued that are next in tree order
    bool m_done = false;

    std::mutex m_pathMutex;
    std::string m_path;
    bool m_freshPath = false;
};

ScanEngine::ScanEngine() : m_live(std::make_unique<LiveSlot[]>(kLiveSlots)) {}

ScanEngine::~ScanEngine() = default;

int ScanEngine::WalkersFor(int threads)
{
    if (threads >= 1)
        return std::min(threads, kMaxWalkers);
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cpus = std::min<long>(cpus > 0 ? cpus : kMaxWalkers, CPU_COUNT(&allowed));
    return int(std::clamp<long>(cpus, 1, kMaxAutoWalkers));
}

void ScanEngine::Prepare()
{
    m_stop.store(false);
    for (int i = 0; i < kLiveSlots; ++i)
        m_live[i].Clear();
    m_startTicks.store(Ticks());
    m_endTicks.store(0);
}

void ScanEngine::RequestStop()
{
    m_stop.store(true);
    std::lock_guard lock(m_wakeMutex);
    if (m_pool)
        m_pool->Wake();
}

ScanEngine::Counts ScanEngine::LiveCounts() const
{
    Counts counts;
    for (int i = 0; i < kLiveSlots; ++i) {
        counts.folders += m_live[i].folders.load(std::memory_order_relaxed);
        counts.files += m_live[i].files.load(std::memory_order_relaxed);
        counts.bytes += m_live[i].bytes.load(std::memory_order_relaxed);
    }
    const std::int64_t start = m_startTicks.load();
    const std::int64_t end = m_endTicks.load();
    if (start != 0)
        counts.seconds = double((end != 0 ? end : Ticks()) - start) *
                         double(std::chrono::steady_clock::period::num) /
                         double(std::chrono::steady_clock::period::den);
    return counts;
}

std::chrono::steady_clock::time_point ScanEngine::StartTime() const
{
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(m_startTicks.load()));
}

ScanResult ScanEngine::Run(const ScanRequest& request, FolderVisitor& progress, KeptTotals* kept)
{
    for (int i = 0; i < kLiveSlots; ++i)
        m_live[i].Clear();
    m_startTicks.store(Ticks());
    m_endTicks.store(0);
    m_links.Clear();
    const bool byNames = request.branchPath.letter != 0;
    OpenedFolder branch;
    if (request.branchFd >= 0)
        branch.fd = UniqueFd(request.branchFd);
    else
        branch = OpenFolder(byNames ? request.branchPath : BranchPath::Parse(request.branch));
    const bool branchStarved = !branch.fd && (errno == EMFILE || errno == ENFILE);
    const std::vector<std::string> components =
        byNames ? request.branchPath.names : Components(request.branch);
    const std::size_t n = request.entries.size();

    // Every walker gets an equal share of the descriptors left, and none fewer than it
    // needs to walk without reopening at every step; a single walk too sizes its share by
    // the limit, which may be far below what it would hold by default.
    constexpr long kReserve = 32, kFewest = 8;
    int walkers = WalkersFor(request.options.threads);
    const long free = FreeDescriptors() - kReserve;
    if (walkers > 1)
        walkers = int(std::clamp<long>(free / (kFewest + 2), 1, walkers));
    // With an ordered output each walker of a pool has a second one, for helping at the
    // output's budget: the two share the thread's descriptors.
    const bool helping = walkers > 1 && request.order;
    const int walks = helping ? 2 * walkers : walkers;
    int maxOpen = int(std::clamp<long>(free / walks - 2, 2, FolderWalker::kMaxOpenFolders));
    if (request.openFolders > 0)
        maxOpen = std::min(maxOpen, std::max(4, request.openFolders / walks));
    while (m_walkers.size() < std::size_t(walkers))
        m_walkers.push_back(std::make_unique<FolderWalker>());
    while (helping && m_helpers.size() < std::size_t(walkers))
        m_helpers.push_back(std::make_unique<FolderWalker>());

    KeptBudget budget(request.keepLimit + 1);  // the branch's own record too
    std::vector<std::unique_ptr<KeptArena>> arenas;
    std::vector<KeptRef> entryRecords;
    KeptRef root;
    if (kept) {
        kept->clear();
        for (int i = 0; i < walkers; ++i)
            arenas.push_back(std::make_unique<KeptArena>(std::uint32_t(i), budget));
        if (arenas[0]->Reserve(std::uint32_t(n + 1))) {
            root = arenas[0]->Add({}, components.empty() ? std::string() : components.back());
            root.record->childArena = 0;
            root.record->childFirst = 1;
            root.record->childCount = std::uint32_t(n);
            for (const std::string& name : request.entries)
                entryRecords.push_back(arenas[0]->Add(root, name));
        }
        if (!root)
            arenas.clear();
    }

    FileShare fileShare;
    std::vector<FileKeeper> keepers(arenas.empty() || request.keepFiles == 0 ? 0 : walkers);
    for (FileKeeper& keeper : keepers)
        keeper.Configure(&fileShare,
                         request.keepFilesEach ? request.keepFiles
                                               : request.keepFiles / std::size_t(walkers),
                         request.options.diskUsage);

    std::vector<UnreadableList> unreadable(static_cast<std::size_t>(walkers));
    for (int i = 0; i < walkers; ++i) {
        // A walker and its helper run on one thread, one at a time: they share its lists.
        WalkSetup setup{request.options, &m_links,       arenas.empty() ? nullptr : arenas[i].get(),
                        &m_live[i],      &unreadable[i], &m_stop,
                        maxOpen,         request.order,  keepers.empty() ? nullptr : &keepers[i]};
        if (helping) {
            WalkSetup helper = setup;
            helper.live = &m_live[kMaxWalkers + i];
            m_helpers[i]->Configure(helper);
            setup.helper = m_helpers[i].get();
        }
        m_walkers[i]->Configure(setup);
    }
    // However the walk ends (memory may run out), the walkers let go of this call's lists.
    struct Release {
        ScanEngine& engine;
        int walkers;
        bool helping;
        ~Release()
        {
            for (int i = 0; i < walkers; ++i) {
                engine.m_walkers[i]->Configure({});
                if (helping)
                    engine.m_helpers[i]->Configure({});
            }
            engine.m_endTicks.store(Ticks());
        }
    } release{*this, walkers, helping};
    const int branchFd = branch.fd ? branch.fd.get() : -1;
    StopOnRefusal visitor(progress, m_stop);
    if (branchStarved)
        m_stop.store(true);  // its entries are not unreadable: they could not even be tried

    // The loose files; with an ordered output first, since the root's record leads the file.
    FolderWalker& first = *m_walkers[0];
    WalkTotals loose;
    const bool readBranch = branch.fd && !IsPseudoFileSystem(branch.fd.get());
    if (OrderedOutput* order = request.order) {
        order->SetStop(&m_stop);
        order->SetInline(walkers == 1);
        OrderNode& top = order->Root();
        struct stat st {};
        if (branch.fd && ::fstat(branch.fd.get(), &st) == 0) {
            // The first walker reads the root's files into its record.
            std::string& text = first.Record();
            order->Format().BeginFolder(text, top.name, &st, OrderedFormat::Kind::Root);
            if (readBranch)
                loose =
                    first.SumFiles(branch.fd.get(), {}, root, std::uint32_t(n), &top, st.st_dev);
            else
                order->Format().HeaderEnd(text, false);
            if (n > 0)
                MakeChildren(top, std::uint32_t(n), [&](std::uint32_t i) -> std::string_view {
                    return request.entries[i];
                });
            order->Complete(top, text);
        }
    }
    ScanResult result = walkers == 1 ? RunSingle(request, branchFd, visitor, entryRecords)
                                     : RunPool(request, branchFd, walkers, visitor, entryRecords);
    result.outOfDescriptors = branchStarved;
    if (readBranch && !request.order)
        loose = first.SumFiles(branch.fd.get(), {}, root, std::uint32_t(n));
    if (request.order)
        request.order->Drain();
    result.looseBytes = loose.bytes;
    result.looseFiles = loose.files;
    std::uint64_t looseDisk = loose.disk, looseDiskFiles = loose.diskFiles;

    // On disk, every file with several links in the first entry holding it.
    for (const LinkSet::File& file : m_links.Files()) {
        if (file.entry < n) {
            result.otherEntryBytes[file.entry] += file.bytes;
            ++result.otherEntryFiles[file.entry];
        } else {
            looseDisk += file.bytes;
            ++looseDiskFiles;
        }
    }
    result.branchBytes = result.looseBytes;
    result.files = result.looseFiles;
    result.otherBranchBytes = result.otherLooseBytes = looseDisk;
    result.otherFiles = looseDiskFiles;
    for (std::size_t i = 0; i < n; ++i) {
        result.branchBytes += result.entryBytes[i];
        result.files += result.entryFiles[i];
        result.otherBranchBytes += result.otherEntryBytes[i];
        result.otherFiles += result.otherEntryFiles[i];
    }
    // Walked with byte sizes first: the measure asked for leads.
    if (request.options.diskUsage) {
        std::swap(result.entryBytes, result.otherEntryBytes);
        std::swap(result.entryFiles, result.otherEntryFiles);
        std::swap(result.looseBytes, result.otherLooseBytes);
        result.looseFiles = looseDiskFiles;
        std::swap(result.branchBytes, result.otherBranchBytes);
        std::swap(result.files, result.otherFiles);
    }

    // Unreadable folders: all counted; the paths kept are the first by entry.
    std::vector<std::pair<std::uint32_t, std::string>> paths;
    for (UnreadableList& list : unreadable) {
        result.unreadable += list.count;
        for (auto& p : list.first)
            paths.push_back(std::move(p));
    }
    std::stable_sort(paths.begin(), paths.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < paths.size() && i < UnreadableList::kPathsKept; ++i)
        result.unreadablePaths.push_back(std::move(paths[i].second));

    result.walkers = walkers;
    result.stopped = m_stop.load();
    for (int i = 0; i < walkers; ++i)
        result.outOfDescriptors |= m_walkers[i]->Starved() || (helping && m_helpers[i]->Starved());
    if (kept) {
        std::vector<std::uint32_t> base;  // where each arena's records go in the merge
        std::uint32_t merged = 0;
        base.reserve(arenas.size());
        for (const auto& arena : arenas) {
            base.push_back(merged);
            merged += arena->Size();
        }
        if (!result.stopped && !budget.Over() && !arenas.empty() &&
            MergeKept(arenas, &m_links, *kept)) {
            std::vector<FileKeeper*> held;
            held.reserve(keepers.size());
            for (FileKeeper& keeper : keepers)
                held.push_back(&keeper);
            MergeKeptFiles(held, base, *kept);
            kept->drive = request.branch.substr(0, 2);
            if (!kept->drive.empty())
                kept->drive[0] = char(std::toupper(static_cast<unsigned char>(kept->drive[0])));
            kept->rootComponents = components;
            kept->options = request.options;
            kept->options.diskUsage = false;  // as made, byte sizes first
            kept->UseMeasure(request.options.diskUsage);
            kept->scannedAt = std::int64_t(std::time(nullptr));
            result.kept = true;
        } else {
            kept->clear();
        }
    }
    return result;
}

ScanResult ScanEngine::RunSingle(const ScanRequest& request, int branchFd, FolderVisitor& progress,
                                 const std::vector<KeptRef>& entryRecords)
{
    ScanResult result;
    const std::size_t n = request.entries.size();
    result.entryBytes.assign(n, 0);
    result.entryFiles.assign(n, 0);
    result.otherEntryBytes.assign(n, 0);
    result.otherEntryFiles.assign(n, 0);
    FolderWalker& walker = *m_walkers[0];
    OrderedOutput* const order = request.order;
    OrderNode* const nodes = order ? order->Root().children.get() : nullptr;
    // What every entry would ask of the branch, asked once.
    BranchFacts branch;
    struct stat branchStat;
    if (branchFd >= 0 && ::fstat(branchFd, &branchStat) == 0) {
        branch.fd = branchFd;
        branch.dev = branchStat.st_dev;
        branch.pseudo = IsPseudoFileSystem(branchFd);
    }
    std::string path = request.branch + "\\";
    const std::size_t pathBase = path.size();
    for (std::size_t i = 0; i < n && !m_stop.load(); ++i) {
        const std::string& name = request.entries[i];
        path.resize(pathBase);
        path += name;
        const KeptRef record = entryRecords.empty() ? KeptRef{} : entryRecords[i];
        OrderNode* const node = nodes ? &nodes[i] : nullptr;
        if (branch.fd >= 0) {
            OpenedEntry opened = walker.OpenEntry(branch, name.c_str());
            if (walker.Starved())
                break;
            if (opened.fd) {
                const WalkTotals walked = walker.SumEntry(std::move(opened), branch, path, progress,
                                                          record, std::uint32_t(i), node);
                result.entryBytes[i] = walked.bytes;
                result.entryFiles[i] = walked.files;
                result.otherEntryBytes[i] = walked.disk;
                result.otherEntryFiles[i] = walked.diskFiles;
                result.folders += walked.folders;
                continue;
            }
        }
        OpenedFolder entry;
        if (branchFd >= 0 && branch.fd < 0)
            entry = walker.OpenEntry(branchFd, name.c_str());
        if (walker.Starved())
            break;
        if (!entry.fd) {
            const WalkTotals unopened =
                walker.CountUnopened(path, record, std::uint32_t(i), branchFd, name.c_str());
            result.otherEntryBytes[i] = unopened.disk;
            if (node)
                walker.WriteUnopened(*node, branchFd);
            ++result.folders;
            if (!m_stop.load())
                walker.Publish(path, progress);
            continue;
        }
        const WalkTotals walked =
            walker.SumTree(std::move(entry.fd), path, {}, progress, entry.otherFileSystem, record,
                           std::uint32_t(i), node);
        result.entryBytes[i] = walked.bytes;
        result.entryFiles[i] = walked.files;
        result.otherEntryBytes[i] = walked.disk;
        result.otherEntryFiles[i] = walked.diskFiles;
        result.folders += walked.folders;
    }
    return result;
}

ScanResult ScanEngine::RunPool(const ScanRequest& request, int branchFd, int walkers,
                               FolderVisitor& progress, const std::vector<KeptRef>& entryRecords)
{
    const auto single = [&] {
        if (request.order)
            request.order->SetInline(true);  // no thread to write it but this one
        return RunSingle(request, branchFd, progress, entryRecords);
    };
    // Nothing to share: no walker is started (their stacks alone would cost a short scan
    // more than its walk).
    if (branchFd < 0 || request.entries.empty())
        return single();
    Pool pool(m_stop, walkers);
    if (!request.entries.empty()) {
        SharedFolders entries;
        entries.parentFd = UniqueFd(::fcntl(branchFd, F_DUPFD_CLOEXEC, 0));
        if (!entries.parentFd)
            return single();
        entries.parentPath = std::make_shared<const SharedPath>(SharedPath{{}, request.branch});
        for (const std::string& name : request.entries)
            entries.names.insert(entries.names.end(), name.c_str(), name.c_str() + name.size() + 1);
        entries.records = entryRecords;
        entries.perEntry = true;
        entries.emptyEntries = IsPseudoFileSystem(branchFd);
        if (OrderedOutput* order = request.order) {
            // Taken from the end, as the walk takes what it lists: the first entry first.
            entries.names.clear();
            const std::size_t n = request.entries.size();
            for (std::size_t i = n; i-- > 0;)
                entries.names.insert(entries.names.end(), request.entries[i].c_str(),
                                     request.entries[i].c_str() + request.entries[i].size() + 1);
            std::reverse(entries.records.begin(), entries.records.end());
            for (std::size_t i = n; i-- > 0;)
                entries.nodes.push_back(&order->Root().children[i]);
            entries.entry = std::uint32_t(n - 1);
            entries.descending = true;
        }
        pool.Seed(std::move(entries));
    }
    {
        std::lock_guard lock(m_wakeMutex);
        m_pool = &pool;
    }
    std::vector<WalkerSums> sums(static_cast<std::size_t>(walkers));
    std::atomic<bool> outOfMemory{false};
    // However this thread leaves, the walkers end first: a thread left joinable would end
    // the program, and they use what this call holds.
    struct Walkers {
        ScanEngine& engine;
        std::vector<std::thread> threads;
        ~Walkers()
        {
            if (std::any_of(threads.begin(), threads.end(),
                            [](const std::thread& t) { return t.joinable(); }))
                engine.RequestStop();
            for (std::thread& thread : threads)
                if (thread.joinable())
                    thread.join();
            std::lock_guard lock(engine.m_wakeMutex);
            engine.m_pool = nullptr;
        }
    } running{*this, {}};
    std::vector<std::thread>& threads = running.threads;
    threads.reserve(std::size_t(walkers));
    for (int id = 0; id < walkers; ++id) {
        try {
            threads.emplace_back([&, id] {
                // An exception leaving the thread would end the program: memory running out
                // stops the walk instead, and Run says so on its caller's thread.
                try {
                    FolderWalker& walker = *m_walkers[id];
                    SharedFolders folders;
                    while (pool.Take(folders))
                        sums[id].folders +=
                            walker.WalkShared(std::move(folders), pool, sums[id].parts);
                } catch (const std::bad_alloc&) {
                    outOfMemory.store(true);
                    RequestStop();
                }
                pool.Exited(true);
            });
        } catch (const std::system_error&) {
            pool.Exited(false);  // the others do its share
        }
    }
    if (threads.empty()) {
        std::lock_guard lock(m_wakeMutex);
        m_pool = nullptr;
    }
    if (threads.empty())
        return single();

    // This thread only watches: it passes on the latest folder read whenever the window's
    // side has taken the last one, and never holds a walker back. Such a path is built only
    // then, so it has nothing in common with the text before that the walk would know of.
    // With an ordered output it also writes it, as records complete.
    OrderedOutput* const order = request.order;
    while (!pool.WaitEnded(order ? std::chrono::milliseconds(0) : kProgressTick)) {
        if (order && !order->AwaitAndDrain(kProgressTick))
            RequestStop();
        if (m_stop.load() || !progress.CanTakeProgress())
            continue;
        std::string path;
        if (pool.TakePath(path) && !progress.FolderSummed({path, 0}))
            RequestStop();
        pool.pathWanted.store(true, std::memory_order_relaxed);
    }
    for (std::thread& thread : threads)
        thread.join();
    {
        std::lock_guard lock(m_wakeMutex);
        m_pool = nullptr;
    }
    if (outOfMemory.load())
        throw std::bad_alloc();

    ScanResult result;
    const std::size_t n = request.entries.size();
    result.entryBytes.assign(n, 0);
    result.entryFiles.assign(n, 0);
    result.otherEntryBytes.assign(n, 0);
    result.otherEntryFiles.assign(n, 0);
    for (const WalkerSums& s : sums) {
        for (const WalkPart& part : s.parts) {
            result.entryBytes[part.entry] += part.bytes;
            result.entryFiles[part.entry] += part.files;
            result.otherEntryBytes[part.entry] += part.disk;
            result.otherEntryFiles[part.entry] += part.diskFiles;
        }
        result.folders += s.folders;
    }
    return result;
}

}  // namespace platform
