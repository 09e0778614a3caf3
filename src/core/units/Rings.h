#pragma once

// The rings around the pie without a window: where each piece lies, what it stands for, how
// it is coloured, and which one a point hits. Ring 0 lies just outside the pie; outside each
// wedge of a folder it shows that folder's folders and its files, each within its parent's
// angle in proportion to its size; the next ring does the same for each piece of the last.

#include <cstdint>
#include <optional>
#include <vector>

#include "results/RingTree.h"
#include "units/PieSlices.h"

namespace pie {

inline constexpr int kMinRings = 1;  // the pie alone
inline constexpr int kMaxRings = 5;  // the pie and four rings

// The radii of the disc of nLevels levels (1: the pie alone) inside dOuter: the pie takes two
// shares and each ring one, so the pie stays the largest thing to aim at.
struct RingRadii {
    int nLevels = 1;
    double dPie = 0.0;    // the pie's own radius
    double dWidth = 0.0;  // each ring's
    double Inner(int nRing) const { return dPie + nRing * dWidth; }
    double Outer(int nRing) const { return dPie + (nRing + 1) * dWidth; }
};
RingRadii ComputeRadii(double dOuter, int nLevels);

// The share of the branch below which a folder could never be seen in these rings, so its
// own need not be read: the pie's thin rule at the outermost rim, with room to spare.
double MinVisibleShare(const RingRadii& radii);

struct RingPiece {
    // The tree's node; for a grey piece the first of those it stands for.
    std::uint32_t nNode = platform::KeptTotals::kNone;
    std::uint32_t nCount = 1;  // how many pieces a grey one stands for
    int nParent = -1;          // the piece of the ring inside it; -1 for a wedge of the pie
    int nSlice = 0;            // the pie's slice it lies outside of
    double dBytes = 0.0;
    double dOtherBytes = 0.0;
    double dStart = 0.0;  // degrees, counter-clockwise from 3 o'clock
    double dEnd = 0.0;
    int nStart16 = 0;  // rounded from the cumulative angles, as the pie's
    int nSpan16 = 0;
    COLORREF color = 0;      // a grey piece's is the pie's grey area's, the view's to give
    bool bGrey = false;      // pieces too thin to see, as one
    bool bOutlined = false;  // wide enough at its rim for an outline to leave its colour
    // Not drawn: the parent's own are not kept, and this says why.
    platform::RingGap gap = platform::RingGap::None;
    bool IsFolder(const platform::RingTree& tree) const
    {
        return !bGrey && gap == platform::RingGap::None && !tree.nodes[nNode].bLooseFiles;
    }
};
using Ring = std::vector<RingPiece>;

// Each ring's colour: the wedge's colour taken a sixth of the way further to white per ring
// (the outermost of four rings two thirds of the way), so that the levels read outwards and
// every piece keeps the hue of the wedge it lies outside of.
COLORREF RingColor(COLORREF wedge, int nRing);

// Beside an earlier scan: a piece grown goes towards red, one shrunk towards blue, the
// further the more of its size then it changed (all of it or more: the full hue); one that
// did not change is a light grey, and one new since then orange.
COLORREF GrowthColor(double dNow, double dThen, bool bNew);

// The rings outside the visible wedges of folders (a wedge of the grey area, the files, the
// free space have nothing outside). entries are the slices' entries; a folder among them
// that the tree does not hold, or holds without its own, leaves the rings outside it empty
// but for a piece saying why. Thin pieces follow the pie's rule at each ring's rim: the
// first too thin to see and all smaller of one parent form one grey piece.
std::vector<Ring> ComputeRings(const std::vector<Slice>& slices, const SmallArea& small,
                               const std::vector<CEntry>& entries, const platform::RingTree& tree,
                               const RingRadii& radii);

// Where a point lies: in the pie (nRing -1, nPiece unset), in a piece of a ring, or outside.
struct RingHit {
    int nRing = -1;
    int nPiece = -1;
};
// center and point in pixels, as the radii are.
std::optional<RingHit> PickRing(const std::vector<Ring>& rings, const RingRadii& radii,
                                double dCenterX, double dCenterY, double dX, double dY);

// The pieces from the one outside the wedge to this one, inside out.
std::vector<const RingPiece*> Ancestry(const std::vector<Ring>& rings, int nRing, int nPiece);

}  // namespace pie
