#include "results/Comparison.h"
#include "results/RingTree.h"
#include "units/Rings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using pie::Ring;
using pie::RingPiece;
using platform::KeptTotals;
using platform::RingGap;
using platform::RingTree;

constexpr std::uint32_t kNone = KeptTotals::kNone;

// Kept totals made by hand: folders with their own bytes; the totals below follow.
struct KeptFixture {
    KeptTotals kept;

    KeptFixture()
    {
        kept.drive = "C:";
        kept.rootComponents = {"home"};
        kept.folders.emplace_back();
    }
    std::uint32_t Add(std::uint32_t parent, const std::string& name, std::uint64_t own,
                      std::uint32_t flags = 0)
    {
        KeptTotals::Folder f;
        f.parent = parent;
        f.nameOffset = std::uint32_t(kept.names.size());
        f.nameLength = std::uint32_t(name.size());
        f.ownBytes = own;
        f.flags = flags;
        f.otherOwn = own / 2;
        kept.names += name;
        const auto at = std::uint32_t(kept.folders.size());
        kept.folders.push_back(f);
        // Appended last among its siblings, so the listing keeps the order of the calls.
        std::uint32_t* link = &kept.folders[parent].firstChild;
        while (*link != kNone)
            link = &kept.folders[*link].nextSibling;
        *link = at;
        return at;
    }
    // The totals below and the file counts (one file per own byte), leaves first.
    void Sum()
    {
        for (auto& f : kept.folders) {
            f.bytesBelow = f.ownBytes;
            f.otherBelow = f.otherOwn;
            f.filesBelow = f.ownBytes;
            f.otherFiles = f.ownBytes;
        }
        for (std::size_t i = kept.folders.size(); i-- > 1;) {
            auto& p = kept.folders[kept.folders[i].parent];
            p.bytesBelow += kept.folders[i].bytesBelow;
            p.otherBelow += kept.folders[i].otherBelow;
            p.filesBelow += kept.folders[i].filesBelow;
            p.otherFiles += kept.folders[i].otherFiles;
        }
    }
};

// home: a (600 own; a1 300 with a1x 200 below, a2 100), b 200 unreadable, c (50 folders of
// 2 bytes, one of 400), d on another file system; 100 loose bytes.
KeptFixture Home()
{
    KeptFixture k;
    const std::uint32_t a = k.Add(0, "a", 600);
    const std::uint32_t a1 = k.Add(a, "a1", 300);
    k.Add(a1, "a1x", 200);
    k.Add(a, "a2", 100);
    k.Add(0, "b", 200, KeptTotals::kUnreadable);
    const std::uint32_t c = k.Add(0, "c", 0);
    k.Add(c, "big", 400);
    for (int i = 0; i < 50; ++i)
        k.Add(c, "t" + std::to_string(i), 2);
    k.Add(0, "d", 300, KeptTotals::kOtherFileSystem);
    k.kept.folders[0].ownBytes = 100;
    k.kept.folders[0].otherOwn = 50;
    k.kept.bothMeasures = true;
    k.Sum();
    return k;
}

// The branch's entries as the document makes them of the same totals, largest first.
struct Pie {
    std::vector<CEntry> entries;
    std::vector<pie::Slice> slices;
    pie::SmallArea small;

    Pie(const RingTree& tree, double dRim)
    {
        const platform::RingNode& top = tree.nodes[0];
        COLORREF color = RGB(255, 0, 0);
        for (std::uint32_t c = 0; c < top.childCount; ++c) {
            const platform::RingNode& n = tree.nodes[top.firstChild + c];
            CEntry e{n.bLooseFiles ? EntryKind::LooseFiles : EntryKind::Folder,
                     n.bLooseFiles ? "..Files" : n.strFoundName, n.strFoundName, n.dBytes, color};
            e.ordinal = n.ordinal;
            entries.push_back(e);
            color = RGB(0, 255, int(c) * 40);
        }
        pie::SliceOptions options;
        options.dBranchBytes = top.dBytes;
        slices = pie::ComputeSlices(entries, options);
        small = pie::FindSmallArea(slices, dRim);
    }
};

// The span each piece's own pieces take, against its own span: equal for every parent with
// pieces outside it, the pie's wedges included.
void ExpectPiecesFillTheirParents(const Pie& pie, const std::vector<Ring>& rings)
{
    for (std::size_t r = 0; r < rings.size(); ++r) {
        std::vector<double> filled(r == 0 ? pie.slices.size() : rings[r - 1].size(), 0.0);
        for (const RingPiece& piece : rings[r]) {
            ASSERT_LE(piece.dStart, piece.dEnd);
            filled[std::size_t(r == 0 ? piece.nSlice : piece.nParent)] += piece.dEnd - piece.dStart;
        }
        for (std::size_t p = 0; p < filled.size(); ++p) {
            if (filled[p] == 0.0)
                continue;  // nothing outside it
            const double span = r == 0 ? pie.slices[p].dEnd - pie.slices[p].dStart
                                       : rings[r - 1][p].dEnd - rings[r - 1][p].dStart;
            EXPECT_NEAR(filled[p], span, 1e-9) << "ring " << r << " parent " << p;
        }
        // In angle order, none overlapping the next.
        for (std::size_t p = 1; p < rings[r].size(); ++p)
            EXPECT_LE(rings[r][p - 1].dEnd, rings[r][p].dStart + 1e-9);
    }
}

const RingPiece* Outside(const std::vector<Ring>& rings, std::size_t r, const RingTree& tree,
                         const std::string& name)
{
    for (const RingPiece& piece : rings[r])
        if (!piece.bGrey && piece.gap == RingGap::None &&
            tree.nodes[piece.nNode].strFoundName == name)
            return &piece;
    return nullptr;
}

TEST(RingTree, ReadsTheLevelsAskedForWithBothMeasures)
{
    const KeptFixture k = Home();
    const RingTree tree = platform::BuildRingTree(k.kept, 0, false, 3);
    const platform::RingNode& top = tree.nodes[0];
    EXPECT_EQ(top.dBytes, 2300.0);
    // a 1200, c 500, d 300, b 200, the files 100: largest first, the files last.
    ASSERT_EQ(top.childCount, 5u);
    std::vector<std::string> names;
    for (std::uint32_t c = 0; c < top.childCount; ++c)
        names.push_back(tree.nodes[top.firstChild + c].bLooseFiles
                            ? "*"
                            : tree.nodes[top.firstChild + c].strFoundName);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d", "b", "*"}));
    const std::uint32_t a = tree.FindTop("a", 0);
    ASSERT_NE(a, kNone);
    EXPECT_EQ(tree.nodes[a].dOtherBytes, 600.0);
    EXPECT_EQ(tree.FindTop("a", 1), kNone);
    // a's own: its files (600) before a1 (500), a2 (100); a1's own at level 3; no level 4.
    const platform::RingNode& files = tree.nodes[tree.nodes[a].firstChild];
    EXPECT_TRUE(files.bLooseFiles);
    EXPECT_EQ(files.nFiles, 600u);
    const std::uint32_t a1 = tree.nodes[a].firstChild + 1;
    EXPECT_EQ(tree.nodes[a1].strFoundName, "a1");
    EXPECT_EQ(tree.nodes[a1].childCount, 2u);
    const std::uint32_t a1x = tree.nodes[a1].firstChild + 1;  // after a1's own 300
    EXPECT_EQ(tree.nodes[a1x].nLevel, 3);
    EXPECT_EQ(tree.nodes[a1x].childCount, 0u);
    ASSERT_EQ(tree.Chain(a1x).size(), 3u);
    EXPECT_EQ(tree.Chain(a1x).front()->strFoundName, "a");

    // The other measure, from the figures kept beside.
    const RingTree disk = platform::BuildRingTree(k.kept, 0, true, 2);
    EXPECT_EQ(disk.nodes[0].dBytes, 1150.0);
    EXPECT_EQ(disk.nodes[disk.FindTop("a", 0)].dBytes, 600.0);
    EXPECT_EQ(disk.nodes[disk.FindTop("a", 0)].dOtherBytes, 1200.0);
}

TEST(RingTree, FiguresNotKeptSayWhy)
{
    KeptFixture k = Home();
    const RingTree tree = platform::BuildRingTree(k.kept, 0, false, 3);
    EXPECT_EQ(tree.nodes[tree.FindTop("b", 0)].gap, RingGap::Unreadable);
    EXPECT_EQ(tree.nodes[tree.FindTop("d", 0)].gap, RingGap::OtherFileSystem);
    EXPECT_EQ(tree.nodes[tree.FindTop("a", 0)].gap, RingGap::None);

    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool diskUsage;
        bool both;
        RingGap gap;
    };
    const Case cases[] = {
        {"inside", {"home", "a"}, false, true, RingGap::None},
        {"outside the kept tree", {"elsewhere"}, false, true, RingGap::NotKept},
        {"a folder not kept", {"home", "zz"}, false, true, RingGap::NotKept},
        {"the other measure only", {"home"}, true, false, RingGap::OtherMeasure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        k.kept.bothMeasures = c.both;
        const RingTree t = platform::BuildRingTree(k.kept, "C:", platform::BranchPath{'C', c.names},
                                                   c.diskUsage, 3);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.nodes[0].gap, c.gap);
        EXPECT_EQ(t.nodes.size() > 1, c.gap == RingGap::None);
    }
    // Nothing kept at all.
    EXPECT_EQ(platform::BuildRingTree(KeptTotals{}, "C:", {'C', {"home"}}, false, 3).nodes[0].gap,
              RingGap::NotKept);
}

TEST(RingTree, TooSmallAShareReadsNoFurther)
{
    const KeptFixture k = Home();
    // c is a fifth of the branch, its pieces of 2 bytes a thousandth: they are listed, but
    // not their own files; big's are.
    const RingTree tree = platform::BuildRingTree(k.kept, 0, false, 3, 0.01);
    const platform::RingNode& c = tree.nodes[tree.FindTop("c", 0)];
    ASSERT_EQ(c.childCount, 51u);
    EXPECT_EQ(tree.nodes[c.firstChild].strFoundName, "big");
    EXPECT_EQ(tree.nodes[c.firstChild].childCount, 1u);
    for (std::uint32_t i = 1; i < c.childCount; ++i)
        EXPECT_EQ(tree.nodes[c.firstChild + i].childCount, 0u);
    EXPECT_EQ(platform::BuildRingTree(k.kept, 0, false, 3).nodes.size(), tree.nodes.size() + 50);
    EXPECT_GT(tree.nodes[tree.FindTop("a", 0)].childCount, 0u);
}

TEST(RingTree, BesideAnEarlierScanEachNodeKnowsItsSizeThen)
{
    const KeptFixture now = Home();
    // Then: a's own files 200 fewer, a2 named z2 (so a2 is new), the rest the same.
    KeptFixture then = Home();
    then.kept.folders[1].ownBytes = 400;
    then.kept.names.replace(then.kept.folders[4].nameOffset, 2, "z2");
    then.Sum();
    RingTree tree = platform::BuildRingTree(now.kept, 0, false, 3);
    platform::CompareRingTree(tree, then.kept, 0);
    const auto node = [&tree](std::initializer_list<const char*> path) {
        std::uint32_t n = 0;
        for (const char* name : path) {
            const platform::RingNode& parent = tree.nodes[n];
            std::uint32_t found = kNone;
            for (std::uint32_t c = parent.firstChild; c < parent.firstChild + parent.childCount;
                 ++c)
                if (tree.nodes[c].bLooseFiles ? std::string(name) == "*"
                                              : tree.nodes[c].strFoundName == name)
                    found = c;
            EXPECT_NE(found, kNone) << name;
            n = found;
        }
        return tree.nodes[n];
    };
    struct Case {
        std::initializer_list<const char*> path;
        bool isNew;
        double then;
    };
    const Case cases[] = {
        {{"a"}, false, 1000.0},
        {{"a", "*"}, false, 400.0},
        {{"a", "a1"}, false, 500.0},
        {{"a", "a2"}, true, 0.0},
        {{"a", "a1", "a1x"}, false, 200.0},
        {{"b"}, false, 200.0},
        {{"c", "t7"}, false, 2.0},
        {{"*"}, false, 100.0},
    };
    for (const Case& c : cases) {
        const platform::RingNode n = node(c.path);
        SCOPED_TRACE(n.strFoundName);
        EXPECT_TRUE(n.bThenKnown);
        EXPECT_EQ(n.bNew, c.isNew);
        EXPECT_EQ(n.dThen, c.then);
    }
    EXPECT_EQ(tree.nodes[0].dThen, 2100.0);

    // The branch new since then: all of it new; not held by the earlier scan: nothing known.
    RingTree fresh = platform::BuildRingTree(now.kept, 0, false, 2);
    platform::CompareRingTree(fresh, then.kept, kNewFolder);
    for (std::size_t n = 1; n < fresh.nodes.size(); ++n)
        EXPECT_TRUE(fresh.nodes[n].bThenKnown && fresh.nodes[n].bNew);
    RingTree unknown = platform::BuildRingTree(now.kept, 0, false, 2);
    platform::CompareRingTree(unknown, then.kept, kNone);
    for (const platform::RingNode& n : unknown.nodes)
        EXPECT_FALSE(n.bThenKnown);

    // Grown towards red, shrunk towards blue, the more the further; the same grey; new orange.
    const COLORREF grew = pie::GrowthColor(150, 100, false);
    const COLORREF doubled = pie::GrowthColor(200, 100, false);
    const COLORREF shrank = pie::GrowthColor(50, 100, false);
    EXPECT_GT(grew & 0xFF, (grew >> 16) & 0xFF);
    EXPECT_LT(doubled >> 16 & 0xFF, grew >> 16 & 0xFF);
    EXPECT_GT((shrank >> 16) & 0xFF, shrank & 0xFF);
    EXPECT_EQ(pie::GrowthColor(100, 100, false), RGB(225, 225, 225));
    EXPECT_EQ(pie::GrowthColor(100, 0, true), RGB(255, 150, 30));
    EXPECT_EQ(pie::GrowthColor(900, 100, false), doubled);  // the full hue from twice the size
}

TEST(Rings, PiecesFillTheirParentsThinOnesMergedAtEveryRadius)
{
    const KeptFixture k = Home();
    struct Case {
        int levels;
        double outer;
        std::size_t thinInC;  // c's pieces in the grey one at the first ring's rim
    };
    // At 1000 px the first ring's rim (radius 667 at two levels) shows 2 bytes of 2000 (0.36
    // degrees, 4 px) one by one; at 150 px it does not.
    const Case cases[] = {
        {2, 1000.0, 0}, {2, 150.0, 50}, {3, 300.0, 50}, {5, 1000.0, 0}, {5, 200.0, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels, " + std::to_string(c.outer) + " px");
        const pie::RingRadii radii = pie::ComputeRadii(c.outer, c.levels);
        EXPECT_NEAR(radii.Outer(c.levels - 2), c.outer, 1e-9);
        const RingTree tree =
            platform::BuildRingTree(k.kept, 0, false, c.levels, pie::MinVisibleShare(radii));
        const Pie pie(tree, radii.dPie);
        const std::vector<Ring> rings =
            pie::ComputeRings(pie.slices, pie.small, pie.entries, tree, radii);
        ASSERT_EQ(rings.size(), std::size_t(c.levels - 1));
        ExpectPiecesFillTheirParents(pie, rings);

        std::size_t grey = 0;
        for (const RingPiece& piece : rings[0]) {
            if (!piece.bGrey)
                continue;
            EXPECT_EQ(piece.nCount, c.thinInC);
            EXPECT_EQ(piece.dBytes, 2.0 * double(c.thinInC));
            EXPECT_FALSE(piece.bOutlined);
            ++grey;
        }
        EXPECT_EQ(grey, c.thinInC > 0 ? 1u : 0u);
        // Unmerged, every one of them is there.
        if (c.thinInC == 0) {
            EXPECT_NE(Outside(rings, 0, tree, "t49"), nullptr);
        }
        // Each piece of colour lies outside the wedge of the folder it belongs to.
        for (const RingPiece& piece : rings[0]) {
            if (piece.gap == RingGap::None) {
                EXPECT_EQ(pie.entries[std::size_t(pie.slices[std::size_t(piece.nSlice)].nEntry)]
                              .strFoundName,
                          tree.Chain(piece.nNode).front()->strFoundName);
            }
        }
    }
}

TEST(Rings, AFolderNotKeptLeavesItsRingsEmpty)
{
    const KeptFixture k = Home();
    const pie::RingRadii radii = pie::ComputeRadii(600.0, 4);
    const RingTree tree = platform::BuildRingTree(k.kept, 0, false, 4);
    const Pie pie(tree, radii.dPie);
    const std::vector<Ring> rings =
        pie::ComputeRings(pie.slices, pie.small, pie.entries, tree, radii);
    ASSERT_EQ(rings.size(), 3u);
    // b could not be read, d is another file system: every ring outside them is one empty
    // piece saying so, over the wedge's whole angle.
    for (const auto& [name, gap] :
         {std::pair{"b", RingGap::Unreadable}, std::pair{"d", RingGap::OtherFileSystem}}) {
        SCOPED_TRACE(name);
        std::size_t k2 = 0;
        while (pie.entries[std::size_t(pie.slices[k2].nEntry)].strFoundName != name)
            ++k2;
        for (const Ring& ring : rings) {
            std::size_t outside = 0;
            for (const RingPiece& piece : ring) {
                if (piece.nSlice != int(k2))
                    continue;
                ++outside;
                EXPECT_EQ(piece.gap, gap);
                EXPECT_DOUBLE_EQ(piece.dStart, pie.slices[k2].dStart);
                EXPECT_DOUBLE_EQ(piece.dEnd, pie.slices[k2].dEnd);
            }
            EXPECT_EQ(outside, 1u);
        }
    }
    // The whole branch outside the kept totals: every folder's wedge says so.
    const RingTree none = platform::BuildRingTree(k.kept, "C:", {'C', {"other"}}, false, 4);
    const std::vector<Ring> empty =
        pie::ComputeRings(pie.slices, pie.small, pie.entries, none, radii);
    for (const Ring& ring : empty) {
        EXPECT_EQ(ring.size(), 4u);  // a, c, d, b; not the files
        for (const RingPiece& piece : ring)
            EXPECT_EQ(piece.gap, RingGap::NotKept);
    }
    // A folder only one level deep ends there: a1x's ring would be the fourth.
    EXPECT_EQ(Outside(rings, 1, tree, "a1x")->nParent >= 0, true);
    EXPECT_EQ(Outside(rings, 2, tree, "a1x"), nullptr);
}

TEST(Rings, ColoursLightenOutwardsAndPickingFindsEachPiece)
{
    EXPECT_EQ(pie::RingColor(RGB(0, 0, 0), 0), RGB(43, 43, 43));
    EXPECT_EQ(pie::RingColor(RGB(255, 0, 120), 2), RGB(255, 128, 188));
    EXPECT_EQ(pie::RingColor(RGB(0, 60, 0), 3), pie::RingColor(RGB(0, 60, 0), 7));
    EXPECT_NE(pie::RingColor(RGB(0, 60, 0), 3), RGB(255, 255, 255));

    const KeptFixture k = Home();
    const pie::RingRadii radii = pie::ComputeRadii(400.0, 5);
    const RingTree tree = platform::BuildRingTree(k.kept, 0, false, 5);
    const Pie pie(tree, radii.dPie);
    const std::vector<Ring> rings =
        pie::ComputeRings(pie.slices, pie.small, pie.entries, tree, radii);
    for (std::size_t r = 0; r < rings.size(); ++r) {
        for (std::size_t p = 0; p < rings[r].size(); ++p) {
            const RingPiece& piece = rings[r][p];
            const double mid = (piece.dStart + piece.dEnd) / 2 * pie::kPi / 180.0;
            const double dist = (radii.Inner(int(r)) + radii.Outer(int(r))) / 2;
            const auto hit = pie::PickRing(rings, radii, 500.0, 500.0, 500.0 + std::cos(mid) * dist,
                                           500.0 - std::sin(mid) * dist);
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->nRing, int(r));
            EXPECT_EQ(hit->nPiece, int(p));
            const auto chain = pie::Ancestry(rings, int(r), int(p));
            ASSERT_EQ(chain.size(), r + 1);
            EXPECT_EQ(chain.back(), &piece);
            EXPECT_EQ(chain.front()->nParent, -1);
        }
    }
    EXPECT_EQ(pie::PickRing(rings, radii, 500, 500, 510, 500)->nRing, -1);  // the pie
    EXPECT_FALSE(pie::PickRing(rings, radii, 500, 500, 901, 500));          // outside
}

}  // namespace
