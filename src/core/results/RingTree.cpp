/*
 * Turns kept totals into a tree of sizes, held as one vector of nodes that refer to each other by
 * index. BuildRingTree appends nodes breadth first and then makes topByName, the sorted index
 * FindTop searches; Chain follows the parent indexes back up. CompareRingTree runs on a finished
 * tree and fills in the earlier figures without adding, removing or moving nodes.
 */
#include "results/RingTree.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "kept/KeptLookup.h"
#include "results/Comparison.h"

#include <map>

namespace platform {
namespace {

constexpr std::uint32_t kNone = KeptTotals::kNone;

// Where several flags are set the first tested wins, so an unreadable folder that also changed
// reads as Unreadable.
RingGap GapOf(const KeptTotals::Folder& f)
{
    if (f.flags & KeptTotals::kUnreadable)
        return RingGap::Unreadable;
    if (f.flags & KeptTotals::kOtherFileSystem)
        return RingGap::OtherFileSystem;
    if (f.flags & KeptTotals::kChanged)
        return RingGap::Changed;
    return RingGap::None;
}

}  // namespace

// Binary search over topByName, which must stay sorted by the same pair, name then ordinal, that
// key builds here.
std::uint32_t RingTree::FindTop(std::string_view foundName, std::uint32_t ordinal) const
{
    const auto key = [this](std::uint32_t n) {
        return std::make_tuple(std::string_view(nodes[n].strFoundName), nodes[n].ordinal);
    };
    const auto wanted = std::make_tuple(foundName, ordinal);
    const auto it = std::lower_bound(topByName.begin(), topByName.end(), wanted,
                                     [&key](std::uint32_t n, const auto& w) { return key(n) < w; });
    return it != topByName.end() && key(*it) == wanted ? *it : kNone;
}

std::vector<const RingNode*> RingTree::Chain(std::uint32_t node) const
{
    std::vector<const RingNode*> chain;
    // An index past the nodes, kNone among them, gives an empty chain, and so does the branch
    // itself, being level 0.
    for (std::uint32_t n = node; n < nodes.size() && nodes[n].nLevel > 0; n = nodes[n].parent)
        chain.push_back(&nodes[n]);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

RingTree BuildRingTree(const KeptTotals& kept, std::uint32_t folder, bool diskUsage, int nLevels,
                       double dMinShare)
{
    RingTree tree;
    // The tree stays wholly empty here, without even a branch node, so callers must test empty()
    // before using nodes[0].
    if (folder >= kept.folders.size())
        return tree;
    // Where the totals hold the measure asked for the other way round, the figures swap.
    const bool swapped = kept.options.diskUsage != diskUsage;
    tree.bBothMeasures = kept.bothMeasures;
    const KeptTotals::Folder& top = kept.folders[folder];
    RingNode branch;
    branch.dBytes = double(swapped ? top.otherBelow : top.bytesBelow);
    branch.dOtherBytes = double(swapped ? top.bytesBelow : top.otherBelow);
    branch.nFiles = swapped ? top.otherFiles : top.filesBelow;
    // A missing measure outranks the folder's own gap, since without it the swapped figures mean
    // nothing.
    branch.gap = swapped && !kept.bothMeasures ? RingGap::OtherMeasure : GapOf(top);
    tree.nodes.push_back(branch);
    if (branch.gap != RingGap::None)
        return tree;
    // With dMinShare 0.01 and a branch of 5000 bytes, a folder of 49 bytes is not opened and one
    // of 50 is.
    const double smallest = dMinShare * branch.dBytes;

    // Level by level: the nodes of one parent are appended together, so they stay together.
    std::vector<std::uint32_t> keptOf{folder};  // by node: its kept folder, kNone for files
    // The vector grows while it is walked, which is what takes the loop down the levels. Nodes are
    // reached by index throughout, because push_back may move them and leave a reference dangling.
    for (std::uint32_t n = 0; n < tree.nodes.size(); ++n) {
        if (tree.nodes[n].nLevel >= nLevels || keptOf[n] == kNone ||
            (n > 0 && tree.nodes[n].dBytes < smallest))
            continue;
        // The branch's gap was settled above. Folders skipped by the test before this one keep
        // None, as nobody asked for what lies in them.
        if (n > 0) {
            tree.nodes[n].gap = GapOf(kept.folders[keptOf[n]]);
            if (tree.nodes[n].gap != RingGap::None)
                continue;
        }
        const KeptListing listing = ListKeptFolder(kept, keptOf[n]);
        const int level = tree.nodes[n].nLevel + 1;
        std::vector<std::pair<RingNode, std::uint32_t>> below;  // with their kept folders
        below.reserve(listing.children.size() + 1);
        for (const KeptChild& child : listing.children) {
            RingNode node;
            node.strFoundName = std::string(child.name);
            node.ordinal = child.ordinal;
            node.parent = n;
            node.nLevel = level;
            node.dBytes = double(swapped ? child.otherBytes : child.bytes);
            node.dOtherBytes = double(swapped ? child.bytes : child.otherBytes);
            node.nFiles = swapped ? kept.folders[child.folder].otherFiles : child.files;
            // Entries of no size get no node, so a folder holding only empty ones ends up with
            // childCount 0.
            if (node.dBytes > 0.0)
                below.emplace_back(std::move(node), child.folder);
        }
        RingNode files;
        files.bLooseFiles = true;
        files.parent = n;
        files.nLevel = level;
        files.dBytes = double(swapped ? listing.otherOwnBytes : listing.ownBytes);
        files.dOtherBytes = double(swapped ? listing.ownBytes : listing.otherOwnBytes);
        files.nFiles = listing.ownFiles;
        if (files.dBytes > 0.0)
            below.emplace_back(std::move(files), kNone);
        // Largest first; equal sizes keep their order, the files after the folders.
        std::stable_sort(below.begin(), below.end(), [](const auto& a, const auto& b) {
            return a.first.dBytes > b.first.dBytes;
        });
        // Taken before the appending, so that firstChild and childCount span just this parent's
        // nodes. keptOf grows in step with the nodes; the two must stay the same length.
        const auto first = std::uint32_t(tree.nodes.size());
        for (auto& [node, at] : below) {
            tree.nodes.push_back(std::move(node));
            keptOf.push_back(at);
        }
        // With childCount 0 this index belongs to no child of the folder, so childCount has to be
        // looked at first.
        tree.nodes[n].firstChild = first;
        tree.nodes[n].childCount = std::uint32_t(tree.nodes.size()) - first;
    }
    for (std::uint32_t c = 0; c < tree.nodes[0].childCount; ++c)
        if (!tree.nodes[tree.nodes[0].firstChild + c].bLooseFiles)
            tree.topByName.push_back(tree.nodes[0].firstChild + c);
    // FindTop's binary search relies on this very order.
    std::sort(tree.topByName.begin(), tree.topByName.end(),
              [&tree](std::uint32_t a, std::uint32_t b) {
                  return std::tie(tree.nodes[a].strFoundName, tree.nodes[a].ordinal) <
                         std::tie(tree.nodes[b].strFoundName, tree.nodes[b].ordinal);
              });
    return tree;
}

void CompareRingTree(RingTree& tree, const KeptTotals& then, std::uint32_t thenFolder)
{
    // kNewFolder lies past the folders' end too, so it is let through before the range test. For
    // kNone the tree is left as it was.
    if (tree.empty() || (thenFolder != kNewFolder && thenFolder >= then.folders.size()))
        return;
    // By node: the earlier folder, kNewFolder where it was not there, kNone where unknown.
    std::vector<std::uint32_t> thenOf(tree.nodes.size(), kNone);
    thenOf[0] = thenFolder;
    RingNode& branch = tree.nodes[0];
    branch.bThenKnown = true;
    branch.bNew = thenFolder == kNewFolder;
    branch.dThen = branch.bNew ? 0.0 : double(then.folders[thenFolder].bytesBelow);
    std::map<std::pair<std::string_view, std::uint32_t>, const KeptChild*> byName;
    // Parents stand before their children in the vector, so thenOf[n] is settled by the time n is
    // reached. Children of a node left at kNone are passed over, and so is everything below them.
    for (std::uint32_t n = 0; n < tree.nodes.size(); ++n) {
        const RingNode& parent = tree.nodes[n];
        if (parent.childCount == 0 || thenOf[n] == kNone)
            continue;
        // A folder that was not there has an empty listing, which makes each of its children new
        // with a size of 0 then.
        const bool gone = thenOf[n] == kNewFolder;
        const KeptListing listing = gone ? KeptListing{} : ListKeptFolder(then, thenOf[n]);
        // A folder the earlier scan could not look inside says nothing of what is missing.
        const bool unseen = !gone && (then.folders[thenOf[n]].flags &
                                      (KeptTotals::kUnreadable | KeptTotals::kOtherFileSystem));
        // The pointers lead into the previous parent's listing, which is gone by now, so the map
        // is emptied before it is filled again.
        byName.clear();
        for (const KeptChild& child : listing.children)
            byName.emplace(std::pair{child.name, child.ordinal}, &child);
        for (std::uint32_t c = parent.firstChild; c < parent.firstChild + parent.childCount; ++c) {
            RingNode& node = tree.nodes[c];
            node.bThenKnown = true;
            if (node.bLooseFiles) {
                node.bNew = gone;
                node.dThen = double(listing.ownBytes);
                continue;
            }
            const auto it = byName.find({node.strFoundName, node.ordinal});
            // Not finding the folder proves nothing here, so it counts as unknown, not new. Its
            // thenOf stays kNone, which leaves its own children out as well.
            if (it == byName.end() && unseen) {
                node.bThenKnown = false;
                continue;
            }
            node.bNew = it == byName.end();
            node.dThen = node.bNew ? 0.0 : double(it->second->bytes);
            // Hands the match down, so the children are looked up in the right earlier folder, or
            // count as new along with this one.
            thenOf[c] = node.bNew ? kNewFolder : it->second->folder;
        }
    }
}

RingTree BuildRingTree(const KeptTotals& kept, std::string_view drive, const BranchPath& branch,
                       bool diskUsage, int nLevels, double dMinShare)
{
    const std::uint32_t folder = FindKeptPath(kept, drive, branch.names, branch.ordinals);
    // Unlike a folder index out of range, a path that is not found still gives one node, with
    // sizes of 0, to carry the reason.
    if (folder == kNone) {
        RingTree tree;
        tree.nodes.emplace_back().gap = RingGap::NotKept;
        return tree;
    }
    return BuildRingTree(kept, folder, diskUsage, nLevels, dMinShare);
}

}  // namespace platform
