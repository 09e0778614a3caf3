#include "Fixture.h"

#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "platform/FileSystem.h"
#include "document/ScanCounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using fixture::MakeDirs;
using fixture::MakeFile;
using fixture::RecorderHost;
using fixture::TempDir;

namespace {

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

    // Starts a scan of branch that the test then pumps itself.
    void Start(CTallymapDoc& doc, const std::string& branch)
    {
        doc.SetBranch(branch);
        host.watched = &doc;
        doc.Rescan();
        ASSERT_TRUE(doc.IsScanning());
    }

    std::size_t IndexOf(const CTallymapDoc& doc, const std::string& name)
    {
        for (std::size_t i = 0; i < doc.Results().m_listNames.size(); ++i)
            if (doc.Results().m_listNames[i] == name)
                return i;
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }

    TempDir dir;
    RecorderHost host;
};

TEST_F(ScanTest, ScanOfARootFindsEntriesSizesAndPseudoEntries)
{
    fixture::SetProfile("Option", "ShowUnused", "1");
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "T:");

    EXPECT_TRUE(doc.HaveResults());
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_EQ(host.titles, std::vector<std::string>{"Tallymap - T:"});
    EXPECT_EQ(doc.Results().m_listNames.size(), 6u);
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, "Beta")], 2000);
    EXPECT_EQ(doc.Results().m_listFoundNames[IndexOf(doc, "Beta")], "BETA");
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, "Alpha")], 1000);
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, "gamma")], 300 + (1 << 20));
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, ".hidden")], 50);
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, "..Files")], 42);
    EXPECT_EQ(doc.Results().m_dBranchBytes, 3342 + (1 << 20) + 50);

    // The free-space entry holds the drive's free bytes and sorts like any other.
    const platform::VolumeSpace space = platform::QueryVolume("T:");
    EXPECT_NEAR(doc.Results().m_dFreeBytes, double(space.free),
                1 << 30);  // other tests write meanwhile
    EXPECT_EQ(doc.Results().m_dCapacity, double(space.capacity));
    EXPECT_GT(doc.Results().m_dCapacity, 0);
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, "..Free on T:")], doc.Results().m_dFreeBytes);
    for (std::size_t i = 1; i < doc.Results().m_listSizes.size(); ++i)
        EXPECT_GE(doc.Results().m_listSizes[i - 1], doc.Results().m_listSizes[i]);

    ASSERT_EQ(doc.Results().m_listEntryColors.size(), 6u);
    ASSERT_EQ(host.rows.size(), 6u);
    EXPECT_EQ(host.rows[0].second, doc.Results().m_listNames[0]);
    EXPECT_EQ(doc.Results().m_strResultBranch, "Branch: T:\\");
    EXPECT_EQ(host.statusTexts.back(), doc.Results().m_strResultFree);
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(host.viewUpdates, 2);  // at the start, so the last results go, and at the end
    EXPECT_FALSE(doc.Results().m_bIncomplete);
    EXPECT_EQ(host.boxesCreated, 1);
    EXPECT_EQ(host.boxesOpen, 0);  // closed when the scan finished
    EXPECT_EQ(host.boxTexts.front(), "starting...");
}

TEST_F(ScanTest, ProgressIsOnePublicationPerFolderInWalkOrder)
{
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "T:");
    // Entries in listing order, each walked as the two-listing recursion walks it.
    fixture::ReferenceScan ref;
    for (const std::string& name : platform::ListSubFolders("T:"))
        fixture::ReferenceSum(dir / name, "T:\\" + name, ref);
    EXPECT_EQ(host.progressTexts, ref.progress);
    EXPECT_EQ(host.progressTexts.size(), 7u);  // Alpha, one, two, BETA, gamma, .cache, .hidden
    EXPECT_EQ(host.ackSeenSetAtPost, 0);       // never posted before the last was taken
    EXPECT_EQ(std::vector<std::string>(host.boxTexts.begin() + 1, host.boxTexts.end()),
              ref.progress);
}

TEST_F(ScanTest, CountsFollowTheWalkFolderByFolder)
{
    CTallymapDoc doc(host);
    Start(doc, "T:");
    std::vector<ScanCounts> seen;
    host.Pump(doc, [&] { seen.push_back(doc.ProgressCounts()); });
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
    const ScanCounts last = doc.ProgressCounts();
    EXPECT_EQ(last.folders, 7u);
    EXPECT_EQ(last.files, 8u);
    EXPECT_EQ(last.bytes, walked + loose);
    EXPECT_EQ(doc.ProgressCounts().elapsed, last.elapsed);  // held once the scan has ended
}

TEST_F(ScanTest, StopKeepsWhatWasSummedAndMarksItIncomplete)
{
    CTallymapDoc doc(host);
    Start(doc, "T:");
    int progress = 0;
    host.Pump(doc, [&] {
        if (++progress == 2) {
            doc.StopScan();
            EXPECT_TRUE(doc.IsStopping());
        }
    });
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_FALSE(doc.IsStopping());
    EXPECT_EQ(progress, 2);  // nothing published after the stop
    EXPECT_EQ(host.donePosts.load(), 1);
    const CScanResults& r = doc.Results();
    EXPECT_TRUE(doc.HaveResults());
    EXPECT_TRUE(r.m_bIncomplete);
    // Every entry is still listed; only what the walk reached is summed, and the loose files.
    EXPECT_EQ(r.m_listNames.size(), 5u);
    EXPECT_LT(r.m_dBranchBytes, 3342.0 + (1 << 20) + 50);
    EXPECT_EQ(r.m_listSizes[IndexOf(doc, "..Files")], 42);
    double sum = 0;
    for (double size : r.m_listSizes)
        sum += size;
    EXPECT_EQ(sum, r.m_dBranchBytes);
    EXPECT_EQ(host.titles.back(), "Tallymap - T: (stopped: incomplete)");
    EXPECT_EQ(host.statusTexts.back(), "Stopped, incomplete - " + r.m_strResultFree);
    EXPECT_EQ(r.StatusText(), host.statusTexts.back());
    EXPECT_EQ(host.boxesOpen, 0);

    // The next scan is whole again.
    fixture::Scan(doc, host, "T:");
    EXPECT_FALSE(doc.Results().m_bIncomplete);
    EXPECT_EQ(doc.Results().m_dBranchBytes, 3342.0 + (1 << 20) + 50);
    EXPECT_EQ(host.titles.back(), "Tallymap - T:");
}

TEST_F(ScanTest, StopWhileTheWorkerWaitsForItsAcknowledgementEndsTheWalk)
{
    CTallymapDoc doc(host);
    Start(doc, "T:");
    // The first folder is posted and not acknowledged: the worker waits on the flag.
    while (host.progressPosts.load() == 0)
        std::this_thread::yield();
    doc.StopScan();
    while (host.donePosts.load() == 0)
        std::this_thread::yield();  // it ended without an acknowledgement
    EXPECT_EQ(host.progressPosts.load(), 1);
    host.Pump(doc);
    EXPECT_TRUE(doc.Results().m_bIncomplete);
    EXPECT_EQ(host.progressTexts.size(), 1u);
}

TEST_F(ScanTest, StopAfterTheLastFolderLeavesTheFiguresWhole)
{
    CTallymapDoc doc(host);
    Start(doc, "T:\\BETA");  // no sub-folders: the worker is done at once
    while (host.donePosts.load() == 0)
        std::this_thread::yield();
    doc.StopScan();  // the user was a moment too late
    host.Pump(doc);
    EXPECT_FALSE(doc.Results().m_bIncomplete);
    EXPECT_EQ(host.titles.back(), "Tallymap - T:\\BETA");

    doc.StopScan();  // no scan: nothing
    EXPECT_FALSE(doc.IsScanning());
}

TEST_F(ScanTest, WorkerWaitsForEachAcknowledgement)
{
    CTallymapDoc doc(host);
    Start(doc, "T:");
    int checked = 0;
    host.Pump(doc, [&] {
        // Held back, the worker must not overwrite the text or post again.
        const std::string text = doc.ProgressText();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(doc.ProgressText(), text);
        EXPECT_EQ(doc.ProgressAck(), 0);
        ++checked;
    });
    EXPECT_EQ(checked, 7);
}

TEST_F(ScanTest, BelowTheRootNoFreeEntryAndEmptyBranch)
{
    fixture::SetProfile("Option", "ShowUnused", "1");
    fixture::SetProfile("Option", "Sound", "0");
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "T:\\BETA");
    EXPECT_FALSE(doc.AtRoot());
    EXPECT_EQ(doc.Results().m_listNames, std::vector<std::string>{"..Files"});  // no sub-folders
    EXPECT_EQ(doc.Results().m_listSizes, std::vector<double>{2000});
    EXPECT_TRUE(host.progressTexts.empty());
    EXPECT_EQ(host.beeps, 0);
    EXPECT_EQ(doc.Results().m_strResultBranch, "Branch: T:\\BETA");
}

TEST_F(ScanTest, SecondRescanStartsFromEmptyLists)
{
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "T:\\Alpha");
    const std::vector<std::string> first = doc.Results().m_listNames;
    ASSERT_EQ(first, (std::vector<std::string>{"one", "..Files"}));
    const double total = doc.Results().m_dBranchBytes;

    doc.ForceProgressAckForTest(0);  // whatever the flag was left at, a new scan starts released
    doc.Rescan();
    ASSERT_TRUE(doc.IsScanning());
    EXPECT_TRUE(doc.Results().m_listNames.empty());  // nothing of the last scan is shown
    EXPECT_EQ(doc.ScanBuffer().m_listNames, std::vector<std::string>{"one"});
    host.Pump(doc);
    EXPECT_EQ(doc.Results().m_listNames, first);
    EXPECT_EQ(doc.Results().m_dBranchBytes, total);
    EXPECT_EQ(host.progressTexts.size(), 4u);  // one and two, twice
}

TEST_F(ScanTest, MissingDriveAndUnreachableFolderAreReported)
{
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "T:\\Alpha");
    ASSERT_TRUE(doc.HaveResults());
    const double capacity = doc.Results().m_dCapacity;

    fixture::PinDrive('X', dir / "no-such-folder", "removable");
    doc.SetBranch("X:\\photos");
    doc.Rescan();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Drive X: Not Found\n\nInstall media or\nHit F5 to Refresh Tree");
    EXPECT_EQ(host.statusTexts.back(), "");
    EXPECT_FALSE(doc.IsScanning());
    // Nothing of the last scan is left to show, save or print under the missing letter.
    EXPECT_FALSE(doc.HaveResults());
    EXPECT_TRUE(doc.Results().m_listNames.empty());
    EXPECT_EQ(doc.Results().m_dCapacity, 0.0);
    EXPECT_TRUE(doc.Results().m_strResultFree.empty());
    EXPECT_TRUE(doc.Results().m_strExportCapacity.empty());
    EXPECT_GT(capacity, 0.0);

    doc.SetBranch("Q:");  // a letter with no drive at all
    doc.Rescan();
    EXPECT_EQ(host.messages.back(),
              "Drive Q: Not Found\n\nInstall media or\nHit F5 to Refresh Tree");

    fixture::Scan(doc, host, "T:\\Alpha");
    ASSERT_TRUE(doc.HaveResults());
    doc.SetBranch("T:\\Gone\\");
    doc.Rescan();
    EXPECT_FALSE(doc.HaveResults());
    EXPECT_EQ(host.messages.back(), "Cannot Re-Scan Path\nT:\\Gone\n\nHit F5 to Refresh Tree");
    EXPECT_TRUE(doc.Results().m_listNames.empty());
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_EQ(host.boxesCreated, 2);  // only the real scans opened one

    doc.SetBranch("T:\\..\\..");  // never above the drive's folder
    doc.Rescan();
    EXPECT_EQ(host.messages.back(), "Cannot Re-Scan Path\nT:\\..\\..\n\nHit F5 to Refresh Tree");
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
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "L:");
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_EQ(doc.Results().m_dBranchBytes, 7);

    const std::string locked = dir / "locked";
    fixture::MakeDirs(locked);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    fixture::PinDrive('K', locked, "fixed");
    const std::optional<std::string> shown = fixture::AsNobody([] {
        fixture::RecorderHost nobodyHost;
        CTallymapDoc nobodyDoc(nobodyHost);
        nobodyDoc.SetBranch("K:");
        nobodyDoc.Rescan();
        std::string texts = nobodyDoc.IsScanning() ? "scanning" : "";
        for (const std::string& m : nobodyHost.messages)
            texts += m + "|";
        return texts;
    });
    if (!shown)
        GTEST_SKIP() << "cannot run as user nobody";
    EXPECT_EQ(*shown, "Drive K: cannot be read: Permission denied|");
}

// After a scan of the drive, its folders show from the kept totals: the same export as a
// scan of that folder gives, and not one folder opened. ReScan reads the disk again.
TEST_F(ScanTest, DrillDownAndBackUpComeFromTheKeptTotals)
{
    // The export without the drive's space, which other tests change meanwhile.
    const auto entries = [](const CTallymapDoc& doc) {
        const CScanResults& r = doc.Results();
        return BuildExportText(doc).substr(BuildExportText(doc).find(r.m_strExportBranch));
    };
    for (const char* threads : {"1", "0"}) {
        fixture::SetProfile("Option", "Threads", threads);
        CTallymapDoc doc(host);
        fixture::Scan(doc, host, "T:");
        ASSERT_FALSE(doc.Kept().empty());
        for (const char* branch : {"T:\\Alpha", "T:\\Alpha\\one", "T:\\gamma", "T:"}) {
            const int boxes = host.boxesCreated;
            const std::uint64_t opens = platform::FolderOpens();
            doc.SetBranch(branch);
            doc.ShowBranch();
            EXPECT_FALSE(doc.IsScanning()) << branch;
            EXPECT_EQ(platform::FolderOpens(), opens) << branch;
            EXPECT_EQ(host.boxesCreated, boxes) << "no progress box for " << branch;
            ASSERT_TRUE(doc.HaveResults());
            EXPECT_NE(doc.Results().m_nFromScanAt, 0);

            RecorderHost freshHost;
            CTallymapDoc fresh(freshHost);
            fixture::Scan(fresh, freshHost, branch);
            EXPECT_EQ(entries(doc), entries(fresh)) << branch << " threads " << threads;
            EXPECT_EQ(doc.Results().m_nFileCount, fresh.Results().m_nFileCount) << branch;
        }
        // ReScan reads the disk.
        doc.SetBranch("T:\\Alpha");
        doc.Rescan();
        EXPECT_TRUE(doc.IsScanning());
        host.Pump(doc);
        EXPECT_EQ(doc.Results().m_nFromScanAt, 0);
    }
}

// Another measure, or a folder outside the kept tree, is scanned.
TEST_F(ScanTest, KeptTotalsServeOnlyTheirOwnTreeAndMeasure)
{
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "T:\\Alpha");
    doc.SetBranch("T:\\gamma");
    doc.ShowBranch();
    EXPECT_TRUE(doc.IsScanning());
    host.Pump(doc);

    CDocOptions options = doc.Options();
    options.m_scan.diskUsage = true;
    doc.SetOptions(options);
    doc.SetBranch("T:\\gamma\\.cache");
    doc.ShowBranch();
    EXPECT_TRUE(doc.IsScanning());
    host.Pump(doc);
    EXPECT_TRUE(doc.Results().m_bDiskUsage);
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
        RecorderHost nobodyHost;
        CTallymapDoc doc(nobodyHost);
        fixture::Scan(doc, nobodyHost, "T:");
        const CScanResults& r = doc.Results();
        std::string out = std::to_string(r.m_nUnreadable) + "|";
        for (const std::string& path : r.m_listUnreadable)
            out += path + "|";
        return out + (nobodyHost.statusTexts.empty() ? "" : nobodyHost.statusTexts.back());
    });
    if (!seen)
        GTEST_SKIP() << "cannot run as user nobody";
    EXPECT_EQ(seen->substr(0, seen->find('|')), "2") << *seen;
    EXPECT_NE(seen->find("|T:\\Alpha\\locked|"), std::string::npos) << *seen;
    EXPECT_NE(seen->find("|T:\\BETA\\listed|"), std::string::npos) << *seen;
    EXPECT_NE(seen->find("(2 folders could not be read)"), std::string::npos) << *seen;
}

TEST_F(ScanTest, DocumentGoneMidScanDoesNotHang)
{
    auto doc = std::make_unique<CTallymapDoc>(host);
    doc->SetBranch("T:");
    doc->Rescan();
    ASSERT_TRUE(doc->IsScanning());
    doc.reset();  // nobody acknowledges: the worker must still end, and post nothing more
    EXPECT_LE(host.progressPosts.load(), 1);  // the first needs no acknowledgement
    EXPECT_EQ(host.donePosts.load(), 0);
}

TEST_F(ScanTest, EntryNamesAreNeverSplitAtABackslash)
{
    // "back\slash" is one folder; "back" holding "slash" is another that looks the same.
    MakeDirs(dir / "edge/back\\slash");
    MakeDirs(dir / "edge/back/slash");
    MakeFile(dir / "edge/back\\slash/f", 77);
    MakeFile(dir / "edge/back/slash/f", 5);
    CTallymapDoc doc(host);
    fixture::Scan(doc, host, "T:\\edge");
    ASSERT_EQ(doc.Results().m_listFoundNames.size(), 3u);
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, "back\\slash")], 77);
    EXPECT_EQ(doc.Results().m_listSizes[IndexOf(doc, "back")], 5);
    EXPECT_EQ(doc.Results().m_dBranchBytes, 82);
}

}  // namespace
