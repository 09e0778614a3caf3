#include "Fixture.h"

#include "document/Removal.h"
#include "document/BranchFiles.h"
#include "document/TallymapDoc.h"
#include "fs/Drives.h"
#include "scan/ScanEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

using fixture::At;
using fixture::MakeDirs;
using fixture::MakeFile;
using fixture::ScanRecorder;
using fixture::TempDir;
using How = CTallymapDoc::Showing::How;

namespace {

// "name size" of each file lying directly in folder, largest first.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::pair<std::uint64_t, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace_back(entry.file_size(), entry.path().filename().string());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> lines;
    for (const auto& [size, name] : files)
        lines.push_back(name + " " + std::to_string(size));
    return lines;
}

// The file entries the results show, in their order.
std::vector<std::string> FileEntries(const CScanResults& r)
{
    std::vector<std::string> lines;
    for (const CEntry& e : r.m_listEntries)
        if (e.kind == EntryKind::File)
            lines.push_back(e.strName + " " + std::to_string(std::uint64_t(e.dBytes)));
    return lines;
}

// "SIZE PATH" of find below folder, largest first.
std::vector<std::string> Find(const std::string& folder)
{
    std::vector<std::pair<std::uint64_t, std::string>> files;
    FILE* pipe = ::popen(("find '" + folder + "' -type f -printf '%s %p\\n'").c_str(), "r");
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        text.pop_back();
        const std::size_t space = text.find(' ');
        files.emplace_back(std::stoull(text.substr(0, space)), text.substr(space + 1));
    }
    if (pipe)
        ::pclose(pipe);
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> lines;
    for (const auto& [size, path] : files)
        lines.push_back(std::to_string(size) + " " + path);
    return lines;
}

std::vector<std::string> Lines(const CBranchFiles::LargestFiles& largest)
{
    std::vector<std::string> lines;
    for (const CBranchFiles::LargeFile& f : largest.files)
        lines.push_back(std::to_string(std::uint64_t(f.dBytes)) + " " +
                        platform::NativePath(f.path).value_or("?"));
    return lines;
}

struct NoProgress final : platform::FolderVisitor {
    bool FolderSummed(const platform::ProgressText&) override { return true; }
};

// What the window does for Largest Files when memory cannot say: a walk of its own.
CBranchFiles::LargestFiles WalkLargest(CTallymapDoc& doc)
{
    const platform::ScanRequest request = CBranchFiles(doc).LargestFilesRequest();
    platform::ScanEngine engine;
    engine.Prepare();
    platform::KeptTotals kept;
    NoProgress progress;
    EXPECT_TRUE(engine.Run(request, progress, &kept).kept);
    return CBranchFiles::LargestFromTotals(kept, 0, doc.Results().m_branch.letter,
                                           doc.Results().m_bDiskUsage);
}

class DocFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        // A leaf folder of 300 files (more than are shown one by one), a tree of others.
        MakeDirs(dir / "drive/a/leaf");
        for (int i = 0; i < 300; ++i)
            MakeFile(dir / ("drive/a/leaf/f" + std::to_string(i)), 1000 + 7 * i);
        for (int d = 0; d < 30; ++d) {
            const std::string folder =
                dir / ("drive/a/b" + std::to_string(d % 4) + "/c" + std::to_string(d));
            MakeDirs(folder);
            for (int i = 0; i < 9; ++i)
                MakeFile(folder + "/g" + std::to_string(i), 5000 + 131 * d + 17 * i);
        }
        MakeFile(dir / "drive/a/loose", 123456);
        fixture::PinDrive('T', dir / "drive");
    }

    void ScanAndDrill(CTallymapDoc& doc, ScanRecorder& rec, const std::string& branch)
    {
        fixture::Scan(doc, rec, "T:");
        ASSERT_FALSE(doc.Kept().empty());
        doc.SetBranch(At(branch));
        ASSERT_EQ(rec.ShowBranch().how, How::Shown);
    }

    // The branch's files as the window gets them: from memory, else one listing.
    CBranchFiles::Listing BranchFiles(CTallymapDoc& doc, bool& fromDisk)
    {
        CBranchFiles::Listing files = CBranchFiles(doc).KeptBranchFiles();
        fromDisk = !files.bKnown;
        if (fromDisk)
            files =
                CBranchFiles::ReadBranchFiles(doc.Results().m_branch, doc.Results().m_bDiskUsage)
                    .value_or(CBranchFiles::Listing{});
        return files;
    }

    TempDir dir;
};

}  // namespace

// Show Files of a leaf folder lists its files, largest first, from memory when the scan
// kept them all and from the disk when it did not; past the most shown, one entry holds the
// rest, and the entries add up to what "..Files" said.
TEST_F(DocFilesTest, ShowFilesInALeafFolderEqualsItsListing)
{
    const std::vector<std::string> listing = Listing(dir / "drive/a/leaf");
    ASSERT_EQ(listing.size(), 300u);
    for (const std::size_t budget : {platform::kKeptFilesBudget, std::size_t(50)}) {
        SCOPED_TRACE(budget);
        CTallymapDoc doc;
        {
            CDocOptions options = doc.Options();
            options.m_nKeepFiles = budget;
            doc.SetOptions(options);
        }
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, "T:\\a\\leaf");
        const double loose = doc.Results().m_dLooseBytes;
        bool fromDisk = false;
        const CBranchFiles::Listing files = BranchFiles(doc, fromDisk);
        EXPECT_EQ(fromDisk, budget < 300);
        CBranchFiles(doc).ShowFilesInResults(files);
        const CScanResults& r = doc.Results();
        EXPECT_TRUE(ShowsFiles(r));
        EXPECT_EQ(FileEntries(r),
                  std::vector<std::string>(listing.begin(), listing.begin() + kShownFilesMost));
        double sum = 0;
        const CEntry* other = nullptr;
        for (const CEntry& e : r.m_listEntries) {
            sum += e.dBytes;
            if (e.kind == EntryKind::OtherFiles)
                other = &e;
            EXPECT_NE(e.kind, EntryKind::LooseFiles);
        }
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->strName, "..Other files");
        EXPECT_EQ(other->nFiles, 300 - kShownFilesMost);
        EXPECT_EQ(sum, loose);
        CBranchFiles(doc).HideFilesInResults();
        EXPECT_FALSE(ShowsFiles(doc.Results()));
        EXPECT_NE(fixture::EntryNamed(doc.Results(), "..Files"), nullptr);
    }
}

// Largest Files of a branch equals a sort of what find lists below it: from memory when the
// kept files prove it, else from a walk of its own, however few the scan kept.
TEST_F(DocFilesTest, LargestFilesOfABranchEqualFind)
{
    for (const std::size_t budget : {platform::kKeptFilesBudget, std::size_t(40), std::size_t(3)}) {
        for (const char* branch : {"T:", "T:\\a", "T:\\a\\b2"}) {
            SCOPED_TRACE(std::to_string(budget) + " " + branch);
            CTallymapDoc doc;
            {
                CDocOptions options = doc.Options();
                options.m_nKeepFiles = budget;
                doc.SetOptions(options);
            }
            ScanRecorder rec(doc);
            ScanAndDrill(doc, rec, branch);
            std::vector<std::string> expected =
                Find(platform::NativePath(doc.Results().m_branch).value());
            expected.resize(std::min<std::size_t>(expected.size(), 100));
            const CBranchFiles::LargestFiles kept = CBranchFiles(doc).KeptLargestFiles();
            if (budget == platform::kKeptFilesBudget)
                EXPECT_TRUE(kept.bExact);
            if (budget == 3)
                EXPECT_FALSE(kept.bExact);
            if (kept.bExact) {
                EXPECT_EQ(Lines(kept), expected);
            }
            const CBranchFiles::LargestFiles walked = WalkLargest(doc);
            EXPECT_TRUE(walked.bExact);
            EXPECT_EQ(Lines(walked), expected);
        }
    }
}

// Each of the largest files carries the other measure too, from memory and from a walk of its
// own: a sparse file of 2,000,000,000 bytes takes nothing on disk, a written one its blocks.
TEST_F(DocFilesTest, LargestFilesCarryBothMeasures)
{
    const std::string sparse = dir / "drive/a/b2/sparse.iso";
    const std::string written = dir / "drive/a/b2/c2/written.bin";
    MakeFile(sparse, 2'000'000'000);
    fixture::WriteBytes(written, std::string(10000, 'w'));
    struct stat st;
    ASSERT_EQ(::stat(sparse.c_str(), &st), 0);
    ASSERT_EQ(st.st_blocks, 0);  // the file system keeps holes
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    const double writtenDisk = double(st.st_blocks) * 512;
    ASSERT_GT(writtenDisk, 0);

    for (const bool bDiskUsage : {false, true}) {
        CTallymapDoc doc;
        CDocOptions options = doc.Options();
        options.m_scan.diskUsage = bDiskUsage;
        doc.SetOptions(options);
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, "T:\\a\\b2");
        const CBranchFiles::LargestFiles kept = CBranchFiles(doc).KeptLargestFiles();
        ASSERT_TRUE(kept.bExact);
        for (const CBranchFiles::LargestFiles& largest : {kept, WalkLargest(doc)}) {
            // "bytes/on disk" of each of the two, by the measure shown and the other.
            std::map<std::string, std::string> figures;
            for (const CBranchFiles::LargeFile& f : largest.files)
                figures[f.strName] = std::to_string(std::uint64_t(f.dBytes)) + "/" +
                                     std::to_string(std::uint64_t(f.dOtherBytes));
            SCOPED_TRACE(bDiskUsage ? "on disk" : "bytes");
            EXPECT_EQ(figures["sparse.iso"], bDiskUsage ? "0/2000000000" : "2000000000/0");
            const std::string disk = std::to_string(std::uint64_t(writtenDisk));
            EXPECT_EQ(figures["written.bin"], bDiskUsage ? disk + "/10000" : "10000/" + disk);
        }
    }
}

// A file entry moved to the trash: the figures equal a fresh scan's, the kept files lose it,
// and the files shown again are the folder's listing.
TEST_F(DocFilesTest, TrashOfAFileEntryLeavesTheFiguresOfAFreshScan)
{
    const fixture::SavedHome restore;
    const std::string home = dir / "home";
    MakeDirs(home + "/.local/share");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);

    CTallymapDoc doc;
    ScanRecorder rec(doc);
    ScanAndDrill(doc, rec, "T:\\a\\b1\\c5");
    bool fromDisk = true;
    CBranchFiles(doc).ShowFilesInResults(BranchFiles(doc, fromDisk));
    EXPECT_FALSE(fromDisk);
    const CRemoval::Outcome removal = CRemoval(doc).RemoveEntry(At("T:\\a\\b1\\c5\\g8"), true);
    ASSERT_FALSE(removal.error) << removal.error.text;
    struct stat st;
    EXPECT_NE(::lstat((dir / "drive/a/b1/c5/g8").c_str(), &st), 0);
    EXPECT_EQ(::lstat((home + "/.local/share/Trash/files/g8").c_str(), &st), 0);

    CTallymapDoc fresh;
    ScanRecorder freshRec(fresh);
    fixture::Scan(fresh, freshRec, "T:\\a\\b1\\c5");
    EXPECT_EQ(fixture::Figures(doc.Results()), fixture::Figures(fresh.Results()));
    doc.SetBranch(At("T:\\a"));
    ASSERT_EQ(rec.ShowBranch().how, How::Shown);
    fixture::Scan(fresh, freshRec, "T:\\a");
    EXPECT_EQ(fixture::Figures(doc.Results()), fixture::Figures(fresh.Results()));
    EXPECT_EQ(Lines(CBranchFiles(doc).KeptLargestFiles()), Lines(WalkLargest(doc)));

    doc.SetBranch(At("T:\\a\\b1\\c5"));
    ASSERT_EQ(rec.ShowBranch().how, How::Shown);
    CBranchFiles(doc).ShowFilesInResults(BranchFiles(doc, fromDisk));
    EXPECT_FALSE(fromDisk);
    EXPECT_EQ(FileEntries(doc.Results()), Listing(dir / "drive/a/b1/c5"));
}
