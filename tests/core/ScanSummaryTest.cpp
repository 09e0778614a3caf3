/*
 * Builds a small tree of kept folder totals by hand, summarizes it, and checks the summary in
 * memory, after a round trip through a file, and when the file is malformed. The tree is one flat
 * list of folders joined by indices, with all names packed in one string. The summary tests share
 * that tree and vary only its two flags, so the expected figures can be read straight off the
 * numbers it is built from.
 */
#include "kept/ScanSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"

namespace {

using platform::KeptTotals;

// root: a (b (d), c), e; figures by the measure the options name, the other beside them.
KeptTotals Kept(bool diskUsage, bool both)
{
    KeptTotals kept;
    kept.options.diskUsage = diskUsage;
    kept.bothMeasures = both;
    kept.scannedAt = 1798113600;
    const auto add = [&](std::uint32_t parent, std::string name, std::uint64_t below,
                         std::uint64_t other, std::uint64_t files) {
        // The child and sibling links keep their defaults, which must be kNone for the link walk
        // below to end.
        KeptTotals::Folder f;
        f.parent = parent;
        f.nameOffset = std::uint32_t(kept.names.size());
        f.nameLength = std::uint32_t(name.size());
        kept.names += name;
        f.bytesBelow = below;
        f.otherBelow = other;
        f.filesBelow = files;
        // The offset makes a mix-up of the two counts visible: the root has 9 files by one measure
        // and 109 by the other.
        f.otherFiles = files + 100;
        const auto index = std::uint32_t(kept.folders.size());
        kept.folders.push_back(f);
        if (parent != KeptTotals::kNone) {
            // Taken only after the push_back, which may move the vector's storage. The walk ends
            // at the last sibling's empty link, so children keep the order they were added in: c
            // follows b under a, although d was added between them.
            std::uint32_t* link = &kept.folders[parent].firstChild;
            while (*link != KeptTotals::kNone)
                link = &kept.folders[*link].nextSibling;
            *link = index;
        }
        return index;
    };
    const auto root = add(KeptTotals::kNone, "", 1000, 1100, 9);
    const auto a = add(root, "a", 600, 650, 5);
    const auto b = add(a, "b\t%\n", 400, 420, 3);
    add(b, "d", 100, 110, 1);
    add(a, "c", 150, 160, 1);
    add(root, "e", 300, 320, 2);
    return kept;
}

TEST(ScanSummaryTest, FoldersDownToTheDepthEachBeforeItsOwnByBothMeasures)
{
    // An empty optional is a measure the totals do not hold. With diskUsage set, bytesBelow holds
    // the disk figure, so the root's 1000 is expected as onDisk and 1100 as bytes.
    struct Case {
        bool diskUsage, both;
        std::optional<std::uint64_t> rootBytes, rootDisk;
        std::uint64_t rootFiles;
    };
    for (const Case& c :
         {Case{false, true, 1000, 1100, 9}, Case{true, true, 1100, 1000, 109},
          Case{false, false, 1000, std::nullopt, 9}, Case{true, false, std::nullopt, 1000, 9}}) {
        const platform::ScanSummary summary = platform::SummarizeKept(Kept(c.diskUsage, c.both));
        std::vector<std::string> paths;
        for (const auto& f : summary.folders)
            paths.push_back(std::to_string(f.depth) + ":" + f.path);
        // d lies at depth 3 and is left out by the default depth.
        EXPECT_EQ(paths, (std::vector<std::string>{"0:", "1:a", "2:a/b\t%\n", "2:a/c", "1:e"}))
            << c.diskUsage << c.both;
        EXPECT_EQ(summary.folders[0].bytes, c.rootBytes) << c.diskUsage << c.both;
        EXPECT_EQ(summary.folders[0].onDisk, c.rootDisk) << c.diskUsage << c.both;
        EXPECT_EQ(summary.folders[0].files, c.rootFiles) << c.diskUsage << c.both;
        EXPECT_EQ(summary.scannedAt, 1798113600);
    }
    // Depth 0 leaves the root alone; totals without folders give no rows, not even a root.
    EXPECT_EQ(platform::SummarizeKept(Kept(false, true), 0).folders.size(), 1u);
    EXPECT_TRUE(platform::SummarizeKept(KeptTotals{}).folders.empty());
}

TEST(ScanSummaryTest, WrittenWholeAndReadBackExactlyWithOddNames)
{
    fixture::TempDir dir;
    const platform::ScanSummary summary = platform::SummarizeKept(Kept(false, false));
    const std::string path = dir / "s.summary";
    std::string reason;
    ASSERT_TRUE(platform::WriteScanSummary(path, summary, reason)) << reason;
    const std::string text = fixture::ReadBytes(path);
    // Tab, percent and newline are the row format's own characters, so the name carries them as
    // %09, %25 and %0A. The dash stands for the disk figure not held.
    EXPECT_NE(text.find("2\t400\t-\t3\ta/b%09%25%0A\n"), std::string::npos) << text;
    const auto back = platform::ReadScanSummary(path, reason);
    ASSERT_TRUE(back) << reason;
    // Must stop the test on a mismatch, as the loop indexes both lists by one count.
    ASSERT_EQ(back->folders.size(), summary.folders.size());
    EXPECT_EQ(back->scannedAt, summary.scannedAt);
    for (std::size_t i = 0; i < summary.folders.size(); ++i) {
        EXPECT_EQ(back->folders[i].path, summary.folders[i].path);
        EXPECT_EQ(back->folders[i].bytes, summary.folders[i].bytes);
        EXPECT_EQ(back->folders[i].onDisk, summary.folders[i].onDisk);
        EXPECT_EQ(back->folders[i].files, summary.folders[i].files);
        EXPECT_EQ(back->folders[i].depth, summary.folders[i].depth);
    }
}

TEST(ScanSummaryTest, AFileNotASummarysIsRefusedWithItsLine)
{
    fixture::TempDir dir;
    const std::string good = "tallymap summary 1\nscanned\t5\n0\t1\t2\t3\t\n";
    struct Case {
        std::string text, line;
    };
    // In order: an empty file, another version, a time that is no number, no root row, a cut-off
    // escape, too few fields, and a first row at depth 1 instead of 0.
    for (const Case& c :
         {Case{"", "line 1"}, Case{"tallymap summary 2\n", "line 1"},
          Case{"tallymap summary 1\nscanned\tx\n", "line 2"},
          Case{"tallymap summary 1\nscanned\t5\n", "line 3"},
          Case{good + "1\t1\t2\t3\ta%4\n", "line 4"}, Case{good + "1\t1\t2\n", "line 4"},
          Case{"tallymap summary 1\nscanned\t5\n1\t1\t2\t3\ta\n", "line 3"}}) {
        const std::string path = dir / "bad.summary";
        fixture::WriteBytes(path, c.text);
        // Fresh for each case, so a message left from the case before cannot satisfy the check.
        std::string reason;
        EXPECT_FALSE(platform::ReadScanSummary(path, reason)) << c.text;
        EXPECT_NE(reason.find(c.line), std::string::npos) << reason;
    }
    std::string reason;
    EXPECT_FALSE(platform::ReadScanSummary(dir / "missing.summary", reason));
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    // Here .json.zst gives way to .summary, while other.json keeps its ending and has .summary
    // added.
    EXPECT_EQ(platform::SummaryPathFor("/s/C:%5Cx@20270101T000000Z.json.zst"),
              "/s/C:%5Cx@20270101T000000Z.summary");
    EXPECT_EQ(platform::SummaryPathFor("/s/other.json"), "/s/other.json.summary");
}

}  // namespace
