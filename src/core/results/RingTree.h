#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/BranchPath.h"
#include "kept/KeptTotals.h"

// The sizes the rings around the pie are made of: the branch's folders and their "..Files"
// some levels down, read from the kept totals without a walk.
namespace platform {

// Why a folder's own folders are not there to show.
enum class RingGap : std::uint8_t {
    None,
    NotKept,          // the branch lies outside the kept totals, or none were kept
    OtherMeasure,     // the kept totals hold the other measure only
    Unreadable,       // the folder could not be read
    OtherFileSystem,  // on another file system: the scan did not go in
    Changed,          // something was put in it since the scan
};

struct RingNode {
    std::string strFoundName;                  // a folder's name as found; empty for the files
    bool bLooseFiles = false;                  // the files lying directly in the parent ("..Files")
    std::uint32_t ordinal = 0;                 // which of its parent's folders of this name it is
    std::uint32_t parent = KeptTotals::kNone;  // node index; kNone for the branch
    // Its own nodes lie together from here, largest first, equal sizes as listed and the
    // files after the folders.
    std::uint32_t firstChild = KeptTotals::kNone;
    std::uint32_t childCount = 0;
    int nLevel = 0;            // 0 the branch, 1 its entries (the pie's), 2 and on the rings
    double dBytes = 0.0;       // by the measure asked for
    double dOtherBytes = 0.0;  // by the other one, when the totals hold both
    std::uint64_t nFiles = 0;
    // A folder whose own are missing says why; None where they are there, or where they
    // were not asked for (past the levels, or too small a share to be seen).
    RingGap gap = RingGap::None;
    // Beside an earlier scan (CompareRingTree): its size then, or that it was not there.
    bool bThenKnown = false;
    bool bNew = false;
    double dThen = 0.0;
};

struct RingTree {
    std::vector<RingNode> nodes;  // nodes[0] is the branch, unless empty
    bool bBothMeasures = false;

    bool empty() const { return nodes.empty(); }
    // The branch's folder of this name as found and this ordinal, or kNone.
    std::uint32_t FindTop(std::string_view foundName, std::uint32_t ordinal) const;
    // The names from the branch's entry down to node, as found.
    std::vector<const RingNode*> Chain(std::uint32_t node) const;

    std::vector<std::uint32_t> topByName;  // the branch's folders, by name then ordinal
};

// nLevels below the branch: 1 for its entries alone. A folder of less than dMinShare of the
// branch gets no nodes of its own: no ring could show them. Folders' figures by the measure
// diskUsage says, turned round when the totals hold both.
RingTree BuildRingTree(const KeptTotals& kept, std::uint32_t folder, bool diskUsage, int nLevels,
                       double dMinShare = 0.0);
// The same for a branch, found in the kept totals at drive ("C:") by its names and ordinals;
// a branch outside them gives the branch alone, marked NotKept.
RingTree BuildRingTree(const KeptTotals& kept, std::string_view drive, const BranchPath& branch,
                       bool diskUsage, int nLevels, double dMinShare = 0.0);

// Each node beside an earlier scan's kept totals, whose folder thenFolder is the branch's
// (kNewFolder: the branch was not there then; kNone: the earlier scan does not hold it):
// folders matched by their names as found and which sibling of a name each is, as the size
// list's Change column matches them. The earlier totals must count by the tree's measure.
void CompareRingTree(RingTree& tree, const KeptTotals& then, std::uint32_t thenFolder);

}  // namespace platform
