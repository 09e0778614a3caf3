#include "Walk.h"

#include "fs/FileSystem.h"
#include "sys/DirReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr std::uint32_t kNoName = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNoRecords = std::numeric_limits<std::uint32_t>::max();
// Out of descriptors with none of its own to give back: how often and how long a walk waits
// for other threads to close theirs before it stops the scan.
constexpr int kDescriptorWaits = 50;
constexpr std::chrono::milliseconds kDescriptorWait{2};
// How long a walker held at the output's budget waits for a batch to help with before it
// looks again whether it may read its own next folder.
constexpr std::chrono::milliseconds kHelpWait{2};
// How many folders the walker reading for the writer may read past the budget before the
// writer has caught up with it.
constexpr std::uint32_t kAheadOfWriter = 64;

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace

// One folder on the walk's stack. Its pending sub-folders are the name indices
// [firstChild, nextChild), taken from the end; a parallel walk hands some away from the
// front.
struct FolderWalker::Frame {
    int fd;  // -1 while closed to stay within the descriptor bound
    std::uint32_t firstChild;
    std::uint32_t nextChild;
    std::uint32_t selfName;      // this folder's own name index, kNoName for the walk's root
    std::uint32_t childBase;     // name index of its first sub-folder as listed
    std::uint32_t childRecords;  // arena index of that sub-folder's record, or kNoRecords
    std::size_t pathLength;
    dev_t dev;
    ino_t ino;
    KeptRef record;
    std::shared_ptr<const SharedPath> path;  // made when a batch below it is handed on
    OrderNode* node = nullptr;               // its record, with an ordered output
    std::uint32_t childCount = 0;            // its sub-folders as listed
};

struct FolderWalker::Read {
    std::uint64_t bytes = 0;  // byte sizes, every name
    std::uint64_t files = 0;
    std::uint64_t diskBytes = 0;  // on disk: files with one link, and the folder's own blocks
    std::uint64_t diskFiles = 0;
    std::uint64_t linkedBytes = 0;  // on disk: files with several links met for the first time
    std::uint64_t linkedFiles = 0;
    std::int64_t newest = KeptTotals::kNoTime;  // of its files, from the stat already made
    bool unreadable = false;
    // The figures of the measure the scan shows.
    std::uint64_t ShownBytes(bool diskUsage) const { return diskUsage ? diskBytes : bytes; }
    std::uint64_t ShownFiles(bool diskUsage) const { return diskUsage ? diskFiles : files; }
};

namespace {

std::uint64_t OwnBlocks(const struct stat& st) { return std::uint64_t(st.st_blocks) * 512; }

// On disk, a folder that could not be opened still has its own blocks, as du counts them,
// when it lies on the file system of the folder it is in.
std::uint64_t UnopenedBlocks(int parentFd, const char* name, dev_t dev)
{
    struct stat st;
    if (parentFd < 0 || !name || ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_dev != dev)
        return 0;
    return OwnBlocks(st);
}

}  // namespace

// The single walk: keeps every folder's path and hands it to the visitor, with how much of
// it the text before already held.
class FolderWalker::SingleMode {
public:
    SingleMode(FolderWalker& walker, FolderVisitor& visitor, const SizeTotals& totals)
        : m_walker(walker), m_visitor(visitor), m_totals(totals)
    {
    }
    void Enter(const Frame& parent, const char* name)
    {
        std::string& path = m_walker.m_path;
        m_walker.m_same = std::min(m_walker.m_same, parent.pathLength);
        path.resize(parent.pathLength);
        path += '\\';
        path += name;
    }
    std::size_t PathLength() const { return m_walker.m_path.size(); }
    bool WaitTurn(const OrderNode& next)
    {
        m_walker.m_setup.order->WaitTurn(next);
        return true;
    }
    void HandBack() {}
    bool Visited()
    {
        const std::atomic<bool>* stop = m_walker.m_setup.stop;
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        return m_walker.Offer(m_visitor);
    }
    void Counted(const Read& read)
    {
        const bool disk = m_walker.m_setup.options.diskUsage;
        if (m_totals.pSize)
            *m_totals.pSize += double(read.ShownBytes(disk));
        if (m_totals.pBranchBytes)
            *m_totals.pBranchBytes += double(read.ShownBytes(disk));
        if (m_totals.pFileCount)
            *m_totals.pFileCount += long(read.ShownFiles(disk));
    }
    std::string Path(std::size_t frame, const char* child) const
    {
        const std::string& path = m_walker.m_path;
        return child ? path : path.substr(0, m_walker.m_frames[frame].pathLength);
    }

private:
    FolderWalker& m_walker;
    FolderVisitor& m_visitor;
    const SizeTotals& m_totals;
};

// A walker of a parallel scan: no paths, work handed over to idle walkers.
class FolderWalker::SharedMode {
public:
    SharedMode(FolderWalker& walker, FolderShare& share) : m_walker(walker), m_share(share) {}
    void Enter(const Frame&, const char*) {}
    std::size_t PathLength() const { return 0; }
    // False: the walk ends here and hands back what it has not read.
    bool WaitTurn(const OrderNode& next)
    {
        FolderWalker& w = m_walker;
        OrderedOutput& order = *w.m_setup.order;
        const OrderNode* awaited = order.Awaited();
        // Reading for a walker of this thread held at the budget: makes way as soon as the
        // writer waits for that walker.
        if (w.m_ownerNext && awaited == w.m_ownerNext)
            return false;
        if (awaited == &next) {
            w.m_front = true;
            w.m_ahead = 0;
            return true;
        }
        // The walker the writer waited for goes on a few folders ahead of it, not to wait
        // for it at every folder.
        if (w.m_front && w.m_ahead < kAheadOfWriter) {
            ++w.m_ahead;
            return true;
        }
        // A helper never waits: past its limit it hands back what it has not read.
        if (w.m_ownerNext)
            return order.MayRead(next, true);
        if (!order.MayRead(next, w.m_helping)) {
            if (w.m_setup.helper)
                w.HelpWhileWaiting(next, m_share);
            else
                order.WaitTurn(next, w.m_helping);
        }
        w.m_front = w.m_helping || order.Awaited() == &next;
        w.m_ahead = 0;
        return true;
    }
    void HandBack() { m_walker.HandBack(*this, m_share); }
    bool Visited()
    {
        const std::atomic<bool>* stop = m_walker.m_setup.stop;
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        // Through the frames' paths: the folders passed since the last offer are named once.
        if (m_share.pathWanted.load(std::memory_order_relaxed) &&
            m_share.pathWanted.exchange(false))
            m_share.OfferPath(m_walker.FramePath(m_walker.m_frames.size() - 1)->Text());
        // Some walker could take a batch (Donate says whether this one gives).
        if (m_share.idle.load(std::memory_order_relaxed) +
                m_share.helpers.load(std::memory_order_relaxed) >
            m_share.frontQueued.load(std::memory_order_relaxed))
            m_walker.Donate(m_share);
        return true;
    }
    void Counted(const Read&) {}
    std::string Path(std::size_t frame, const char* child) const
    {
        return m_walker.PathOf(frame, child);
    }

private:
    FolderWalker& m_walker;
    FolderShare& m_share;
};

FolderWalker::FolderWalker() : m_buffer(kDirBufferSize) {}

FolderWalker::~FolderWalker() { CloseAll(); }

void FolderWalker::Configure(const WalkSetup& setup)
{
    m_setup = setup;
    m_setup.maxOpenFolders = std::max(2, m_setup.maxOpenFolders);
    m_live = {};
    m_starved = false;
    m_path.clear();
    m_same = 0;
    m_nextOffer = {};
}

void FolderWalker::CloseAll()
{
    for (Frame& frame : m_frames)
        CloseFrame(frame);
    m_frames.clear();
}

FolderWalker::Read FolderWalker::ReadFolder(int dirFd, bool collectSubFolders)
{
    Read read;
    DirReader reader(dirFd, m_buffer);
    const char* name = nullptr;
    unsigned char type = 0;
    struct stat st;
    const bool skipDot = m_setup.options.skipDotFolders;
    LinkSet* const links = m_setup.links;
    OrderNode* const node = m_readNode;
    OrderedFormat* const format = node ? &m_setup.order->Format() : nullptr;
    const std::uint32_t firstName = std::uint32_t(m_nameStarts.size());
    FileKeeper* const keeper = m_current && m_setup.kept ? m_setup.files : nullptr;
    if (keeper)
        keeper->Refresh();
    bool more = reader.Next(name, type);
    if (format)
        format->HeaderEnd(m_record, !more && reader.Failed());
    for (; more; more = reader.Next(name, type)) {
        bool isDir = type == DT_DIR;
        if (!isDir) {
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                const bool fault = errno != ENOENT;  // gone since it was listed is no fault
                read.unreadable |= fault;
                if (format && fault)
                    format->File(m_record, name, nullptr, m_readDev);
                continue;
            }
            isDir = S_ISDIR(st.st_mode);
            if (format && !isDir) {
                format->File(m_record, name, &st, m_readDev);
                ++node->files;
            }
        }
        if (isDir) {
            if (collectSubFolders && TakesFolder(name, skipDot)) {
                m_nameStarts.push_back(std::uint32_t(m_names.size()));
                m_names.insert(m_names.end(), name, name + std::strlen(name) + 1);
            }
            continue;
        }
        if (keeper)
            keeper->Offer(name, st, m_current.record, m_current.arena, m_current.index);
        read.bytes += std::uint64_t(st.st_size);
        ++read.files;
        read.newest = std::max(read.newest, std::int64_t(st.st_mtime));
        const std::uint64_t blocks = OwnBlocks(st);
        if (links && st.st_nlink > 1) {
            std::uint32_t id = 0;
            if (links->Add(st.st_dev, st.st_ino, blocks, m_entry, id)) {
                read.linkedBytes += blocks;
                ++read.linkedFiles;
            }
            if (m_current && m_setup.kept)
                m_setup.kept->NoteLink(id, m_current);
            continue;
        }
        read.diskBytes += blocks;
        ++read.diskFiles;
    }
    read.unreadable |= reader.Failed();
    if (node) {
        node->unreadable = read.unreadable;
        if (collectSubFolders)
            ReverseNames(firstName);
    }
    return read;
}

// The names from first on, in the reverse order: the walk takes them from the end, so it
// visits them as listed, and hands on from the front those it would visit last.
void FolderWalker::ReverseNames(std::uint32_t first)
{
    const std::uint32_t end = std::uint32_t(m_nameStarts.size());
    if (end - first < 2)
        return;
    const std::uint32_t base = m_nameStarts[first];
    m_scratchNames.assign(m_names.begin() + base, m_names.end());
    m_scratchStarts.assign(m_nameStarts.begin() + first, m_nameStarts.end());
    std::uint32_t at = base;
    for (std::uint32_t i = first; i < end; ++i) {
        const char* name = m_scratchNames.data() + (m_scratchStarts[end - 1 - i] - base);
        const std::size_t size = std::strlen(name) + 1;
        m_nameStarts[i] = at;
        std::memcpy(m_names.data() + at, name, size);
        at += std::uint32_t(size);
    }
}

void FolderWalker::CountFolder(const Read& read)
{
    ++m_walked.folders;
    m_walked.bytes += read.bytes;
    m_walked.files += read.files;
    m_walked.disk += read.diskBytes;
    m_walked.diskFiles += read.diskFiles;
    if (LiveSlot* live = m_setup.live) {
        // The counts so far by the measure shown, each file of several links once on disk.
        const bool disk = m_setup.options.diskUsage;
        const std::uint64_t files = read.ShownFiles(disk) + (disk ? read.linkedFiles : 0);
        const std::uint64_t bytes = read.ShownBytes(disk) + (disk ? read.linkedBytes : 0);
        live->folders.store(++m_live.folders, std::memory_order_relaxed);
        live->files.store(m_live.files += files, std::memory_order_relaxed);
        live->bytes.store(m_live.bytes += bytes, std::memory_order_relaxed);
    }
}

template <class Mode>
void FolderWalker::NoteUnreadable(Mode& mode, std::size_t frame, const char* child)
{
    UnreadableList* list = m_setup.unreadable;
    if (!list)
        return;
    ++list->count;
    if (list->WantsPath())
        list->first.emplace_back(m_entry, mode.Path(frame, child));
}

// A folder just read: its counts, its record and the records of its sub-folders.
template <class Mode>
void FolderWalker::FolderRead(Frame& frame, const Read& read, std::uint32_t flags, Mode& mode)
{
    CountFolder(read);
    mode.Counted(read);
    if (read.unreadable) {
        NoteUnreadable(mode, m_frames.size() - 1, nullptr);
        flags |= KeptTotals::kUnreadable;
    }
    const std::uint32_t count = frame.nextChild - frame.firstChild;
    frame.childCount = count;
    if (OrderNode* node = frame.node) {
        if (count > 0)
            MakeChildren(*node, count, [&](std::uint32_t i) {
                return m_names.data() + m_nameStarts[frame.nextChild - 1 - i];
            });
        m_setup.order->Complete(*node, m_record);
    }
    KeptRecord* record = frame.record.record;
    if (!record)
        return;
    record->ownBytes = read.bytes;
    record->ownFiles = read.files;
    record->ownDisk = read.diskBytes;
    record->ownDiskFiles = read.diskFiles;
    record->newestOwn = read.newest;
    record->flags |= flags;
    KeptArena& arena = *m_setup.kept;
    if (count == 0 || !arena.Reserve(count))
        return;
    frame.childRecords = arena.Size();
    record->childArena = arena.Id();
    record->childFirst = frame.childRecords;
    record->childCount = count;
    // As listed: with an ordered output the names lie the other way round.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t c = m_setup.order ? frame.nextChild - 1 - i : frame.firstChild + i;
        const std::uint32_t end =
            c + 1 < m_nameStarts.size() ? m_nameStarts[c + 1] : std::uint32_t(m_names.size());
        arena.Add(frame.record,
                  std::string_view(m_names.data() + m_nameStarts[c], end - m_nameStarts[c] - 1));
    }
}

void FolderWalker::CloseFrame(Frame& frame)
{
    if (frame.fd >= 0) {
        ::close(frame.fd);
        frame.fd = -1;
        --m_openCount;
    }
}

template <class Mode>
void FolderWalker::Walk(int rootFd, const struct stat* known, bool countAsEmpty, Pseudo pseudo,
                        KeptRef record, Mode& mode)
{
    // However the walk ends, no descriptor outlives it.
    struct Closer {
        FolderWalker* walker;
        ~Closer() { walker->CloseAll(); }
    } closer{this};
    m_names.clear();
    m_nameStarts.clear();
    UniqueFd owned(rootFd);
    struct stat st;
    OrderNode* const node = m_readNode;
    m_readNode = nullptr;
    if (owned && known)
        st = *known;
    else if (!owned || ::fstat(owned.get(), &st) != 0) {
        if (node)
            WriteUnopened(*node, -1);
        return;
    }
    m_frames.push_back({owned.release(),
                        0,
                        0,
                        kNoName,
                        0,
                        kNoRecords,
                        mode.PathLength(),
                        st.st_dev,
                        st.st_ino,
                        record,
                        {},
                        node});
    m_openCount = 1;
    m_firstOpen = 1;
    Read read;
    std::uint32_t flags = 0;
    OrderedFormat* const format = node ? &m_setup.order->Format() : nullptr;
    if (format)
        format->BeginFolder(m_record, node->name, &st,
                            countAsEmpty ? OrderedFormat::Kind::OtherFileSystem
                                         : OrderedFormat::Kind::Folder);
    if (countAsEmpty || pseudo == Pseudo::Yes ||
        (pseudo == Pseudo::Check && IsPseudoFileSystem(m_frames[0].fd))) {
        flags = KeptTotals::kOtherFileSystem;
        if (format && !countAsEmpty)
            format->HeaderEnd(m_record, false);
    } else {
        m_current = record;
        m_readNode = node;
        m_readDev = st.st_dev;
        read = ReadFolder(m_frames[0].fd, true);
        read.diskBytes += OwnBlocks(st);
        m_readNode = nullptr;
        m_frames[0].nextChild = std::uint32_t(m_nameStarts.size());
    }
    FolderRead(m_frames[0], read, flags, mode);
    if (mode.Visited())
        Descend(mode);
}

// Visits every sub-folder still pending on the stack, depth first.
template <class Mode>
void FolderWalker::Descend(Mode& mode)
{
    struct stat st;
    while (!m_frames.empty()) {
        const std::size_t top = m_frames.size() - 1;
        if (m_frames[top].nextChild == m_frames[top].firstChild) {
            if (!PopFrame())
                return;
            continue;
        }
        Frame& parent = m_frames[top];
        const std::uint32_t child = --parent.nextChild;
        const char* name = m_names.data() + m_nameStarts[child];
        const bool entryRoot = top == 0 && m_perEntry;
        if (entryRoot) {
            FlushPart();
            m_entry = std::uint32_t(std::int64_t(m_entryBase) +
                                    m_entryStep * std::int64_t(child - parent.childBase));
        }
        mode.Enter(parent, name);
        const KeptRef childRecord = ChildRecord(top, child);
        OrderNode* const childNode = ChildNode(top, child);
        if (childNode && !mode.WaitTurn(*childNode)) {
            ++parent.nextChild;  // not taken: handed back with the rest
            mode.HandBack();
            return;
        }

        if (parent.fd < 0) {
            LoseChildren(mode, top, child);
            continue;
        }
        if (m_openCount >= m_setup.maxOpenFolders && m_firstOpen < top)
            CloseFrame(m_frames[m_firstOpen++]);

        const int fd = OpenChild(top, name);
        if (fd < 0 && m_starved)
            return;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            // Unreadable or gone: it still counts as visited, with nothing in it.
            if (fd >= 0)
                ::close(fd);
            NoteUnreadable(mode, top, name);
            if (childRecord)
                childRecord.record->flags |= KeptTotals::kUnreadable;
            if (childNode)
                WriteUnopened(*childNode, m_frames[top].fd);
            Read unopened;
            unopened.diskBytes = UnopenedBlocks(m_frames[top].fd, name, m_frames[top].dev);
            if (childRecord)
                childRecord.record->ownDisk = unopened.diskBytes;
            CountFolder(unopened);
            mode.Counted(unopened);
            DropNamesFrom(child);
            if (!mode.Visited())
                return;
            continue;
        }
        const bool sameFileSystem = st.st_dev == m_frames[top].dev;
        // An entry on a pseudo file system counts as empty, as a walk of it alone does; on
        // the branch's own device it is on the branch's file system.
        const bool read = sameFileSystem && !(entryRoot && m_emptyEntries);
        const std::uint32_t names = std::uint32_t(m_nameStarts.size());
        m_frames.push_back({fd,
                            names,
                            names,
                            child,
                            names,
                            kNoRecords,
                            mode.PathLength(),
                            st.st_dev,
                            st.st_ino,
                            childRecord,
                            {},
                            childNode});
        ++m_openCount;
        if (childNode) {
            m_setup.order->Format().BeginFolder(m_record, name, &st,
                                                sameFileSystem
                                                    ? OrderedFormat::Kind::Folder
                                                    : OrderedFormat::Kind::OtherFileSystem);
            if (sameFileSystem && !read)
                m_setup.order->Format().HeaderEnd(m_record, false);
        }
        Read childRead;
        if (read) {
            m_current = childRecord;
            m_readNode = childNode;
            m_readDev = st.st_dev;
            childRead = ReadFolder(fd, true);
            childRead.diskBytes += OwnBlocks(st);
            m_readNode = nullptr;
            m_frames.back().nextChild = std::uint32_t(m_nameStarts.size());
        }
        FolderRead(m_frames.back(), childRead, read ? 0 : KeptTotals::kOtherFileSystem, mode);
        if (!mode.Visited())
            return;
    }
}

// Where a pending name's record lies among its folder's, which are in listing order; a
// batch's own lists follow its names.
std::uint32_t FolderWalker::ChildSlot(std::size_t frame, std::uint32_t child) const
{
    const Frame& f = m_frames[frame];
    return m_setup.order ? f.childCount - 1 - (child - f.childBase) : child - f.childBase;
}

KeptRef FolderWalker::ChildRecord(std::size_t frame, std::uint32_t child)
{
    const Frame& f = m_frames[frame];
    if (frame == 0 && !m_batchRecords.empty())
        return m_batchRecords[child - f.childBase];
    return f.childRecords == kNoRecords
               ? KeptRef{}
               : m_setup.kept->Ref(f.childRecords + ChildSlot(frame, child));
}

OrderNode* FolderWalker::ChildNode(std::size_t frame, std::uint32_t child)
{
    const Frame& f = m_frames[frame];
    if (frame == 0 && !m_batchNodes.empty())
        return m_batchNodes[child - f.childBase];
    return f.node && f.node->children ? &f.node->children[ChildSlot(frame, child)] : nullptr;
}

void FolderWalker::WriteUnopened(OrderNode& node, int parentFd)
{
    struct stat st;
    const bool known =
        parentFd >= 0 && ::fstatat(parentFd, node.name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    m_setup.order->Format().BeginFolder(m_record, node.name, known ? &st : nullptr,
                                        OrderedFormat::Kind::Unreadable);
    node.unreadable = true;
    m_setup.order->Complete(node, m_record);
}

int FolderWalker::OpenChild(std::size_t top, const char* name)
{
    for (int attempt = 0;;) {
        const int fd = OpenFolderAt(m_frames[top].fd, name, kFolderFlags);
        if (fd >= 0 || !OutOfDescriptors(errno))
            return fd;
        // Fewer for the rest of this scan: the oldest closable one goes, then we try again.
        if (m_firstOpen < top) {
            CloseFrame(m_frames[m_firstOpen++]);
            m_setup.maxOpenFolders = std::max(2, m_openCount);
            continue;
        }
        if (!WaitForDescriptor(attempt++)) {
            Starve();
            return -1;
        }
    }
}

bool FolderWalker::WaitForDescriptor(int attempt)
{
    const std::atomic<bool>* stop = m_setup.stop;
    if (attempt >= kDescriptorWaits || (stop && stop->load(std::memory_order_relaxed)))
        return false;
    std::this_thread::sleep_for(kDescriptorWait);
    return true;
}

void FolderWalker::Starve()
{
    m_starved = true;
    if (m_setup.stop)
        m_setup.stop->store(true);
}

OpenedEntry FolderWalker::OpenEntry(const BranchFacts& branch, const char* name)
{
    OpenedEntry opened;
    for (int attempt = 0;; ++attempt) {
        opened.fd.reset(OpenFolderAt(branch.fd, name, kFolderFlags));
        if (opened.fd || !OutOfDescriptors(errno))
            break;
        if (!WaitForDescriptor(attempt)) {
            Starve();
            return opened;
        }
    }
    opened.known = opened.fd && ::fstat(opened.fd.get(), &opened.st) == 0;
    return opened;
}

WalkTotals FolderWalker::SumEntry(OpenedEntry opened, const BranchFacts& branch,
                                  std::string_view path, FolderVisitor& visitor, KeptRef record,
                                  std::uint32_t entry, OrderNode* node)
{
    m_walked = {};
    m_entry = entry;
    SetPath(path);
    m_readNode = node;
    const SizeTotals none;
    SingleMode mode(*this, visitor, none);
    // On the branch's device it is on the branch's file system, of the branch's kind.
    const bool other = opened.known && opened.st.st_dev != branch.dev;
    const Pseudo pseudo = !opened.known ? Pseudo::Check : branch.pseudo ? Pseudo::Yes : Pseudo::No;
    Walk(opened.fd.release(), opened.known ? &opened.st : nullptr, other, pseudo, record, mode);
    return m_walked;
}

OpenedFolder FolderWalker::OpenEntry(int branchFd, const char* name)
{
    for (int attempt = 0;; ++attempt) {
        OpenedFolder opened = OpenSubFolder(branchFd, name);
        if (opened.fd || !OutOfDescriptors(errno))
            return opened;
        if (!WaitForDescriptor(attempt)) {
            Starve();
            return {};
        }
    }
}

void FolderWalker::SetPath(std::string_view path)
{
    std::size_t same = 0;
    const std::size_t most = std::min({m_same, m_path.size(), path.size()});
    while (same < most && m_path[same] == path[same])
        ++same;
    m_same = same;
    m_path.assign(path);
}

bool FolderWalker::HandOn(FolderVisitor& visitor)
{
    const ProgressText text{m_path, std::min(m_same, m_path.size())};
    m_same = m_path.size();
    return visitor.FolderSummed(text);
}

bool FolderWalker::Offer(FolderVisitor& visitor)
{
    if (m_setup.options.progressEachFolder)
        return HandOn(visitor);
    // Nobody follows every folder: a text now and then, never waited for.
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextOffer || !visitor.CanTakeProgress())
        return true;
    m_nextOffer = now + kOfferInterval;
    return HandOn(visitor);
}

bool FolderWalker::Publish(std::string_view path, FolderVisitor& visitor)
{
    SetPath(path);
    return Offer(visitor);
}

WalkTotals FolderWalker::SumTree(UniqueFd dirFd, std::string_view path, const SizeTotals& totals,
                                 FolderVisitor& visitor, bool countAsEmpty, KeptRef record,
                                 std::uint32_t entry, OrderNode* node)
{
    m_walked = {};
    m_entry = entry;
    SetPath(path);
    m_readNode = node;
    SingleMode mode(*this, visitor, totals);
    Walk(dirFd.release(), nullptr, countAsEmpty, Pseudo::Check, record, mode);
    return m_walked;
}

WalkTotals FolderWalker::SumFiles(int dirFd, const SizeTotals& totals, KeptRef record,
                                  std::uint32_t entry, OrderNode* node, dev_t dev)
{
    m_walked = {};
    m_entry = entry;
    m_current = record;
    m_readNode = node;
    m_readDev = dev;
    Read read = ReadFolder(dirFd, false);
    m_readNode = nullptr;
    struct stat st;
    if (::fstat(dirFd, &st) == 0)
        read.diskBytes += OwnBlocks(st);
    m_walked.bytes = read.bytes;
    m_walked.files = read.files;
    m_walked.disk = read.diskBytes;
    m_walked.diskFiles = read.diskFiles;
    const bool disk = m_setup.options.diskUsage;
    if (LiveSlot* live = m_setup.live) {
        live->files.store(m_live.files += read.ShownFiles(disk) + (disk ? read.linkedFiles : 0),
                          std::memory_order_relaxed);
        live->bytes.store(m_live.bytes += read.ShownBytes(disk) + (disk ? read.linkedBytes : 0),
                          std::memory_order_relaxed);
    }
    if (totals.pSize)
        *totals.pSize += double(read.ShownBytes(disk));
    if (totals.pBranchBytes)
        *totals.pBranchBytes += double(read.ShownBytes(disk));
    if (totals.pFileCount)
        *totals.pFileCount += long(read.ShownFiles(disk));
    if (record) {
        record.record->ownBytes = read.bytes;
        record.record->ownFiles = read.files;
        record.record->ownDisk = read.diskBytes;
        record.record->ownDiskFiles = read.diskFiles;
        record.record->newestOwn = read.newest;
        if (read.unreadable)
            record.record->flags |= KeptTotals::kUnreadable;
    }
    return m_walked;
}

std::uint64_t FolderWalker::WalkShared(SharedFolders folders, FolderShare& share,
                                       std::vector<WalkPart>& parts)
{
    struct Closer {
        FolderWalker* walker;
        ~Closer()
        {
            walker->CloseAll();
            walker->m_batchRecords.clear();
            walker->m_batchNodes.clear();
            walker->m_entryStep = 1;
            walker->m_perEntry = walker->m_emptyEntries = false;
            walker->m_parts = nullptr;
            walker->m_helping = walker->m_front = false;
            walker->m_ahead = 0;
        }
    } closer{this};
    m_walked = {};
    m_entry = m_entryBase = folders.entry;
    m_perEntry = folders.perEntry;
    m_emptyEntries = folders.emptyEntries;
    m_batchRecords = std::move(folders.records);
    m_batchNodes = std::move(folders.nodes);
    m_entryStep = folders.descending ? -1 : 1;
    m_parts = &parts;
    m_helping = m_ownerNext || folders.front;
    m_names.assign(folders.names.begin(), folders.names.end());
    m_nameStarts.clear();
    for (std::size_t i = 0; i < m_names.size(); i += std::strlen(m_names.data() + i) + 1)
        m_nameStarts.push_back(std::uint32_t(i));
    struct stat st {};
    int fd = folders.parentFd.release();
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        fd = -1;  // its folders are then counted as lost
    }
    const std::uint32_t n = std::uint32_t(m_nameStarts.size());
    m_frames.push_back({fd,
                        0,
                        n,
                        kNoName,
                        0,
                        kNoRecords,
                        0,
                        st.st_dev,
                        st.st_ino,
                        {},
                        std::move(folders.parentPath)});
    m_openCount = fd >= 0 ? 1 : 0;
    m_firstOpen = 1;
    SharedMode mode(*this, share);
    Descend(mode);
    FlushPart();
    return m_walked.folders;
}

void FolderWalker::FlushPart()
{
    if (m_parts && (m_walked.bytes != 0 || m_walked.files != 0 || m_walked.disk != 0 ||
                    m_walked.diskFiles != 0))
        m_parts->push_back(
            {m_entry, m_walked.bytes, m_walked.files, m_walked.disk, m_walked.diskFiles});
    m_walked.bytes = m_walked.files = m_walked.disk = m_walked.diskFiles = 0;
}

WalkTotals FolderWalker::CountUnopened(std::string_view path, KeptRef record, std::uint32_t entry,
                                       int parentFd, const char* name)
{
    m_walked = {};
    m_entry = entry;
    Read unopened;
    struct stat parent;
    if (parentFd >= 0 && ::fstat(parentFd, &parent) == 0)
        unopened.diskBytes = UnopenedBlocks(parentFd, name, parent.st_dev);
    CountFolder(unopened);
    if (record) {
        record.record->flags |= KeptTotals::kUnreadable;
        record.record->ownDisk = unopened.diskBytes;
    }
    if (UnreadableList* list = m_setup.unreadable) {
        ++list->count;
        if (list->WantsPath())
            list->first.emplace_back(entry, std::string(path));
    }
    return m_walked;
}

bool FolderWalker::Donate(FolderShare& share)
{
    // The shallowest folder with sub-folders still to visit gives those it would visit
    // last, a share for each waiting walker and one kept, in one batch each. The folder
    // being read keeps the sub-folder it goes into next: a chain stays with one walker.
    // Past the output's far share only a walker reading what the writer needs next gives,
    // and from its deepest folder: what it gives is then next in tree order too.
    const bool deep = m_setup.order && m_setup.order->PastFarShare();
    if (deep && (!m_front || !m_setup.order->MayHelp()))
        return false;
    const int wanted = share.idle.load(std::memory_order_relaxed) +
                       share.helpers.load(std::memory_order_relaxed) -
                       (deep ? share.frontQueued : share.queued).load(std::memory_order_relaxed);
    if (wanted <= 0)
        return false;
    const std::size_t top = m_frames.size() - 1;
    const auto after = [&](std::size_t k) -> std::size_t {
        if (deep)
            return k == 0 ? m_frames.size() : k - 1;
        return k == 0 ? m_firstOpen : k + 1;
    };
    for (std::size_t k = deep ? top : 0; k < m_frames.size(); k = after(k)) {
        Frame& frame = m_frames[k];
        const std::uint32_t pending = frame.nextChild - frame.firstChild;
        const std::uint32_t keep = k == top ? 1 : 0;
        if (frame.fd < 0 || pending <= keep)
            continue;
        const std::uint32_t batches = std::min(std::uint32_t(wanted), pending - keep);
        const std::uint32_t each = std::max<std::uint32_t>(1, pending / (batches + 1));
        for (std::uint32_t b = 0; b < batches; ++b) {
            const std::uint32_t first = frame.firstChild, end = first + each;
            SharedFolders out = BatchOf(k, first, end);
            if (!out.parentFd)
                return b > 0;  // short of descriptors: the walk keeps the rest
            out.front = deep;
            if (!share.Give(std::move(out)))
                return b > 0;
            frame.firstChild = end;
        }
        return true;
    }
    return false;
}

// The pending sub-folders [first, end) of a frame as a batch, with a descriptor of its own
// (none when the process is out of them).
SharedFolders FolderWalker::BatchOf(std::size_t k, std::uint32_t first, std::uint32_t end)
{
    const Frame& frame = m_frames[k];
    SharedFolders out;
    out.parentFd = UniqueFd(::fcntl(frame.fd, F_DUPFD_CLOEXEC, 0));
    if (!out.parentFd)
        return out;
    const std::uint32_t namesEnd =
        end < m_nameStarts.size() ? m_nameStarts[end] : std::uint32_t(m_names.size());
    out.names.assign(m_names.begin() + m_nameStarts[first], m_names.begin() + namesEnd);
    for (std::uint32_t c = first; c < end && m_setup.kept; ++c)
        out.records.push_back(ChildRecord(k, c));
    for (std::uint32_t c = first; c < end && m_setup.order; ++c)
        out.nodes.push_back(ChildNode(k, c));
    if (k == 0 && m_perEntry) {
        out.perEntry = true;
        out.emptyEntries = m_emptyEntries;
        out.descending = m_entryStep < 0;
        out.entry = std::uint32_t(std::int64_t(m_entryBase) +
                                  m_entryStep * std::int64_t(first - frame.childBase));
    } else {
        out.entry = m_entry;
    }
    out.parentPath = FramePath(k);
    return out;
}

// The frame's descriptor could not be had back: its sub-folders up to last are lost.
template <class Mode>
void FolderWalker::LoseChildren(Mode& mode, std::size_t top, std::uint32_t last)
{
    Frame& parent = m_frames[top];
    NoteUnreadable(mode, top, nullptr);
    if (parent.record)
        parent.record.record->flags |= KeptTotals::kUnreadable;
    for (std::uint32_t c = parent.firstChild; c <= last; ++c) {
        if (const KeptRef lost = ChildRecord(top, c))
            lost.record->flags |= KeptTotals::kUnreadable;
        if (OrderNode* lost = ChildNode(top, c))
            WriteUnopened(*lost, -1);
    }
    parent.nextChild = parent.firstChild;
    DropNamesFrom(last);
}

// Ends a helping walk: every sub-folder it has not read goes back to the share, a batch per
// folder from the deepest down, descriptors taken back as the walk would on its way up.
template <class Mode>
void FolderWalker::HandBack(Mode& mode, FolderShare& share)
{
    while (!m_frames.empty()) {
        const std::size_t top = m_frames.size() - 1;
        Frame& frame = m_frames[top];
        if (frame.nextChild > frame.firstChild) {
            SharedFolders out;
            if (frame.fd >= 0)
                out = BatchOf(top, frame.firstChild, frame.nextChild);
            if (out.parentFd) {
                const bool awaited = m_setup.order->Awaited() == out.nodes.back();
                share.GiveBack(std::move(out), awaited);
                frame.nextChild = frame.firstChild;
            } else {
                LoseChildren(mode, top, frame.nextChild - 1);
            }
        }
        if (!PopFrame())
            return;
    }
}

// Held at the budget: reads batches of what the writer needs next with this thread's other
// walker until this walker may read its own next folder. This walker's folders stay as they
// are; the other one's batches end before this one goes on.
void FolderWalker::HelpWhileWaiting(const OrderNode& next, FolderShare& share)
{
    OrderedOutput& order = *m_setup.order;
    // The walker the writer waited for last: its next folder is most likely the next one the
    // writer waits for, once it has written the last.
    if (m_front && order.WaitTurnFor(next, m_helping, kHelpWait))
        return;
    if (!m_front)
        order.NoteHeld();
    FolderWalker& helper = *m_setup.helper;
    SharedFolders batch;
    bool counted = false;
    while (!order.MayRead(next, m_helping)) {
        if (!counted) {
            share.EnterHelping();
            counted = true;
        }
        // What the writer needs next: the batch it waits for, and within what helpers may
        // hold, those handed on as next in tree order; a batch given back for want of room
        // lies farther on and would only take that room again.
        const bool front = order.MayHelp();
        const OrderNode* awaited = order.Awaited();
        if (!front && !awaited) {
            std::this_thread::sleep_for(kHelpWait);
        } else if (share.TakeToHelp(batch, kHelpWait, awaited, front)) {
            counted = false;
            m_walked.folders += helper.WalkToHelp(std::move(batch), share, *m_parts, next);
        }
    }
    if (counted && share.LeaveHelping(batch))
        m_walked.folders += helper.WalkToHelp(std::move(batch), share, *m_parts, next);
}

std::uint64_t FolderWalker::WalkToHelp(SharedFolders folders, FolderShare& share,
                                       std::vector<WalkPart>& parts, const OrderNode& ownerNext)
{
    m_ownerNext = &ownerNext;
    const std::uint64_t folderCount = WalkShared(std::move(folders), share, parts);
    m_ownerNext = nullptr;
    m_setup.order->NoteHelped(folderCount);
    return folderCount;
}

// Made once per frame at most, from the nearest frame above that has one: handing batches on
// costs no more than the names below that frame, however deep it lies.
std::shared_ptr<const SharedPath> FolderWalker::FramePath(std::size_t frame)
{
    std::size_t above = frame;
    while (above > 0 && !m_frames[above].path)
        --above;
    if (above == frame)
        return m_frames[frame].path;
    auto path = std::make_shared<SharedPath>();
    path->above = m_frames[above].path;
    for (std::size_t k = above + 1; k <= frame; ++k) {
        path->below += '\\';
        path->below += m_names.data() + m_nameStarts[m_frames[k].selfName];
    }
    m_frames[frame].path = path;
    return path;
}

std::string FolderWalker::PathOf(std::size_t frame, const char* child) const
{
    std::size_t above = std::min(frame, m_frames.size() - 1);
    while (above > 0 && !m_frames[above].path)
        --above;
    std::string path = m_frames[above].path ? m_frames[above].path->Text() : std::string();
    for (std::size_t k = above + 1; k <= frame && k < m_frames.size(); ++k) {
        path += '\\';
        path += m_names.data() + m_nameStarts[m_frames[k].selfName];
    }
    if (child) {
        path += '\\';
        path += child;
    }
    return path;
}

namespace {

// Lines of paths are shared between walkers: taking one apart and reading one go one at a
// time, so no walker reads a link another is taking out. Recursive: the last reference to a
// part may go while its line is being taken apart, on the same thread.
std::recursive_mutex g_pathLines;

}  // namespace

SharedPath::~SharedPath()
{
    if (!above)
        return;
    const std::lock_guard lock(g_pathLines);
    // A long line of paths goes one by one, not by a recursion as deep as the line.
    std::shared_ptr<const SharedPath> next = std::move(above);
    while (next && next.use_count() == 1) {
        std::shared_ptr<const SharedPath> after = std::move(next->above);
        next = std::move(after);
    }
}

std::string SharedPath::Text() const
{
    const std::lock_guard lock(g_pathLines);
    std::vector<const SharedPath*> line;
    for (const SharedPath* p = this; p; p = p->above.get())
        line.push_back(p);
    std::string text;
    for (auto it = line.rbegin(); it != line.rend(); ++it)
        text += (*it)->below;
    return text;
}

// False when the walk must end: the parent could not be reopened for want of descriptors.
bool FolderWalker::PopFrame()
{
    const std::size_t top = m_frames.size() - 1;
    Frame& frame = m_frames[top];
    // Closed to save descriptors: the nearest one below that still has sub-folders to visit
    // is reopened from here, if it is still where it was; those above it, with nothing left
    // to visit, are only taken off (a chain goes back without a call). It is looked for
    // only from the lowest open frame: the frames passed over go next, each looked at once.
    std::size_t above = 0;
    if (top >= 2 && frame.fd >= 0 && m_frames[top - 1].fd < 0) {
        above = top - 1;
        while (above >= 1 && m_frames[above].fd < 0 &&
               m_frames[above].nextChild == m_frames[above].firstChild)
            --above;
    }
    if (above >= 1 && m_frames[above].fd < 0) {
        Frame& parent = m_frames[above];
        int fd = -1;
        for (int attempt = 0; fd < 0;) {
            fd = OpenUp(frame.fd, top - above);
            if (fd >= 0 || !OutOfDescriptors(errno))
                break;
            if (!WaitForDescriptor(attempt++)) {
                Starve();
                return false;
            }
        }
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == parent.dev &&
            st.st_ino == parent.ino) {
            parent.fd = fd;
            ++m_openCount;
            m_firstOpen = above;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    CloseFrame(frame);
    if (frame.selfName != kNoName)
        DropNamesFrom(frame.selfName);
    m_frames.pop_back();
    if (m_firstOpen > m_frames.size())
        m_firstOpen = m_frames.size();
    if (m_firstOpen == 0)
        m_firstOpen = 1;
    return true;
}

// The folder levels up from the one open on fd, in as few opens as the system's path limit
// allows.
int FolderWalker::OpenUp(int fd, std::size_t levels)
{
    constexpr std::size_t kLevelsAtOnce = 1000;  // "../" each, within PATH_MAX
    UniqueFd step;
    while (levels > 0) {
        const std::size_t now = std::min(levels, kLevelsAtOnce);
        m_upPath.clear();
        for (std::size_t i = 0; i < now; ++i)
            m_upPath += i == 0 ? ".." : "/..";
        const int up = OpenFolderAt(step ? step.get() : fd, m_upPath.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (up < 0)
            return -1;
        step.reset(up);
        levels -= now;
    }
    return step.release();
}

void FolderWalker::DropNamesFrom(std::uint32_t nameIndex)
{
    m_names.resize(m_nameStarts[nameIndex]);
    m_nameStarts.resize(nameIndex);
}

}  // namespace platform
