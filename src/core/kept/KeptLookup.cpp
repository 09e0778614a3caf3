/*
 * Answers questions about one branch from totals already held, following the parent, child and
 * sibling links without changing them. A path is first turned into a folder index, by FindKeptPath
 * or by FindKeptFolder, which also tests flags; ListKeptFolder or SumKeptBelow then takes that
 * index. A listing makes one entry per child, settles files shared between entries, and takes the
 * folder's own counts as what its total leaves after the children. An index beyond the folders
 * gives an empty result.
 */
#include "KeptLookup.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace platform {
namespace {

constexpr std::uint32_t kNone = KeptTotals::kNone;

bool SameDrive(std::string_view a, std::string_view b)
{
    // The letter matches in either case, and whatever follows the second character is ignored.
    return a.size() >= 2 && b.size() >= 2 && a[1] == b[1] &&
           std::toupper(static_cast<unsigned char>(a[0])) ==
               std::toupper(static_cast<unsigned char>(b[0]));
}

// On disk, a file with names in several entries of the folder belongs to the first of
// them; the others' totals (which count it, as a scan of each would) give it up.
void SettleSharedFiles(const KeptTotals& kept, std::uint32_t folder,
                       std::vector<KeptChild>& children)
{
    std::unordered_map<std::uint32_t, std::size_t> position;
    for (std::size_t i = 0; i < children.size(); ++i)
        position.emplace(children[i].folder, i);
    std::vector<std::size_t> holders;
    const auto& shared = kept.sharedFiles;
    for (std::size_t i = 0; i < shared.size();) {
        holders.clear();
        std::size_t end = i;
        for (; end < shared.size() && shared[end].file == shared[i].file; ++end) {
            std::uint32_t below = kNone;
            std::uint32_t x = shared[end].folder;
            // Climbs from the name's folder until it meets the listed one; below then holds the
            // child passed through last. It stays kNone for a name lying directly in the listed
            // folder, which belongs to no entry.
            while (x != kNone && x != folder) {
                below = x;
                x = kept.folders[x].parent;
            }
            if (x == folder && below != kNone)
                holders.push_back(position.at(below));
        }
        // Positions 2, 0, 2 become 0, 2: entry 0 keeps the file, and entry 2 gives it up once
        // though it holds two names.
        std::sort(holders.begin(), holders.end());
        holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
        for (std::size_t h = 1; h < holders.size(); ++h) {
            KeptChild& child = children[holders[h]];
            // The space on disk sits in bytes or in otherBytes, depending on the measure shown. By
            // byte size the file count stays, since it counts every name.
            if (kept.options.diskUsage) {
                child.bytes -= shared[i].bytes;
                --child.files;
            } else {
                child.otherBytes -= shared[i].bytes;
            }
        }
        i = end;
    }
}

}  // namespace

std::uint32_t FindKeptFolder(const KeptTotals& kept, std::string_view drive,
                             const std::vector<std::string>& components,
                             const std::vector<std::uint32_t>& ordinals)
{
    const std::uint32_t at = FindKeptPath(kept, drive, components, ordinals);
    // Only the folder found is tested, not those on the way. kFilesDropped does not rule it out,
    // as it concerns names and not totals.
    if (at == kNone ||
        (kept.folders[at].flags &
         (KeptTotals::kUnreadable | KeptTotals::kOtherFileSystem | KeptTotals::kChanged)))
        return kNone;
    return at;
}

std::uint32_t FindKeptPath(const KeptTotals& kept, std::string_view drive,
                           const std::vector<std::string>& components,
                           const std::vector<std::uint32_t>& ordinals)
{
    // The length test must come before std::equal, which reads as many components as the root has.
    if (kept.empty() || !SameDrive(drive, kept.drive) ||
        components.size() < kept.rootComponents.size() ||
        !std::equal(kept.rootComponents.begin(), kept.rootComponents.end(), components.begin()))
        return kNone;
    std::uint32_t at = 0;
    for (std::size_t i = kept.rootComponents.size(); i < components.size(); ++i) {
        const std::size_t below = i - kept.rootComponents.size();
        std::uint32_t skip = below < ordinals.size() ? ordinals[below] : 0;
        std::uint32_t c = kept.folders[at].firstChild;
        // Only a sibling of the right name uses up skip: with ordinal 1 among a, b, a, the third
        // is taken.
        for (; c != kNone; c = kept.folders[c].nextSibling)
            if (kept.Name(c) == components[i] && skip-- == 0)
                break;
        if (c == kNone)
            return kNone;
        at = c;
    }
    return at;
}

namespace {

// Byte sizes count every name of a file; on disk a file of several links counts once.
std::uint64_t NamesBelow(const KeptTotals& kept, const KeptTotals::Folder& f)
{
    return kept.options.diskUsage && kept.bothMeasures ? f.otherFiles : f.filesBelow;
}

}  // namespace

KeptBelow SumKeptBelow(const KeptTotals& kept, std::uint32_t folder)
{
    KeptBelow below;
    if (folder >= kept.folders.size())
        return below;
    below.files = NamesBelow(kept, kept.folders[folder]);
    // A list of open folders replaces recursion, so depth costs no call stack; the order of visits
    // does not affect a count or a maximum.
    std::vector<std::uint32_t> open{folder};
    while (!open.empty()) {
        const KeptTotals::Folder& f = kept.folders[open.back()];
        open.pop_back();
        below.newest = std::max(below.newest, f.newestOwn);
        for (std::uint32_t c = f.firstChild; c != kNone; c = kept.folders[c].nextSibling) {
            ++below.folders;
            open.push_back(c);
        }
    }
    return below;
}

KeptListing ListKeptFolder(const KeptTotals& kept, std::uint32_t folder)
{
    KeptListing listing;
    if (folder >= kept.folders.size())
        return listing;
    const KeptTotals::Folder& f = kept.folders[folder];
    listing.ownBytes = f.ownBytes;
    listing.bytesBelow = f.bytesBelow;
    listing.filesBelow = f.filesBelow;
    listing.otherOwnBytes = f.otherOwn;
    listing.otherBytesBelow = f.otherBelow;
    listing.ownNewest = f.newestOwn;
    std::unordered_map<std::string_view, std::uint32_t> seen;  // siblings of each name so far
    for (std::uint32_t c = f.firstChild; c != kNone; c = kept.folders[c].nextSibling)
        listing.children.push_back({c,
                                    kept.Name(c),
                                    seen[kept.Name(c)]++,
                                    kept.folders[c].bytesBelow,
                                    kept.folders[c].filesBelow,
                                    kept.folders[c].otherBelow,
                                    {}});
    // This must precede the sum of child files: with 10 files below and children of 4 and 5
    // sharing one, the children settle to 4 and 4, leaving 2 of its own instead of 1.
    if (!kept.sharedFiles.empty())
        SettleSharedFiles(kept, folder, listing.children);
    std::uint64_t childFiles = 0;
    for (const KeptChild& child : listing.children)
        childFiles += child.files;
    listing.ownFiles = listing.filesBelow >= childFiles ? listing.filesBelow - childFiles : 0;
    std::uint64_t childNames = 0;
    for (KeptChild& child : listing.children) {
        child.below = SumKeptBelow(kept, child.folder);
        childNames += child.below.files;
    }
    const std::uint64_t names = NamesBelow(kept, f);
    // Names are subtracted unsettled, since each link counts here; the test keeps the unsigned
    // difference from wrapping.
    listing.ownNames = names >= childNames ? names - childNames : 0;
    return listing;
}

}  // namespace platform
