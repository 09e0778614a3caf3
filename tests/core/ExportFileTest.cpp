// The Save Results file: its bytes, and writing it whole or not at all.
#include "Fixture.h"

#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

using fixture::RecorderHost;

namespace {

using fixture::ReadFile;

void WriteRaw(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> FolderNames(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(dir);
    }
    return names;
}

class ExportTextTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
    RecorderHost host;
};

// The root of C: with Music (1,000,000 bytes) and loose files (234,567) on a drive of
// 524,288,000 bytes with 52,428,800 free.
CScanResults WorkedExample(int nUnits)
{
    CScanResults r;
    r.m_strBranch = "C:";
    r.m_bAtRoot = true;
    r.m_dCapacity = 524288000.0;
    r.m_dFreeBytes = 52428800.0;
    r.m_dBranchBytes = 1234567.0;
    r.m_listNames = {"Music", "..Files"};
    r.m_listSizes = {1000000.0, 234567.0};
    r.BuildResults(nUnits);
    return r;
}

TEST_F(ExportTextTest, WorkedExampleByteForByteInEachUnit)
{
    const struct {
        int units;
        const char* text;
    } cases[] = {
        {0,
         "Size of branch = 1,234,567\r\n"
         "C: free = 52,428,800 (10%)\r\n"
         "C: used = 471,859,200\r\n"
         "C: capacity = 524,288,000\r\n"
         "Branch:\tC:\\\r\n"
         "\r\n"
         "Music\t1,000,000\r\n"
         "..Files\t234,567\r\n"},
        {1,
         "Size of branch = 1,235K\r\n"
         "C: free = 52,429K (10%)\r\n"
         "C: used = 471,859K\r\n"
         "C: capacity = 524,288K\r\n"
         "Branch:\tC:\\\r\n"
         "\r\n"
         "Music\t1,000K\r\n"
         "..Files\t235K\r\n"},
        {2,
         "Size of branch = 1M\r\n"
         "C: free = 52M (10%)\r\n"
         "C: used = 472M\r\n"
         "C: capacity = 524M\r\n"
         "Branch:\tC:\\\r\n"
         "\r\n"
         "Music\t1M\r\n"
         "..Files\t0M\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildExportText(WorkedExample(c.units), c.units), c.text) << "unit " << c.units;
    }
}

TEST_F(ExportTextTest, AStoppedScanEndsWithOneLineThatSaysSo)
{
    CScanResults r = WorkedExample(0);
    const std::string whole = BuildExportText(r, 0);
    r.m_bIncomplete = true;
    EXPECT_EQ(BuildExportText(r, 0), whole + "Scan stopped: the figures are incomplete\r\n");
}

TEST_F(ExportTextTest, ScannedRootListsEntriesAndPseudoEntriesInSortedOrder)
{
    // Loose files outweigh one folder, so "..Files" sorts between folders; the free space
    // of the test's file system takes its own place among them.
    const fixture::TempDir root;
    fixture::MakeDirs(root / "Big");
    fixture::MakeFile(root / "Big/a.bin", 9000);
    fixture::MakeDirs(root / "SMALL/deeper");
    fixture::MakeFile(root / "SMALL/deeper/b.bin", 1600);
    fixture::MakeFile(root / "loose.bin", 4000);
    fixture::PinDrive('M', root.path());
    fixture::SetProfile("Option", "ShowUnused", "1");
    fixture::SetProfile("Option", "Num", "1");

    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "M:");
    ASSERT_TRUE(doc.HaveResults());
    ASSERT_GT(doc.Results().m_dFreeBytes, 0.0);

    std::vector<std::pair<double, std::string>> expected = {
        {9000, "Big\t9K"}, {4000, "..Files\t4K"}, {1600, "Small\t2K"},
        {doc.Results().m_dFreeBytes, "..Free on M:\t" + doc.FormatSize(doc.Results().m_dFreeBytes)}};
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    std::string text = doc.Results().m_strExportBranchSize + "\r\n" + doc.Results().m_strExportFree + "\r\n" +
                       doc.Results().m_strExportUsed + "\r\n" + doc.Results().m_strExportCapacity + "\r\n" +
                       "Branch:\tM:\\\r\n\r\n";
    for (const auto& e : expected)
        text += e.second + "\r\n";
    EXPECT_EQ(doc.Results().m_strExportBranchSize, "Size of branch = 15K");
    EXPECT_EQ(BuildExportText(doc), text);
}

TEST_F(ExportTextTest, BranchWithoutFoldersHoldsHeaderAndLooseFilesOnly)
{
    const fixture::TempDir root;
    fixture::MakeDirs(root / "Leaf");
    fixture::MakeFile(root / "Leaf/only.txt", 1234);
    fixture::PinDrive('M', root.path());

    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "M:\\Leaf");
    ASSERT_TRUE(doc.HaveResults());
    const std::string text = BuildExportText(doc);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Size of branch = 1,234");
    EXPECT_NE(text.find("\r\nBranch:\tM:\\Leaf\r\n\r\n..Files\t1,234\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);  // six header lines, one entry
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
}

TEST_F(ExportTextTest, LineBreaksAndTabsInNamesKeepEachEntryOnOneLine)
{
    const fixture::TempDir root;
    fixture::MakeDirs(root / "two\nlines/x\ty");
    fixture::MakeFile(root / "two\nlines/x\ty/f", 10);
    fixture::PinDrive('M', root.path());

    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "M:\\two\nlines");
    ASSERT_TRUE(doc.HaveResults());
    const std::string text = BuildExportText(doc);
    EXPECT_NE(text.find("\r\nBranch:\tM:\\two?lines\r\n\r\nx?y\t10\r\n..Files\t0\r\n"),
              std::string::npos)
        << text;
}

class WriteExportTest : public ::testing::Test {
protected:
    const fixture::TempDir dir;
    std::string reason;
};

TEST_F(WriteExportTest, CreatesOrReplacesTheFileAndLeavesNothingElse)
{
    const std::string path = dir / "results.txt";
    ASSERT_TRUE(WriteExportFile(path, "first\r\n", reason)) << reason;
    EXPECT_EQ(ReadFile(path), "first\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as any new file, not a private temporary

    // An existing file: replaced whole, its permissions kept.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(WriteExportFile(path, "second, longer\r\n", reason)) << reason;
    EXPECT_EQ(ReadFile(path), "second, longer\r\n");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"results.txt"});
}

TEST_F(WriteExportTest, WritesThroughASymbolicLink)
{
    fixture::MakeDirs(dir / "real");
    WriteRaw(dir / "real/out.txt", "old");
    ASSERT_EQ(::symlink("real/out.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_TRUE(WriteExportFile(dir / "link.txt", "new", reason)) << reason;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(dir / "real/out.txt"), "new");
}

TEST_F(WriteExportTest, UnwritableTargetsFailWithTheReasonAndKeepAnEarlierFile)
{
    const std::string earlier = dir / "earlier.txt";
    WriteRaw(earlier, "earlier content\r\n");
    fixture::MakeDirs(dir / "folder.txt");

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
    EXPECT_EQ(ReadFile(earlier), "earlier content\r\n");
    EXPECT_TRUE(FolderNames(dir / "folder.txt").empty());
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"earlier.txt", "folder.txt"}));
}

TEST_F(WriteExportTest, AFolderWithoutWritePermissionKeepsItsEarlierFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    fixture::MakeDirs(dir / "locked");
    WriteRaw(dir / "locked/results.txt", "kept\r\n");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    EXPECT_FALSE(WriteExportFile(dir / "locked/results.txt", "text\r\n", reason));
    EXPECT_EQ(reason, "Permission denied");
    EXPECT_EQ(ReadFile(dir / "locked/results.txt"), "kept\r\n");
    EXPECT_EQ(FolderNames(dir / "locked"), std::set<std::string>{"results.txt"});
}

TEST_F(WriteExportTest, AWriteThatFailsHalfwayLeavesTheEarlierFileWhole)
{
    // A file-size limit stands in for a full disk: the write stops with an error part-way.
    const std::string path = dir / "results.txt";
    WriteRaw(path, "earlier content\r\n");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const bool written = WriteExportFile(path, std::string(100000, 'x'), reason);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(ReadFile(path), "earlier content\r\n");
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"results.txt"});
}

} // namespace
