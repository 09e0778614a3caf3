#include "KeptUpdate.h"

#include "KeptLookup.h"

#include <algorithm>
#include <unordered_set>

namespace platform {
namespace {

constexpr std::uint32_t kNone = KeptTotals::kNone;

void Lose(std::uint64_t& figure, std::uint64_t amount) { figure -= std::min(figure, amount); }

// The child of folder named name, or kNone.
std::uint32_t Child(const KeptTotals& kept, std::uint32_t folder, const std::string& name)
{
    for (std::uint32_t c = kept.folders[folder].firstChild; c != kNone;
         c = kept.folders[c].nextSibling)
        if (kept.Name(c) == name)
            return c;
    return kNone;
}

// Takes the children of folder for which stays() is false out of the tree.
template <typename Stays>
void DropChildren(KeptTotals& kept, std::uint32_t folder, Stays stays)
{
    std::uint32_t* link = &kept.folders[folder].firstChild;
    while (*link != kNone) {
        KeptTotals::Folder& child = kept.folders[*link];
        if (stays(*link)) {
            link = &child.nextSibling;
            continue;
        }
        child.parent = kNone;  // what lay below it reaches the root no more
        *link = child.nextSibling;
    }
}

bool ReachesRoot(const KeptTotals& kept, std::uint32_t folder)
{
    while (folder != 0 && folder != kNone)
        folder = kept.folders[folder].parent;
    return folder == 0;
}

}  // namespace

bool SubtractRemoved(KeptTotals& kept, std::string_view drive,
                     const std::vector<std::string>& components, const RemoveOutcome& removed)
{
    if (components.empty())
        return false;
    const std::vector<std::string> holderNames(components.begin(), components.end() - 1);
    const std::uint32_t holder = FindKeptPath(kept, drive, holderNames);
    if (holder == kNone)
        return false;
    // A removal of which nothing stayed is counted by both measures; what stays is counted
    // by the measure shown alone, so the other is no longer true then.
    const bool both = kept.bothMeasures && removed.left.empty();
    kept.bothMeasures = both;
    const std::uint32_t target = Child(kept, holder, components.back());
    // What the folders above lose: a folder gone whole takes no more than they counted of
    // it, which is less than the disk held when files were added since the scan (and more,
    // on disk, when it held a name of a file that lives on elsewhere).
    std::uint64_t lostBytes = removed.bytes, lostFiles = removed.files;
    std::uint64_t lostOther = removed.otherBytes, lostOtherFiles = removed.otherFiles;
    if (target != kNone && removed.gone) {
        const KeptTotals::Folder& gone = kept.folders[target];
        lostBytes = std::min(lostBytes, gone.bytesBelow);
        lostFiles = std::min(lostFiles, gone.filesBelow);
        lostOther = std::min(lostOther, gone.otherBelow);
        lostOtherFiles = std::min(lostOtherFiles, gone.otherFiles);
    }
    if (target == kNone) {
        // A file (or a folder the scan did not take): its folder held it among its own.
        Lose(kept.folders[holder].ownBytes, removed.bytes);
        if (both)
            Lose(kept.folders[holder].otherOwn, removed.otherBytes);
    } else {
        // What stays below the removed folder, each with what was removed in it.
        std::unordered_set<std::uint32_t> staying;
        for (const RemoveOutcome::Left& left : removed.left) {
            std::uint32_t at = target;
            for (const std::string& name : left.names)
                if (at != kNone)
                    at = Child(kept, at, name);
            if (at == kNone)
                continue;
            staying.insert(at);
            KeptTotals::Folder& f = kept.folders[at];
            Lose(f.bytesBelow, left.bytesBelow);
            Lose(f.filesBelow, left.filesBelow);
            Lose(f.ownBytes, left.ownBytes);
        }
        for (const std::uint32_t at : staying)
            DropChildren(kept, at, [&](std::uint32_t c) { return staying.count(c) != 0; });
        if (!staying.count(target))
            DropChildren(kept, holder, [&](std::uint32_t c) { return c != target; });
    }
    for (std::uint32_t at = holder; at != kNone; at = kept.folders[at].parent) {
        Lose(kept.folders[at].bytesBelow, lostBytes);
        Lose(kept.folders[at].filesBelow, lostFiles);
        if (both) {
            Lose(kept.folders[at].otherBelow, lostOther);
            Lose(kept.folders[at].otherFiles, lostOtherFiles);
        }
    }
    // Names of linked files in folders that left the tree are no longer there to share.
    if (!kept.sharedFiles.empty())
        std::erase_if(kept.sharedFiles, [&](const KeptTotals::SharedFile& s) {
            return !ReachesRoot(kept, s.folder);
        });
    return true;
}

bool AddMoved(KeptTotals& kept, std::string_view drive, const std::vector<std::string>& components,
              std::uint64_t bytes, std::uint64_t files, const std::optional<Moved>& other)
{
    const std::size_t root = kept.rootComponents.size();
    if (components.size() <= root)
        return false;
    const std::vector<std::string> rootNames(components.begin(), components.begin() + root);
    std::uint32_t at = FindKeptPath(kept, drive, rootNames);
    if (at == kNone)
        return false;
    kept.bothMeasures = kept.bothMeasures && other.has_value();
    for (std::size_t i = root; i < components.size(); ++i) {
        const std::uint32_t child = Child(kept, at, components[i]);
        if (child == kNone)
            break;
        at = child;
    }
    kept.folders[at].flags |= KeptTotals::kChanged;
    for (; at != kNone; at = kept.folders[at].parent) {
        kept.folders[at].bytesBelow += bytes;
        kept.folders[at].filesBelow += files;
        if (kept.bothMeasures) {
            kept.folders[at].otherBelow += other->bytes;
            kept.folders[at].otherFiles += other->files;
        }
    }
    return true;
}

KeptSaved SaveBeforeRemoval(const KeptTotals& kept, std::string_view drive,
                            const std::vector<std::string>& components,
                            const std::vector<std::vector<std::string>>& addedAt)
{
    KeptSaved saved;
    if (kept.empty())
        return saved;
    std::unordered_set<std::uint32_t> seen;
    const auto save = [&](std::uint32_t at) {
        if (at != kNone && seen.insert(at).second)
            saved.folders.emplace_back(at, kept.folders[at]);
    };
    const auto saveUp = [&](std::uint32_t at) {
        for (; at != kNone; at = kept.folders[at].parent)
            save(at);
    };
    if (!components.empty()) {
        const std::vector<std::string> holderNames(components.begin(), components.end() - 1);
        const std::uint32_t holder = FindKeptPath(kept, drive, holderNames);
        if (holder != kNone) {
            saveUp(holder);
            // Its children: the removed one and the link that leads past it.
            for (std::uint32_t c = kept.folders[holder].firstChild; c != kNone;
                 c = kept.folders[c].nextSibling)
                save(c);
        }
    }
    const std::size_t root = kept.rootComponents.size();
    for (const std::vector<std::string>& place : addedAt) {
        if (place.size() <= root)
            continue;
        std::uint32_t at = FindKeptPath(
            kept, drive, std::vector<std::string>(place.begin(), place.begin() + root));
        for (std::size_t i = root; at != kNone && i < place.size(); ++i) {
            const std::uint32_t child = Child(kept, at, place[i]);
            if (child == kNone)
                break;
            at = child;
        }
        saveUp(at);
    }
    saved.any = !saved.folders.empty();
    saved.sharedFiles = kept.sharedFiles;
    saved.files = kept.files;
    saved.bothMeasures = kept.bothMeasures;
    return saved;
}

void Restore(KeptTotals& kept, KeptSaved saved)
{
    if (!saved.any)
        return;
    for (const auto& [at, folder] : saved.folders)
        if (at < kept.folders.size())
            kept.folders[at] = folder;
    kept.sharedFiles = std::move(saved.sharedFiles);
    kept.files = std::move(saved.files);
    kept.bothMeasures = saved.bothMeasures;
}

}  // namespace platform
