// The scan files the document writes: the one a walk keeps of itself (RememberScans), whole or
// not at all and pruned to the limit, and Save Scan File, which takes that file when there is
// one and walks only when not; what it writes the real ncdu reads as the scan it was.
#include "Fixture.h"
#include "FolderNames.h"

#include "document/ScanFileDrives.h"
#include "document/SavedScans.h"
#include "document/Removal.h"
#include "document/ExportWalk.h"
#include "document/ScanJob.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "kept/RememberedScans.h"
#include "kept/ScanSummary.h"
#include "sys/WholeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using How = CTallymapDoc::Showing::How;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

using fixture::Capture;

// What a scan file says of its top folder: bytes and files below it.
struct Top {
    std::uint64_t bytes = 0, files = 0;
    bool operator==(const Top&) const = default;
};
Top TopOf(const std::string& path)
{
    platform::KeptTotals kept;
    formats::NcduScanInfo info;
    std::string error;
    EXPECT_TRUE(formats::ReadNcduExport(path, {}, kept, info, error)) << path << ": " << error;
    return kept.folders.empty() ? Top{}
                                : Top{kept.folders[0].bytesBelow, kept.folders[0].filesBelow};
}

class SaveScanFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        root = dir / "tree";
        fixture::MakeDirs(root + "/a/deep");
        fixture::MakeDirs(root + "/b");
        fixture::MakeDirs(root + "/.hidden");
        fixture::MakeFile(root + "/loose", 11);
        fixture::MakeFile(root + "/a/f", 1000);
        fixture::MakeFile(root + "/a/deep/g", 250);
        fixture::MakeFile(root + "/.hidden/h", 3);
        // Enough names that the compressed file outgrows a small file-size limit.
        for (int i = 0; i < 300; ++i)
            fixture::MakeFile(root + "/b/file-" + std::to_string(i * 7919) + ".dat", i);
        ::link((root + "/a/f").c_str(), (root + "/b/f-again").c_str());
        fixture::PinDrive('T', root);
        platform::UseRememberedScansFolder(folder);
        Remember(true);
    }
    void TearDown() override { platform::UseRememberedScansFolder({}); }

    void Remember(bool on, int limit = 10)
    {
        CDocOptions options = doc.Options();
        options.m_bRememberScans = on;
        options.m_nRememberedScans = limit;
        options.m_scan.threads = 1;  // so that a stop right after the start always lands
        doc.SetOptions(options);
    }
    void ScanT()
    {
        doc.SetBranch(fixture::At("T:"));
        ASSERT_EQ(doc.Rescan().how, How::Scanning);
        ASSERT_TRUE(WaitForScan(doc, 20s));
        ASSERT_TRUE(doc.HaveResults());
        ASSERT_FALSE(doc.Results().m_bIncomplete);
    }
    Top Shown() const
    {
        return {std::uint64_t(doc.Results().m_dBranchBytes),
                std::uint64_t(doc.Results().m_nFileCount)};
    }
    // Save Scan File to path, waiting for its walk when it starts one; whether it walked.
    bool Save(const std::string& path, int* saves = nullptr)
    {
        int ended = 0;
        const auto connection =
            QObject::connect(&doc.SavedScans(), &CSavedScans::scanFileSaved, [&ended] { ++ended; });
        const CTallymapDoc::Showing showing = doc.SavedScans().SaveScanFile(path);
        const bool walked = showing.how == How::Scanning;
        if (walked)
            EXPECT_TRUE(WaitForScan(doc, 20s));
        QObject::disconnect(connection);
        if (saves)
            *saves = ended;
        return walked;
    }

    // Runs the event loop until d's results are in; the scan's file may still be finishing.
    static void WaitForResults(CTallymapDoc& d)
    {
        QEventLoop loop;
        QObject::connect(&d, &CTallymapDoc::scanFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20s, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The remembered scans in the folder, each read whole to what the scan showed, each
    // with its summary beside it saying the same; nothing else is there, no temporary either.
    void ExpectOnlyWholeFiles(const Top& shown) const
    {
        const auto kept = platform::ListRememberedScans(folder);
        EXPECT_EQ(fixture::FolderNames(folder).size(), 2 * kept.size());
        for (const auto& scan : kept) {
            EXPECT_EQ(TopOf(scan.path), shown) << scan.path;
            std::string reason;
            const auto summary =
                platform::ReadScanSummary(platform::SummaryPathFor(scan.path), reason);
            ASSERT_TRUE(summary) << reason;
            ASSERT_FALSE(summary->folders.empty());
            EXPECT_EQ((Top{summary->folders[0].bytes.value_or(0), summary->folders[0].files}),
                      shown)
                << scan.path;
        }
    }

    fixture::TempDir dir;
    std::string root;
    const std::string folder = dir / "state/Tallymap/scans";
    CTallymapDoc doc;
};

TEST_F(SaveScanFileTest, AFullScanKeepsItsOwnFileAndSaveTakesItWithoutWalkingAgain)
{
    ScanT();
    const auto remembered = platform::ListRememberedScans(folder);
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].branch, "T:");
    EXPECT_EQ(remembered[0].path, doc.SavedScans().LastScanFile());
    EXPECT_EQ(fixture::ReadBytes(remembered[0].path).substr(0, 4), "\x28\xb5\x2f\xfd");  // zstd
    EXPECT_EQ(TopOf(remembered[0].path), Shown());
    EXPECT_TRUE(doc.SavedScans().ScanFileNote().empty()) << doc.SavedScans().ScanFileNote();
    const Top scanned = Shown();

    // Grown since: a walk would see it, the scan's own file does not.
    fixture::MakeFile(root + "/b/later", 5000);
    const auto results = doc.SharedResults();
    for (const char* name : {"saved.json", "saved.json.gz", "saved.json.zst"}) {
        SCOPED_TRACE(name);
        int saves = -1;
        EXPECT_FALSE(Save(dir / name, &saves));
        EXPECT_EQ(saves, 0);
        EXPECT_FALSE(doc.SavedScans().LastSave().error) << doc.SavedScans().LastSave().error.text;
        EXPECT_EQ(TopOf(dir / name), scanned);
    }
    EXPECT_EQ(doc.SharedResults(), results);
    // Compressed alike, the bytes are the remembered file's own.
    EXPECT_EQ(fixture::ReadBytes(dir / "saved.json.zst"), fixture::ReadBytes(remembered[0].path));
    EXPECT_EQ(fixture::ReadBytes(dir / "saved.json.gz").substr(0, 2), "\x1f\x8b");
}

// The results go up before the file's end is made; whatever comes next (a new scan, Save Scan
// File, the window closing) finds the file whole or not there, never half made.
// Holds a job's worker before it reports its scan file's end until released, so that the file
// is still being finished when the test looks, however fast the machine.
class FileEndHold {
public:
    explicit FileEndHold(CScanJob& job)
    {
        job.SetBeforeHandOverForTest([released = m_released](CScanJob::Stage stage) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (stage == CScanJob::Stage::FileDone && !released->load() &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    void Hold() { m_released->store(false); }
    void Release() { m_released->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(true);
};

TEST_F(SaveScanFileTest, TheResultsComeFirstAndTheFileIsWholeOrNoneWhateverFollows)
{
    FileEndHold hold(doc.Job());
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        platform::UseUnnamedTemporaries(unnamed);
        std::vector<std::string> order;
        const auto shownConnection = QObject::connect(&doc, &CTallymapDoc::scanFinished, [&] {
            order.push_back(doc.SavedScans().LastScanFile().empty() ? "shown" : "shown with file");
        });
        const auto fileConnection =
            QObject::connect(&doc.SavedScans(), &CSavedScans::scanFileDone, [&] {
                order.push_back(doc.SavedScans().LastScanFile().empty() ? "no file" : "file");
            });
        doc.SetBranch(fixture::At("T:"));
        hold.Hold();
        ASSERT_EQ(doc.Rescan().how, How::Scanning);
        WaitForResults(doc);
        ASSERT_TRUE(doc.HaveResults());
        const Top shown = Shown();
        EXPECT_TRUE(doc.Job().IsFinishingFile());
        // A new scan at once: the first file is settled before it starts.
        hold.Release();
        ASSERT_EQ(doc.Rescan().how, How::Scanning);
        EXPECT_EQ(order, (std::vector<std::string>{"shown", "file"}));
        WaitForResults(doc);
        // Save Scan File while the second one finishes: it waits for it and walks no more.
        EXPECT_FALSE(Save(dir / "at-once.json"));
        EXPECT_FALSE(doc.SavedScans().LastSave().error) << doc.SavedScans().LastSave().error.text;
        EXPECT_EQ(TopOf(dir / "at-once.json"), shown);
        EXPECT_EQ(order, (std::vector<std::string>{"shown", "file", "shown", "file"}));
        EXPECT_FALSE(doc.Job().IsFinishingFile());
        QObject::disconnect(shownConnection);
        QObject::disconnect(fileConnection);
        ExpectOnlyWholeFiles(shown);

        // The window closing while the file is finished: made whole, unreported, or none.
        for (const std::string& name : fixture::FolderNames(folder))
            ::unlink((folder + "/" + name).c_str());
        {
            CTallymapDoc closing;
            FileEndHold closingHold(closing.Job());
            closing.SetOptions(doc.Options());
            closing.SetBranch(fixture::At("T:"));
            closingHold.Hold();
            ASSERT_EQ(closing.Rescan().how, How::Scanning);
            WaitForResults(closing);
            ASSERT_TRUE(closing.HaveResults());
            EXPECT_TRUE(closing.Job().IsFinishingFile());
            closingHold.Release();  // as the window closes
        }
        ExpectOnlyWholeFiles(shown);
        EXPECT_LE(platform::ListRememberedScans(folder).size(), 1u);
    }
    platform::UseUnnamedTemporaries(true);
}

TEST_F(SaveScanFileTest, TheRealNcduReadsTheSavedFileAsTheScanItWas)
{
    if (!Capture("command -v ncdu"))
        GTEST_SKIP() << "ncdu is not installed (scripts/install-deps installs it)";
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "from the remembered file" : "by a walk of its own");
        Remember(remember);
        ScanT();
        const std::string saved = dir / (remember ? "copied.json" : "walked.json");
        EXPECT_EQ(Save(saved), !remember);
        ASSERT_FALSE(doc.SavedScans().LastSave().error) << doc.SavedScans().LastSave().error.text;
        // ncdu's own export of what it read: the same tree, entry for entry, and the totals
        // read from it are those the window shows.
        const std::optional<std::string> again = Capture("ncdu -0 -f " + Quoted(saved) + " -o -");
        ASSERT_TRUE(again);
        const std::string text = fixture::ReadBytes(saved);
        EXPECT_EQ(again->substr(again->find('\n')), text.substr(text.find('\n')));
        const std::string theirs = dir / "ncdu-again.json";
        fixture::WriteBytes(theirs, *again);
        EXPECT_EQ(TopOf(theirs), Shown());
        EXPECT_NE(text.find("\"name\":\".hidden\""), std::string::npos);
        EXPECT_NE(text.find("\"nlink\":2"), std::string::npos);
    }
}

TEST_F(SaveScanFileTest, WithoutAFileOfTheScanSaveWalksOnceAndTheFiguresStay)
{
    Remember(false);
    ScanT();
    EXPECT_TRUE(fixture::FolderNames(dir / "state").empty());  // nothing written at all
    EXPECT_TRUE(doc.SavedScans().LastScanFile().empty());
    const auto results = doc.SharedResults();
    const Top scanned = Shown();

    int saves = 0;
    EXPECT_TRUE(Save(dir / "walked.json", &saves));
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(doc.SavedScans().LastSave().error) << doc.SavedScans().LastSave().error.text;
    EXPECT_TRUE(doc.SavedScans().LastSave().walked);
    EXPECT_EQ(TopOf(dir / "walked.json"), scanned);
    EXPECT_EQ(doc.SharedResults(), results);
    EXPECT_TRUE(doc.HaveResults());
    // Its own walk is no scan to keep.
    EXPECT_TRUE(fixture::FolderNames(dir / "state").empty());

    // Stopped, it leaves nothing and says nothing; an earlier file of that name stays.
    fixture::WriteBytes(dir / "walked.json", "earlier");
    ASSERT_EQ(doc.SavedScans().SaveScanFile(dir / "walked.json").how, How::Scanning);
    StopScan(doc);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    EXPECT_EQ(doc.SavedScans().LastSave().error.kind, ScanError::Kind::Stopped);
    EXPECT_EQ(fixture::ReadBytes(dir / "walked.json"), "earlier");
    EXPECT_EQ(fixture::FolderNames(dir.path()), (std::set<std::string>{"tree", "walked.json"}));
    EXPECT_EQ(doc.SharedResults(), results);
}

TEST_F(SaveScanFileTest, AStoppedScanKeepsNoFile)
{
    doc.SetBranch(fixture::At("T:"));
    ASSERT_EQ(doc.Rescan().how, How::Scanning);
    StopScan(doc);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    EXPECT_TRUE(doc.Results().m_bIncomplete);
    EXPECT_TRUE(platform::ListRememberedScans(folder).empty());
    EXPECT_TRUE(fixture::FolderNames(folder).empty());
    EXPECT_TRUE(doc.SavedScans().ScanFileNote().empty()) << doc.SavedScans().ScanFileNote();
    // Save then walks: the stopped scan has no whole tree to give.
    EXPECT_TRUE(Save(dir / "after-stop.json"));
    EXPECT_FALSE(doc.SavedScans().LastSave().error) << doc.SavedScans().LastSave().error.text;
}

TEST_F(SaveScanFileTest, AWriteThatFailsPartWayLeavesNoFileNoTemporaryAndTheScanShown)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        platform::UseUnnamedTemporaries(unnamed);
        // A file-size limit stands in for a full disk: the write fails part-way.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 512;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        doc.SetBranch(fixture::At("T:"));
        const How how = doc.Rescan().how;
        const bool waited = WaitForScan(doc, 20s);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
        platform::UseUnnamedTemporaries(true);
        ASSERT_EQ(how, How::Scanning);
        ASSERT_TRUE(waited);

        ASSERT_TRUE(doc.HaveResults());
        EXPECT_FALSE(doc.Results().m_bIncomplete);
        EXPECT_EQ(doc.Results().m_dBranchBytes, 11 + 1000 + 250 + 3 + 299 * 300 / 2 + 1000);
        EXPECT_EQ(doc.SavedScans().ScanFileNote().rfind("The scan file was not kept: ", 0), 0u)
            << doc.SavedScans().ScanFileNote();
        EXPECT_NE(doc.SavedScans().ScanFileNote().find("File too large"), std::string::npos)
            << doc.SavedScans().ScanFileNote();
        EXPECT_TRUE(fixture::FolderNames(folder).empty());
        EXPECT_TRUE(doc.SavedScans().LastScanFile().empty());
    }
    // A later scan that can write keeps its file and forgets the note.
    ScanT();
    EXPECT_TRUE(doc.SavedScans().ScanFileNote().empty()) << doc.SavedScans().ScanFileNote();
    EXPECT_EQ(platform::ListRememberedScans(folder).size(), 1u);
}

TEST_F(SaveScanFileTest, AReadOnlyStateFolderLeavesTheScanShownAndSaysWhy)
{
    std::string reason;
    ASSERT_TRUE(platform::MakeRememberedScansFolder(folder, reason)) << reason;
    for (const std::string& path : {dir.path(), dir / "state", dir / "state/Tallymap"})
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    {
        const fixture::ActingAsNobody nobody;
        if (!nobody.ok())
            GTEST_SKIP() << "cannot act as user nobody: folder modes do not hold for root";
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "permissions do not bind here";
        doc.SetBranch(fixture::At("T:"));
        ASSERT_EQ(doc.Rescan().how, How::Scanning);
        ASSERT_TRUE(WaitForScan(doc, 20s));
    }
    ::chmod(folder.c_str(), 0700);
    ASSERT_TRUE(doc.HaveResults());
    EXPECT_FALSE(doc.Results().m_bIncomplete);
    EXPECT_GT(doc.Results().m_dBranchBytes, 0.0);
    EXPECT_EQ(
        doc.SavedScans().ScanFileNote().rfind("The scan file was not kept: " + folder + "/", 0), 0u)
        << doc.SavedScans().ScanFileNote();
    EXPECT_NE(doc.SavedScans().ScanFileNote().find("Permission denied"), std::string::npos)
        << doc.SavedScans().ScanFileNote();
    EXPECT_TRUE(fixture::FolderNames(folder).empty());

    // A state folder that cannot even be made says so too.
    platform::UseRememberedScansFolder(dir / "tree/loose/scans");
    ScanT();
    EXPECT_EQ(doc.SavedScans().ScanFileNote(),
              "The scan file was not kept: Not a directory: " + root + "/loose/scans")
        << doc.SavedScans().ScanFileNote();
}

TEST_F(SaveScanFileTest, TheLimitRemovesTheBranchsOldestAndNothingElse)
{
    std::string reason;
    ASSERT_TRUE(platform::MakeRememberedScansFolder(folder, reason)) << reason;
    const std::int64_t old = 1700000000;
    const std::vector<std::string> olderT = {platform::RememberedScanName("T:", old + 2),
                                             platform::RememberedScanName("T:", old + 1),
                                             platform::RememberedScanName("T:", old)};
    for (const std::string& name : olderT)
        fixture::WriteBytes(folder + "/" + name, "old");
    const std::string otherBranch = platform::RememberedScanName("T:\\a", old);
    const std::vector<std::string> foreign = {"notes.txt", olderT[2] + ".bak",
                                              "T:@17000000T000000Z.json.zst", otherBranch};
    for (const std::string& name : foreign)
        fixture::WriteBytes(folder + "/" + name, "not ours to remove");

    Remember(true, 2);
    ScanT();
    const std::set<std::string> left = fixture::FolderNames(folder);
    std::set<std::string> expected(foreign.begin(), foreign.end());
    expected.insert(olderT[0]);  // the newest of the old, with the new one: two
    const std::string made = doc.SavedScans().LastScanFile().substr(folder.size() + 1);
    expected.insert(made);
    expected.insert(platform::SummaryPathFor(made));  // the new scan's summary beside it
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(doc.SavedScans().ScanFileNote().empty()) << doc.SavedScans().ScanFileNote();
}

// Older scans of the branch past the limit go, but not one a drive is read from (ReScan reads it
// again) nor the one compared with.
TEST_F(SaveScanFileTest, TheLimitSparesTheFilesOfDrivesShownAndTheOneComparedWith)
{
    ScanT();
    const std::int64_t old = 1700000000;
    std::vector<std::string> older;
    for (int i = 0; i < 3; ++i) {
        older.push_back(folder + "/" + platform::RememberedScanName("T:", old + i));
        fixture::WriteBytes(older.back(), fixture::ReadBytes(doc.SavedScans().LastScanFile()));
    }
    ASSERT_EQ(doc.ScanFileDrives().OpenScanFile(older[0]).how, How::Scanning);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    ASSERT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    const char drive = doc.GetBranchPath().letter;
    ASSERT_TRUE(doc.SavedScans().ReadEarlierScan(older[1]));
    ASSERT_TRUE(WaitForScan(doc, 20s));

    Remember(true, 1);
    ScanT();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(::access(older[i].c_str(), F_OK) == 0, i < 2) << older[i];
    EXPECT_TRUE(doc.SavedScans().ScanFileNote().empty()) << doc.SavedScans().ScanFileNote();
    // The drive reads its file again.
    doc.SetBranch(platform::BranchPath{drive, {}});
    ASSERT_EQ(doc.Rescan().how, How::Scanning);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    EXPECT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    EXPECT_TRUE(doc.HaveResults());
}

TEST_F(SaveScanFileTest, AScanFilesDriveSavesItsFileWholeAndRefusesAFolderInIt)
{
    ScanT();
    ASSERT_FALSE(Save(dir / "first.json"));
    ASSERT_EQ(doc.ScanFileDrives().OpenScanFile(dir / "first.json").how, How::Scanning);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    ASSERT_FALSE(doc.ScanFileDrives().ScanFiles().empty());
    const char letter = doc.ScanFileDrives().ScanFiles().back().letter;
    ASSERT_EQ(doc.GetBranchPath().letter, letter);
    EXPECT_FALSE(Save(dir / "again.json"));
    EXPECT_FALSE(doc.SavedScans().LastSave().error) << doc.SavedScans().LastSave().error.text;
    EXPECT_EQ(fixture::ReadBytes(dir / "again.json"), fixture::ReadBytes(dir / "first.json"));

    doc.SetBranch(platform::BranchPath{letter, {"a"}});
    ASSERT_EQ(doc.ShowBranch().how, How::Shown);
    const CTallymapDoc::Showing refused = doc.SavedScans().SaveScanFile(dir / "part.json");
    EXPECT_EQ(refused.how, How::Refused);
    EXPECT_EQ(refused.error.kind, ScanError::Kind::CannotSave);
    EXPECT_EQ(refused.error.text, std::string("Only the whole of a scan file can be saved:\nselect "
                                              "its drive ") +
                                      letter + ": and save again.");
    EXPECT_NE(::access((dir / "part.json").c_str(), F_OK), 0);
}

// Several scan files shown as one drive save as their merge, not as the first of them.
TEST_F(SaveScanFileTest, ADriveOfSeveralScanFilesSavesTheirMerge)
{
    std::string error;
    for (const char* part : {"a", "b"})
        ASSERT_TRUE(
            WriteNcduExport(dir / (part + std::string(".json")), root + "/" + part, {}, error))
            << error;
    ASSERT_EQ(doc.ScanFileDrives().OpenScanFiles({dir / "a.json", dir / "b.json"}).how,
              How::Scanning);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    ASSERT_TRUE(doc.HaveResults());
    ASSERT_EQ(doc.ScanFileDrives().ScanFiles().back().parts.size(), 2u);
    const Top merged = Shown();
    EXPECT_GT(merged.files, TopOf(dir / "a.json").files);

    EXPECT_FALSE(Save(dir / "both.json"));
    EXPECT_FALSE(doc.SavedScans().LastSave().error) << doc.SavedScans().LastSave().error.text;
    EXPECT_EQ(TopOf(dir / "both.json"), merged);
}

TEST_F(SaveScanFileTest, ARemovalSinceTheScanMakesSaveWalk)
{
    ScanT();
    ASSERT_FALSE(doc.SavedScans().LastScanFile().empty());
    const CRemoval::Outcome removal =
        CRemoval(doc).RemoveEntry(fixture::At("T:\\a"), /*bToTrash=*/false);
    ASSERT_FALSE(removal.error) << removal.error.text;
    EXPECT_TRUE(Save(dir / "after.json"));
    EXPECT_EQ(TopOf(dir / "after.json"), Shown());
}

}  // namespace
