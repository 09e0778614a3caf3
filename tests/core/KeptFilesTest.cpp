#include "Fixture.h"

#include "fs/FileSystem.h"
#include "kept/KeptFiles.h"
#include "kept/KeptLookup.h"
#include "scan/ScanEngine.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using fixture::MakeDirs;
using fixture::MakeFile;
using fixture::TempDir;
using platform::KeptTotals;

namespace {

struct NoProgress final : platform::FolderVisitor {
    bool FolderSummed(const platform::ProgressText&) override { return true; }
};

KeptTotals ScanKept(const std::string& dir, int threads, std::size_t keepFiles, bool each = false)
{
    fixture::PinDrive('T', dir);
    platform::ScanOptions options;
    options.threads = threads;
    platform::ScanRequest request{"T:", platform::ListSubFolders(fixture::At("T:"), options),
                                  options};
    request.keepFiles = keepFiles;
    request.keepFilesEach = each;
    KeptTotals kept;
    NoProgress progress;
    platform::ScanEngine engine;
    engine.Prepare();
    EXPECT_TRUE(engine.Run(request, progress, &kept).kept);
    return kept;
}

// "SIZE PATH" lines of find, sorted largest first, then by path.
std::vector<std::pair<std::uint64_t, std::string>> FindFiles(const std::string& dir)
{
    std::vector<std::pair<std::uint64_t, std::string>> files;
    const std::string command = "find '" + dir + "' -type f -printf '%s %p\\n'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return files;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::size_t space = text.find(' ');
        files.emplace_back(std::stoull(text.substr(0, space)), text.substr(space + 1));
    }
    ::pclose(pipe);
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    return files;
}

std::string PathOf(const KeptTotals& kept, const std::string& dir, const platform::KeptFile& f)
{
    std::string path = dir;
    for (const std::string& name : platform::KeptFolderNames(kept, f.folder))
        path += "/" + name;
    return path + "/" + std::string(kept.files.Name(f));
}

// A tree of folders with files of distinct sizes, some of them large.
void MakeTree(const TempDir& dir, int folders, int filesEach)
{
    std::mt19937 random(7);
    std::uint64_t serial = 0;
    for (int d = 0; d < folders; ++d) {
        const std::string folder = dir / ("d" + std::to_string(d % 7) + "/s" + std::to_string(d));
        MakeDirs(folder);
        for (int f = 0; f < filesEach; ++f)
            MakeFile(folder + "/f" + std::to_string(f),
                     (random() % 1000) * 1000 + (++serial));  // distinct sizes
    }
    MakeFile(dir / "loose", 5);
}

}  // namespace

// The largest files of the scan (and of a branch, when provably so) are those find lists,
// whatever the walkers and however few the budget keeps; what was dropped is never larger
// than what the answer calls exact.
TEST(KeptFilesTest, LargestEqualFindAtEveryBudgetAndWalkerCount)
{
    fixture::UseEmptyProfile();
    TempDir dir;
    MakeTree(dir, 40, 12);
    const auto all = FindFiles(dir.path());
    ASSERT_EQ(all.size(), 40u * 12 + 1);
    for (const int threads : {1, 4}) {
        for (const std::size_t budget : {std::size_t(24), std::size_t(200), std::size_t(10000)}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + " budget " +
                         std::to_string(budget));
            const KeptTotals kept = ScanKept(dir.path(), threads, budget);
            EXPECT_LE(kept.files.list.size(), budget);
            EXPECT_EQ(kept.files.anyDropped, budget < all.size());
            // Every file larger than anything dropped was kept.
            std::size_t larger = 0;
            for (const auto& f : all)
                larger += f.first > kept.files.droppedMost || !kept.files.anyDropped;
            EXPECT_GE(kept.files.list.size(), larger);

            // Each walker keeps its share; one that holds n files no smaller than anything
            // dropped proves the top n.
            const std::size_t n = std::min<std::size_t>(10, all.size());
            const platform::LargestKept top = platform::LargestKeptBelow(kept, 0, n, false);
            if (budget / std::size_t(threads) >= n)
                EXPECT_TRUE(top.exact);
            if (!top.exact)
                continue;
            ASSERT_EQ(top.files.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_EQ(top.files[i]->bytes, all[i].first);
                EXPECT_EQ(PathOf(kept, dir.path(), *top.files[i]), all[i].second);
            }

            // A branch: exact or not as its own find says, never wrong when it says exact.
            const std::uint32_t d3 = platform::FindKeptPath(kept, "T:", {"d3"});
            ASSERT_NE(d3, KeptTotals::kNone);
            const auto below = FindFiles(dir / "d3");
            const platform::LargestKept branch = platform::LargestKeptBelow(kept, d3, 100, false);
            if (budget >= all.size())
                EXPECT_TRUE(branch.exact);
            if (branch.exact) {
                ASSERT_EQ(branch.files.size(), std::min<std::size_t>(100, below.size()));
                for (std::size_t i = 0; i < branch.files.size(); ++i)
                    EXPECT_EQ(PathOf(kept, dir.path(), *branch.files[i]), below[i].second);
            }
        }
    }
}

// With keepFilesEach every walker keeps its n: the top n are exact whatever the tree, which
// is what a walk of a branch of its own asks for.
TEST(KeptFilesTest, EachWalkerKeepingNIsExactForN)
{
    fixture::UseEmptyProfile();
    TempDir dir;
    MakeTree(dir, 30, 20);
    const auto all = FindFiles(dir.path());
    for (const int threads : {1, 3}) {
        const KeptTotals kept = ScanKept(dir.path(), threads, 100, true);
        const platform::LargestKept top = platform::LargestKeptBelow(kept, 0, 100, false);
        EXPECT_TRUE(top.exact);
        ASSERT_EQ(top.files.size(), 100u);
        for (std::size_t i = 0; i < 100; ++i)
            EXPECT_EQ(PathOf(kept, dir.path(), *top.files[i]), all[i].second);
    }
}

// A folder none of whose files was dropped lists them all, with their sizes and times; one
// that lost a file says so, and the lost one was no larger than droppedMost.
TEST(KeptFilesTest, FolderCompleteOnlyWhenNothingDropped)
{
    fixture::UseEmptyProfile();
    TempDir dir;
    MakeDirs(dir / "big");
    MakeDirs(dir / "small");
    for (int i = 0; i < 5; ++i)
        MakeFile(dir / ("big/b" + std::to_string(i)), 1000000 + i);
    MakeFile(dir / "small/tiny", 3);
    MakeFile(dir / "small/tinier", 2);
    const KeptTotals kept = ScanKept(dir.path(), 1, 5);
    const std::uint32_t big = platform::FindKeptPath(kept, "T:", {"big"});
    const std::uint32_t small = platform::FindKeptPath(kept, "T:", {"small"});
    ASSERT_NE(big, KeptTotals::kNone);
    ASSERT_NE(small, KeptTotals::kNone);
    EXPECT_TRUE(platform::FolderFilesComplete(kept, big));
    EXPECT_FALSE(platform::FolderFilesComplete(kept, small));
    const auto files = kept.files.InFolder(big);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(kept.files.Name(files[0]), "b4");  // largest first
    EXPECT_EQ(files[0].bytes, 1000004u);
    EXPECT_GT(files[0].modified, 0);
    EXPECT_EQ(kept.files.droppedMost, 3u);
}
