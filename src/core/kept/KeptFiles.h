#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The files a scan keeps by name beside its per-folder totals: the largest of the whole
// scan, as many as a fixed budget holds. A million names would cost more than the totals
// themselves, so the rest are only counted: each folder that lost one is marked, and the
// largest size lost is known, which says when what was kept is the whole truth.
namespace platform {

struct KeptFile {
    std::uint32_t folder = 0;  // index into KeptTotals::folders
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint64_t bytes = 0;      // byte size
    std::uint64_t diskBytes = 0;  // space on disk
    std::int64_t modified = 0;    // seconds since the epoch
};

struct KeptFiles {
    // By folder; each folder's largest first by the measure they were ranked by.
    std::vector<KeptFile> list;
    std::string names;
    bool byDiskUsage = false;       // ranked by space on disk, else by byte size
    bool anyDropped = false;        // some file was not kept
    std::uint64_t droppedMost = 0;  // the largest of those, by the ranking measure

    std::string_view Name(const KeptFile& f) const
    {
        return std::string_view(names).substr(f.nameOffset, f.nameLength);
    }
    std::uint64_t Size(const KeptFile& f) const { return byDiskUsage ? f.diskBytes : f.bytes; }
    std::span<const KeptFile> InFolder(std::uint32_t folder) const;
    bool empty() const { return list.empty() && !anyDropped; }
    void clear()
    {
        list.clear();
        names.clear();
        anyDropped = false;
        droppedMost = 0;
    }
};

struct KeptRecord;

// What the keepers of one scan share: the size at or below which no keeper needs a file,
// since one of them holds its whole share of larger ones.
struct FileShare {
    std::atomic<std::uint64_t> floor{0};
    void Raise(std::uint64_t size)
    {
        std::uint64_t now = floor.load(std::memory_order_relaxed);
        while (now < size && !floor.compare_exchange_weak(now, size, std::memory_order_relaxed)) {
        }
    }
};

// One walker's largest files, a bounded heap. A file below the floor costs a comparison and
// marks its folder; only a file that goes into the heap touches memory of its own.
class FileKeeper {
public:
    struct Held {
        std::uint64_t size;  // by the ranking measure
        std::uint64_t bytes, diskBytes;
        std::int64_t modified;
        KeptRecord* record;  // its folder's, to mark when it is pushed out
        std::uint32_t arena, index;
        std::uint32_t nameOffset, nameLength;
    };

    void Configure(FileShare* share, std::size_t capacity, bool diskUsage);
    // Once per folder: the floor others have reached.
    void Refresh()
    {
        const std::uint64_t shared = m_share->floor.load(std::memory_order_relaxed);
        if (shared > m_floor)
            m_floor = shared;
    }
    void Offer(const char* name, const struct stat& st, KeptRecord* record, std::uint32_t arena,
               std::uint32_t index)
    {
        OfferFile(name, std::uint64_t(st.st_size), std::uint64_t(st.st_blocks) * 512,
                  std::int64_t(st.st_mtim.tv_sec), record, arena, index);
    }
    // The same for a file known by its figures; record may be null (nothing is marked).
    void OfferFile(const char* name, std::uint64_t bytes, std::uint64_t diskBytes,
                   std::int64_t modified, KeptRecord* record, std::uint32_t arena,
                   std::uint32_t index)
    {
        const std::uint64_t size = m_diskUsage ? diskBytes : bytes;
        if (size < m_floor || (m_full && size <= m_heap.front().size)) {
            Drop(size, record);
            return;
        }
        Take({size, bytes, diskBytes, modified, record, arena, index, 0, 0}, name);
    }

    const std::vector<Held>& HeldFiles() const { return m_heap; }
    std::string_view Name(const Held& h) const
    {
        return std::string_view(m_names).substr(h.nameOffset, h.nameLength);
    }
    bool AnyDropped() const { return m_anyDropped; }
    std::uint64_t DroppedMost() const { return m_droppedMost; }
    bool DiskUsage() const { return m_diskUsage; }
    void Release();

private:
    void Drop(std::uint64_t size, KeptRecord* record);
    void Take(Held held, const char* name);
    void Compact();

    FileShare* m_share = nullptr;
    std::size_t m_capacity = 0;
    bool m_diskUsage = false;
    bool m_full = false;
    std::uint64_t m_floor = 0;
    std::vector<Held> m_heap;  // smallest at the front
    std::string m_names;
    std::size_t m_liveNames = 0;
    bool m_anyDropped = false;
    std::uint64_t m_droppedMost = 0;
};

// How many files a scan keeps in all: its walkers share them.
inline constexpr std::size_t kKeptFilesBudget = 32768;

class KeptTotals;

// The keepers' files into out.files, by the folder indices the merge of the records gives:
// folder (arena a, index i) becomes base[a] + i. The keepers are emptied.
void MergeKeptFiles(const std::vector<FileKeeper*>& keepers, const std::vector<std::uint32_t>& base,
                    KeptTotals& out);

// The kept files of one folder are all its files: none was dropped, nothing came since.
bool FolderFilesComplete(const KeptTotals& kept, std::uint32_t folder);

// The largest files anywhere below folder, largest first by the measure asked for, at most
// n; exact when no file that was not kept could be among them.
struct LargestKept {
    std::vector<const KeptFile*> files;
    bool exact = false;
};
LargestKept LargestKeptBelow(const KeptTotals& kept, std::uint32_t folder, std::size_t n,
                             bool diskUsage);

// The folder's names below the kept root, as found.
std::vector<std::string> KeptFolderNames(const KeptTotals& kept, std::uint32_t folder);

// After a removal: the file name in folder is gone, and so is every kept file of a folder
// that no longer reaches the root.
void ForgetKeptFile(KeptTotals& kept, std::uint32_t folder, std::string_view name);
void ForgetUnreachableFiles(KeptTotals& kept);
// Both, for what was removed at drive and components (names as found below the drive).
void ForgetRemovedFiles(KeptTotals& kept, std::string_view drive,
                        const std::vector<std::string>& components);

}  // namespace platform
