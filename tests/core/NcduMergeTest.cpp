// Several scan files as one tree: where each part goes, what is refused, the totals read of a
// merge, and the real ncdu reading what the merge writes.
#include "Fixture.h"
#include "ScanEntries.h"

#include "formats/NcduJson.h"
#include "kept/KeptCompare.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using fixture::TempDir;
using fixture::WriteBytes;

namespace {

// Wraps a tree in the outer array of an ncdu export: two version numbers, a header object, then
// the tree. The default timestamp of 100 is older than the 200 and 300 that tests pass, so a part
// left at the default is the oldest.
std::string Part(const std::string& tree, std::int64_t timestamp = 100)
{
    return "[1,2,{\"progname\":\"test\",\"timestamp\":" + std::to_string(timestamp) + "},\n" +
           tree + "]";
}

// The merge of the files written to out; the text after its header line, or the error.
struct Merged {
    bool ok = false;
    std::string body, error;
    formats::NcduScanInfo info;
};

// Runs the merge in its fixed order: Plan, Open, Run, Finish. The && chain stops at the first
// failure, so parts refused by Plan never get as far as opening the output. Plan must also come
// first because the header written by Open takes its timestamp from what Plan has read.
Merged Merge(const std::vector<std::string>& files, const std::string& out)
{
    Merged merged;
    formats::NcduMerge merge;
    formats::NcduRecordWriter writer;
    std::string finished;
    merged.ok = merge.Plan(files, merged.error) &&
                writer.Open(out, merge.Info().timestamp, merged.error) &&
                merge.Run(writer, merged.error) && writer.Finish(finished);
    // Finish reports through its own string. It is taken only when no earlier step left a message,
    // so the first failure is the one shown.
    if (merged.error.empty())
        merged.error = finished;
    merged.info = merge.Info();
    const std::string text = fixture::ReadBytes(out);
    // Drops the header line, which leaves the tree and the bracket closing the outer array. With
    // no newline, find gives npos and npos + 1 wraps to 0, so the whole text is kept.
    merged.body = text.substr(std::min(text.size(), text.find('\n') + 1));
    return merged;
}

class MergeTest : public ::testing::Test {
protected:
    // Returns the full path, which tests both hand to Merge and look for in error messages.
    std::string Write(const std::string& name, const std::string& text)
    {
        WriteBytes(dir / name, text);
        return dir / name;
    }
    TempDir dir;
};

TEST_F(MergeTest, EachPartGoesToItsPathBelowTheCommonFolderAndTheWayDownIsMade)
{
    // Given out of order: the two parts in a/ must still come together in one folder a.
    const std::string y = Write("y.json", Part(R"([{"name":"/r/a/y","asize":4096,"dev":7},
{"name":"f","asize":5}])",
                                               300));
    // The trailing slash here and the "/./" in the next part must both vanish: the paths count as
    // /r/b and /r/a/x, which leaves /r as the common folder.
    const std::string b = Write("b.json", Part(R"([{"name":"/r/b/","dev":9},
{"name":"g","asize":1,"mtime":1234,"uid":0}])",
                                               200));
    const std::string x = Write("x.json", Part(R"([{"name":"/r/./a/x","dev":7},
[{"name":"deep","dsize":8192},{"name":"h","asize":2,"dev":8}]])"));
    // The order given is y, b, x, but the result is a with x and y in it, then b.
    const Merged merged = Merge({y, b, x}, dir / "out.json");
    ASSERT_TRUE(merged.ok) << merged.error;
    EXPECT_EQ(merged.info.rootPath, "/r");
    EXPECT_EQ(merged.info.timestamp, 100);  // the oldest part's
    // The common folder and a/ have no sizes of their own; a device is written where it
    // differs from the folder's; the fields the reader has no use for travel as they were.
    EXPECT_EQ(merged.body, R"([{"name":"/r","dev":7},
[{"name":"a"},
[{"name":"x"},
[{"name":"deep","dsize":8192},
{"name":"h","asize":2,"dev":8}]],
[{"name":"y","asize":4096},
{"name":"f","asize":5}]],
[{"name":"b","dev":9},
{"name":"g","asize":1,"mtime":1234,"uid":0}]]])");
}

TEST_F(MergeTest, APartOfLooseFilesGivesItsFolderItsOwnEntryAndFilesAmongThePartsInIt)
{
    const std::string loose =
        Write("0.json", Part(R"([{"name":"/r","asize":4096,"dsize":4096,"dev":7},
{"name":"top","asize":3}])"));
    // This part and the next lie below /r, which the loose part describes itself, so the merged
    // root takes its sizes from there. No part has an entry for /r/b, so that folder is written
    // with a name only.
    const std::string a = Write("1.json", Part(R"([{"name":"/r/a","asize":4096,"dev":7},
{"name":"f","asize":5}])"));
    const std::string b = Write("2.json", Part(R"([{"name":"/r/b/c","dev":7}])"));
    const Merged merged = Merge({b, a, loose}, dir / "out.json");
    ASSERT_TRUE(merged.ok) << merged.error;
    EXPECT_EQ(merged.body, R"([{"name":"/r","asize":4096,"dsize":4096,"dev":7},
{"name":"top","asize":3},
[{"name":"a","asize":4096},
{"name":"f","asize":5}],
[{"name":"b"},
[{"name":"c"}]]]])");
    // One part alone is itself.
    const Merged one = Merge({a}, dir / "one.json");
    ASSERT_TRUE(one.ok) << one.error;
    // With nothing to share a folder with, the root keeps its full path /r/a and its device. The
    // last bracket closes the outer array.
    EXPECT_EQ(one.body, R"([{"name":"/r/a","asize":4096,"dev":7},
{"name":"f","asize":5}]])");
}

TEST_F(MergeTest, PartsThatOverlapOrAreNoScanFilesAreRefusedByNameAndNothingIsWritten)
{
    const std::string a = Write("a.json", Part(R"([{"name":"/r/a"},{"name":"f","asize":5}])"));
    const std::string again = Write("again.json", Part(R"([{"name":"/r/a"}])"));
    // Its only folder is z, so nothing in it has the name of the other part, a.
    const std::string holder =
        Write("holder.json", Part(R"([{"name":"/r"},{"name":"f"},[{"name":"z"}]])"));
    const std::string junk = Write("junk.json", "not json");
    const std::string relative = Write("relative.json", Part(R"([{"name":"r/b"}])"));
    // The text ends inside the list of /r/c, after a whole entry, so only the missing brackets
    // show that it was cut.
    const std::string cut = Write("cut.json", "[1,2,{},\n[{\"name\":\"/r/c\"},{\"name\":\"f\"");
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        // Each of these must occur in the message; the file paths among them make it name the part
        // at fault.
        std::vector<std::string> said;  // in the message
    };
    const std::vector<Case> cases = {
        {"one folder twice", {a, again}, {a, again, "both scans of /r/a"}},
        // A part holding folders cannot take another inside it, even where no name clashes.
        {"a part inside one that holds folders", {a, holder}, {holder, a, "overlap", "/r/a"}},
        {"no scan file", {a, junk}, {junk, "not a scan file"}},
        {"a path that is not absolute", {a, relative}, {relative, "not an absolute path"}},
        {"standard input", {a, "-"}, {"standard input"}},
        {"a file that is not there", {a, dir / "missing.json"}, {dir / "missing.json"}},
        {"a part cut short", {a, cut}, {cut, "unexpected end of file"}},
    };
    for (const Case& c : cases) {
        // All cases share one output name, so a file left behind by one would fail the later ones
        // too.
        const std::string out = dir / "out.json";
        const Merged merged = Merge(c.parts, out);
        EXPECT_FALSE(merged.ok) << c.what;
        for (const std::string& text : c.said)
            EXPECT_NE(merged.error.find(text), std::string::npos)
                << c.what << ": " << merged.error << " does not say " << text;
        struct stat st {};
        EXPECT_NE(::stat(out.c_str(), &st), 0) << c.what << ": a file was written";
    }
}

TEST_F(MergeTest, TheTotalsOfAMergeCountEachPartWhereItLiesAndASharedFileOnce)
{
    // One file of two links, one in each part: on disk it takes its blocks once.
    const std::string x = Write("x.json", Part(R"([{"name":"/r/a/x","dev":7},
{"name":"l1","asize":10,"dsize":4096,"ino":5,"nlink":2,"hlnkc":true},
{"name":"own","asize":1,"dsize":4096}])"));
    const std::string b = Write("b.json", Part(R"([{"name":"/r/b","dev":7},
{"name":"l2","asize":10,"dsize":4096,"ino":5,"nlink":2,"hlnkc":true}])"));
    for (const bool diskUsage : {false, true}) {
        platform::ScanOptions options;
        options.diskUsage = diskUsage;
        platform::KeptTotals kept;
        formats::NcduScanInfo info;
        std::string error;
        ASSERT_TRUE(formats::ReadNcduExports({b, x}, options, kept, info, error)) << error;
        EXPECT_EQ(info.rootPath, "/r");
        // By apparent size the links count separately: 10 + 1 + 10 = 21. On disk the two links
        // share device 7 and inode 5, so 4096 is counted once for them and once for "own": 8192.
        EXPECT_EQ(kept.folders[0].bytesBelow, diskUsage ? 8192u : 21u);
        const std::uint32_t a = platform::FindBelow(kept, 0, {"a"});
        const std::uint32_t ax = platform::FindBelow(kept, 0, {"a", "x"});
        const std::uint32_t rb = platform::FindBelow(kept, 0, {"b"});
        // The indexes are used on kept.folders next, so a folder not found must end the test here.
        ASSERT_NE(a, platform::KeptTotals::kNone);
        ASSERT_NE(ax, platform::KeptTotals::kNone);
        ASSERT_NE(rb, platform::KeptTotals::kNone);
        EXPECT_EQ(kept.folders[a].ownBytes, 0u);
        EXPECT_EQ(kept.folders[ax].bytesBelow, diskUsage ? 8192u : 11u);
        // Seen from b alone the link still takes its full 4096; the sharing shows only where both
        // links lie below, at /r.
        EXPECT_EQ(kept.folders[rb].bytesBelow, diskUsage ? 4096u : 10u);
        if (!diskUsage)
            EXPECT_EQ(kept.folders[0].filesBelow, 3u);
    }
    // A stop asked for through the progress ends the read.
    formats::NcduReadLimits limits;
    // Even a read this small must call the progress at least once, or the stop would go unnoticed.
    limits.progress = [](const formats::NcduReadProgress&) { return false; };
    platform::KeptTotals kept;
    formats::NcduScanInfo info;
    std::string error;
    EXPECT_FALSE(formats::ReadNcduExports({b, x}, {}, kept, info, error, limits));
    EXPECT_EQ(error, "Cancelled");
}

TEST_F(MergeTest, TheRealNcduReadsTheMergeAsItWasWritten)
{
    if (std::system("command -v ncdu >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ncdu is not installed (scripts/install-deps installs it)";
    const std::string loose =
        Write("0.json", Part(R"([{"name":"/r","asize":4096,"dsize":4096,"dev":7},
{"name":"top","asize":3,"dsize":4096}])"));
    const std::string x = Write("1.json", Part(R"([{"name":"/r/a/x","asize":4096,"dev":7},
{"name":"f","asize":5,"dsize":4096},{"name":"link","asize":7,"notreg":true},
[{"name":"locked","asize":4096,"read_error":true}]])"));
    const std::string b = Write("2.json", Part(R"([{"name":"/r/b","dev":8},
{"name":"h","asize":10,"dsize":4096,"ino":5,"nlink":2,"hlnkc":true}])"));
    const Merged merged = Merge({x, b, loose}, dir / "merged.json");
    ASSERT_TRUE(merged.ok) << merged.error;
    // ncdu's own export of what it read: entry for entry the same tree.
    const std::string again = dir / "again.json";
    // The export must succeed before its file is compared. The quotes keep the shell from
    // splitting the paths.
    ASSERT_EQ(std::system(("ncdu -0 -f '" + dir / "merged.json" + "' -o '" + again + "'").c_str()),
              0);
    const auto ours = fixture::ScanFileEntries(dir / "merged.json");
    const auto theirs = fixture::ScanFileEntries(again);
    // Both must hold a value before they are dereferenced.
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, *theirs);
    // The nine are /r, top, a, x, f, link, locked, b and h; a was made by the merge. The count
    // rules out two lists that agree only because both are short.
    EXPECT_EQ(ours->size(), 9u);
}

}  // namespace
