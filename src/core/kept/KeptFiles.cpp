/*
 * Keeps the largest files met during a scan within a fixed capacity and answers questions about
 * them afterwards. Each FileKeeper holds a min-heap, with the names in one shared text buffer, and
 * raises a floor in the common FileShare once it is full. MergeKeptFiles then empties the keepers
 * into one list sorted by folder, which InFolder searches. Since files may have been dropped on
 * the way, flags on the folders and the largest dropped size tell whether an answer is complete.
 * The Forget functions take entries out of the list without disturbing its order.
 */
#include "KeptFiles.h"

#include "KeptLookup.h"
#include "KeptTotals.h"
#include "WalkRecords.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::uint32_t kNone = KeptTotals::kNone;

// A min-heap: the smallest held file at the front.
bool Larger(const FileKeeper::Held& a, const FileKeeper::Held& b) { return a.size > b.size; }

}  // namespace

void FileKeeper::Configure(FileShare* share, std::size_t capacity, bool diskUsage)
{
    // Starts from empty, so a keeper can be configured again. The capacity is at least 1, which
    // means a full heap has a front to read.
    Release();
    m_share = share;
    m_capacity = std::max<std::size_t>(1, capacity);
    m_diskUsage = diskUsage;
}

void FileKeeper::Release()
{
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    std::vector<Held>().swap(m_heap);
    std::string().swap(m_names);
    m_liveNames = 0;
    m_full = false;
    m_floor = 0;
    m_anyDropped = false;
    m_droppedMost = 0;
}

void FileKeeper::Drop(std::uint64_t size, KeptRecord* record)
{
    // The largest dropped size bounds what may be absent from the lists; the flag on the record
    // says which folder lost a file.
    m_anyDropped = true;
    m_droppedMost = std::max(m_droppedMost, size);
    if (record)
        record->flags |= KeptTotals::kFilesDropped;
}

void FileKeeper::Take(Held held, const char* name)
{
    const std::string_view text(name);
    // A full heap gives up its smallest file without comparing it with the new one; pop_heap moves
    // that file to the back first. Its name's bytes stay in m_names and merely stop counting as
    // live.
    if (m_full) {
        std::pop_heap(m_heap.begin(), m_heap.end(), Larger);
        const Held& out = m_heap.back();
        Drop(out.size, out.record);
        m_liveNames -= out.nameLength;
        m_heap.pop_back();
    }
    // Compacting waits until dead names outweigh the live ones by a margin, so its cost is spread
    // over many calls: with 100000 live bytes it happens once the buffer would pass 265536. It
    // must come before nameOffset is taken, as it moves the names.
    if (m_names.size() + text.size() > 2 * m_liveNames + 65536)
        Compact();
    held.nameOffset = std::uint32_t(m_names.size());
    held.nameLength = std::uint32_t(text.size());
    m_names.append(text);
    m_liveNames += text.size();
    m_heap.push_back(held);
    std::push_heap(m_heap.begin(), m_heap.end(), Larger);
    if (m_heap.size() >= m_capacity) {
        m_full = true;
        // Anything no larger than this walker's smallest is of no use to any walker.
        m_floor = std::max(m_floor, m_heap.front().size);
        m_share->Raise(m_heap.front().size);
    }
}

void FileKeeper::Compact()
{
    std::string names;
    names.reserve(m_liveNames * 2 + 65536);
    // Offsets are rewritten in place; sizes do not change, so the heap order holds.
    for (Held& h : m_heap) {
        const std::uint32_t at = std::uint32_t(names.size());
        names.append(m_names, h.nameOffset, h.nameLength);
        h.nameOffset = at;
    }
    m_names.swap(names);
}

void MergeKeptFiles(const std::vector<FileKeeper*>& keepers, const std::vector<std::uint32_t>& base,
                    KeptTotals& out)
{
    KeptFiles& files = out.files;
    files.clear();
    std::size_t total = 0, names = 0;
    // Counted first so that the list and the names are each allocated once.
    for (const FileKeeper* k : keepers) {
        total += k->HeldFiles().size();
        for (const FileKeeper::Held& h : k->HeldFiles())
            names += h.nameLength;
    }
    files.list.reserve(total);
    files.names.reserve(names);
    for (FileKeeper* k : keepers) {
        files.byDiskUsage = k->DiskUsage();
        files.anyDropped |= k->AnyDropped();
        files.droppedMost = std::max(files.droppedMost, k->DroppedMost());
        for (const FileKeeper::Held& h : k->HeldFiles()) {
            // A held file knows its folder by arena and index within it; base turns that into an
            // index in the merged folders. With base 100 for its arena, index 7 becomes folder
            // 107.
            files.list.push_back({base[h.arena] + h.index, std::uint32_t(files.names.size()),
                                  h.nameLength, h.bytes, h.diskBytes, h.modified});
            files.names += k->Name(h);
        }
        // Each keeper is emptied as soon as it is copied, so both copies of all files need not
        // exist at once.
        k->Release();
    }
    // InFolder's binary search needs this grouping by folder. Within a folder the largest comes
    // first, by the measure the files were ranked by.
    std::sort(files.list.begin(), files.list.end(), [&](const KeptFile& a, const KeptFile& b) {
        if (a.folder != b.folder)
            return a.folder < b.folder;
        return files.Size(a) > files.Size(b);
    });
}

std::span<const KeptFile> KeptFiles::InFolder(std::uint32_t folder) const
{
    const auto [first, last] =
        std::equal_range(list.begin(), list.end(), KeptFile{folder},
                         [](const KeptFile& a, const KeptFile& b) { return a.folder < b.folder; });
    return {first, last};
}

bool FolderFilesComplete(const KeptTotals& kept, std::uint32_t folder)
{
    return folder < kept.folders.size() &&
           !(kept.folders[folder].flags & (KeptTotals::kFilesDropped | KeptTotals::kChanged));
}

LargestKept LargestKeptBelow(const KeptTotals& kept, std::uint32_t folder, std::size_t n,
                             bool diskUsage)
{
    // The result points into kept.files.list, so it holds only until that list is changed.
    LargestKept largest;
    if (folder >= kept.folders.size())
        return largest;
    // The folders below, marked; and whether any of them lost a file or gained one since.
    std::vector<bool> below(kept.folders.size(), false);
    bool dropped = false, changed = false;
    std::vector<std::uint32_t> stack{folder};
    while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        below[at] = true;
        dropped |= (kept.folders[at].flags & KeptTotals::kFilesDropped) != 0;
        changed |= (kept.folders[at].flags & KeptTotals::kChanged) != 0;
        for (std::uint32_t c = kept.folders[at].firstChild; c != kNone;
             c = kept.folders[c].nextSibling)
            stack.push_back(c);
    }
    const KeptFiles& files = kept.files;
    for (const KeptFile& f : files.list)
        if (f.folder < below.size() && below[f.folder])
            largest.files.push_back(&f);
    const auto size = [diskUsage](const KeptFile* f) {
        return diskUsage ? f->diskBytes : f->bytes;
    };
    std::stable_sort(largest.files.begin(), largest.files.end(),
                     [&](const KeptFile* a, const KeptFile* b) { return size(a) > size(b); });
    if (largest.files.size() > n)
        largest.files.resize(n);
    // Every file dropped was no larger than droppedMost, by the measure they were ranked by.
    largest.exact =
        !changed && (!dropped || (diskUsage == files.byDiskUsage && largest.files.size() == n &&
                                  n > 0 && size(largest.files.back()) > files.droppedMost));
    return largest;
}

std::vector<std::string> KeptFolderNames(const KeptTotals& kept, std::uint32_t folder)
{
    std::vector<std::string> names;
    // Folder 0 is the root and its name is left out, so asking for the root itself gives an empty
    // list.
    for (std::uint32_t at = folder; at != 0 && at != kNone; at = kept.folders[at].parent)
        names.emplace_back(kept.Name(at));
    std::reverse(names.begin(), names.end());
    return names;
}

void ForgetKeptFile(KeptTotals& kept, std::uint32_t folder, std::string_view name)
{
    std::erase_if(kept.files.list, [&](const KeptFile& f) {
        return f.folder == folder && kept.files.Name(f) == name;
    });
}

void ForgetUnreachableFiles(KeptTotals& kept)
{
    // -1 is not yet known, 0 cut off, 1 reaches the root. Files sharing ancestors thus walk each
    // chain only once.
    std::vector<signed char> reaches(kept.folders.size(), -1);
    const auto reach = [&](std::uint32_t at) {
        // Iterative up the chain, then the answer written back along it.
        std::vector<std::uint32_t> chain;
        bool ok = false;
        for (;;) {
            if (at == 0) {
                ok = true;
                break;
            }
            if (at == kNone || at >= kept.folders.size())
                break;
            if (reaches[at] >= 0) {
                ok = reaches[at] == 1;
                break;
            }
            chain.push_back(at);
            at = kept.folders[at].parent;
        }
        for (const std::uint32_t c : chain)
            reaches[c] = ok ? 1 : 0;
        return ok;
    };
    std::erase_if(kept.files.list, [&](const KeptFile& f) { return !reach(f.folder); });
}

void ForgetRemovedFiles(KeptTotals& kept, std::string_view drive,
                        const std::vector<std::string>& components)
{
    if (components.empty() || kept.files.list.empty())
        return;
    // The last component may name a file or a folder. As a file it is taken out of its holder
    // here; files below a folder go in the sweep that follows, provided their parent chain no
    // longer leads to folder 0. The sweep runs even when the holder is not found.
    const std::vector<std::string> holder(components.begin(), components.end() - 1);
    const std::uint32_t folder = FindKeptPath(kept, drive, holder);
    if (folder != kNone)
        ForgetKeptFile(kept, folder, components.back());
    ForgetUnreachableFiles(kept);
}

}  // namespace platform
