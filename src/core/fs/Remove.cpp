#include "Remove.h"

#include "sys/DirReader.h"
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// What the walk needs of an entry, from one statx: the mount id tells a bind mount of the
// same file system from a folder of it, which st_dev cannot.
struct Stat {
    mode_t mode = 0;
    nlink_t nlink = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;
    std::uint64_t mountId = 0;  // 0 where the system does not tell
    bool mountRoot = false;
};

bool StatAt(int dirFd, const char* name, Stat& st, int flags = 0)
{
    struct statx sx;
    constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                               STATX_BLOCKS | STATX_MNT_ID;
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0)
        return false;
    st.mode = sx.stx_mode;
    st.nlink = sx.stx_nlink;
    st.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.ino = sx.stx_ino;
    st.size = sx.stx_size;
    st.blocks = sx.stx_blocks;
    st.mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    st.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                   (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

// child, met in a folder of device dev and mount mountId, is the root of another mount.
bool OtherMount(const Stat& child, dev_t dev, std::uint64_t mountId)
{
    return child.dev != dev || child.mountRoot ||
           (child.mountId != 0 && mountId != 0 && child.mountId != mountId);
}

// The two measures side by side: 0 byte sizes (every name), 1 space on disk.
constexpr int kSize = 0;
constexpr int kDisk = 1;

// A folder's entries as listed, and what a second thread found of them ahead of the walk.
// The descriptor is shared with that thread, so it stays open while either uses it.
struct Listing {
    UniqueFd fd;
    std::vector<std::string> names;
    std::vector<Stat> stats;  // stats[i] is the entry's when i < ready and found[i]
    std::vector<char> found;
    std::atomic<std::size_t> ready{0};
};

// Stats the entries of the folder being removed ahead of the unlinks: a removal then waits
// on the disk's unlinks alone, as a plain rm does, and still counts what each name held.
class StatAhead {
public:
    StatAhead() : m_thread([this] { Run(); }) {}
    ~StatAhead()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bStop = true;
            m_job.reset();
        }
        m_wake.notify_one();
        m_thread.join();
    }
    StatAhead(const StatAhead&) = delete;
    StatAhead& operator=(const StatAhead&) = delete;

    // The folder the walk is in now; the one before is left as far as it got.
    void Follow(std::shared_ptr<Listing> listing)
    {
        if (listing->ready.load(std::memory_order_relaxed) == listing->names.size())
            return;  // nothing left there to find
        bool idle = false;
        {
            const std::lock_guard lock(m_mutex);
            m_job = std::move(listing);
            m_generation.fetch_add(1, std::memory_order_relaxed);
            idle = m_bIdle;
        }
        // A busy thread sees the new folder when it looks up from the old one.
        if (idle)
            m_wake.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_bIdle = true;
            m_wake.wait(lock, [this] { return m_bStop || m_job; });
            m_bIdle = false;
            if (m_bStop)
                return;
            const std::shared_ptr<Listing> job = std::move(m_job);
            const std::uint64_t generation = m_generation.load(std::memory_order_relaxed);
            lock.unlock();
            for (std::size_t i = job->ready.load(std::memory_order_relaxed);
                 i < job->names.size() &&
                 m_generation.load(std::memory_order_relaxed) == generation;
                 ++i) {
                job->found[i] = StatAt(job->fd.get(), job->names[i].c_str(), job->stats[i]);
                job->ready.store(i + 1, std::memory_order_release);
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::shared_ptr<Listing> m_job;
    std::atomic<std::uint64_t> m_generation{0};
    bool m_bStop = false;
    bool m_bIdle = false;  // waiting for a folder: only then is it woken
    std::thread m_thread;  // last: started once the rest is made
};

class Remover {
public:
    Remover(const RemovalTarget& target, const ScanOptions& options, bool dryRun,
            RemoveControl* control)
        : m_target(target), m_path(target.path), m_options(options), m_bDry(dryRun),
          m_pControl(control), m_shown(options.diskUsage ? kDisk : kSize), m_buffer(kDirBufferSize)
    {
    }

    RemoveOutcome Run();

private:
    struct Frame {
        std::shared_ptr<Listing> list;  // its descriptor and entries
        std::string name;               // below the folder before
        dev_t dev = 0;
        std::uint64_t mountId = 0;
        bool counted = true;  // the scan counts what lies in it
        bool keptSome = false;
        std::size_t next = 0;
        int Fd() const { return list->fd.get(); }
        // By both measures (kSize, kDisk).
        std::uint64_t bytesBelow[2] = {}, filesBelow[2] = {}, ownBytes[2] = {}, ownFiles[2] = {};
        std::uint64_t blocks = 0;  // its own, which go with it
    };
    struct LinkedFile {
        nlink_t links = 0;  // when first seen
        nlink_t removed = 0;
        std::uint64_t bytes = 0;
    };

    std::string PathOf(std::size_t depth, const std::string& child) const;
    void Fail(std::string path, int error);
    // Lists the folder open on fd into frame, for the walk and the thread ahead of it.
    bool List(Frame& frame, UniqueFd fd);
    // The entry at frame's next place, as the thread ahead found it or found now.
    bool StatNext(const Frame& frame, std::size_t i, Stat& st) const;
    // A non-folder at dirFd/name (the path itself when alone); true when it went (or, dry,
    // would go).
    bool RemoveFile(int dirFd, const char* name, const Stat& st, bool alone = false);
    void CountFile(const Stat& st, bool counted);
    void RemoveFolder(int parentFd, const std::string& name, const Stat& self);
    // A stop asked for: nothing more goes, every folder open stays.
    bool Stopping();
    // A child of the folder on top that stays as it was (not entered, or another file system).
    void KeepWhole(const std::string& child);
    std::vector<std::string> NamesBelowPath() const;

    const RemovalTarget& m_target;
    const BranchPath& m_path;
    ScanOptions m_options;
    bool m_bDry;
    RemoveControl* m_pControl;
    int m_shown;  // kSize or kDisk: the measure of the figures
    std::vector<char> m_buffer;
    std::vector<Frame> m_frames;
    std::unique_ptr<StatAhead> m_pAhead;  // removing only: a measure is all stats
    std::map<std::pair<dev_t, ino_t>, LinkedFile> m_linked;
    RemoveOutcome m_out;
};

std::string Remover::PathOf(std::size_t depth, const std::string& child) const
{
    std::string text = m_path.Text();
    for (std::size_t i = 1; i <= depth && i < m_frames.size(); ++i)
        text += "\\" + m_frames[i].name;
    if (!child.empty())
        text += "\\" + child;
    return text;
}

void Remover::Fail(std::string path, int error)
{
    ++m_out.failureCount;
    if (m_out.failures.size() < RemoveOutcome::kMaxFailures)
        m_out.failures.push_back({std::move(path), std::strerror(error)});
}

bool Remover::List(Frame& frame, UniqueFd fd)
{
    auto list = std::make_shared<Listing>();
    list->fd = std::move(fd);
    DirReader reader(list->fd.get(), m_buffer);
    const char* name = nullptr;
    unsigned char type = 0;
    while (reader.Next(name, type))
        list->names.emplace_back(name);
    list->stats.resize(list->names.size());
    list->found.resize(list->names.size());
    frame.list = std::move(list);
    if (m_pAhead)
        m_pAhead->Follow(frame.list);
    return !reader.Failed();
}

bool Remover::StatNext(const Frame& frame, std::size_t i, Stat& st) const
{
    const Listing& list = *frame.list;
    if (i < list.ready.load(std::memory_order_acquire)) {
        st = list.stats[i];
        if (list.found[i])
            return true;
    }
    // Not there yet, or it failed then: asked now, with the reason in errno.
    return StatAt(list.fd.get(), list.names[i].c_str(), st);
}

void Remover::CountFile(const Stat& st, bool counted)
{
    const std::uint64_t bytes[2] = {st.size, st.blocks * 512};
    Frame& frame = m_frames.back();
    // By size every name counts; on disk a file of several links counts once, when its
    // last name goes.
    bool last = true;
    if (st.nlink > 1 || m_linked.count({st.dev, st.ino})) {
        LinkedFile& file = m_linked[{st.dev, st.ino}];
        if (file.links == 0)
            file = {st.nlink, 0, bytes[m_shown]};
        ++file.removed;
        last = file.removed >= file.links;
        if (last)
            m_linked.erase({st.dev, st.ino});
    }
    if (counted) {
        frame.ownBytes[kSize] += bytes[kSize];
        ++frame.ownFiles[kSize];
        if (last) {
            frame.ownBytes[kDisk] += bytes[kDisk];
            ++frame.ownFiles[kDisk];
        }
    }
    if (last) {
        m_out.freedBytes += bytes[m_shown];
        m_out.freedOnDisk += bytes[kDisk];
    }
    if (m_pControl) {
        m_pControl->files.fetch_add(1, std::memory_order_relaxed);
        m_pControl->bytes.fetch_add(bytes[m_shown], std::memory_order_relaxed);
    }
}

bool Remover::Stopping()
{
    if (!m_pControl || !m_pControl->stop.load(std::memory_order_relaxed))
        return false;
    m_out.stopped = true;
    for (Frame& frame : m_frames) {
        frame.keptSome = true;
        frame.next = frame.list->names.size();
    }
    return true;
}

bool Remover::RemoveFile(int dirFd, const char* name, const Stat& st, bool alone)
{
    if (!m_bDry && ::unlinkat(dirFd, name, 0) != 0) {
        if (errno == ENOENT)
            return true;  // gone meanwhile
        Fail(alone ? m_path.Text() : PathOf(m_frames.size() - 1, name), errno);
        return false;
    }
    CountFile(st, m_frames.back().counted);
    ++m_out.removedNames;
    return true;
}

std::vector<std::string> Remover::NamesBelowPath() const
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i < m_frames.size(); ++i)
        names.push_back(m_frames[i].name);
    return names;
}

void Remover::KeepWhole(const std::string& child)
{
    m_frames.back().keptSome = true;
    RemoveOutcome::Left left;
    left.names = NamesBelowPath();
    left.names.push_back(child);
    m_out.left.push_back(std::move(left));
}

void Remover::RemoveFolder(int parentFd, const std::string& name, const Stat& self)
{
    // Opened without following a link: a link put there meanwhile is not entered, and a
    // folder put there meanwhile is not the one asked about.
    UniqueFd rootFd(OpenFolderAt(parentFd, name.c_str(), kOpenFlags));
    Stat opened;
    if (!rootFd || !StatAt(rootFd.get(), "", opened, AT_EMPTY_PATH) || opened.ino != self.ino ||
        opened.dev != self.dev) {
        m_out.refusal = rootFd ? m_path.Text() + " has been replaced since you were asked."
                               : m_path.Text() + ": " + std::strerror(errno);
        return;
    }
    if (!m_bDry)
        m_pAhead = std::make_unique<StatAhead>();
    Frame root;
    root.name = name;
    root.dev = self.dev;
    root.mountId = self.mountId;
    root.blocks = self.blocks * 512;
    m_frames.push_back(std::move(root));
    if (!List(m_frames.back(), std::move(rootFd))) {
        Fail(PathOf(0, {}), errno);
        m_frames.back().keptSome = true;
    }
    while (!m_frames.empty()) {
        Frame& top = m_frames.back();
        if (top.next < top.list->names.size() && !Stopping()) {
            const std::size_t at = top.next++;
            const std::string& child = top.list->names[at];
            Stat st;
            if (!StatNext(top, at, st)) {
                if (errno != ENOENT) {
                    Fail(PathOf(m_frames.size() - 1, child), errno);
                    KeepWhole(child);
                }
                continue;
            }
            // Any mount (a file bound over a file too) stays as it is, and is named.
            if (OtherMount(st, top.dev, top.mountId)) {
                m_out.mountPoints.push_back(PathOf(m_frames.size() - 1, child));
                KeepWhole(child);
                continue;
            }
            if (!S_ISDIR(st.mode)) {
                top.keptSome |= !RemoveFile(top.Fd(), child.c_str(), st);
                continue;
            }
            UniqueFd fd(OpenFolderAt(top.Fd(), child.c_str(), kOpenFlags));
            Stat in;
            if (!fd || !StatAt(fd.get(), "", in, AT_EMPTY_PATH) || in.ino != st.ino ||
                OtherMount(in, top.dev, top.mountId)) {
                Fail(PathOf(m_frames.size() - 1, child), fd ? EXDEV : errno);
                KeepWhole(child);
                continue;
            }
            Frame frame;
            frame.name = child;
            frame.dev = top.dev;
            frame.mountId = top.mountId;
            frame.blocks = in.blocks * 512;
            frame.counted = top.counted && TakesFolder(child.c_str(), m_options.skipDotFolders);
            m_frames.push_back(std::move(frame));
            if (!List(m_frames.back(), std::move(fd))) {
                Fail(PathOf(m_frames.size() - 1, {}), errno);
                m_frames.back().keptSome = true;
            }
            continue;
        }
        // Everything in it has been seen: the folder itself goes, unless something stays.
        const int holderFd = m_frames.size() > 1 ? m_frames[m_frames.size() - 2].Fd() : parentFd;
        bool removed = m_bDry && !top.keptSome;
        if (!m_bDry && !top.keptSome) {
            removed = ::unlinkat(holderFd, top.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
            if (!removed)
                Fail(PathOf(m_frames.size() - 1, {}), errno);
        }
        if (removed)
            ++m_out.removedNames;
        Frame done = std::move(top);
        m_frames.pop_back();
        done.list.reset();
        // Back in the folder before: the thread ahead goes on with what is left of it.
        if (m_pAhead && !m_frames.empty())
            m_pAhead->Follow(m_frames.back().list);
        if (m_pControl)
            m_pControl->folders.fetch_add(1, std::memory_order_relaxed);
        // On disk a folder that goes gives back its own blocks too, as the scan counts them.
        if (removed) {
            m_out.freedOnDisk += done.blocks;
            if (m_shown == kDisk)
                m_out.freedBytes += done.blocks;
            if (done.counted)
                done.ownBytes[kDisk] += done.blocks;
        }
        for (int m : {kSize, kDisk}) {
            done.bytesBelow[m] += done.ownBytes[m];
            done.filesBelow[m] += done.ownFiles[m];
        }
        if (!removed) {
            RemoveOutcome::Left left;
            left.names = NamesBelowPath();
            if (!m_frames.empty())
                left.names.push_back(done.name);
            left.bytesBelow = done.bytesBelow[m_shown];
            left.filesBelow = done.filesBelow[m_shown];
            left.ownBytes = done.ownBytes[m_shown];
            left.ownFiles = done.ownFiles[m_shown];
            m_out.left.push_back(std::move(left));
        }
        if (m_frames.empty()) {
            m_out.gone = removed;
            m_out.bytes = done.bytesBelow[m_shown];
            m_out.files = done.filesBelow[m_shown];
            m_out.otherBytes = done.bytesBelow[1 - m_shown];
            m_out.otherFiles = done.filesBelow[1 - m_shown];
            return;
        }
        Frame& holder = m_frames.back();
        holder.keptSome |= !removed;
        for (int m : {kSize, kDisk}) {
            holder.bytesBelow[m] += done.bytesBelow[m];
            holder.filesBelow[m] += done.filesBelow[m];
        }
    }
}

RemoveOutcome Remover::Run()
{
    if (!m_target.error.empty()) {
        m_out.refusal = m_target.error;
        return m_out;
    }
    if (std::string changed = TargetChanged(m_target); !changed.empty()) {
        m_out.refusal = std::move(changed);
        return m_out;
    }
    const int parentFd = m_target.parent.get();
    const std::string& name = m_target.name;
    Stat st;
    if (!StatAt(parentFd, name.c_str(), st)) {
        m_out.refusal = m_path.Text() + ": " + std::strerror(errno);
        return m_out;
    }
    if (m_target.isMountPoint) {
        m_out.mountPoints.push_back(m_path.Text());
        m_out.left.push_back({});
    } else if (!S_ISDIR(st.mode)) {
        Frame frame;
        frame.name = name;
        m_frames.push_back(std::move(frame));
        m_out.gone = RemoveFile(parentFd, name.c_str(), st, true);
        m_out.bytes = m_frames.back().ownBytes[m_shown];
        m_out.files = m_frames.back().ownFiles[m_shown];
        m_out.otherBytes = m_frames.back().ownBytes[1 - m_shown];
        m_out.otherFiles = m_frames.back().ownFiles[1 - m_shown];
        m_frames.clear();
    } else {
        RemoveFolder(parentFd, name, st);
    }
    // Files some of whose names lie elsewhere: removing these names freed nothing.
    for (const auto& [id, file] : m_linked) {
        ++m_out.linkedFiles;
        m_out.linkedBytes += file.bytes;
    }
    return m_out;
}

}  // namespace

RemovalTarget OpenRemovalTarget(const BranchPath& path)
{
    RemovalTarget target;
    target.path = path;
    if (path.names.empty()) {
        target.error = path.Text() + " is a drive's own folder: it is never removed.";
        return target;
    }
    const std::string& name = path.names.back();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        target.error = path.Text() + ": " + std::strerror(EINVAL);  // no name as found is these
        return target;
    }
    errno = 0;
    OpenedFolder holder = OpenFolder(path.Parent());
    Stat parent, st;
    if (!holder.fd || !StatAt(holder.fd.get(), "", parent, AT_EMPTY_PATH)) {
        target.error = path.Text() + " cannot be found: " + std::strerror(errno ? errno : ENOENT);
        return target;
    }
    if (!StatAt(holder.fd.get(), name.c_str(), st)) {
        target.error = path.Text() + " cannot be found: " + std::strerror(errno);
        return target;
    }
    target.parent = std::move(holder.fd);
    target.name = name;
    target.dev = st.dev;
    target.ino = st.ino;
    target.mountId = st.mountId;
    target.isFolder = S_ISDIR(st.mode);
    target.isMountPoint = OtherMount(st, parent.dev, parent.mountId);
    return target;
}

std::string TargetChanged(const RemovalTarget& target)
{
    Stat st, held, now;
    if (!target.parent || !StatAt(target.parent.get(), target.name.c_str(), st))
        return target.path.Text() + " is no longer there: nothing was removed.";
    if (st.dev != target.dev || st.ino != target.ino)
        return target.path.Text() + " has been replaced since you were asked: nothing was removed.";
    // Its folder moved away (and perhaps another, or a link, took its place): what the path
    // names now is not what was asked about, and the figures could not say what went.
    const OpenedFolder parent = OpenFolder(target.path.Parent());
    if (!parent.fd || !StatAt(parent.fd.get(), "", now, AT_EMPTY_PATH) ||
        !StatAt(target.parent.get(), "", held, AT_EMPTY_PATH) || now.dev != held.dev ||
        now.ino != held.ino)
        return target.path.Text() + " has moved since you were asked: nothing was removed.";
    return {};
}

RemoveOutcome RemoveTarget(const RemovalTarget& target, const ScanOptions& options,
                           RemoveControl* control)
{
    return Remover(target, options, false, control).Run();
}

RemoveOutcome MeasureTarget(const RemovalTarget& target, const ScanOptions& options,
                            RemoveControl* control)
{
    return Remover(target, options, true, control).Run();
}

}  // namespace platform
