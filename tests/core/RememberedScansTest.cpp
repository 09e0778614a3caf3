/*
 * Turns branches and times into file names, lists them back from a temporary folder and prunes
 * them, checking that the name alone carries everything needed. RememberedScanName makes the
 * names, ListRememberedScans decodes them, and the branch key ties a listed file to the branch
 * that PruneRememberedScans is asked about. The files hold a few filler bytes, since names, sizes,
 * owners and file kinds are what count here. The last test covers the folder itself and changes
 * environment variables, which it puts back before its later steps.
 */
#include "kept/RememberedScans.h"
#include "kept/ScanSummary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fixture.h"

namespace {

using platform::ListRememberedScans;
using platform::RememberedScanName;

// Falls on a full minute, so small offsets are easy to read in a name: kNoon + 4 ends in 120004Z.
constexpr std::int64_t kNoon = 1798113600;  // 2026-12-24 12:00:00 UTC

// Keeps the order of the listing, so callers that compare the result also check the sorting. A
// path without a slash would come back whole, as npos + 1 is 0.
std::vector<std::string> FileNames(const std::vector<platform::RememberedScan>& scans)
{
    std::vector<std::string> names;
    for (const auto& scan : scans)
        names.push_back(scan.path.substr(scan.path.rfind('/') + 1));
    return names;
}

// Checks both directions: the exact name for a branch, and the same branch, time and size from the
// listing of that name.
TEST(RememberedScansTest, NamesCarryBranchAndTimeAndListBackExactly)
{
    struct Case {
        std::string branch;
        std::string name;
    };
    // The escape sign is itself escaped, "100%" becoming "100%25", so decoding has only one
    // answer. "@" separates the branch from the time and "~" introduces a hash, so neither may
    // appear plain within a branch. The byte 0xFF stays as it is, while the control byte 0x01
    // becomes %01.
    const std::vector<Case> cases = {
        {"C:", "C%3A@20261224T120000Z.json.zst"},
        {"C:\\home\\me", "C%3A%5Chome%5Cme@20261224T120000Z.json.zst"},
        // The bytes a name may hold that would break ours: escaped, and read back as they were.
        {"D:\\a/b\\100%\\x@y~z\\\x01\xff", "D%3A%5Ca%2Fb%5C100%25%5Cx%40y%7Ez%5C%01\xff@"
                                           "20261224T120000Z.json.zst"},
        // What FAT, exFAT and NTFS refuse in a name.
        {"E:\\a:b\"c*d<e>f?g|h", "E%3A%5Ca%3Ab%22c%2Ad%3Ce%3Ef%3Fg%7Ch@20261224T120000Z.json.zst"},
    };
    fixture::TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(RememberedScanName(c.branch, kNoon), c.name);
        fixture::WriteBytes(dir / RememberedScanName(c.branch, kNoon), "12345");
    }
    const auto scans = ListRememberedScans(dir.path());
    ASSERT_EQ(scans.size(), cases.size());
    for (const Case& c : cases) {
        // All the scans share one time, so they are looked up by branch instead of relying on
        // their order.
        const auto found = std::find_if(scans.begin(), scans.end(),
                                        [&](const auto& scan) { return scan.branch == c.branch; });
        ASSERT_NE(found, scans.end()) << c.branch;
        EXPECT_EQ(found->path, dir / c.name);
        EXPECT_EQ(found->scannedAt, kNoon);
        // The five bytes of "12345" written above.
        EXPECT_EQ(found->fileBytes, 5u);
    }
}

TEST(RememberedScansTest, LongBranchesAreCutWithAHashAndStayApart)
{
    // The two branches agree in their first 303 characters, so once cut only the hash can tell
    // them apart.
    const std::string common = "C:\\" + std::string(300, 'a');
    const std::string one = common + "\\one", two = common + "\\two";
    const std::string nameOne = RememberedScanName(one, kNoon);
    // 255 bytes is the usual limit for a single file name on Linux.
    EXPECT_LE(nameOne.size(), 255u);
    EXPECT_NE(nameOne, RememberedScanName(two, kNoon));
    // A cut never splits an escape.
    const std::string escapes = "C:" + std::string(200, '\\');
    // Uncut, this would take 604 bytes: 4 for "C%3A" and 3 for each of 200 backslashes. The cut is
    // therefore certain to fall among escapes.
    const std::string key = platform::RememberedScanBranchKey(escapes);
    const std::string body = key.substr(0, key.find('~'));
    // The last "%" must have exactly two characters after it, which means the text before the hash
    // ends in a complete escape.
    EXPECT_EQ(body.rfind('%'), body.size() - 3) << body;

    fixture::TempDir dir;
    fixture::WriteBytes(dir / nameOne, "x");
    fixture::WriteBytes(dir / RememberedScanName(two, kNoon), "x");
    const auto scans = ListRememberedScans(dir.path());
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_NE(scans[0].branchKey, scans[1].branchKey);
    // The end of a cut branch cannot be recovered from its name, so the listing marks it with dots
    // and only the beginning can be compared.
    EXPECT_TRUE(scans[0].branch.ends_with("..."));
    EXPECT_EQ(scans[0].branch.substr(0, 20), common.substr(0, 20));
}

// A file counts only if its whole name parses and it is a regular file. Most near misses use a
// plain colon, a form the listing does accept, so each is turned down for its own flaw.
TEST(RememberedScansTest, ListsOnlyOurOwnFilesNewestFirst)
{
    fixture::TempDir dir;
    // Written in the order the listing must return: a minute after noon, noon, and an hour before
    // it.
    const std::vector<std::string> ours = {
        RememberedScanName("C:\\x", kNoon + 60),
        RememberedScanName("C:\\x", kNoon),
        RememberedScanName("D:", kNoon - 3600),
    };
    for (const auto& name : ours)
        fixture::WriteBytes(dir / name, "x");
    // Near misses: another suffix, a date that does not exist, lower-case hex, an escape of a
    // byte we never escape, no drive, a temporary, a folder and a link of our pattern.
    for (const char* foreign :
         {"C:@20261224T120000Z.json", "C:@20261224T120000Z.json.gz", "C:@20260231T120000Z.json.zst",
          "C:%5c@20261224T120000Z.json.zst", "C:%41@20261224T120000Z.json.zst",
          "notes@20261224T120000Z.json.zst", "c:@20261224T120000Z.json.zst",
          ".C:@20261224T120000Z.json.zst.tallymap-1-abcdef.tmp", "C:@2026122T120000Z.json.zst",
          "C:~0123@20261224T120000Z.json.zst", "readme.txt",
          // Neither form: a refused byte plain beside one escaped.
          "C:%5Ca%3Fb@20261224T120000Z.json.zst", "C%3A%5Ca?b@20261224T120000Z.json.zst"})
        fixture::WriteBytes(dir / foreign, "x");
    // This name and the next are perfectly valid, so only the kind of the entry can keep them out.
    fixture::MakeDirs(dir / RememberedScanName("E:", kNoon));
    ASSERT_EQ(::symlink((dir / ours[0]).c_str(), (dir / RememberedScanName("F:", kNoon)).c_str()),
              0);

    EXPECT_EQ(FileNames(ListRememberedScans(dir.path())), ours);
    // A folder that does not exist yet simply holds no scans.
    EXPECT_TRUE(ListRememberedScans(dir / "missing").empty());
}

// Two branches with the same times lie side by side, so a prune that looked only at age would
// remove files of the wrong one.
TEST(RememberedScansTest, PruneRemovesTheBranchsOldestOnly)
{
    fixture::TempDir dir;
    // Each scan with its summary beside it.
    const auto summary = [&](const char* branch, std::int64_t at) {
        return platform::SummaryPathFor(dir / RememberedScanName(branch, at));
    };
    for (int i = 0; i < 5; ++i) {
        fixture::WriteBytes(dir / RememberedScanName("C:\\x", kNoon + i), "x");
        fixture::WriteBytes(dir / RememberedScanName("C:\\y", kNoon + i), "y");
        fixture::WriteBytes(summary("C:\\x", kNoon + i), "sx");
        fixture::WriteBytes(summary("C:\\y", kNoon + i), "sy");
    }
    // Foreign files, one of them of our pattern but not a regular file, and one close to it.
    fixture::WriteBytes(dir / "C:%5Cx@19700101T000000Z.json.zst.bak", "mine");
    // Time 0 makes this the oldest entry of the branch and the first to go if it were counted, but
    // it is a folder.
    fixture::MakeDirs(dir / RememberedScanName("C:\\x", 0));

    std::string reason;
    ASSERT_TRUE(platform::PruneRememberedScans(dir.path(), "C:\\x", 2, reason)) << reason;
    std::vector<std::string> expected = {
        RememberedScanName("C:\\x", kNoon + 4),
        RememberedScanName("C:\\x", kNoon + 3),
    };
    std::vector<std::string> left;
    for (const auto& scan : ListRememberedScans(dir.path()))
        if (scan.branch == "C:\\x")
            left.push_back(scan.path.substr(scan.path.rfind('/') + 1));
    EXPECT_EQ(left, expected);
    // Two are left of C:\x and five of C:\y.
    EXPECT_EQ(ListRememberedScans(dir.path()).size(), 7u);  // C:\y keeps all five
    EXPECT_EQ(fixture::ReadBytes(dir / "C:%5Cx@19700101T000000Z.json.zst.bak"), "mine");
    struct stat st {};
    EXPECT_EQ(::stat((dir / RememberedScanName("C:\\x", 0)).c_str(), &st), 0);
    // The summaries went with their scans, and only those.
    for (int i = 0; i < 5; ++i) {
        // With a limit of 2 the scans at offsets 3 and 4 stay, so the summaries at 0, 1 and 2 must
        // be gone.
        EXPECT_EQ(::stat(summary("C:\\x", kNoon + i).c_str(), &st) == 0, i >= 3) << i;
        EXPECT_EQ(fixture::ReadBytes(summary("C:\\y", kNoon + i)), "sy") << i;
    }
}

// Past the limit, a file another user owns and one that is held (under another name too: a
// hard link) stay; neither makes room for an older one of ours.
TEST(RememberedScansTest, PruneLeavesOtherUsersFilesAndTheFilesItIsToldToSpare)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    fixture::TempDir dir;
    // A higher number means a newer scan, so name(4) is the newest of the five.
    const auto name = [](int i) { return RememberedScanName("C:\\x", kNoon + i); };
    for (int i = 0; i < 5; ++i)
        fixture::WriteBytes(dir / name(i), "x");
    ASSERT_EQ(::chown((dir / name(4)).c_str(), 65534, 65534), 0);  // nobody's, the newest
    ASSERT_EQ(::chown((dir / name(1)).c_str(), 65534, 65534), 0);
    // The prune is told about held.json.zst and not about name(2), so it must recognise the same
    // file under two names instead of comparing paths.
    ASSERT_EQ(::link((dir / name(2)).c_str(), (dir / "held.json.zst").c_str()), 0);

    std::string reason;
    // The spare list may name a path that does not exist; the call still has to succeed.
    ASSERT_TRUE(platform::PruneRememberedScans(dir.path(), "C:\\x", 1, reason,
                                               {dir / "held.json.zst", dir / "missing"}))
        << reason;
    // Ours newest first: 3 kept, 2 spared, 0 removed; nobody's 4 and 1 untouched.
    std::vector<std::string> left = FileNames(ListRememberedScans(dir.path()));
    EXPECT_EQ(left, (std::vector<std::string>{name(4), name(3), name(2), name(1)}));
}

// Files named in the earlier form must count together with today's for the same branch, or the
// limit would apply to each form separately.
TEST(RememberedScansTest, EarlierNamesWithThoseBytesPlainAreReadAndPrunedWithTheirBranch)
{
    const std::string deep = "C:\\" + std::string(300, 'a');
    // Cut just before an escape: today's colon takes the two bytes the earlier cut left over.
    const std::string cutAtEscape = "C:" + std::string(176, 'a') + "\\" + std::string(50, 'b');
    // Returns the hash with its "~", which both forms share. It works only for branches long
    // enough to be cut: without a "~" the substr would throw.
    const auto hashOf = [](const std::string& branch) {
        const std::string key = platform::RememberedScanBranchKey(branch);
        return key.substr(key.find('~'));
    };
    struct Case {
        std::string branch;
        std::string earlierKey;  // as the names had it before
    };
    // The text before the hash is 180 bytes for the third case, 5 and 175. In the fourth it is
    // 178, because the next escape would need three more. Today's form spends 4 bytes on "C%3A",
    // so there the same 176 letters reach 180 exactly.
    const std::vector<Case> cases = {
        {"C:\\x", "C:%5Cx"},
        {"D:\\a?b|c", "D:%5Ca?b|c"},
        {deep, "C:%5C" + std::string(175, 'a') + hashOf(deep)},
        {cutAtEscape, "C:" + std::string(176, 'a') + hashOf(cutAtEscape)},
    };
    // Borrows the time and suffix from today's name. The last "@" is the separator, since one
    // inside a branch is escaped.
    const auto earlierName = [](const Case& c, std::int64_t at) {
        const std::string today = RememberedScanName(c.branch, at);
        return c.earlierKey + today.substr(today.rfind('@'));
    };
    fixture::TempDir dir;
    // Each branch gets four scans, the two older in the earlier form and the two newer in today's.
    for (const Case& c : cases) {
        fixture::WriteBytes(dir / earlierName(c, kNoon), "x");
        fixture::WriteBytes(dir / earlierName(c, kNoon + 1), "x");
        fixture::WriteBytes(dir / RememberedScanName(c.branch, kNoon + 2), "x");
        fixture::WriteBytes(dir / RememberedScanName(c.branch, kNoon + 3), "x");
    }
    ASSERT_EQ(ListRememberedScans(dir.path()).size(), 4 * cases.size());

    for (const Case& c : cases) {
        // The key is made from the branch in today's form, so finding the earlier files by it
        // shows that both forms lead to the same key.
        const std::string key = platform::RememberedScanBranchKey(c.branch);
        std::string reason;
        // A limit of 3 out of four removes only the scan at noon, which has the earlier form; the
        // one a second later must survive beside today's names.
        ASSERT_TRUE(platform::PruneRememberedScans(dir.path(), c.branch, 3, reason)) << reason;
        std::vector<std::string> left;
        for (const auto& scan : ListRememberedScans(dir.path()))
            if (scan.branchKey == key) {
                left.push_back(scan.path.substr(scan.path.rfind('/') + 1));
                // Only the first 40 characters are compared, because the long branches come back
                // cut.
                EXPECT_EQ(scan.branch.substr(0, 40), c.branch.substr(0, 40));
            }
        const std::vector<std::string> expected = {RememberedScanName(c.branch, kNoon + 3),
                                                   RememberedScanName(c.branch, kNoon + 2),
                                                   earlierName(c, kNoon + 1)};
        EXPECT_EQ(left, expected) << c.earlierKey;
    }
    // One of four went for each branch, so 12 of the 16 files remain.
    EXPECT_EQ(ListRememberedScans(dir.path()).size(), 3 * cases.size());
}

TEST(RememberedScansTest, FolderFollowsXdgStateHome)
{
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied before the first setenv, which may invalidate the pointer. Afterwards saved serves
    // only to tell whether the variable was set.
    const std::string restore = saved ? saved : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(platform::RememberedScansFolder(), "/state/Tallymap/scans");
    ::setenv("XDG_STATE_HOME", "relative", 1);  // ignored
    ::setenv("HOME", "/home/me", 1);
    EXPECT_EQ(platform::RememberedScansFolder(), "/home/me/.local/state/Tallymap/scans");
    ::setenv("HOME", home.c_str(), 1);
    // Put back before the ASSERT lines below, since a failure there leaves the test at once and
    // would skip it.
    if (saved)
        ::setenv("XDG_STATE_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");

    fixture::TempDir dir;
    std::string reason;
    const std::string folder = dir / "a/b/scans";
    ASSERT_TRUE(platform::MakeRememberedScansFolder(folder, reason)) << reason;
    // The second call finds the folder already there, which counts as success.
    ASSERT_TRUE(platform::MakeRememberedScansFolder(folder, reason)) << reason;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may enter the folder or list it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fixture::WriteBytes(dir / "file", "x");
    // The parent is a plain file, so no folder can be made beneath it, and the reason must contain
    // that path to be of use.
    EXPECT_FALSE(platform::MakeRememberedScansFolder(dir / "file/scans", reason));
    EXPECT_NE(reason.find(dir / "file"), std::string::npos) << reason;
}

}  // namespace
