#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sys/UniqueFd.h"

// A file of the whole tree in depth-first order, written while the walkers of a scan read
// folders in any order: each folder's record is put together by the walker that reads it,
// and one writer sends the records out in tree order as they are complete.
namespace platform {

// One folder's place in the tree order. The walker that reads the folder gives it its
// sub-folders (MakeChildren) and completes it with its record; from then on only the writer
// touches it.
struct OrderNode {
    const char* name = "";                  // as found, kept in the parent's childNames
    std::unique_ptr<char[]> held;           // the record as held, when it waits in memory
    std::unique_ptr<OrderNode[]> children;  // its sub-folders in listing order
    std::unique_ptr<char[]> childNames;     // their names, each ended by a zero byte
    std::uint64_t spillAt = 0;              // where the record lies in the spill file
    std::size_t size = 0;                   // the record's bytes as held
    std::uint32_t childCount = 0;
    std::uint32_t files = 0;
    std::uint32_t packedFrom = 0;  // when not 0, the record is packed: it is this long
    bool spilled = false;
    bool unreadable = false;
    std::atomic<bool> done{false};
};

// Gives node count sub-folders, the i-th named nameOf(i), their names kept in one block.
template <class NameOf>
void MakeChildren(OrderNode& node, std::uint32_t count, NameOf&& nameOf)
{
    std::size_t bytes = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        bytes += std::string_view(nameOf(i)).size() + 1;
    node.children = std::make_unique<OrderNode[]>(count);
    node.childNames = std::make_unique_for_overwrite<char[]>(bytes);
    char* at = node.childNames.get();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& named = nameOf(i);  // a string made for the call lives to the copy
        const std::string_view name = named;
        std::memcpy(at, name.data(), name.size());
        at[name.size()] = '\0';
        node.children[i].name = at;
        at += name.size() + 1;
    }
    node.childCount = count;
}

// The memory a node's sub-folders take: their places and their names.
inline std::size_t ChildrenBytes(const OrderNode& node)
{
    if (!node.childCount)
        return 0;
    const OrderNode& last = node.children[node.childCount - 1];
    return node.childCount * sizeof(OrderNode) + std::size_t(last.name - node.childNames.get()) +
           std::strlen(last.name) + 1;
}

// The file's format: how a folder and its files are written, and where the bytes go.
class OrderedFormat {
public:
    enum class Kind {
        Root,             // the scanned folder, header left open
        Folder,           // header left open: HeaderEnd and the files follow
        Unreadable,       // whole: could not be opened (st null when not even looked at)
        OtherFileSystem,  // whole: a mount point, named and not entered
    };
    virtual void BeginFolder(std::string& out, std::string_view name, const struct stat* st,
                             Kind kind) = 0;
    // readError: the listing failed at once, so the folder holds nothing that was read.
    virtual void HeaderEnd(std::string& out, bool readError) = 0;
    // An entry that is not a folder, lying in a folder on folderDev; st null when the name
    // could be listed but not looked at.
    virtual void File(std::string& out, const char* name, const struct stat* st,
                      dev_t folderDev) = 0;
    virtual void EndFolder(std::string& out) = 0;

    // The writer's side, on one thread at a time. False ends the output (and the scan).
    virtual bool Write(std::string_view bytes) = 0;
    // After each folder's record went out: its native path and the counts so far.
    virtual bool FolderWritten(std::string_view path, std::uint64_t folders,
                               std::uint64_t files) = 0;

protected:
    ~OrderedFormat() = default;
};

// The ordering and the memory bound. Completed records wait until every folder before them
// in tree order has gone out. A record that must wait is held packed (a fast compression, which
// JSON records take to well under half) unless it is short; the writer unpacks it in turn.
// What is held for the writer counts against a budget: those records as held, and the places
// of the folders read but not written yet (OrderNode and names: ChildrenBytes).
//
// While what is held stays within a fifth of the budget (the far share), each walker reads
// its folders in tree order and hands on those it would read last (the farthest in tree
// order), and a batch is handed on only to a walker that waits for one (FolderShare::Give).
//
// Past the far share a walker about to read a folder reads it only if it is the one the
// writer waits for (then it may go on a few folders ahead of the writer). Any other walker,
// instead of waiting, helps: it keeps its own folders where they are and reads, with a second
// walker of its thread, batches that the walker reading for the writer hands on from its
// deepest folders, which are the next ones in tree order. Helpers may fill the budget;
// there, or once the writer waits for the next folder of the walker they
// read for, they do not wait: they hand back what they have not read
// (FolderShare::GiveBack) and end, so no thread is ever held twice. Past the budget a walker
// held takes only the batch whose first folder the writer waits for. So every folder the
// writer waits for is the next one of a walker that may read it, or the first of a batch
// that is taken: the walk never stalls. Walkers far ahead leave most of the budget to what
// the writer needs next, so that at the limit the walkers still work side by side.
// A folder's own record (its files) is not bounded: one folder of a million files is held
// whole while it is read.
//
// With a spill file (SpillTo) records do not wait in memory past a little (1 MiB, or the far
// share if less): a later one is written to the file as made, and the writer reads it back
// in its turn. The walkers then read freely until what is held, now mostly places, reaches
// the budget (which takes the far share's part above), and helpers go on to a fifth past it.
// The file takes at most a quarter of the room its file system had, and gives its space back
// as the writer goes; where it cannot be written, records wait in memory as without it.
class OrderedOutput {
public:
    // An export's memory stays bounded however large the tree, 45 MiB at 5,000,000 files and
    // 15 walkers, where the places of the folders read ahead take 15 MiB and the export (spilling
    // 190 MB) runs at the speed of the walk alone, warm and cold; at 10 MiB it took 8.3 s
    // cold against 6.4 s. Without a spill file this bounds the records held with the places.
    // kFarShare: walkers far ahead of the writer take at most this part of it, a fifth, and
    // leave the rest to what it needs next.
    static constexpr std::size_t kDefaultBudget = 16u << 20;
    static constexpr std::size_t kFarShare = 5;

    // rootPath: the native path of the walk's root, for FolderWritten.
    OrderedOutput(OrderedFormat& format, std::string rootPath, std::size_t budget = kDefaultBudget);
    ~OrderedOutput();
    OrderedOutput(const OrderedOutput&) = delete;
    OrderedOutput& operator=(const OrderedOutput&) = delete;

    OrderedFormat& Format() { return m_format; }
    OrderNode& Root() { return m_root; }
    // The root's name in the file.
    void SetRootName(std::string name)
    {
        m_rootName = std::move(name);
        m_root.name = m_rootName.c_str();
    }
    // Set when the writer and the walkers share one thread: each completion writes.
    void SetInline(bool inlineWriter) { m_inline = inlineWriter; }
    // Records waiting for their turn are held as made, not packed: for a walk whose time
    // matters more than its memory, with a budget that counts them so. Walkers far ahead of
    // the writer may then take the whole budget, not its far share: held back at a fifth, a
    // large tree's walk went at the pace of the writer's folder alone.
    void HoldPlain() { m_plain = true; }
    // The scan's stop: set when the output fails, read while walkers wait.
    void SetStop(std::atomic<bool>* stop) { m_stop = stop; }
    // Records wait in an unnamed file made in folder, not in memory (see above); false when no
    // such file can be made there.
    bool SpillTo(const std::string& folder);

    // Walker side. A helping walker (one reading what the writer needs next) may read until
    // what is held reaches its limit, any other one until it reaches the far share's.
    // text: the folder's record, taken (text is left empty).
    void Complete(OrderNode& node, std::string& text);
    bool MayRead(const OrderNode& next, bool helping = false) const;
    void WaitTurn(const OrderNode& next, bool helping = false);
    // The same for at most timeout: whether it may read now.
    bool WaitTurnFor(const OrderNode& next, bool helping, std::chrono::milliseconds timeout);
    // Past the far share only what the writer needs next is read; within the budget, helpers
    // may read it.
    bool PastFarShare() const { return Load() > FarLimit(); }
    bool MayHelp() const { return Load() <= Limit(); }
    const OrderNode* Awaited() const { return m_awaited.load(std::memory_order_relaxed); }

    // Writer side: sends out what is complete in order; false once the output failed.
    bool Drain();
    // Waits up to timeout for the folder the writer waits for, then drains.
    bool AwaitAndDrain(std::chrono::milliseconds timeout);
    // Every record went out, the root's end included.
    bool Finished() const { return m_finished; }
    bool Failed() const { return m_failed; }
    // Why it failed when the cause was its own (a record that could not be had back), else
    // empty: the format's Write says why, or the walk stopped.
    const std::string& FailureReason() const { return m_failure; }

    std::uint64_t Folders() const { return m_folders; }
    std::uint64_t Files() const { return m_files; }
    std::uint64_t Unreadable() const { return m_unreadable; }
    // Most bytes of completed records held at once, as held (packed or not).
    std::size_t PeakHeld() const { return m_peak.load(std::memory_order_relaxed); }
    // Most bytes of places of folders not written yet, at once; bytes of records spilled.
    std::size_t PeakPlaces() const { return m_peakPlaces.load(std::memory_order_relaxed); }
    std::uint64_t Spilled() const { return m_spilled.load(std::memory_order_relaxed); }
    // Records held packed, and the bytes they would have held plain.
    std::uint64_t Packed() const { return m_packed.load(std::memory_order_relaxed); }
    std::uint64_t PackedFrom() const { return m_packedFrom.load(std::memory_order_relaxed); }
    // Times a walker was held for the writer (waiting, or helping meanwhile).
    std::uint64_t Waits() const { return m_waits.load(std::memory_order_relaxed); }
    void NoteHeld() { m_waits.fetch_add(1, std::memory_order_relaxed); }
    // Folders read by walkers helping for the writer.
    void NoteHelped(std::uint64_t folders)
    {
        m_helped.fetch_add(folders, std::memory_order_relaxed);
    }
    std::uint64_t Helped() const { return m_helped.load(std::memory_order_relaxed); }

private:
    struct Open {
        OrderNode* node;
        std::uint32_t next;
        std::size_t pathLength;
    };
    class Packers;
    bool Emit(OrderNode& node);
    bool Flush();
    void Fail(std::string reason = {});
    bool Wait(const OrderNode& next, bool helping, std::chrono::milliseconds timeout);
    void Pack(OrderNode& node, const std::string& text);
    bool Spill(OrderNode& node, const std::string& text);
    bool Unspill(const OrderNode& node);
    // What holds the walkers, and its two limits.
    std::size_t Load() const
    {
        return m_held.load(std::memory_order_relaxed) + m_places.load(std::memory_order_relaxed);
    }
    std::size_t FarLimit() const { return m_spill || m_plain ? m_budget : m_farShare; }
    std::size_t Limit() const { return m_spill ? m_budget + m_budget / kFarShare : m_budget; }
    void Released(std::size_t freed);

    OrderedFormat& m_format;
    const std::size_t m_budget;
    const std::size_t m_farShare;  // what walkers far ahead of the writer may take it to
    OrderNode m_root;
    std::string m_rootName;
    bool m_inline = false;
    bool m_plain = false;
    std::atomic<bool>* m_stop = nullptr;

    std::atomic<std::size_t> m_held{0};
    std::atomic<std::size_t> m_peak{0};
    std::atomic<std::size_t> m_places{0};
    std::atomic<std::size_t> m_peakPlaces{0};
    UniqueFd m_spill;
    std::atomic<std::uint64_t> m_spillEnd{0};
    std::atomic<std::uint64_t> m_spilled{0};
    std::atomic<bool> m_spillFailed{false};
    std::uint64_t m_spillRoom = 0;
    // The spill file's space, given back a chunk at a time once all that was written to the
    // chunk was read back: bytes written and read per chunk.
    struct SpillChunk {
        std::uint64_t written = 0, read = 0;
    };
    std::mutex m_chunksMutex;
    std::vector<SpillChunk> m_chunks;
    void CountSpill(std::uint64_t at, std::uint64_t size, bool written);
    std::atomic<const OrderNode*> m_awaited{nullptr};
    std::mutex m_mutex;
    std::condition_variable m_turn;   // walkers: the budget freed or the awaited folder changed
    std::condition_variable m_ready;  // the writer: the awaited folder completed
    std::atomic<int> m_waiting{0};
    std::atomic<std::uint64_t> m_waits{0};
    std::atomic<std::uint64_t> m_helped{0};
    std::atomic<bool> m_writerWaits{false};
    std::unique_ptr<Packers> m_packers;  // none when no unpacking could be had
    std::atomic<std::uint64_t> m_packed{0}, m_packedFrom{0};

    // The writer's own.
    std::vector<Open> m_open;
    bool m_started = false;
    bool m_finished = false;
    bool m_failed = false;
    std::string m_failure;
    std::string m_path;
    std::string m_buffer;
    std::uint64_t m_folders = 0, m_files = 0, m_unreadable = 0;
};

}  // namespace platform
