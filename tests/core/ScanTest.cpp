#include "Fixture.h"

#include "document/ScanCounts.h"
#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "fs/FileSystem.h"
#include "units/PieSlices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using fixture::At;
using fixture::MakeDirs;
using fixture::MakeFile;
using fixture::Names;
using fixture::ScanRecorder;
using fixture::Sizes;
using fixture::TempDir;
using How = CTallymapDoc::Showing::How;

namespace {

// The first entry shown under name.
const CEntry& EntryNamed(const CScanResults& r, const std::string& name)
{
    if (const CEntry* entry = fixture::EntryNamed(r, name))
        return *entry;
    ADD_FAILURE() << "no entry " << name;
    static const CEntry none;
    return none;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        const std::string t = dir.path();
        MakeDirs(t + "/Alpha/one/two");
        MakeDirs(t + "/BETA");
        MakeDirs(t + "/gamma/.cache");
        MakeDirs(t + "/.hidden");
        MakeFile(t + "/Alpha/a", 300);
        MakeFile(t + "/Alpha/one/two/b", 700);
        MakeFile(t + "/BETA/c", 2000);
        MakeFile(t + "/gamma/.cache/big", 1 << 20);  // a dot-folder is summed
        MakeFile(t + "/gamma/d", 300);
        MakeFile(t + "/.hidden/e", 50);  // and is an entry
        MakeFile(t + "/loose1", 40);
        MakeFile(t + "/.loose2", 2);
        fixture::PinDrive('T', t);
        // One walker: progress comes once per folder, in walk order.
        fixture::SetProfile("Option", "Threads", "1");
    }

    // Starts a scan of branch that the test then waits for itself.
    static void Start(CTallymapDoc& doc, const std::string& branch)
    {
        doc.SetBranch(At(branch));
        ASSERT_EQ(doc.Rescan().how, How::Scanning);
        ASSERT_TRUE(doc.IsScanning());
    }

    // The progress texts of the whole drive T: in the scan's order.
    std::vector<std::string> ReferenceProgress() const
    {
        fixture::ReferenceScan ref;
        for (const std::string& name : platform::ListSubFolders(At("T:")))
            fixture::ReferenceSum(dir / name, "T:\\" + name, ref);
        return ref.progress;
    }

    TempDir dir;
};

constexpr double kDriveBytes = 3342.0 + (1 << 20) + 50;

TEST_F(ScanTest, ScanOfARootFindsEntriesSizesAndPseudoEntries)
{
    fixture::SetProfile("Option", "ShowUnused", "1");
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    doc.SetBranch(At("T:"));
    EXPECT_EQ(rec.Rescan().how, How::Scanning);
    rec.Pump();

    EXPECT_TRUE(doc.HaveResults());
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_EQ(rec.finishes, 1);
    const CScanResults& r = doc.Results();
    EXPECT_EQ(r.m_strBranch, "T:");
    EXPECT_EQ(r.EntryCount(), 6u);
    EXPECT_EQ(EntryNamed(r, "Beta").dBytes, 2000);
    EXPECT_EQ(EntryNamed(r, "Beta").strFoundName, "BETA");
    EXPECT_EQ(EntryNamed(r, "Alpha").dBytes, 1000);
    EXPECT_EQ(EntryNamed(r, "gamma").dBytes, 300 + (1 << 20));
    EXPECT_EQ(EntryNamed(r, ".hidden").dBytes, 50);
    EXPECT_EQ(EntryNamed(r, "..Files").dBytes, 42);
    EXPECT_EQ(EntryNamed(r, "..Files").kind, EntryKind::LooseFiles);
    EXPECT_EQ(r.m_dBranchBytes, kDriveBytes);

    // The free-space entry holds the drive's free bytes and sorts like any other.
    const platform::VolumeSpace space = platform::QueryVolume(At("T:"));
    EXPECT_NEAR(r.m_dFreeBytes, double(space.free), 1 << 30);  // other tests write meanwhile
    EXPECT_EQ(r.m_dCapacity, double(space.capacity));
    EXPECT_GT(r.m_dCapacity, 0);
    EXPECT_EQ(EntryNamed(r, "..Free on T:").dBytes, r.m_dFreeBytes);
    EXPECT_EQ(EntryNamed(r, "..Free on T:").kind, EntryKind::FreeSpace);
    for (std::size_t i = 1; i < r.EntryCount(); ++i)
        EXPECT_GE(r.m_listEntries[i - 1].dBytes, r.m_listEntries[i].dBytes);

    EXPECT_EQ(r.m_listEntries[0].color, DocPalette()[0]);  // colours come with the end
    EXPECT_EQ(r.ResultLines(0).branch, "Branch: T:\\");
    // The branch by both measures follows the drive's line.
    ASSERT_TRUE(r.m_bBothMeasures);
    EXPECT_EQ(r.StatusText(0), r.ResultLines(0).free + "; branch " +
                                   FormatSize(r.m_dBranchBytes, 0) + " bytes, " +
                                   FormatSize(r.m_dOtherBranchBytes, 0) + " bytes on disk");
    EXPECT_FALSE(r.m_bIncomplete);
}

TEST_F(ScanTest, ProgressIsOnePublicationPerFolderInWalkOrder)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "T:");
    // Entries in listing order, each walked as the two-listing recursion walks it.
    EXPECT_EQ(rec.progressTexts, ReferenceProgress());
    EXPECT_EQ(rec.progressTexts.size(), 7u);  // Alpha, one, two, BETA, gamma, .cache, .hidden
    EXPECT_EQ(rec.progressPosts.load(), 7);
    EXPECT_EQ(rec.ackSeenSetAtPost.load(), 0);  // never posted before the last was taken
}

TEST_F(ScanTest, CountsFollowTheWalkFolderByFolder)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    Start(doc, "T:");
    std::vector<ScanCounts> seen;
    rec.Pump([&] { seen.push_back(doc.Job().Counts()); });
    ASSERT_EQ(seen.size(), 7u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The worker may have summed the next folder while it waits to publish it.
        EXPECT_GE(seen[i].folders, i + 1);
        EXPECT_LE(seen[i].folders, i + 2);
        if (i > 0) {
            EXPECT_GE(seen[i].files, seen[i - 1].files);
            EXPECT_GE(seen[i].bytes, seen[i - 1].bytes);
            EXPECT_GE(seen[i].elapsed, seen[i - 1].elapsed);
        }
    }
    // At the last folder the walk has summed every folder's files; the branch's own loose
    // files may or may not be counted yet, as the worker adds them right after.
    const double walked = 3300.0 + (1 << 20) + 50, loose = 42;
    EXPECT_TRUE(seen.back().files == 6u || seen.back().files == 8u) << seen.back().files;
    EXPECT_TRUE(seen.back().bytes == walked || seen.back().bytes == walked + loose)
        << seen.back().bytes;
    const ScanCounts last = doc.Job().Counts();
    EXPECT_EQ(last.folders, 7u);
    EXPECT_EQ(last.files, 8u);
    EXPECT_EQ(last.bytes, walked + loose);
    EXPECT_EQ(doc.Job().Counts().elapsed, last.elapsed);  // held once the scan has ended
}

TEST_F(ScanTest, StopKeepsWhatWasSummedAndMarksItIncomplete)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    Start(doc, "T:");
    int progress = 0;
    rec.Pump([&] {
        if (++progress == 2) {
            StopScan(doc);
            EXPECT_TRUE(doc.Job().IsStopping());
        }
    });
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_FALSE(doc.Job().IsStopping());
    EXPECT_EQ(progress, 2);  // nothing published after the stop
    EXPECT_EQ(rec.donePosts.load(), 1);
    const CScanResults& r = doc.Results();
    EXPECT_TRUE(doc.HaveResults());
    EXPECT_TRUE(r.m_bIncomplete);
    // Every entry is still listed; only what the walk reached is summed, and the loose files.
    EXPECT_EQ(r.EntryCount(), 5u);
    EXPECT_LT(r.m_dBranchBytes, kDriveBytes);
    EXPECT_EQ(EntryNamed(r, "..Files").dBytes, 42);
    double sum = 0;
    for (double size : Sizes(r))
        sum += size;
    EXPECT_EQ(sum, r.m_dBranchBytes);
    EXPECT_EQ(r.StatusText(0), "Stopped, incomplete - " + r.ResultLines(0).free + "; branch " +
                                   r.BothMeasuresText(0));

    // The next scan is whole again.
    fixture::Scan(doc, rec, "T:");
    EXPECT_FALSE(doc.Results().m_bIncomplete);
    EXPECT_EQ(doc.Results().m_dBranchBytes, kDriveBytes);
}

TEST_F(ScanTest, StopWhileTheWorkerWaitsForItsAcknowledgementEndsTheWalk)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    Start(doc, "T:");
    // The first folder is posted and not acknowledged: the worker waits on the flag.
    while (rec.progressPosts.load() == 0)
        std::this_thread::yield();
    StopScan(doc);
    while (rec.donePosts.load() == 0)
        std::this_thread::yield();  // it ended without an acknowledgement
    EXPECT_EQ(rec.progressPosts.load(), 1);
    rec.Pump();
    EXPECT_TRUE(doc.Results().m_bIncomplete);
    EXPECT_EQ(rec.progressTexts.size(), 1u);
}

TEST_F(ScanTest, StopAfterTheLastFolderLeavesTheFiguresWhole)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    Start(doc, "T:\\BETA");  // no sub-folders: the worker is done at once
    while (rec.donePosts.load() == 0)
        std::this_thread::yield();
    StopScan(doc);  // the user was a moment too late
    rec.Pump();
    EXPECT_FALSE(doc.Results().m_bIncomplete);
    EXPECT_EQ(doc.Results().m_strBranch, "T:\\BETA");

    StopScan(doc);  // no scan: nothing
    EXPECT_FALSE(doc.IsScanning());
}

TEST_F(ScanTest, WorkerWaitsForEachAcknowledgement)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    Start(doc, "T:");
    int checked = 0;
    rec.Pump([&] {
        // Held back, the worker must not overwrite the text or post again.
        const std::string text = doc.Job().ProgressText();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(doc.Job().ProgressText(), text);
        EXPECT_EQ(doc.Job().ProgressAck(), 0);
        ++checked;
    });
    EXPECT_EQ(checked, 7);
}

// A second Rescan or ShowBranch while the one-walker scan waits for this very thread's
// acknowledgement: each is refused at once, and the running scan goes on to its end.
TEST_F(ScanTest, ASecondStartDuringAScanIsRefusedAtOnce)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    Start(doc, "T:");
    std::vector<CTallymapDoc::Showing> refused;
    bool jobStarted = false;
    rec.Pump([&] {
        if (rec.progressTexts.size() != 1)
            return;
        refused.push_back(doc.Rescan());
        refused.push_back(doc.ShowBranch());
        jobStarted =
            doc.Job().Start(platform::ScanRequest{"T:", {}, {}, 4000000, {'T', {}}}, false);
        EXPECT_TRUE(doc.IsScanning());
        EXPECT_FALSE(doc.HaveResults());
        EXPECT_EQ(doc.Job().ProgressText(), rec.progressTexts[0]);
    });
    ASSERT_EQ(refused.size(), 2u);
    for (const CTallymapDoc::Showing& showing : refused) {
        EXPECT_EQ(showing.how, How::Refused);
        EXPECT_EQ(showing.error.kind, ScanError::Kind::Busy);
    }
    EXPECT_FALSE(jobStarted);

    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.donePosts.load(), 1);
    EXPECT_EQ(rec.progressTexts, ReferenceProgress());
    const CScanResults& r = doc.Results();
    EXPECT_TRUE(doc.HaveResults());
    EXPECT_FALSE(r.m_bIncomplete);
    EXPECT_EQ(r.m_strBranch, "T:");
    EXPECT_EQ(r.m_dBranchBytes, kDriveBytes);
    EXPECT_EQ(EntryNamed(r, "Alpha").dBytes, 1000);
    EXPECT_EQ(EntryNamed(r, "Beta").dBytes, 2000);
    EXPECT_EQ(EntryNamed(r, "..Files").dBytes, 42);
}

TEST_F(ScanTest, BelowTheRootNoFreeEntryAndEmptyBranch)
{
    fixture::SetProfile("Option", "ShowUnused", "1");
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "T:\\BETA");
    EXPECT_FALSE(doc.GetBranchPath().IsDrive());
    EXPECT_EQ(Names(doc.Results()), std::vector<std::string>{"..Files"});  // no sub-folders
    EXPECT_EQ(Sizes(doc.Results()), std::vector<double>{2000});
    EXPECT_TRUE(rec.progressTexts.empty());
    EXPECT_EQ(doc.Results().ResultLines(0).branch, "Branch: T:\\BETA");
}

TEST_F(ScanTest, SecondRescanStartsFromEmptyLists)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "T:\\Alpha");
    const std::vector<std::string> first = Names(doc.Results());
    ASSERT_EQ(first, (std::vector<std::string>{"one", "..Files"}));
    const double total = doc.Results().m_dBranchBytes;

    EXPECT_EQ(rec.Rescan().how, How::Scanning);
    ASSERT_TRUE(doc.IsScanning());
    EXPECT_TRUE(doc.Results().m_listEntries.empty());  // nothing of the last scan is shown
    rec.Pump();
    EXPECT_EQ(Names(doc.Results()), first);
    EXPECT_EQ(doc.Results().m_dBranchBytes, total);
    EXPECT_EQ(rec.progressTexts.size(), 4u);  // one and two, twice
}

TEST_F(ScanTest, MissingDriveAndUnreachableFolderAreReported)
{
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "T:\\Alpha");
    ASSERT_TRUE(doc.HaveResults());
    const double capacity = doc.Results().m_dCapacity;

    fixture::PinDrive('X', dir / "no-such-folder", "removable");
    doc.SetBranch(At("X:\\photos"));
    rec.Rescan();
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], "Drive X: Not Found\n\nInstall media or\nHit F5 to Refresh Tree");
    EXPECT_FALSE(doc.IsScanning());
    // Nothing of the last scan is left to show, save or print under the missing letter.
    EXPECT_FALSE(doc.HaveResults());
    EXPECT_TRUE(doc.Results().m_listEntries.empty());
    EXPECT_TRUE(doc.Results().m_strBranch.empty());
    EXPECT_EQ(doc.Results().m_dCapacity, 0.0);
    EXPECT_GT(capacity, 0.0);

    doc.SetBranch(At("Q:"));  // a letter with no drive at all
    rec.Rescan();
    EXPECT_EQ(rec.messages.back(),
              "Drive Q: Not Found\n\nInstall media or\nHit F5 to Refresh Tree");

    fixture::Scan(doc, rec, "T:\\Alpha");
    ASSERT_TRUE(doc.HaveResults());
    doc.SetBranch(At("T:\\Gone\\"));
    rec.Rescan();
    EXPECT_FALSE(doc.HaveResults());
    EXPECT_EQ(rec.messages.back(), "Cannot Re-Scan Path\nT:\\Gone\n\nHit F5 to Refresh Tree");
    EXPECT_TRUE(doc.Results().m_listEntries.empty());
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_EQ(rec.donePosts.load(), 2);  // only the real scans walked

    doc.SetBranch(At("T:\\..\\.."));  // never above the drive's folder
    rec.Rescan();
    EXPECT_EQ(rec.messages.back(), "Cannot Re-Scan Path\nT:\\..\\..\n\nHit F5 to Refresh Tree");
}

// What went wrong comes back from Rescan and ShowBranch as a kind and the user's text.
TEST_F(ScanTest, RefusalsAreErrorValues)
{
    fixture::PinDrive('X', dir / "no-such-folder", "removable");
    const std::string gone = dir / "BETA";
    const struct {
        const char* branch;
        ScanError::Kind kind;
        const char* text;
    } cases[] = {
        {"X:\\photos", ScanError::Kind::DriveNotFound,
         "Drive X: Not Found\n\nInstall media or\nHit F5 to Refresh Tree"},
        {"Q:", ScanError::Kind::DriveNotFound,
         "Drive Q: Not Found\n\nInstall media or\nHit F5 to Refresh Tree"},
        {"T:\\BETA", ScanError::Kind::CannotEnter,
         "Cannot Re-Scan Path\nT:\\BETA\n\nHit F5 to Refresh Tree"},
        {"T:\\..\\..", ScanError::Kind::CannotEnter,
         "Cannot Re-Scan Path\nT:\\..\\..\n\nHit F5 to Refresh Tree"},
    };
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    doc.SetBranch(At("T:\\BETA"));
    ASSERT_TRUE(platform::CanEnter(doc.GetBranchPath()));
    fixture::RemoveTree(gone);  // listed once, gone by the time it is scanned
    for (const auto& c : cases) {
        SCOPED_TRACE(c.branch);
        doc.SetBranch(At(c.branch));
        for (const CTallymapDoc::Showing& showing : {doc.Rescan(), doc.ShowBranch()}) {
            EXPECT_EQ(showing.how, How::Refused);
            EXPECT_EQ(showing.error.kind, c.kind);
            EXPECT_EQ(showing.error.text, c.text);
            EXPECT_EQ(showing.error.AboutDrive(), c.kind == ScanError::Kind::DriveNotFound);
        }
        EXPECT_FALSE(doc.IsScanning());
        EXPECT_FALSE(doc.HaveResults());
    }
    EXPECT_EQ(rec.donePosts.load(), 0);
}

TEST_F(ScanTest, AFolderNamedLikeAPseudoEntryIsAnOrdinaryFolder)
{
    fixture::SetProfile("Option", "ShowUnused", "1");
    fixture::SetProfile("Option", "ShowUnusedBlack", "1");
    const TempDir root;
    MakeDirs(root / "..Free on M:");
    MakeFile(root / "..Free on M:/f", 3000);
    MakeDirs(root / "..Files");
    MakeFile(root / "..Files/f", 2000);
    MakeFile(root / "loose", 1000);
    fixture::PinDrive('M', root.path());
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "M:");

    const CScanResults& r = doc.Results();
    ASSERT_EQ(r.EntryCount(), 4u);  // two folders, the loose files, the free space
    const std::vector<pie::Slice> slices = pie::ComputeSlices(r, true, true);
    ASSERT_EQ(slices.size(), 4u);
    int folders = 0;
    for (const pie::Slice& slice : slices) {
        const CEntry& entry = r.m_listEntries[std::size_t(slice.nEntry)];
        SCOPED_TRACE(entry.strName);
        switch (entry.kind) {
        case EntryKind::Folder:
            ++folders;
            EXPECT_EQ(entry.strFoundName, entry.strName);
            EXPECT_EQ(entry.color, DocPalette()[slice.nEntry % 21]);
            EXPECT_EQ(slice.color, entry.color);
            EXPECT_NE(slice.color, RGB(0, 0, 0));
            EXPECT_EQ(entry.dBytes, entry.strName == "..Files" ? 2000 : 3000);
            break;
        case EntryKind::FreeSpace:
            EXPECT_EQ(entry.strName, "..Free on M:");
            EXPECT_EQ(entry.dBytes, r.m_dFreeBytes);
            EXPECT_EQ(slice.color, RGB(0, 0, 0));
            break;
        case EntryKind::LooseFiles:
            EXPECT_EQ(entry.dBytes, 1000);
            EXPECT_EQ(slice.color, entry.color);
            EXPECT_NE(slice.color, RGB(0, 0, 0));
            break;
        case EntryKind::File:
        case EntryKind::OtherFiles:
            ADD_FAILURE() << "files are shown only when asked";
            break;
        }
    }
    EXPECT_EQ(folders, 2);
}

// A pinned folder that is there but cannot be read, or lies deeper than the system's path
// limit, is no missing medium.
TEST_F(ScanTest, ExistingDriveFoldersAreNeverReportedMissing)
{
    std::string deep = dir / "deep";
    fixture::MakeDirs(deep);
    {
        const std::string name(200, 'd');
        platform::UniqueFd fd(::open(deep.c_str(), O_RDONLY | O_DIRECTORY));
        while (deep.size() < 4200) {
            ASSERT_EQ(::mkdirat(fd.get(), name.c_str(), 0755), 0);
            fd.reset(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY));
            deep += "/" + name;
        }
        const int file = ::openat(fd.get(), "f", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::ftruncate(file, 7), 0);
        ::close(file);
    }
    fixture::PinDrive('L', deep, "fixed");
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "L:");
    EXPECT_TRUE(rec.messages.empty()) << rec.messages.front();
    EXPECT_EQ(doc.Results().m_dBranchBytes, 7);

    const std::string locked = dir / "locked";
    fixture::MakeDirs(locked);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    fixture::PinDrive('K', locked, "fixed");
    const std::optional<std::string> shown = fixture::AsNobody([] {
        CTallymapDoc nobodyDoc;
        nobodyDoc.SetBranch(At("K:"));
        const CTallymapDoc::Showing showing = nobodyDoc.Rescan();
        std::string texts = nobodyDoc.IsScanning() ? "scanning" : "";
        if (showing.error.kind == ScanError::Kind::DriveUnreadable)
            texts += "unreadable|";
        return texts + showing.error.text + "|";
    });
    if (!shown)
        GTEST_SKIP() << "cannot run as user nobody";
    EXPECT_EQ(*shown, "unreadable|Drive K: cannot be read: Permission denied|");
}

// After a scan of the drive, its folders show from the kept totals: the same export as a
// scan of that folder gives, and not one folder opened. ReScan reads the disk again.
TEST_F(ScanTest, DrillDownAndBackUpComeFromTheKeptTotals)
{
    // The export without the drive's space, which other tests change meanwhile.
    const auto entries = [](const CTallymapDoc& doc) {
        const CScanResults& r = doc.Results();
        const std::string text = BuildExportText(r, doc.Options().m_nUnits);
        return text.substr(text.find(r.ExportLines(0).branch));
    };
    for (const char* threads : {"1", "0"}) {
        fixture::SetProfile("Option", "Threads", threads);
        CTallymapDoc doc;
        ScanRecorder rec(doc);
        fixture::Scan(doc, rec, "T:");
        ASSERT_FALSE(doc.Kept().empty());
        for (const char* branch : {"T:\\Alpha", "T:\\Alpha\\one", "T:\\gamma", "T:"}) {
            const int walks = rec.donePosts.load();
            const std::uint64_t opens = platform::FolderOpens();
            doc.SetBranch(At(branch));
            EXPECT_EQ(rec.ShowBranch().how, How::Shown) << branch;
            EXPECT_FALSE(doc.IsScanning()) << branch;
            EXPECT_EQ(platform::FolderOpens(), opens) << branch;
            EXPECT_EQ(rec.donePosts.load(), walks) << "no walk for " << branch;
            ASSERT_TRUE(doc.HaveResults());
            EXPECT_NE(doc.Results().m_nFromScanAt, 0);
            EXPECT_TRUE(doc.Results().m_bFromKept);

            CTallymapDoc fresh;
            ScanRecorder freshRec(fresh);
            fixture::Scan(fresh, freshRec, branch);
            EXPECT_EQ(entries(doc), entries(fresh)) << branch << " threads " << threads;
            EXPECT_EQ(doc.Results().m_nFileCount, fresh.Results().m_nFileCount) << branch;
        }
        // ReScan reads the disk.
        doc.SetBranch(At("T:\\Alpha"));
        EXPECT_EQ(rec.Rescan().how, How::Scanning);
        rec.Pump();
        EXPECT_EQ(doc.Results().m_nFromScanAt, 0);
        EXPECT_FALSE(doc.Results().m_bFromKept);
    }
}

// A folder outside the kept tree, or one counted with other folders taken, is scanned; the
// other measure comes from the kept totals, which hold both.
TEST_F(ScanTest, KeptTotalsServeOnlyTheirOwnTreeAndMeasure)
{
    const auto figures = [](const CTallymapDoc& doc) {
        std::string text;
        for (const CEntry& e : doc.Results().m_listEntries)
            text += e.strName + "=" + std::to_string(e.dBytes) + "/" +
                    std::to_string(e.dOtherBytes) + " ";
        return text + std::to_string(doc.Results().m_dBranchBytes);
    };
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "T:\\Alpha");
    doc.SetBranch(At("T:\\gamma"));
    EXPECT_EQ(rec.ShowBranch().how, How::Scanning);
    rec.Pump();

    CDocOptions options = doc.Options();
    options.m_scan.diskUsage = true;
    doc.SetOptions(options);
    doc.SetBranch(At("T:\\gamma\\.cache"));
    EXPECT_EQ(rec.ShowBranch().how, How::Shown);
    EXPECT_TRUE(doc.Results().m_bDiskUsage);
    EXPECT_TRUE(doc.Results().m_bBothMeasures);
    CTallymapDoc fresh;
    fresh.SetOptions(options);
    ScanRecorder freshRec(fresh);
    fixture::Scan(fresh, freshRec, "T:\\gamma\\.cache");
    EXPECT_EQ(figures(doc), figures(fresh));

    options.m_scan.skipDotFolders = true;
    doc.SetOptions(options);
    doc.SetBranch(At("T:\\gamma"));
    EXPECT_EQ(rec.ShowBranch().how, How::Scanning);
    rec.Pump();
}

// Switching between byte sizes and space on disk shows the results by the other measure at
// once, sorted and coloured anew, as a scan by it would show them; and back.
TEST_F(ScanTest, SwitchingTheMeasureNeedsNoScan)
{
    // Many small files against one larger one: the two measures order them differently.
    fixture::MakeDirs(dir / "Many");
    for (int i = 0; i < 20; ++i)
        std::ofstream(dir / ("Many/f" + std::to_string(i))) << std::string(10, 'm');
    fixture::MakeDirs(dir / "Big");
    std::ofstream(dir / "Big/big") << std::string(30000, 'b');
    ::sync();
    const auto shown = [](const CTallymapDoc& doc) {
        std::string text;
        for (const CEntry& e : doc.Results().m_listEntries)
            text += e.strName + "=" + std::to_string(e.dBytes) + "/" +
                    std::to_string(e.dOtherBytes) + "/" + std::to_string(e.color) + " ";
        const CScanResults& r = doc.Results();
        return text + std::to_string(r.m_dBranchBytes) + "/" +
               std::to_string(r.m_dOtherBranchBytes) + " " + std::to_string(r.m_nFileCount);
    };
    for (const char* threads : {"1", "0"}) {
        fixture::SetProfile("Option", "Threads", threads);
        for (const bool bFromKept : {false, true}) {
            SCOPED_TRACE(std::string(threads) + (bFromKept ? " kept" : " scanned"));
            CTallymapDoc doc;
            ScanRecorder rec(doc);
            fixture::Scan(doc, rec, "T:");
            if (bFromKept) {
                for (const char* branch : {"T:\\Many", "T:"}) {
                    doc.SetBranch(At(branch));
                    ASSERT_EQ(rec.ShowBranch().how, How::Shown);
                }
                ASSERT_TRUE(doc.Results().m_bFromKept);
            }
            const std::string byBytes = shown(doc);
            CDocOptions options = doc.Options();
            options.m_scan.diskUsage = true;
            doc.SetOptions(options);
            const int walks = rec.donePosts.load();
            ASSERT_TRUE(doc.SwitchMeasure());
            EXPECT_EQ(rec.donePosts.load(), walks);
            EXPECT_TRUE(doc.Results().m_bDiskUsage);
            EXPECT_FALSE(doc.SwitchMeasure());  // already so

            CTallymapDoc fresh;
            fresh.SetOptions(options);
            ScanRecorder freshRec(fresh);
            fixture::Scan(fresh, freshRec, "T:");
            EXPECT_EQ(shown(doc), shown(fresh));

            options.m_scan.diskUsage = false;
            doc.SetOptions(options);
            ASSERT_TRUE(doc.SwitchMeasure());
            EXPECT_EQ(shown(doc), byBytes);
        }
    }
}

// Folders that cannot be read are counted and named, so the user knows the total is short.
TEST_F(ScanTest, UnreadableFoldersAreCountedAndNamed)
{
    fixture::MakeDirs(dir / "Alpha/locked");
    fixture::MakeFile(dir / "Alpha/locked/x", 5);
    fixture::MakeDirs(dir / "BETA/listed");
    fixture::MakeFile(dir / "BETA/listed/y", 6);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "Alpha/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "BETA/listed").c_str(), 0444), 0);  // listed, not entered
    const std::optional<std::string> seen = fixture::AsNobody([] {
        CTallymapDoc doc;
        ScanRecorder rec(doc);
        fixture::Scan(doc, rec, "T:");
        const CScanResults& r = doc.Results();
        std::string out = std::to_string(r.m_nUnreadable) + "|";
        for (const std::string& path : r.m_listUnreadable)
            out += path + "|";
        return out + r.StatusText(0);
    });
    if (!seen)
        GTEST_SKIP() << "cannot run as user nobody";
    EXPECT_EQ(seen->substr(0, seen->find('|')), "2") << *seen;
    EXPECT_NE(seen->find("|T:\\Alpha\\locked|"), std::string::npos) << *seen;
    EXPECT_NE(seen->find("|T:\\BETA\\listed|"), std::string::npos) << *seen;
    EXPECT_NE(seen->find("(2 folders could not be read)"), std::string::npos) << *seen;
}

// A walk that keeps no totals (the headless report's) shows the same entries and figures,
// still counts and names the folders it could not read, and leaves nothing to drill into.
TEST_F(ScanTest, AWalkThatKeepsNoTotalsShowsTheSameFigures)
{
    fixture::MakeDirs(dir / "Alpha/locked");
    fixture::MakeFile(dir / "Alpha/locked/x", 5);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "Alpha/locked").c_str(), 0), 0);
    for (const char* threads : {"1", "0"}) {
        fixture::SetProfile("Option", "Threads", threads);
        const std::optional<std::string> seen = fixture::AsNobody([] {
            std::string out;
            for (const bool keep : {true, false}) {
                CTallymapDoc doc;
                CDocOptions options = doc.Options();
                options.m_bKeepTotals = keep;
                doc.SetOptions(options);
                ScanRecorder rec(doc);
                fixture::Scan(doc, rec, "T:");
                const CScanResults& r = doc.Results();
                for (const CEntry& e : r.m_listEntries)
                    out += e.strName + "=" + std::to_string(std::int64_t(e.dBytes)) + " ";
                out += std::to_string(std::int64_t(r.m_dBranchBytes)) + " " +
                       std::to_string(r.m_nFileCount) + " " + std::to_string(r.m_nUnreadable);
                for (const std::string& path : r.m_listUnreadable)
                    out += " " + path;
                out += doc.Kept().empty() ? " no totals|" : " totals|";
            }
            return out;
        });
        if (!seen)
            GTEST_SKIP() << "cannot run as user nobody";
        const std::size_t bar = seen->find('|');
        const std::string kept = seen->substr(0, bar), light = seen->substr(bar + 1);
        EXPECT_NE(kept.find(" 1 T:\\Alpha\\locked totals"), std::string::npos) << kept;
        EXPECT_EQ(light,
                  kept.substr(0, kept.size() - std::string(" totals").size()) + " no totals|")
            << threads;
    }
}

// The entry of a folder that could not be read knows it, after a walk by one walker or many
// and when a drill-down shows it from that walk's totals; its readable siblings do not.
TEST_F(ScanTest, AnUnreadableFoldersEntryIsMarked)
{
    fixture::MakeDirs(dir / "locked");
    fixture::MakeFile(dir / "locked/x", 5);
    fixture::MakeDirs(dir / "Drill/shut");
    fixture::MakeFile(dir / "Drill/shut/y", 6);
    fixture::MakeDirs(dir / "Drill/open");
    fixture::MakeFile(dir / "Drill/open/z", 7);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const char* name : {"Drill", "Drill/open"})
        ASSERT_EQ(::chmod((dir / name).c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "Drill/shut").c_str(), 0), 0);
    // The names of the marked entries.
    const auto marks = [](const CScanResults& r) {
        std::string out;
        for (const CEntry& e : r.m_listEntries)
            out += e.bUnreadable ? e.strName + " " : "";
        return out;
    };
    for (const char* threads : {"1", "0"}) {
        fixture::SetProfile("Option", "Threads", threads);
        const std::optional<std::string> seen = fixture::AsNobody([&marks] {
            CTallymapDoc doc;
            ScanRecorder rec(doc);
            fixture::Scan(doc, rec, "T:");
            std::string out = marks(doc.Results()) + "| ";
            doc.SetBranch(At("T:\\Drill"));
            if (rec.ShowBranch().how != How::Shown || !doc.Results().m_bFromKept)
                return out + "not from the totals";
            return out + marks(doc.Results());
        });
        if (!seen)
            GTEST_SKIP() << "cannot run as user nobody";
        EXPECT_EQ(*seen, "locked | shut ") << threads;
    }
}

TEST_F(ScanTest, DocumentGoneMidScanDoesNotHang)
{
    std::atomic<int> progressPosts{0}, donePosts{0};
    auto doc = std::make_unique<CTallymapDoc>();
    doc->Job().SetBeforeHandOverForTest([&](CScanJob::Stage stage) {
        ++(stage == CScanJob::Stage::Done ? donePosts : progressPosts);
    });
    Start(*doc, "T:");
    doc.reset();  // nobody acknowledges: the worker must still end, and post nothing more
    EXPECT_LE(progressPosts.load(), 1);  // the first needs no acknowledgement
    EXPECT_EQ(donePosts.load(), 0);
}

TEST_F(ScanTest, EntryNamesAreNeverSplitAtABackslash)
{
    // "back\slash" is one folder; "back" holding "slash" is another that looks the same.
    MakeDirs(dir / "edge/back\\slash");
    MakeDirs(dir / "edge/back/slash");
    MakeFile(dir / "edge/back\\slash/f", 77);
    MakeFile(dir / "edge/back/slash/f", 5);
    CTallymapDoc doc;
    ScanRecorder rec(doc);
    fixture::Scan(doc, rec, "T:\\edge");
    const CScanResults& r = doc.Results();
    ASSERT_EQ(r.EntryCount(), 3u);
    EXPECT_EQ(EntryNamed(r, "back\\slash").dBytes, 77);
    EXPECT_EQ(EntryNamed(r, "back\\slash").strFoundName, "back\\slash");
    EXPECT_EQ(EntryNamed(r, "back").dBytes, 5);
    EXPECT_EQ(r.m_dBranchBytes, 82);
}

}  // namespace
