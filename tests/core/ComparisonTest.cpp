// The results beside an earlier scan: entries matched to its folders by their names as
// found, what is new and what has gone, where the earlier scan lies, and the lines saved.
#include "Fixture.h"

#include "formats/NcduJson.h"
#include "kept/KeptCompare.h"
#include "results/Comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// /a/b then: loose files 10, two folders named d (100 and 200), old (50).
CEarlierScan EarlierScan()
{
    CEarlierScan then;
    then.strFile = "then.json";
    then.strRoot = "/a/b";
    then.nScannedAt = 1700000000;
    formats::NcduScanInfo info;
    std::string error;
    EXPECT_TRUE(formats::ReadNcduExportText(
        R"([1,2,{"progname":"t","progver":"1","timestamp":1700000000},)"
        R"([{"name":"/a/b"},{"name":"f","asize":10},)"
        R"([{"name":"d"},{"name":"x","asize":100}],[{"name":"d"},{"name":"y","asize":200}],)"
        R"([{"name":"old"},{"name":"z","asize":50}]]])",
        {}, then.kept, info, error))
        << error;
    return then;
}

CEntry Folder(const std::string& name, double bytes, std::uint32_t ordinal = 0)
{
    return CEntry{EntryKind::Folder, name, name, bytes, 0, ordinal};
}

// /a/b now: the first d grew, the second stayed, old went, neu came, the loose files grew.
CScanResults Now()
{
    CScanResults now;
    now.m_strBranch = "C:\\b";
    now.m_listEntries = {Folder("d", 200, 1), Folder("d", 150, 0), Folder("neu", 30),
                         CEntry{EntryKind::LooseFiles, "..Files", {}, 20, 0},
                         CEntry{EntryKind::FreeSpace, "..Free on C:", {}, 999, 0}};
    now.m_dBranchBytes = 400;
    return now;
}

}  // namespace

TEST(ComparisonTest, EntriesMatchTheEarlierFoldersByNameAndSiblingOrder)
{
    const CEarlierScan then = EarlierScan();
    const CLevelComparison level = CompareLevel(then, 0, Now());
    ASSERT_EQ(level.state, CLevelComparison::State::Compared);
    ASSERT_EQ(level.listChanges.size(), 5u);
    const std::vector<std::string> shown = {"0", "+50", "new", "+10", ""};
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(ChangeText(level.listChanges[i], 0), shown[i]) << i;
    EXPECT_EQ(level.listChanges[0].dThen, 200);  // the second d, whatever its place now
    EXPECT_EQ(level.listChanges[1].dThen, 100);
    ASSERT_EQ(level.listGone.size(), 1u);
    EXPECT_EQ(level.listGone[0].strFoundName, "old");
    EXPECT_EQ(level.listGone[0].dBytes, 50);
    EXPECT_EQ(level.dThen, 360);
    EXPECT_EQ(level.Change(), 40);
    EXPECT_EQ(ComparisonStatus(then, level, "C:\\b", 0),
              "Compared with the scan of " + ScanDate(1700000000) + ": +40 bytes since then");
    EXPECT_EQ(ChangeInWords(level.listChanges[2], 0), "new since then");
}

TEST(ComparisonTest, NothingIsComparedWhereTheEarlierScanHasNoFiguresOrCountedOtherwise)
{
    const CEarlierScan then = EarlierScan();
    const CLevelComparison outside = CompareLevel(then, platform::KeptTotals::kNone, Now());
    EXPECT_EQ(outside.state, CLevelComparison::State::NotHeld);
    EXPECT_EQ(ComparisonStatus(then, outside, "C:", 0),
              "The scan of " + ScanDate(1700000000) + " holds no figures for C:");
    CScanResults onDisk = Now();
    onDisk.m_bDiskUsage = true;
    const CLevelComparison other = CompareLevel(then, 0, onDisk);
    EXPECT_EQ(other.state, CLevelComparison::State::OtherMeasure);
    for (const CLevelComparison* level : {&outside, &other}) {
        ASSERT_EQ(level->listChanges.size(), 5u);
        for (const CEntryChange& change : level->listChanges)
            EXPECT_FALSE(change.bKnown);
        EXPECT_TRUE(level->listGone.empty());
    }
}

// The folder here by the names of its path: the earlier scan's root, below it, or outside.
TEST(ComparisonTest, TheEarlierScanHoldsItsOwnFolderAndWhatLiesBelowIt)
{
    const CEarlierScan then = EarlierScan();
    using Names = std::vector<std::string>;
    EXPECT_EQ(FindEarlierFolder(then, Names{"a", "b"}), 0u);
    const std::uint32_t first = FindEarlierFolder(then, Names{"a", "b", "d"});
    const std::uint32_t second = FindEarlierFolder(then, Names{"a", "b", "d"}, {1});
    ASSERT_NE(first, platform::KeptTotals::kNone);
    ASSERT_NE(second, platform::KeptTotals::kNone);
    EXPECT_EQ(then.kept.folders[first].bytesBelow, 100u);
    EXPECT_EQ(then.kept.folders[second].bytesBelow, 200u);
    for (const Names& outside : {Names{"a"}, Names{}, Names{"a", "bb"}, Names{"a", "c", "d"}})
        EXPECT_EQ(FindEarlierFolder(then, outside), platform::KeptTotals::kNone) << outside.size();
    // Below it but not there then: new, and all in it.
    for (const Names& added :
         {Names{"a", "b", "neu"}, Names{"a", "b", "neu", "x"}, Names{"a", "b", "d", "x"}})
        EXPECT_EQ(FindEarlierFolder(then, added), kNewFolder) << added.back();
    const CLevelComparison level = CompareLevel(then, kNewFolder, Now());
    EXPECT_EQ(level.state, CLevelComparison::State::Compared);
    EXPECT_EQ(ChangeText(level.listChanges[1], 0), "new");
    EXPECT_EQ(ChangeText(level.listChanges[3], 0), "+20");  // its loose files
    EXPECT_TRUE(level.listGone.empty());
    EXPECT_EQ(level.Change(), 400);

    // Inside a folder the earlier scan could not read, it cannot say what was there.
    CEarlierScan locked;
    locked.strRoot = "/r";
    formats::NcduScanInfo info;
    std::string error;
    ASSERT_TRUE(formats::ReadNcduExportText(
        R"([1,2,{},[{"name":"/r"},[{"name":"locked","read_error":true}]]])", {}, locked.kept, info,
        error))
        << error;
    EXPECT_EQ(FindEarlierFolder(locked, Names{"r", "locked", "x"}), platform::KeptTotals::kNone);
    EXPECT_EQ(FindEarlierFolder(locked, Names{"r", "other"}), kNewFolder);
}

TEST(ComparisonTest, ChangesAreSignedInTheChosenUnit)
{
    struct Case {
        double d;
        int nUnits;
        const char* text;
    };
    for (const Case& c : {Case{1234, 0, "+1,234"}, Case{-5000, 1, "-5K"}, Case{0, 0, "0"},
                          Case{-1500000, 2, "-2M"}, Case{1200, 3, "+1.2 KB"}})
        EXPECT_EQ(FormatChange(c.d, c.nUnits), c.text) << c.d;
}

// After the entries: an empty line, the status, then each entry that has an earlier figure,
// and each gone folder.
TEST(ComparisonTest, SavedLinesFollowTheEntriesWithChangeAndSizeThen)
{
    const CScanResults now = Now();
    const CLevelComparison level = CompareLevel(EarlierScan(), 0, now);
    EXPECT_EQ(BuildComparisonText(now, level, "Compared", 0), "\r\nCompared\r\n"
                                                              "d\t0\t200\r\n"
                                                              "d\t+50\t100\r\n"
                                                              "neu\tnew\t0\r\n"
                                                              "..Files\t+10\t10\r\n"
                                                              "old\tgone\t50\r\n");
    EXPECT_EQ(BuildComparisonText(now, CLevelComparison{}, "Not compared", 0),
              "\r\nNot compared\r\n");
}

namespace {

// A chain of depth folders named d below the root, each with bytes below it.
platform::KeptTotals Chain(std::uint32_t depth, std::uint64_t bytes)
{
    constexpr std::uint32_t kNone = platform::KeptTotals::kNone;
    platform::KeptTotals kept;
    kept.names = "d";
    kept.folders.resize(depth + 1);
    for (std::uint32_t i = 0; i <= depth; ++i) {
        platform::KeptTotals::Folder& folder = kept.folders[i];
        folder.nameLength = i == 0 ? 0 : 1;
        folder.parent = i == 0 ? kNone : i - 1;
        folder.firstChild = i < depth ? i + 1 : kNone;
        folder.bytesBelow = bytes;
    }
    return kept;
}

}  // namespace

// --compare of a deep tree: each change knows the folder it lies in rather than its whole
// path, so the comparison costs memory in proportion to the tree (a path per folder took
// 4.5 GB at this depth). Ties keep the tree's order, shallowest first, as before.
TEST(ComparisonTest, ADeepTreeIsComparedInMemoryInProportionToIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators reserve address space of their own";
#endif
    constexpr std::uint32_t kDepth = 20000;
    const platform::KeptTotals then = Chain(kDepth, 1000);
    platform::KeptTotals now = Chain(kDepth, 1377);
    // The deepest folder gone, and one added half-way down.
    now.folders.pop_back();
    now.folders.back().firstChild = platform::KeptTotals::kNone;
    platform::KeptTotals::Folder added;
    added.parent = kDepth / 2;
    added.nextSibling = now.folders[kDepth / 2].firstChild;
    added.nameOffset = 1;
    added.nameLength = 1;
    added.bytesBelow = 300;
    now.names += "n";
    now.folders[kDepth / 2].firstChild = std::uint32_t(now.folders.size());
    now.folders.push_back(added);

    EXPECT_TRUE(fixture::InChild([&] {
        if (!fixture::HoldAddressSpace(32u << 20))
            return false;
        const std::vector<platform::FolderChange> changes = platform::CompareKept(then, 0, now, 0);
        if (changes.size() != kDepth + 1)
            return false;
        // The one gone lost most; of the rest, which all grew alike, the shallowest.
        const std::vector<std::size_t> top = platform::LargestChanges(changes, 3);
        if (top.size() != 3 || changes[top[0]].inNow || changes[top[0]].Change() != -1000 ||
            platform::NamesOf(changes, top[0]) != std::vector<std::string>(kDepth, "d"))
            return false;
        for (std::size_t i = 1; i < top.size(); ++i)
            if (platform::NamesOf(changes, top[i]) != std::vector<std::string>(i, "d") ||
                changes[top[i]].Change() != 377)
                return false;
        std::size_t fresh = 0, matched = 0;
        std::vector<std::string> addedNames(kDepth / 2, "d");
        addedNames.push_back("n");
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (!changes[i].inThen)
                fresh += changes[i].Change() == 300 && platform::NamesOf(changes, i) == addedNames;
            matched += changes[i].inThen && changes[i].inNow && changes[i].Change() == 377;
        }
        return fresh == 1 && matched == kDepth - 1;
    }));
}
