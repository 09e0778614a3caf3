#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/FileSystem.h"
#include "kept/KeptFiles.h"
#include "OrderedOutput.h"
#include "fs/ScanOptions.h"
#include "kept/WalkRecords.h"
#include "sys/UniqueFd.h"

// The summing walk: sizes of every non-directory below a folder.
namespace platform {

struct SizeTotals {
    double* pSize = nullptr;         // the entry's total
    double* pBranchBytes = nullptr;  // the whole scan's total
    long* pFileCount = nullptr;
};

// What one call of the walk added up: byte sizes of every name, and space on disk with the
// folders' own blocks but without the files of several links (the scan settles those).
struct WalkTotals {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;  // folders visited, the walk's own folder included
    std::uint64_t disk = 0;
    std::uint64_t diskFiles = 0;
};

// A folder's progress text as the walk hands it on. text is valid only during the call; its
// first `same` bytes are those of the text handed on just before in the same scan (0 for the
// first), so whoever keeps the last text copies only what changed: with one walker no more
// than a backslash and a folder name, however deep the folder lies.
struct ProgressText {
    std::string_view text;
    std::size_t same = 0;

    // kept, which holds the text handed on before, becomes this one.
    void ApplyTo(std::string& kept) const
    {
        const std::size_t keep = same <= kept.size() ? same : 0;
        kept.resize(keep);
        kept.append(text.substr(keep));
    }
};

class FolderVisitor {
public:
    // Called once per folder, after the folder's own files have been added; the text is the
    // folder's path in the program's form (drive, backslashes, names as found). Returning
    // false ends the walk.
    virtual bool FolderSummed(const ProgressText& progress) = 0;

    // With several walkers no call is made per folder: the scan calls FolderSummed with the
    // latest folder read only when this says the last text has been taken.
    virtual bool CanTakeProgress() { return true; }

protected:
    ~FolderVisitor() = default;
};

class FolderWalker;

// What a walk of a branch's entries asks of the branch once, not of every entry.
struct BranchFacts {
    int fd = -1;
    dev_t dev = 0;
    bool pseudo = false;  // on a pseudo file system: its entries on it count as empty
};

// An entry opened below a branch, with its status when that could be had.
struct OpenedEntry {
    UniqueFd fd;
    struct stat st {};
    bool known = false;  // st holds the entry's status
};

// What the walks of one walker count and where they also record. The default counts byte
// sizes, takes folders whose names begin with a dot, and records nothing else.
struct WalkSetup {
    ScanOptions options;
    LinkSet* links = nullptr;   // the scan's files with several links, each once on disk;
                                // without it each name counts its blocks
    KeptArena* kept = nullptr;  // records for the kept totals; none when null
    LiveSlot* live = nullptr;   // counts so far
    UnreadableList* unreadable = nullptr;
    std::atomic<bool>* stop = nullptr;  // ends the walk at the next folder; set when starved
    int maxOpenFolders = 64;            // at least 2
    // Each folder read is also written as a record for this output, and sub-folders are
    // visited in listing order (the output's tree order), those handed on from the end.
    OrderedOutput* order = nullptr;
    // The largest files by name, with kept totals only.
    FileKeeper* files = nullptr;
    // With an ordered output in a parallel scan: the walker this one's thread reads with
    // while this one waits at the output's budget (configured alike, with a slot of its own).
    FolderWalker* helper = nullptr;
};

// A folder's program path, put together only when asked for: the part below the path of
// another such folder, shared by every batch handed on below it. Never changed once made.
struct SharedPath {
    mutable std::shared_ptr<const SharedPath> above;  // none: below is the whole path
    std::string below;                                // "\a\b" below it
    ~SharedPath();
    std::string Text() const;
};

// Sub-folders of one folder, handed from one walker of a parallel scan to another; the
// branch's entries start the walk as such a batch.
struct SharedFolders {
    UniqueFd parentFd;  // the folder they lie in, a descriptor of the batch's own
    std::shared_ptr<const SharedPath> parentPath;  // for progress texts and unreadable folders
    std::vector<char> names;                       // NUL-terminated, one after another
    std::vector<KeptRef> records;                  // one per name, when kept totals are made
    std::vector<OrderNode*> nodes;                 // one per name, with an ordered output
    std::uint32_t entry = 0;    // the entry they belong to (the first one's, with perEntry)
    bool perEntry = false;      // the branch's entries: folder i is entry (entry + i)
    bool emptyEntries = false;  // those entries lie on a pseudo file system: each is empty
    bool descending = false;    // with perEntry: folder i is entry (entry - i)
    bool front = false;         // handed on at the output's budget, next in tree order
};

// What a walk added up for one entry.
struct WalkPart {
    std::uint32_t entry;
    std::uint64_t bytes, files;
    std::uint64_t disk = 0, diskFiles = 0;
};

// How the walkers of one parallel scan share folders still to read. The walk only reads
// the atomics, once per folder; the pool behind it does the rest.
class FolderShare {
public:
    std::atomic<int> idle{0};             // walkers waiting for a folder
    std::atomic<int> queued{0};           // batches handed over and not yet taken
    std::atomic<bool> pathWanted{false};  // the scan wants the path of a folder just read
    std::atomic<int> helpers{0};          // walkers at the output's budget waiting to help
    std::atomic<int> frontQueued{0};      // of the batches queued, those handed on to helpers

    // False when no walker waits for it: the giver keeps those folders.
    virtual bool Give(SharedFolders folders) = 0;
    virtual void OfferPath(std::string path) = 0;

    // Folders a helping walker could not read, for any walker to take; awaited: the writer
    // waits for the first of them (else a helper held past the limit looks again in a while).
    virtual void GiveBack(SharedFolders folders, bool awaited) = 0;

    // A walker held at the output's budget counts among the helpers from Enter until it takes
    // a batch or leaves. Take waits up to wait for the batch whose first folder is awaited
    // or, with front, for one handed on as next in tree order. Leaving, it gets a batch when
    // no other walker is left to take it, and must read it.
    virtual void EnterHelping() = 0;
    virtual bool TakeToHelp(SharedFolders& folders, std::chrono::milliseconds wait,
                            const OrderNode* awaited, bool front) = 0;
    virtual bool LeaveHelping(SharedFolders& folders) = 0;

protected:
    ~FolderShare() = default;
};

// Reads each folder once, relative to its parent's descriptor, depth first without
// recursion; follows no symbolic link, enters no other file system, opens nothing but
// directories. Buffers are kept between calls, so a walk allocates nothing per file.
// Out of descriptors, a walk gives back those it holds beyond its fewest and waits a little;
// when even that fails it stops the scan (Starved) rather than skip what it cannot open.
class FolderWalker {
public:
    FolderWalker();
    ~FolderWalker();
    FolderWalker(const FolderWalker&) = delete;
    FolderWalker& operator=(const FolderWalker&) = delete;

    // Also starts the progress texts afresh: the next one has nothing in common with any.
    void Configure(const WalkSetup& setup);

    // Walks the folder open on dirFd (taken over) whose path is path. Sub-folders are
    // visited in the reverse of the order the directory lists them (as listed with an
    // ordered output), each after its parent's FolderSummed. A folder that cannot be read adds what
    // was read before. record (when kept totals are made) is the folder's own; entry is the index
    // its files belong to for files with several links. node (with an ordered output) is the
    // folder's place in it, named.
    WalkTotals SumTree(UniqueFd dirFd, std::string_view path, const SizeTotals& totals,
                       FolderVisitor& visitor, bool countAsEmpty = false, KeptRef record = {},
                       std::uint32_t entry = 0, OrderNode* node = nullptr);
    // The same of an entry OpenEntry opened below a branch whose own facts are given: its
    // status is not asked again, nor its file system's kind when it lies on the branch's.
    WalkTotals SumEntry(OpenedEntry opened, const BranchFacts& branch, std::string_view path,
                        FolderVisitor& visitor, KeptRef record, std::uint32_t entry,
                        OrderNode* node);

    // Adds the files lying directly in the folder open on dirFd, and on disk the folder's own
    // blocks; with node, also writes them to its record (Record()), whose header is begun.
    WalkTotals SumFiles(int dirFd, const SizeTotals& totals, KeptRef record = {},
                        std::uint32_t entry = 0, OrderNode* node = nullptr, dev_t dev = 0);

    // Hands path on as the progress text of a folder no walk of this walker read (an entry
    // that could not be opened), in step with the texts of its walks.
    bool Publish(std::string_view path, FolderVisitor& visitor);

    // Where the record of the folder it reads is put together; empty between folders, since
    // completing a folder takes its record.
    std::string& Record() { return m_record; }

    // Opens an entry below the branch, waiting a little when the process is out of
    // descriptors; an entry that still cannot be opened for that reason starves the walker.
    OpenedFolder OpenEntry(int branchFd, const char* name);
    // The same with the branch's facts known: the entry's status is asked once, and serves
    // the walk of it too (SumEntry).
    OpenedEntry OpenEntry(const BranchFacts& branch, const char* name);

    // One walker of a parallel scan: walks the batch's folders, adding what each entry
    // holds to parts, hands batches of sub-folders to share when other walkers wait, and
    // builds no path but on request. Returns the folders visited.
    std::uint64_t WalkShared(SharedFolders folders, FolderShare& share,
                             std::vector<WalkPart>& parts);

    // A folder that could not even be opened: visited, empty, counted as unreadable; on disk
    // its own blocks, looked up as name in parentFd when given.
    WalkTotals CountUnopened(std::string_view path, KeptRef record, std::uint32_t entry,
                             int parentFd = -1, const char* name = nullptr);

    // With an ordered output: node, a folder that could not be opened, written so, its
    // details looked up in parentFd when that can be done.
    void WriteUnopened(OrderNode& node, int parentFd);

    // Since Configure, a folder could not be opened for want of descriptors, even with the
    // walk holding its fewest: the scan was stopped there.
    bool Starved() const { return m_starved; }

    // Most descriptors a walk holds open at once by default; deeper folders are reopened
    // from an ancestor when the walk comes back to them.
    static constexpr int kMaxOpenFolders = 64;

private:
    struct Frame;
    struct Read;
    class SingleMode;
    class SharedMode;
    // Whether a walk's own folder lies on a pseudo file system: asked of it, or known.
    enum class Pseudo { Check, Yes, No };
    template <class Mode>
    void Walk(int rootFd, const struct stat* known, bool countAsEmpty, Pseudo pseudo,
              KeptRef record, Mode& mode);
    template <class Mode>
    void Descend(Mode& mode);
    Read ReadFolder(int dirFd, bool collectSubFolders);
    template <class Mode>
    void FolderRead(Frame& frame, const Read& read, std::uint32_t flags, Mode& mode);
    template <class Mode>
    void NoteUnreadable(Mode& mode, std::size_t frame, const char* child);
    void CountFolder(const Read& read);
    KeptRef ChildRecord(std::size_t frame, std::uint32_t child);
    OrderNode* ChildNode(std::size_t frame, std::uint32_t child);
    std::uint32_t ChildSlot(std::size_t frame, std::uint32_t child) const;
    void ReverseNames(std::uint32_t first);
    int OpenChild(std::size_t top, const char* name);
    bool WaitForDescriptor(int attempt);
    void Starve();
    void CloseFrame(Frame& frame);
    void CloseAll();
    bool PopFrame();
    void DropNamesFrom(std::uint32_t nameIndex);
    void FlushPart();
    bool Donate(FolderShare& share);
    SharedFolders BatchOf(std::size_t k, std::uint32_t first, std::uint32_t end);
    template <class Mode>
    void LoseChildren(Mode& mode, std::size_t top, std::uint32_t last);
    template <class Mode>
    void HandBack(Mode& mode, FolderShare& share);
    void HelpWhileWaiting(const OrderNode& next, FolderShare& share);
    std::uint64_t WalkToHelp(SharedFolders folders, FolderShare& share,
                             std::vector<WalkPart>& parts, const OrderNode& ownerNext);
    std::shared_ptr<const SharedPath> FramePath(std::size_t frame);
    std::string PathOf(std::size_t frame, const char* child) const;
    void SetPath(std::string_view path);
    bool HandOn(FolderVisitor& visitor);
    bool Offer(FolderVisitor& visitor);
    int OpenUp(int fd, std::size_t levels);

    // Without progressEachFolder, the single walk offers a text at most this often.
    static constexpr std::chrono::milliseconds kOfferInterval{5};

    WalkSetup m_setup;
    std::uint32_t m_entry = 0;
    KeptRef m_current;  // the record of the folder being read
    WalkTotals m_walked;
    WalkTotals m_live;  // what the live slot shows, since Configure
    bool m_starved = false;

    std::vector<char> m_buffer;               // one directory read at a time
    std::vector<char> m_names;                // pending sub-folder names, NUL-terminated
    std::vector<std::uint32_t> m_nameStarts;  // where each pending name begins
    std::vector<Frame> m_frames;
    OrderNode* m_readNode = nullptr;  // the place of the folder being read
    std::string m_record;             // its record, put together as it is read
    dev_t m_readDev = 0;
    std::vector<char> m_scratchNames;
    std::vector<std::uint32_t> m_scratchStarts;
    int m_openCount = 0;
    std::size_t m_firstOpen = 1;  // frames [m_firstOpen, top] and frame 0 hold descriptors

    // A shared walk's frame 0 is the batch's folder, not read again: its sub-folders are the
    // batch's names, with the batch's records and, for the branch's entries, one entry each.
    std::vector<KeptRef> m_batchRecords;
    std::vector<OrderNode*> m_batchNodes;
    int m_entryStep = 1;
    bool m_perEntry = false;
    bool m_emptyEntries = false;
    std::uint32_t m_entryBase = 0;
    std::vector<WalkPart>* m_parts = nullptr;
    // At the output's budget: reading for the walker of this thread that waits there, whose
    // next folder this is; reading folders next in tree order (helping, or a front batch);
    // its last folder was one the writer waited for, or it is helping.
    const OrderNode* m_ownerNext = nullptr;
    bool m_helping = false;
    bool m_front = false;
    std::uint32_t m_ahead = 0;  // folders read since the writer last waited for this walker

    std::string m_path;      // the single walk's path of the folder being read
    std::size_t m_same = 0;  // m_path's first bytes that are the last text handed on
    // Without progressEachFolder: when the single walk next offers a text.
    std::chrono::steady_clock::time_point m_nextOffer{};
    std::string m_upPath;  // "../.." of a reopen
};

}  // namespace platform
