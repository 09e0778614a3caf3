// The Save Results file: its bytes, and writing it whole or not at all.
#include "Fixture.h"
#include "FolderNames.h"

#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "sys/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <set>

using fixture::ReadBytes;
using fixture::WriteBytes;

namespace {

using fixture::FolderNames;

// Sets a file's (or a link's own) modification time to age seconds ago.
void SetAge(const std::string& path, int age)
{
    // Both the access and the modification time are set. The no-follow flag matters for the link
    // made in the stale-temporaries test: without it the age would land on results.txt, which that
    // link points to.
    const timespec when{std::time(nullptr) - age, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The id of a process that has ended.
pid_t GonePid()
{
    // The child ends at once and is then waited for. Until it is reaped, a dead child keeps its
    // process id, and a check such as kill(pid, 0) would still find it.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Each test starts from an empty profile, so a unit, a ShowUnused setting or a pinned M: from one
// test cannot change the text another expects.
class ExportTextTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
};

// The document's results as Save Results writes them, in the document's unit.
std::string ExportText(const CTallymapDoc& doc)
{
    return BuildExportText(doc.Results(), doc.Options().m_nUnits);
}

// The root of C: with Music (1,000,000 bytes) and loose files (234,567) on a drive of
// 524,288,000 bytes with 52,428,800 free.
CScanResults WorkedExample()
{
    // The two entries add up to the branch, 1,000,000 + 234,567 = 1,234,567. Used space is not a
    // field here: the expected text has it as capacity less free, 524,288,000 - 52,428,800 =
    // 471,859,200.
    CScanResults r;
    r.m_strBranch = "C:";
    r.m_bAtRoot = true;
    r.m_dCapacity = 524288000.0;
    r.m_dFreeBytes = 52428800.0;
    r.m_dBranchBytes = 1234567.0;
    r.m_listEntries = {CEntry{EntryKind::Folder, "Music", "Music", 1000000.0, 0},
                       CEntry{EntryKind::LooseFiles, "..Files", {}, 234567.0, 0}};
    return r;
}

TEST_F(ExportTextTest, WorkedExampleByteForByteInEachUnit)
{
    // Units 0, 1 and 2 are bytes, thousands and millions, in steps of 1000 and not 1024. Each
    // figure is rounded to the nearest on its own: 471,859,200 gives 471,859K and 472M, and
    // 234,567 gives 235K and 0M. An entry that rounds to nothing is still listed, and the
    // percentage is the same in every unit.
    const struct {
        int units;
        const char* text;
    } cases[] = {
        {0, "Size of branch = 1,234,567\r\n"
            "C: free = 52,428,800 (10%)\r\n"
            "C: used = 471,859,200\r\n"
            "C: capacity = 524,288,000\r\n"
            "Branch:\tC:\\\r\n"
            "\r\n"
            "Music\t1,000,000\r\n"
            "..Files\t234,567\r\n"},
        {1, "Size of branch = 1,235K\r\n"
            "C: free = 52,429K (10%)\r\n"
            "C: used = 471,859K\r\n"
            "C: capacity = 524,288K\r\n"
            "Branch:\tC:\\\r\n"
            "\r\n"
            "Music\t1,000K\r\n"
            "..Files\t235K\r\n"},
        {2, "Size of branch = 1M\r\n"
            "C: free = 52M (10%)\r\n"
            "C: used = 472M\r\n"
            "C: capacity = 524M\r\n"
            "Branch:\tC:\\\r\n"
            "\r\n"
            "Music\t1M\r\n"
            "..Files\t0M\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildExportText(WorkedExample(), c.units), c.text) << "unit " << c.units;
    }
}

TEST_F(ExportTextTest, AStoppedScanEndsWithOneLineThatSaysSo)
{
    // The same results are exported twice with only the flag changed, so the closing line has to
    // be the sole difference and the partial figures above it stay as they were.
    CScanResults r = WorkedExample();
    const std::string whole = BuildExportText(r, 0);
    r.m_bIncomplete = true;
    EXPECT_EQ(BuildExportText(r, 0), whole + "Scan stopped: the figures are incomplete\r\n");
}

TEST_F(ExportTextTest, ScannedRootListsEntriesAndPseudoEntriesInSortedOrder)
{
    // Loose files outweigh one folder, so "..Files" sorts between folders; the free space
    // of the test's file system takes its own place among them.
    const fixture::TempDir root;
    // The folder on disk is SMALL but the expected entry is Small, so this also covers how an
    // all-capitals name is shown. Its 1600 bytes lie one level down and must still count towards
    // it.
    fixture::MakeDirs(root / "Big");
    fixture::MakeFile(root / "Big/a.bin", 9000);
    fixture::MakeDirs(root / "SMALL/deeper");
    fixture::MakeFile(root / "SMALL/deeper/b.bin", 1600);
    fixture::MakeFile(root / "loose.bin", 4000);
    fixture::PinDrive('M', root.path());
    // ShowUnused adds the free-space entry to the list, and Num 1 selects thousands. Both are
    // written before the document below is created.
    fixture::SetProfile("Option", "ShowUnused", "1");
    fixture::SetProfile("Option", "Num", "1");

    CTallymapDoc doc;
    fixture::ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "M:");
    ASSERT_TRUE(doc.HaveResults());
    ASSERT_GT(doc.Results().m_dFreeBytes, 0.0);

    // Free space differs from machine to machine, so its place in the list can't be written down
    // beforehand. It is taken from the scan's own results, not asked for again, because it may
    // change between two queries.
    std::vector<std::pair<double, std::string>> expected = {
        {9000, "Big\t9K"},
        {4000, "..Files\t4K"},
        {1600, "Small\t2K"},
        {doc.Results().m_dFreeBytes,
         "..Free on M:\t" + doc.Options().FormatSize(doc.Results().m_dFreeBytes)}};
    // Largest first. For equal sizes the stable sort keeps the order of the list above.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    // Free, used and capacity depend on the machine, so those header lines come from the results
    // themselves. The branch size is known and is checked apart: 9000 + 4000 + 1600 = 14,600,
    // which rounds to 15K.
    const CReportLines lines = doc.Results().ExportLines(doc.Options().m_nUnits);
    std::string text = lines.branchSize + "\r\n" + lines.free + "\r\n" + lines.used + "\r\n" +
                       lines.capacity + "\r\n" + "Branch:\tM:\\\r\n\r\n";
    for (const auto& e : expected)
        text += e.second + "\r\n";
    EXPECT_EQ(lines.branchSize, "Size of branch = 15K");
    EXPECT_EQ(ExportText(doc), text);
}

TEST_F(ExportTextTest, BranchWithoutFoldersHoldsHeaderAndLooseFilesOnly)
{
    const fixture::TempDir root;
    fixture::MakeDirs(root / "Leaf");
    fixture::MakeFile(root / "Leaf/only.txt", 1234);
    fixture::PinDrive('M', root.path());

    CTallymapDoc doc;
    fixture::ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "M:\\Leaf");
    ASSERT_TRUE(doc.HaveResults());
    const std::string text = ExportText(doc);
    // The text up to the first line break is the size line. The profile sets no unit in this test,
    // and the size comes out in plain bytes.
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Size of branch = 1,234");
    EXPECT_NE(text.find("\r\nBranch:\tM:\\Leaf\r\n\r\n..Files\t1,234\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);  // six header lines, one entry
    // Together with the exact text above, equal counts guard against a line that ends in a bare
    // line feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(text.begin(), text.end(), '\r'));
}

TEST_F(ExportTextTest, TabsAndLineBreaksInNamesExportAsQuestionMarks)
{
    // In the entries and in the branch line alike; the branch line's own tab stays.
    const fixture::TempDir root;
    // Both levels carry a tab, a carriage return and a line feed, so the scanned branch and the
    // entry inside it are tested at once. The inner name also ends in a line feed, where trimming
    // would show.
    fixture::MakeDirs(root / "two\nlines\tand\rmore/x\ty\rz\n");
    fixture::MakeFile(root / "two\nlines\tand\rmore/x\ty\rz\n/f", 10);
    fixture::PinDrive('M', root.path());

    CTallymapDoc doc;
    fixture::ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "M:\\two\nlines\tand\rmore");
    ASSERT_TRUE(doc.HaveResults());
    const std::string text = ExportText(doc);
    // Each such character becomes one question mark, so x, tab, y, return, z, line feed reads
    // x?y?z?. The loose-files entry is listed with 0 although the branch has no files of its own.
    EXPECT_NE(text.find("\r\nBranch:\tM:\\two?lines?and?more\r\n\r\nx?y?z?\t10\r\n..Files\t0\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 3);  // the branch line's, one per entry
    // Six header lines, counting the blank one, and two entries. A line feed let through from a
    // name would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

class WriteExportTest : public ::testing::Test {
protected:
    // Googletest makes a new fixture object for each test, so every test has its own folder,
    // removed when the object goes. That is why the tests can compare the folder's whole content.
    const fixture::TempDir dir;
    std::string reason;
};

TEST_F(WriteExportTest, CreatesOrReplacesTheFileAndLeavesNothingElse)
{
    const std::string path = dir / "results.txt";
    ASSERT_TRUE(WriteExportFile(path, "first\r\n", reason)) << reason;
    EXPECT_EQ(ReadBytes(path), "first\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put straight back. With a
    // mask of 022, for example, the new file must have 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as any new file, not a private temporary

    // An existing file: replaced whole, its permissions kept.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(WriteExportFile(path, "second, longer\r\n", reason)) << reason;
    EXPECT_EQ(ReadBytes(path), "second, longer\r\n");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The whole listing is compared, so a temporary left by either save would show up here.
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"results.txt"});
}

TEST_F(WriteExportTest, WritesThroughASymbolicLink)
{
    fixture::MakeDirs(dir / "real");
    WriteBytes(dir / "real/out.txt", "old");
    // The link's text is relative and counts from the link's own folder, not from the working
    // directory.
    ASSERT_EQ(::symlink("real/out.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_TRUE(WriteExportFile(dir / "link.txt", "new", reason)) << reason;
    struct stat st {};
    // lstat looks at the link itself. A save that renamed a new file over the given path would
    // have left a plain file here and the old text in real/out.txt.
    ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(dir / "real/out.txt"), "new");

    // A link to a file not made yet, through a second link: the file is made where it points.
    ASSERT_EQ(::symlink("real/later.txt", (dir / "later.txt").c_str()), 0);
    // The chain is again.txt, an absolute link to later.txt, which is a relative link to
    // real/later.txt, and that does not exist yet. Both kinds of link have to be followed, down to
    // a missing end.
    ASSERT_EQ(::symlink((dir / "later.txt").c_str(), (dir / "again.txt").c_str()), 0);
    ASSERT_TRUE(WriteExportFile(dir / "again.txt", "made", reason)) << reason;
    EXPECT_EQ(ReadBytes(dir / "real/later.txt"), "made");
    ASSERT_EQ(::lstat((dir / "again.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(WriteExportTest, UnwritableTargetsFailWithTheReasonAndKeepAnEarlierFile)
{
    const std::string earlier = dir / "earlier.txt";
    WriteBytes(earlier, "earlier content\r\n");
    fixture::MakeDirs(dir / "folder.txt");

    // A missing parent folder, a folder in the file's place and an empty path. The same reason
    // string is used for all three, so each failed save must replace what the one before left
    // there.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir / "missing/results.txt", "No such file or directory"},
        {dir / "folder.txt", "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(WriteExportFile(c.path, "text\r\n", reason)) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
    }
    EXPECT_EQ(ReadBytes(earlier), "earlier content\r\n");
    // The folder that stood in the way must be empty too: a temporary could have been left inside
    // it as well as beside it.
    EXPECT_TRUE(FolderNames(dir / "folder.txt").empty());
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"earlier.txt", "folder.txt"}));
}

TEST_F(WriteExportTest, TargetsTheUserMayNotWriteAreRefusedWithTheReason)
{
    // Permissions do not bind root, so as root the saves run as user nobody.
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && !nobody)
        GTEST_SKIP() << "running as root and there is no user nobody to run as";
    // As an ordinary user these are the caller's own ids, and the chown calls below change
    // nothing.
    const uid_t user = ::geteuid() == 0 ? nobody->pw_uid : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? nobody->pw_gid : ::getegid();
    // mkdtemp makes the folder with mode 0700, so nobody could not even enter it while root owns
    // it. Each save would then fail for that reason and not for the one under test.
    ASSERT_EQ(::chown(dir.path().c_str(), user, group), 0);

    fixture::MakeDirs(dir / "open");
    WriteBytes(dir / "open/read-only.txt", "kept\r\n");
    fixture::MakeDirs(dir / "locked");
    WriteBytes(dir / "locked/results.txt", "kept\r\n");
    for (const char* path : {"open", "open/read-only.txt", "locked", "locked/results.txt"})
        ASSERT_EQ(::chown((dir / path).c_str(), user, group), 0);
    ASSERT_EQ(::chmod((dir / "open/read-only.txt").c_str(), 0444), 0);
    // Mode 0555 on the folder forbids making or renaming entries in it, though results.txt inside
    // could still be written. It comes last because an ordinary user could not create the file
    // after it.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    if (::geteuid() == 0) {  // a writable mode, but the file is another user's
        // The folder belongs to nobody, so a rename over this file would be allowed. The refusal
        // has to come from the file's own permissions.
        WriteBytes(dir / "open/roots.txt", "kept\r\n");
        ASSERT_EQ(::chmod((dir / "open/roots.txt").c_str(), 0644), 0);
    }

    const struct {
        const char* path;
        const char* reason;
        bool rootOnly;
    } cases[] = {
        {"open/read-only.txt", "The file is read-only", false},
        {"open/roots.txt", "Permission denied", true},
        {"locked/results.txt", "Permission denied", false},  // its folder is not ours to write
        {"locked/new.txt", "Permission denied", false},
    };
    for (const auto& c : cases) {
        // roots.txt exists only when the test runs as root. For an ordinary user the path would be
        // free and the save would simply create it.
        if (c.rootOnly && ::geteuid() != 0)
            continue;
        // As root the save runs in a child process, so a reason stored in the fixture's member
        // would be lost with it. The reason is passed back as the result instead, and "written"
        // marks a save that was wrongly let through.
        const std::optional<std::string> got = fixture::AsNobody([&] {
            std::string why;
            return WriteExportFile(dir / c.path, "text\r\n", why) ? std::string("written") : why;
        });
        ASSERT_TRUE(got) << "the save could not run as user nobody";
        EXPECT_EQ(*got, c.reason) << c.path;
    }
    EXPECT_EQ(ReadBytes(dir / "open/read-only.txt"), "kept\r\n");
    EXPECT_EQ(ReadBytes(dir / "locked/results.txt"), "kept\r\n");
    std::set<std::string> open{"read-only.txt"};
    if (::geteuid() == 0) {
        EXPECT_EQ(ReadBytes(dir / "open/roots.txt"), "kept\r\n");
        open.insert("roots.txt");
    }
    // A refused save must leave no temporary behind, even in the folder where nobody is able to
    // create one.
    EXPECT_EQ(FolderNames(dir / "open"), open);
    EXPECT_EQ(FolderNames(dir / "locked"), std::set<std::string>{"results.txt"});
}

TEST_F(WriteExportTest, AReplacedFileKeepsItsModeAndOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "there is no user nobody to give the file to";
    const std::string path = dir / "results.txt";
    const struct {
        mode_t mode;
    } cases[] = {{0640}, {0444}, {02755}};  // root may replace a read-only file; it stays so
    for (const auto& c : cases) {
        WriteBytes(path, "old\r\n");
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        // The mode is set after the owner because a change of owner can clear the set-group-id
        // bit, which the 02755 case needs.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_TRUE(WriteExportFile(path, "new\r\n", reason)) << reason;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask 07777 takes in the set-id bits. With 0777, a replacement that lost the 2 of
        // 02755 would pass.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_gid, nobody->pw_gid);
        EXPECT_EQ(ReadBytes(path), "new\r\n");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
}

TEST_F(WriteExportTest, AFileWithSeveralLinksIsRewrittenInPlace)
{
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    WriteBytes(a, "an earlier and longer text\r\n");
    // Two names now share one file. Renaming a new file over a.txt would leave b.txt with the old
    // text, so this target must be written in place.
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(a.c_str(), &before), 0);

    // The first text is shorter than the 28 bytes already there, so the file has to be cut or an
    // old tail would remain. The second makes it grow to 100,000 bytes.
    for (const std::string& text : {std::string("short\r\n"), std::string(100000, 'x')}) {
        ASSERT_TRUE(WriteExportFile(a, text, reason)) << reason;
        // Read through the other name, which shows the new text only if both names still lead to
        // the same file.
        EXPECT_EQ(ReadBytes(b), text);
        struct stat st {};
        ASSERT_EQ(::stat(b.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, before.st_ino);
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(WriteExportTest, ALongNameSavesAndLeavesNothingElse)
{
    // 255 bytes is the longest name common Linux file systems accept, so a temporary called after
    // the target with anything added would be refused. The second save covers replacing as well as
    // creating.
    const std::string name(255, 'n');
    ASSERT_TRUE(WriteExportFile(dir / name, "one\r\n", reason)) << reason;
    ASSERT_TRUE(WriteExportFile(dir / name, "two\r\n", reason)) << reason;
    EXPECT_EQ(ReadBytes(dir / name), "two\r\n");
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{name});
}

// Where temporaries are named (a file system without unnamed files).
TEST_F(WriteExportTest, AWriterKilledPartWayLeavesATemporaryTheNextSaveRemoves)
{
    const std::string path = dir / "results.txt";
    WriteBytes(path, "earlier content\r\n");
    // A file-size limit whose signal ends the process: killed in the middle of the write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The write of 100,000 bytes goes past 4096, which raises SIGXFSZ. Limits and signal
        // settings belong to the child, so the test process itself is untouched.
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The default action of SIGXFSZ also dumps core. A zero core limit keeps that file from
        // being written.
        struct rlimit noCore {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        // An unnamed temporary would vanish with its process and leave nothing to find. The switch
        // is thrown in the child alone, so the saves below run with the parent's setting.
        platform::UseUnnamedTemporaries(false);
        std::string why;
        WriteExportFile(path, std::string(100000, 'x'), why);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that reached _exit(0) was not killed during its write, and the checks below would
    // then prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(ReadBytes(path), "earlier content\r\n");

    std::set<std::string> names = FolderNames(dir.path());
    names.erase("results.txt");
    ASSERT_EQ(names.size(), 1u);
    const std::string debris = *names.begin();
    // The name is a dot, the target's name, the id of the process that wrote it and six characters
    // from a-z and 0-9. The id is the child's, not that of this test.
    EXPECT_TRUE(std::regex_match(debris, std::regex("\\.results\\.txt\\.tallymap-" +
                                                    std::to_string(child) + "-[a-z0-9]{6}\\.tmp")))
        << debris;

    // Fresh, it might still be written: kept. Untouched for two minutes: debris.
    ASSERT_TRUE(WriteExportFile(path, "second\r\n", reason)) << reason;
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"results.txt", debris}));
    // The child has been waited for, so its id is free. With the age now at two minutes, both
    // conditions for removal hold.
    SetAge(dir / debris, 120);
    ASSERT_TRUE(WriteExportFile(path, "third\r\n", reason)) << reason;
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"results.txt"});
    EXPECT_EQ(ReadBytes(path), "third\r\n");
}

TEST_F(WriteExportTest, OnlyStaleTemporariesOfOursForTheTargetAreRemoved)
{
    const std::string gone = std::to_string(GonePid());
    const std::string mine = ".results.txt.tallymap-";
    const int minutes = 60, day = 24 * 60 * 60;
    // Removal needs the exact name form, some age, and a writer that is gone. Process 1 is always
    // running, so its file is kept at two minutes and goes only at two days. The names further
    // down each miss the form by one detail, such as five characters, capitals, a further suffix,
    // a missing id or another target.
    const struct {
        std::string name;
        int age;
        bool removed;
    } cases[] = {
        {mine + gone + "-abc123.tmp", 2 * minutes, true},
        {mine + "1-abc123.tmp", 2 * minutes, false},  // its writer may be running still
        {mine + "1-abc124.tmp", 2 * day, true},       // abandoned, whoever has the id now
        {mine + gone + "-abc125.tmp", 5, false},      // fresh
        {mine + gone + "-abc12.tmp", 2 * minutes, false},
        {mine + gone + "-ABC123.tmp", 2 * minutes, false},
        {mine + gone + "-abc123.tmp.bak", 2 * minutes, false},
        {mine + "x" + gone + "-abc123.tmp", 2 * minutes, false},
        {mine + "-abc123.tmp", 2 * minutes, false},
        {".other.txt.tallymap-" + gone + "-abc123.tmp", 2 * minutes, false},
        {"results.txt.tallymap-" + gone + "-abc123.tmp", 2 * minutes, false},
        {".results.txt." + gone + ".tmp", 2 * minutes, false},
    };
    std::set<std::string> kept{"results.txt"};
    for (const auto& c : cases) {
        WriteBytes(dir / c.name, "x");
        // The age is set after the write, which would otherwise move the modification time back to
        // now.
        SetAge(dir / c.name, c.age);
        if (!c.removed)
            kept.insert(c.name);
    }
    // Only files: a folder or a link of that name stays, and so does a file of another user.
    const std::string folder = mine + gone + "-dir000.tmp", link = mine + gone + "-lnk000.tmp";
    fixture::MakeDirs(dir / folder);
    ASSERT_EQ(::symlink("results.txt", (dir / link).c_str()), 0);
    SetAge(dir / folder, 2 * day);
    SetAge(dir / link, 2 * day);
    kept.insert({folder, link});
    // Giving a file away needs root. Root could also delete it, so it is the owner that must keep
    // it, not a failed unlink.
    if (const passwd* nobody = ::getpwnam("nobody"); nobody && ::geteuid() == 0) {
        const std::string theirs = mine + gone + "-usr000.tmp";
        WriteBytes(dir / theirs, "x");
        ASSERT_EQ(::chown((dir / theirs).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        SetAge(dir / theirs, 2 * day);
        kept.insert(theirs);
    }

    // One save does all the sweeping, and results.txt is created by it, which is why that name is
    // in the expected set from the start.
    ASSERT_TRUE(WriteExportFile(dir / "results.txt", "new\r\n", reason)) << reason;
    EXPECT_EQ(FolderNames(dir.path()), kept);
}

TEST_F(WriteExportTest, AWriteThatFailsHalfwayLeavesTheEarlierFileWhole)
{
    // A file-size limit stands in for a full disk: the write stops with an error part-way.
    const std::string path = dir / "results.txt";
    WriteBytes(path, "earlier content\r\n");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring the signal makes the write return the error EFBIG. By default the signal would end
    // the whole test program.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // root.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    // The result is kept and checked only after the limit and the handler are back, since the
    // limit applies to any file this process writes, a test log included.
    const bool written = WriteExportFile(path, std::string(100000, 'x'), reason);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(ReadBytes(path), "earlier content\r\n");
    // The part written before the error must be cleared away by the failed save itself.
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"results.txt"});
}

}  // namespace
