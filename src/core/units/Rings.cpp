/*
 * Turns the pie's slices and a tree of folder sizes into rings of angular pieces, and maps a point
 * back to a piece. ComputeRings seeds the first ring from the wedges and builds each further ring
 * from the one inside it; LayOut divides a parent's angle, and GapPiece fills it where the tree
 * reports a gap. A piece names its parent by index into the ring inside, which Ancestry follows
 * back inwards. Pieces are appended in rising angle, and the binary search in PickRing depends on
 * that order.
 */
#include "units/Rings.h"

#include <algorithm>
#include <cmath>

namespace pie {
namespace {

using platform::RingGap;
using platform::RingNode;
using platform::RingTree;

int ToAngleUnits(double dDegrees)
{
    return static_cast<int>(std::lround(dDegrees * kAngleUnitsPerDegree));
}

void SetAngles(RingPiece& piece, double dStart, double dEnd, double dRim)
{
    piece.dStart = dStart;
    piece.dEnd = dEnd;
    piece.nStart16 = ToAngleUnits(dStart);
    piece.nSpan16 = ToAngleUnits(dEnd) - piece.nStart16;
    piece.bOutlined = (dEnd - dStart) * dRim * kPi / 180.0 >= kMinOutlinedRimPixels;
}

// The pieces of node's own within [dStart, dEnd], their parent piece nParent; sizes are
// shared out by their sum, so that they fill the parent's angle whatever the parent's figure.
void LayOut(const RingTree& tree, const RingNode& parent, int nParent, int nSlice, COLORREF color,
            double dStart, double dEnd, double dRim, Ring& ring)
{
    double sum = 0.0;
    for (std::uint32_t c = 0; c < parent.childCount; ++c)
        sum += tree.nodes[parent.firstChild + c].dBytes;
    // Covers a parent without children as well as one whose children are all of size 0, and keeps
    // the division by sum below defined.
    if (!(sum > 0.0))
        return;
    const double span = dEnd - dStart;
    const double pixelsPerDegree = dRim * kPi / 180.0;
    double cum = 0.0;
    double prevEnd = dStart;
    for (std::uint32_t c = 0; c < parent.childCount; ++c) {
        const std::uint32_t n = parent.firstChild + c;
        const RingNode& node = tree.nodes[n];
        const bool last = c + 1 == parent.childCount;
        // The last child takes dEnd itself, so rounding in the running sum cannot leave a sliver.
        // Sizes 60 and 30 in a span of 90 from 0 end at 60 and 90.
        const double end = last ? dEnd : dStart + span * (cum + node.dBytes) / sum;
        RingPiece piece;
        piece.nNode = n;
        piece.nParent = nParent;
        piece.nSlice = nSlice;
        // Stopping at the first thin child is right only while children are stored largest first.
        // At a rim of 200 pixels a degree is about 3.49 pixels, so anything under about 0.57
        // degrees counts as thin.
        if ((end - prevEnd) * pixelsPerDegree < kMinRimPixels) {
            // This one and every smaller one after it: one grey piece to the parent's end.
            piece.bGrey = true;
            piece.nCount = parent.childCount - c;
            for (std::uint32_t k = c; k < parent.childCount; ++k) {
                piece.dBytes += tree.nodes[parent.firstChild + k].dBytes;
                piece.dOtherBytes += tree.nodes[parent.firstChild + k].dOtherBytes;
            }
            SetAngles(piece, prevEnd, dEnd, dRim);
            piece.bOutlined = false;  // as the pie's grey area
            ring.push_back(piece);
            return;
        }
        piece.dBytes = node.dBytes;
        piece.dOtherBytes = node.dOtherBytes;
        piece.color = color;
        SetAngles(piece, prevEnd, end, dRim);
        ring.push_back(piece);
        cum += node.dBytes;
        prevEnd = end;
    }
}

// Spans the parent's whole angle and leaves the sizes at 0. nNode may be kNone here, so test gap
// before using it as an index.
RingPiece GapPiece(RingGap gap, std::uint32_t nNode, int nParent, int nSlice, double dStart,
                   double dEnd, double dRim)
{
    RingPiece piece;
    piece.gap = gap;
    piece.nNode = nNode;
    piece.nParent = nParent;
    piece.nSlice = nSlice;
    SetAngles(piece, dStart, dEnd, dRim);
    return piece;
}

}  // namespace

// With dOuter 300 and five levels the pie gets 300 * 2 / 6 = 100 and each of the four rings (300 -
// 100) / 4 = 50. With one level the pie fills dOuter and the ring width is 0.
RingRadii ComputeRadii(double dOuter, int nLevels)
{
    RingRadii radii;
    radii.nLevels = std::clamp(nLevels, kMinRings, kMaxRings);
    radii.dPie = dOuter * 2.0 / (radii.nLevels + 1);
    radii.dWidth = radii.nLevels > 1 ? (dOuter - radii.dPie) / (radii.nLevels - 1) : 0.0;
    return radii;
}

double MinVisibleShare(const RingRadii& radii)
{
    // This is the disc's outer radius; with one level the index is -1 and Outer gives the pie's
    // own radius. A rim of 300 yields a share of about 0.00053.
    const double rim = radii.Outer(radii.nLevels - 2);
    if (!(rim > 0.0))
        return 1.0;
    // Half the span that the thin rule still shows at the outermost rim.
    return kMinRimPixels / (2.0 * kPi * rim) / 2.0;
}

// Ring 1 has t = 2/6, so a channel of 60 becomes 60 + 195 / 3 = 125. From ring 3 on t stays at
// 4/6, which keeps some hue.
COLORREF RingColor(COLORREF wedge, int nRing)
{
    const double t = std::min(nRing + 1, 4) / 6.0;
    const auto toWhite = [t, wedge](int shift) {
        const int c = int((wedge >> shift) & 0xFF);
        return int(std::lround(c + (255 - c) * t));
    };
    return RGB(toWhite(0), toWhite(8), toWhite(16));
}

COLORREF GrowthColor(double dNow, double dThen, bool bNew)
{
    constexpr COLORREF kSame = RGB(225, 225, 225);
    if (bNew)
        return RGB(255, 150, 30);
    if (dNow == dThen)
        return kSame;
    // Growth from 0 has no ratio and counts as a full change. Growth from 100 to 150 gives share
    // 0.5 and t 0.625, hence RGB(219, 106, 106).
    const double share = dThen > 0.0 ? std::fabs(dNow - dThen) / dThen : 1.0;
    // A quarter of the way at once, so that a small change still reads as one.
    const double t = 0.25 + 0.75 * std::min(share, 1.0);
    const COLORREF hue = dNow > dThen ? RGB(215, 35, 35) : RGB(35, 90, 215);
    const auto mix = [t](COLORREF a, COLORREF b, int shift) {
        const double from = double((a >> shift) & 0xFF);
        const double to = double((b >> shift) & 0xFF);
        return int(std::lround(from + (to - from) * t));
    };
    return RGB(mix(kSame, hue, 0), mix(kSame, hue, 8), mix(kSame, hue, 16));
}

std::vector<Ring> ComputeRings(const std::vector<Slice>& slices, const SmallArea& small,
                               const std::vector<CEntry>& entries, const RingTree& tree,
                               const RingRadii& radii)
{
    std::vector<Ring> rings(std::size_t(std::max(radii.nLevels - 1, 0)));
    if (rings.empty())
        return rings;
    const RingGap whole = tree.empty() ? RingGap::NotKept : tree.nodes[0].gap;
    const std::uint32_t kNone = platform::KeptTotals::kNone;
    const double rim0 = radii.Outer(0);
    // The bound applies even when the small area is empty, so an empty one must have nFirst at
    // slices.size() for every wedge to be reached.
    for (std::size_t k = 0; k < slices.size() && k < small.nFirst; ++k) {
        const Slice& slice = slices[k];
        const CEntry& entry = entries[std::size_t(slice.nEntry)];
        if (!slice.bVisible || !entry.IsFolder())
            continue;
        const std::uint32_t n =
            whole == RingGap::None ? tree.FindTop(entry.strFoundName, entry.ordinal) : kNone;
        // The order of these tests matters: n is used as an index only after kNone has been ruled
        // out. A gap at the root applies to every folder wedge.
        const RingGap gap = whole != RingGap::None ? whole
                            : n == kNone           ? RingGap::NotKept
                                                   : tree.nodes[n].gap;
        if (gap != RingGap::None)
            rings[0].push_back(GapPiece(gap, n, -1, int(k), slice.dStart, slice.dEnd, rim0));
        else
            LayOut(tree, tree.nodes[n], -1, int(k), RingColor(slice.color, 0), slice.dStart,
                   slice.dEnd, rim0, rings[0]);
    }
    // Works outwards because p, the index in the finished ring inside, becomes nParent. The outer
    // vector has its final size already, so the reference to the inside ring stays valid while
    // this one grows.
    for (std::size_t r = 1; r < rings.size(); ++r) {
        const double rim = radii.Outer(int(r));
        const Ring& inside = rings[r - 1];
        for (std::size_t p = 0; p < inside.size(); ++p) {
            const RingPiece& parent = inside[p];
            if (parent.gap != RingGap::None) {
                // The empty space goes on outwards, saying the same.
                rings[r].push_back(GapPiece(parent.gap, parent.nNode, int(p), parent.nSlice,
                                            parent.dStart, parent.dEnd, rim));
                continue;
            }
            // A grey piece may stand for several nodes, so there is no single parent to lay out
            // and the angle outside it stays empty.
            if (parent.bGrey)
                continue;
            const RingNode& node = tree.nodes[parent.nNode];
            if (node.gap != RingGap::None)
                rings[r].push_back(GapPiece(node.gap, parent.nNode, int(p), parent.nSlice,
                                            parent.dStart, parent.dEnd, rim));
            else
                LayOut(tree, node, int(p), parent.nSlice,
                       RingColor(slices[std::size_t(parent.nSlice)].color, int(r)), parent.dStart,
                       parent.dEnd, rim, rings[r]);
        }
    }
    return rings;
}

std::optional<RingHit> PickRing(const std::vector<Ring>& rings, const RingRadii& radii,
                                double dCenterX, double dCenterY, double dX, double dY)
{
    const double dx = dX - dCenterX;
    // Screen y grows downwards, angles counter-clockwise, hence the swapped subtraction.
    const double dy = dCenterY - dY;
    const double dist = std::sqrt(dx * dx + dy * dy);
    if (dist < radii.dPie)
        return RingHit{};
    if (!(radii.dWidth > 0.0))
        return std::nullopt;
    // With a pie of 100 and rings of 50, a distance of 170 gives 1.4 and so ring 1. The checks
    // above keep the quotient from being negative or divided by 0.
    const auto r = std::size_t((dist - radii.dPie) / radii.dWidth);
    if (r >= rings.size())
        return std::nullopt;
    double deg = std::atan2(dy, dx) * 180.0 / kPi;
    if (deg < 0.0)
        deg += 360.0;
    const Ring& ring = rings[r];
    // Finds the first piece ending at or after the angle, so a point exactly on a shared edge
    // belongs to the piece that ends there. The dStart test then rejects angles where the ring is
    // empty.
    const auto it = std::lower_bound(ring.begin(), ring.end(), deg,
                                     [](const RingPiece& p, double d) { return p.dEnd < d; });
    if (it == ring.end() || it->dStart > deg)
        return std::nullopt;
    return RingHit{int(r), int(it - ring.begin())};
}

// The pointers refer into rings and last only as long as it is unchanged. An invalid start gives
// an empty chain.
std::vector<const RingPiece*> Ancestry(const std::vector<Ring>& rings, int nRing, int nPiece)
{
    std::vector<const RingPiece*> chain;
    // p must be read from the current ring before r is decremented; a parent of -1 ends the walk.
    for (int r = nRing, p = nPiece;
         r >= 0 && std::size_t(r) < rings.size() && p >= 0 && std::size_t(p) < rings[r].size();
         p = rings[std::size_t(r)][std::size_t(p)].nParent, --r)
        chain.push_back(&rings[std::size_t(r)][std::size_t(p)]);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace pie
