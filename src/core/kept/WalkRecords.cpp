/*
 * Joins the folder records that a walk leaves in several arenas into one flat tree with totals by
 * two measures. Records refer to each other by arena and index; MergeKept turns these pairs into
 * single indexes, chains siblings, sums from the leaves up and empties the arenas on the way.
 * Files met under several names get an id from LinkSet and are added last, by AddLinkedFiles, so
 * that a folder counts such a file once by the second measure.
 */
#include "WalkRecords.h"

#include <algorithm>
#include <limits>

namespace platform {

// The id is the file's place in m_files, which lets AddLinkedFiles index by it. Later sightings
// keep the first one's bytes but the smallest entry, so entry does not depend on the order in
// which callers arrive.
bool LinkSet::Add(dev_t dev, ino_t ino, std::uint64_t bytes, std::uint32_t entry, std::uint32_t& id)
{
    std::lock_guard lock(m_mutex);
    const auto [it, isNew] = m_ids.try_emplace(Key{dev, ino}, std::uint32_t(m_files.size()));
    id = it->second;
    if (isNew)
        m_files.push_back({bytes, entry});
    else
        m_files[id].entry = std::min(m_files[id].entry, entry);
    return isNew;
}

// Ids start again at 0, so those handed out before no longer name their files.
void LinkSet::Clear()
{
    std::lock_guard lock(m_mutex);
    m_ids.clear();
    m_files.clear();
}

KeptRef KeptArena::Add(const KeptRef& parent, std::string_view name)
{
    // A chunk stays in place when m_chunks grows, so a record pointer holds until MergeKept frees
    // the chunk. The names share one string that may move as it grows, hence offsets.
    if (m_size % kChunk == 0)
        m_chunks.push_back(std::make_unique<KeptRecord[]>(kChunk));
    const KeptRef ref = Ref(m_size++);
    KeptRecord& r = *ref.record;
    if (parent) {
        r.parentArena = parent.arena;
        r.parentIndex = parent.index;
    }
    r.nameOffset = std::uint32_t(m_names.size());
    r.nameLength = std::uint32_t(name.size());
    m_names.append(name);
    return ref;
}

namespace {

using Folder = KeptTotals::Folder;
constexpr std::uint32_t kNone = KeptTotals::kNone;

}  // namespace

// Adds each file once to every folder that has it somewhere below. For 100 bytes seen in a/b and
// a/c, the climb from b gives 100 to b, a and the root; the climb from c gives 100 to c and stops
// at a, which is already stamped.
void AddLinkedFiles(std::vector<std::pair<std::uint32_t, std::uint32_t>>& sightings,
                    const std::vector<LinkSet::File>& files, KeptTotals& out)
{
    std::sort(sightings.begin(), sightings.end());
    sightings.erase(std::unique(sightings.begin(), sightings.end()), sightings.end());
    std::vector<Folder>& f = out.folders;
    // Stamped with the id of the last file seen, so nothing needs clearing between files.
    std::vector<std::uint32_t> counted(f.size(), kNone), below(f.size(), kNone);
    for (std::size_t i = 0; i < sightings.size();) {
        const std::uint32_t id = sightings[i].first;
        const std::uint64_t bytes = files[id].bytes;
        std::size_t end = i;
        for (; end < sightings.size() && sightings[end].first == id; ++end) {
            const std::uint32_t folder = sightings[end].second;
            for (std::uint32_t x = folder; x != kNone && counted[x] != id; x = f[x].parent) {
                counted[x] = id;
                f[x].otherBelow += bytes;
                ++f[x].otherFiles;
            }
            for (std::uint32_t x = f[folder].parent; x != kNone && below[x] != id; x = f[x].parent)
                below[x] = id;
        }
        // A second pass, since a later sighting may still mark a folder in below. A file in both a
        // and a/b goes to the otherOwn of b alone.
        for (; i < end; ++i) {
            const std::uint32_t folder = sightings[i].second;
            if (below[folder] != id)
                f[folder].otherOwn += bytes;
            out.sharedFiles.push_back({id, folder, bytes});
        }
    }
}

bool MergeKept(std::vector<std::unique_ptr<KeptArena>>& arenas, const LinkSet* links,
               KeptTotals& out)
{
    out.folders.clear();
    out.names.clear();
    out.sharedFiles.clear();
    std::vector<std::uint32_t> base(arenas.size()), nameBase(arenas.size());
    std::uint64_t total = 0, nameTotal = 0;
    // Record i of arena a becomes folder base[a] + i: with arenas of 3 and 2 records, record 1 of
    // the second is folder 4.
    for (std::size_t a = 0; a < arenas.size(); ++a) {
        base[a] = std::uint32_t(total);
        nameBase[a] = std::uint32_t(nameTotal);
        total += arenas[a]->m_size;
        nameTotal += arenas[a]->m_names.size();
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;
    // Indexes and name offsets are 32 bits wide. On failure the arenas are still whole, but out
    // has lost its folders.
    if (total == 0 || total > kMax || nameTotal > kMax)
        return false;

    out.folders.resize(total);
    out.names.reserve(nameTotal);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sightings;
    for (std::size_t a = 0; a < arenas.size(); ++a) {
        KeptArena& arena = *arenas[a];
        for (std::uint32_t i = 0; i < arena.m_size; ++i) {
            const KeptRecord& r = *arena.Ref(i).record;
            Folder& f = out.folders[base[a] + i];
            f.parent = r.parentArena == kNone ? kNone : base[r.parentArena] + r.parentIndex;
            f.nameOffset = nameBase[a] + r.nameOffset;
            f.nameLength = r.nameLength;
            f.flags = r.flags;
            f.ownBytes = f.bytesBelow = r.ownBytes;
            f.filesBelow = r.ownFiles;
            f.otherOwn = f.otherBelow = r.ownDisk;
            f.otherFiles = r.ownDiskFiles;
            f.newestOwn = r.newestOwn;
            // Siblings must lie side by side in one arena: with first 14 and three children, 14
            // points to 15 and 15 to 16, while 16 keeps its default.
            if (r.childCount > 0) {
                const std::uint32_t first = base[r.childArena] + r.childFirst;
                f.firstChild = first;
                for (std::uint32_t k = 0; k + 1 < r.childCount; ++k)
                    out.folders[first + k].nextSibling = first + k + 1;
            }
            // Must stay the last step for a record, as r points into the chunk being freed.
            if (i % KeptArena::kChunk == KeptArena::kChunk - 1)
                arena.m_chunks[i / KeptArena::kChunk].reset();  // copied: give it back now
        }
        out.names += arena.m_names;
        for (const KeptArena::Sighting& s : arena.m_links)
            sightings.emplace_back(s.fileId, base[s.arena] + s.index);
        arena.m_chunks.clear();
        arena.m_size = 0;
        // Swapping gives the memory back, where clear would keep the capacity.
        std::string().swap(arena.m_names);
        std::vector<KeptArena::Sighting>().swap(arena.m_links);
    }

    // Every folder after its parent, then the totals summed from the leaves up.
    std::vector<std::uint32_t> order;
    order.reserve(total);
    order.push_back(0);
    // By index, because order grows inside the loop and iterators would not survive that.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::uint32_t c = out.folders[order[i]].firstChild; c != kNone;
             c = out.folders[c].nextSibling)
            order.push_back(c);
    // Stops before place 0, the root, which has no parent to add to.
    for (std::size_t i = order.size(); i-- > 1;) {
        const Folder& f = out.folders[order[i]];
        Folder& parent = out.folders[f.parent];
        parent.bytesBelow += f.bytesBelow;
        parent.filesBelow += f.filesBelow;
        parent.otherBelow += f.otherBelow;
        parent.otherFiles += f.otherFiles;
    }
    // Only after the sums: AddLinkedFiles climbs to the root itself, and summing afterwards would
    // add the same bytes again at each level.
    if (links && !sightings.empty())
        AddLinkedFiles(sightings, links->Files(), out);
    // bytesBelow was filled from ownBytes and otherBelow from ownDisk, and SummarizeKept relies on
    // these two flags to tell them apart.
    out.options.diskUsage = false;
    out.bothMeasures = true;
    return true;
}

}  // namespace platform
