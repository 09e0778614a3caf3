#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KeptTotals.h"

// What one scan gathers beside its totals, shared by its walkers: the files with several
// links, the per-folder records that become the kept totals, the folders that could not be
// read, and the counts so far.
namespace platform {

// The files with more than one link that a scan on disk usage has met, each once. A file
// belongs to the lowest entry index that holds one of its names, which is the entry a walk
// in listing order meets it in first; so it does not matter which walker meets it first.
// Files with one link are never kept.
class LinkSet {
public:
    struct File {
        std::uint64_t bytes = 0;
        std::uint32_t entry = 0;
    };
    // Notes a name of the file (dev, ino) met in entry; its id in this set. True the first
    // time the file is met.
    bool Add(dev_t dev, ino_t ino, std::uint64_t bytes, std::uint32_t entry, std::uint32_t& id);
    // After the walk: every file, by id.
    const std::vector<File>& Files() const { return m_files; }
    void Clear();

private:
    struct Key {
        dev_t dev;
        ino_t ino;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            return std::hash<std::uint64_t>()(std::uint64_t(k.ino) * 0x9E3779B97F4A7C15ull ^
                                              std::uint64_t(k.dev));
        }
    };
    std::mutex m_mutex;
    std::unordered_map<Key, std::uint32_t, KeyHash> m_ids;
    std::vector<File> m_files;
};

// One folder's record while a scan runs. The walker that reads a folder makes the records
// of all its sub-folders at once, in listing order, in its own arena; the walker that later
// reads a sub-folder fills that record through its address (arenas never move a record).
struct KeptRecord {
    static constexpr std::uint32_t kNone = KeptTotals::kNone;
    std::uint32_t parentArena = kNone;  // kNone for the scanned folder itself
    std::uint32_t parentIndex = 0;
    std::uint32_t nameOffset = 0;  // in the arena that made the record
    std::uint32_t nameLength = 0;
    std::uint32_t childArena = kNone;  // the arena of the walker that read it
    std::uint32_t childFirst = 0;
    std::uint32_t childCount = 0;
    std::uint32_t flags = 0;     // KeptTotals::kUnreadable, kOtherFileSystem
    std::uint64_t ownBytes = 0;  // byte sizes of every name
    std::uint64_t ownFiles = 0;
    std::uint64_t ownDisk = 0;  // on disk: its own blocks, files with several links left out
    std::uint64_t ownDiskFiles = 0;
    std::int64_t newestOwn = KeptTotals::kNoTime;  // of its own files
};

struct KeptRef {
    KeptRecord* record = nullptr;
    std::uint32_t arena = 0;
    std::uint32_t index = 0;
    explicit operator bool() const { return record != nullptr; }
};

// How many records one scan may make, shared by its arenas: past the limit none are kept.
class KeptBudget {
public:
    explicit KeptBudget(std::uint64_t limit) : m_limit(limit) {}
    bool Take(std::uint64_t n)
    {
        if (m_used.fetch_add(n, std::memory_order_relaxed) + n > m_limit)
            m_over.store(true, std::memory_order_relaxed);
        return !Over();
    }
    bool Over() const { return m_over.load(std::memory_order_relaxed); }

private:
    std::uint64_t m_limit;
    std::atomic<std::uint64_t> m_used{0};
    std::atomic<bool> m_over{false};
};

// One walker's records, names and multi-link sightings.
class KeptArena {
public:
    KeptArena(std::uint32_t id, KeptBudget& budget) : m_id(id), m_budget(budget) {}
    KeptArena(const KeptArena&) = delete;
    KeptArena& operator=(const KeptArena&) = delete;

    // Room for n records made next; false (and none made) once the scan is over its limit.
    bool Reserve(std::uint32_t n) { return !m_budget.Over() && m_budget.Take(n); }
    // A record named name, below parent (an empty parent for the scanned folder).
    KeptRef Add(const KeptRef& parent, std::string_view name);
    KeptRef Ref(std::uint32_t index)
    {
        return {&m_chunks[index / kChunk][index % kChunk], m_id, index};
    }
    std::uint32_t Size() const { return m_size; }
    std::uint32_t Id() const { return m_id; }
    // A name of a file with several links lies in folder.
    void NoteLink(std::uint32_t fileId, const KeptRef& folder)
    {
        m_links.push_back({fileId, folder.arena, folder.index});
    }

private:
    friend bool MergeKept(std::vector<std::unique_ptr<KeptArena>>&, const LinkSet*, KeptTotals&);
    struct Sighting {
        std::uint32_t fileId, arena, index;
    };
    static constexpr std::uint32_t kChunk = 4096;
    std::uint32_t m_id;
    KeptBudget& m_budget;
    std::vector<std::unique_ptr<KeptRecord[]>> m_chunks;
    std::uint32_t m_size = 0;
    std::string m_names;
    std::vector<Sighting> m_links;
};

// Counts each file with several links once in every folder that holds one of its names,
// and in a folder's own bytes when no folder below it holds a name too, in the figures on
// disk, which are the other* ones while the totals are made; notes every such name's folder
// in out.sharedFiles. sightings are (file id, folder index), in any order and repeated at
// will; files are by id. Also for totals read from a scan file.
void AddLinkedFiles(std::vector<std::pair<std::uint32_t, std::uint32_t>>& sightings,
                    const std::vector<LinkSet::File>& files, KeptTotals& out);

// Turns the arenas of a finished scan (arena 0 holds the scanned folder at index 0) into
// kept totals: children in listing order, totals summed upwards, and each file with several
// links counted once on disk in every folder that holds a name of it, as a scan of that
// folder would count it. Both measures, byte sizes first (KeptTotals::UseMeasure turns
// them). The arenas are emptied. False when the records do not fit.
bool MergeKept(std::vector<std::unique_ptr<KeptArena>>& arenas, const LinkSet* links,
               KeptTotals& out);

// The folders one walker could not open or read: all counted, the first few with paths.
struct UnreadableList {
    static constexpr std::size_t kPathsKept = 20;
    std::uint64_t count = 0;
    std::vector<std::pair<std::uint32_t, std::string>> first;  // entry index, path
    bool WantsPath() const { return first.size() < kPathsKept; }
};

// The counts so far of one walker, written by it alone and read by anyone.
struct alignas(64) LiveSlot {
    std::atomic<std::uint64_t> folders{0};
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> bytes{0};
    void Clear()
    {
        folders.store(0, std::memory_order_relaxed);
        files.store(0, std::memory_order_relaxed);
        bytes.store(0, std::memory_order_relaxed);
    }
};

}  // namespace platform
