#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ScanOptions.h"
#include "UniqueFd.h"
#include "WalkRecords.h"

// The summing walk: sizes of every non-directory below a folder.
namespace platform {

struct SizeTotals {
    double* pSize = nullptr;         // the entry's total
    double* pBranchBytes = nullptr;  // the whole scan's total
    long* pFileCount = nullptr;
};

// What one call of the walk added up.
struct WalkTotals {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;  // folders visited, the walk's own folder included
};

class FolderVisitor {
public:
    // Called once per folder, after the folder's own files have been added; path is in the
    // program's form (drive, backslashes, names as found) and valid only during the call.
    // Returning false ends the walk.
    virtual bool FolderSummed(std::string_view path) = 0;

    // With several walkers no call is made per folder: the scan calls FolderSummed with the
    // latest folder read only when this says the last text has been taken.
    virtual bool CanTakeProgress() { return true; }

protected:
    ~FolderVisitor() = default;
};

// What the walks of one walker count and where they also record. The default counts byte
// sizes, takes folders whose names begin with a dot, and records nothing else.
struct WalkSetup {
    ScanOptions options;
    LinkSet* links = nullptr;   // disk usage: the scan's files with several links, else each
                                // name counts its blocks
    KeptArena* kept = nullptr;  // records for the kept totals; none when null
    LiveSlot* live = nullptr;   // counts so far
    UnreadableList* unreadable = nullptr;
    const std::atomic<bool>* stop = nullptr;  // ends the walk at the next folder
    int maxOpenFolders = 64;                  // at least 2
};

// A folder handed from one walker of a parallel scan to another, with its own descriptor.
struct SharedFolder {
    UniqueFd fd;
    std::string path;  // its program path, for progress texts and unreadable folders
    KeptRef record;
    std::uint32_t entry = 0;
    bool entryRoot = false;  // an entry itself: on a pseudo file system it counts as empty
    bool countAsEmpty = false;
};

// How the walkers of one parallel scan share folders still to read. The walk only reads
// the atomics, once per folder; the pool behind it does the rest.
class FolderShare {
public:
    std::atomic<int> idle{0};             // walkers waiting for a folder
    std::atomic<int> queued{0};           // folders handed over and not yet taken
    std::atomic<bool> pathWanted{false};  // the scan wants the path of a folder just read

    virtual void Give(SharedFolder folder) = 0;
    virtual void OfferPath(std::string path) = 0;

protected:
    ~FolderShare() = default;
};

// Reads each folder once, relative to its parent's descriptor, depth first without
// recursion; follows no symbolic link, enters no other file system, opens nothing but
// directories. Buffers are kept between calls, so a walk allocates nothing per file.
class FolderWalker {
public:
    FolderWalker();
    ~FolderWalker();
    FolderWalker(const FolderWalker&) = delete;
    FolderWalker& operator=(const FolderWalker&) = delete;

    void Configure(const WalkSetup& setup);

    // Walks the folder open on dirFd (taken over) whose path is path. Sub-folders are
    // visited in the reverse of the order the directory lists them, each after its
    // parent's FolderSummed. A folder that cannot be read adds what was read before.
    // record (when kept totals are made) is the folder's own; entry is the index its
    // files belong to for files with several links.
    WalkTotals SumTree(UniqueFd dirFd, std::string_view path, const SizeTotals& totals,
                       FolderVisitor& visitor, bool countAsEmpty = false, KeptRef record = {},
                       std::uint32_t entry = 0);

    // Adds the files lying directly in the folder open on dirFd.
    WalkTotals SumFiles(int dirFd, const SizeTotals& totals, KeptRef record = {},
                        std::uint32_t entry = 0);

    // One walker of a parallel scan: walks folder, hands sub-folders to share when other
    // walkers wait, and builds no path but on request.
    WalkTotals WalkShared(SharedFolder folder, FolderShare& share);

    // A folder that could not even be opened: visited, empty, counted as unreadable.
    void CountUnopened(std::string_view path, KeptRef record, std::uint32_t entry);

    // Most descriptors a walk holds open at once by default; deeper folders are reopened
    // from an ancestor when the walk comes back to them.
    static constexpr int kMaxOpenFolders = 64;

private:
    struct Frame;
    struct Read;
    class SingleMode;
    class SharedMode;
    template <class Mode>
    void Walk(int rootFd, bool countAsEmpty, bool checkPseudo, KeptRef record, Mode& mode);
    Read ReadFolder(int dirFd, bool collectSubFolders);
    template <class Mode>
    void FolderRead(Frame& frame, const Read& read, std::uint32_t flags, Mode& mode);
    template <class Mode>
    void NoteUnreadable(Mode& mode, std::size_t frame, const char* child);
    void CountFolder(std::uint64_t bytes, std::uint64_t files);
    void CloseFrame(Frame& frame);
    void CloseAll();
    void PopFrame();
    void DropNamesFrom(std::uint32_t nameIndex);
    bool Donate(FolderShare& share, const std::string& rootPath);
    std::string PathOf(const std::string& rootPath, std::size_t frame, const char* child) const;

    WalkSetup m_setup;
    std::uint32_t m_entry = 0;
    KeptRef m_current;  // the record of the folder being read
    WalkTotals m_walked;
    WalkTotals m_live;  // what the live slot shows, since Configure

    std::vector<char> m_buffer;               // one directory read at a time
    std::vector<char> m_names;                // pending sub-folder names, NUL-terminated
    std::vector<std::uint32_t> m_nameStarts;  // where each pending name begins
    std::vector<Frame> m_frames;
    std::string m_path;
    int m_openCount = 0;
    std::size_t m_firstOpen = 1;  // frames [m_firstOpen, top] and frame 0 hold descriptors
};

}  // namespace platform
