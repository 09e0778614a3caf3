#include "Fixture.h"

#include "document/ScanFileDrives.h"
#include "document/Removal.h"
#include "document/RemovalJob.h"
#include "document/TallymapDoc.h"
#include "fs/Remove.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>
#include <optional>

using fixture::At;
using fixture::MakeDirs;
using fixture::ScanRecorder;
using fixture::TempDir;
using fixture::WriteBytes;
using How = CTallymapDoc::Showing::How;

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A scan of branch made now, by a document of its own.
std::string FreshFigures(const std::string& branch, bool bDiskUsage)
{
    CTallymapDoc fresh;
    CDocOptions options = fresh.Options();
    options.m_scan.diskUsage = bDiskUsage;
    fresh.SetOptions(options);
    ScanRecorder rec(fresh);
    fixture::Scan(fresh, rec, branch);
    return fixture::Figures(fresh.Results());
}

// The figures of branch as the document shows them from its kept totals.
std::string KeptFigures(CTallymapDoc& doc, ScanRecorder& rec, const std::string& branch)
{
    doc.SetBranch(At(branch));
    const How how = rec.ShowBranch().how;
    if (how == How::Scanning)
        rec.Pump();
    if (how != How::Shown)
        return "not from the kept totals";
    return fixture::Figures(doc.Results());
}

std::string Failures(const platform::RemoveOutcome& outcome)
{
    std::string text;
    for (const platform::RemoveFailure& failure : outcome.failures)
        text += failure.path + ": " + failure.reason + "\n";
    return text;
}

class RemoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        // Real bytes, not sparse files: the on-disk measure counts blocks.
        MakeDirs(dir / "drive/a/b/c/d");
        MakeDirs(dir / "drive/a/keep");
        MakeDirs(dir / "drive/other");
        MakeDirs(dir / "outside/folder");
        WriteBytes(dir / "drive/a/b/one", std::string(5000, 'x'));
        WriteBytes(dir / "drive/a/b/c/two", std::string(7000, 'y'));
        WriteBytes(dir / "drive/a/b/c/d/three", std::string(9000, 'z'));
        WriteBytes(dir / "drive/a/keep/four", std::string(3000, 'w'));
        WriteBytes(dir / "drive/a/loose", std::string(100, 'l'));
        WriteBytes(dir / "drive/other/five", std::string(11000, 'v'));
        WriteBytes(dir / "outside/target", std::string(4096, 't'));
        WriteBytes(dir / "outside/folder/inner", std::string(4096, 'i'));
        fixture::PinDrive('T', dir / "drive");
        fixture::SetProfile("Option", "Threads", "1");
    }

    // The document after a scan of T: and a drill-down to T:\a from its kept totals.
    void ScanAndDrill(CTallymapDoc& doc, ScanRecorder& rec, bool bDiskUsage)
    {
        CDocOptions options = doc.Options();
        options.m_scan.diskUsage = bDiskUsage;
        doc.SetOptions(options);
        fixture::Scan(doc, rec, "T:");
        ASSERT_FALSE(doc.Kept().empty());
        doc.SetBranch(At("T:\\a"));
        ASSERT_EQ(rec.ShowBranch().how, How::Shown);
    }

    // After a removal: the branch, the drive above it and the other folders show what a new
    // scan shows.
    void ExpectFiguresOfAFreshScan(CTallymapDoc& doc, ScanRecorder& rec, bool bDiskUsage)
    {
        EXPECT_EQ(fixture::Figures(doc.Results()), FreshFigures("T:\\a", bDiskUsage));
        for (const char* branch : {"T:", "T:\\a\\keep", "T:\\a"})
            EXPECT_EQ(KeptFigures(doc, rec, branch), FreshFigures(branch, bDiskUsage)) << branch;
    }

    TempDir dir;
};

// The folder and all in it go; links inside go as links, their targets stay; a file with a
// name outside the folder frees nothing on disk and is said to; the figures of the branch
// and of every folder above it equal a fresh scan's, and the folder leaves the kept tree.
TEST_F(RemoveTest, DeletePermanentlyRemovesAllAndTheFiguresEqualAFreshScan)
{
    for (const bool bDiskUsage : {false, true}) {
        SCOPED_TRACE(bDiskUsage ? "on disk" : "sizes");
        ASSERT_EQ(::symlink((dir / "outside/target").c_str(), (dir / "drive/a/b/filelink").c_str()),
                  0);
        ASSERT_EQ(
            ::symlink((dir / "outside/folder").c_str(), (dir / "drive/a/b/c/dirlink").c_str()), 0);
        // A second name of "four", inside the folder removed.
        ASSERT_EQ(::link((dir / "drive/a/keep/four").c_str(), (dir / "drive/a/b/c/four").c_str()),
                  0);
        CTallymapDoc doc;
        CRemoval removals(doc);
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, bDiskUsage);
        CRemoval::Plan plan;
        ASSERT_FALSE(removals.PrepareRemoval(At("T:\\a\\b"), false, plan));
        ASSERT_FALSE(CRemoval::MeasureRemoval(plan));
        // Two links, three files and a name of "four"; on disk "four" lives on elsewhere.
        EXPECT_EQ(bDiskUsage ? plan.measured.otherFiles : plan.measured.files, 6u);

        const CRemoval::Outcome removal = removals.RemoveEntry(At("T:\\a\\b"), false);
        ASSERT_FALSE(removal.error) << removal.error.text;
        const platform::RemoveOutcome& out = removal.outcome;
        EXPECT_TRUE(out.gone);
        EXPECT_EQ(Failures(out), "");
        EXPECT_FALSE(Exists(dir / "drive/a/b"));
        EXPECT_EQ(fixture::ReadBytes(dir / "outside/target"), std::string(4096, 't'));
        EXPECT_EQ(fixture::ReadBytes(dir / "outside/folder/inner"), std::string(4096, 'i'));
        EXPECT_EQ(fixture::ReadBytes(dir / "drive/a/keep/four"), std::string(3000, 'w'));
        EXPECT_EQ(out.linkedFiles, 1u);  // "four" lives on in keep
        if (!bDiskUsage) {
            // Every name by its size, a link by the length of what it points to.
            const std::uint64_t links =
                (dir / "outside/target").size() + (dir / "outside/folder").size();
            EXPECT_EQ(out.bytes, 5000u + 7000 + 9000 + 3000 + links);
            EXPECT_EQ(plan.measured.bytes, out.bytes);
            EXPECT_EQ(out.freedBytes, out.bytes - 3000);
        } else {
            EXPECT_EQ(out.freedBytes, out.bytes);
        }
        ExpectFiguresOfAFreshScan(doc, rec, bDiskUsage);
        // Gone whole, it was counted by both measures: the other shows at once, with no walk,
        // as a fresh scan by it shows, here and in the kept folders; and back.
        EXPECT_TRUE(doc.Results().m_bBothMeasures);
        EXPECT_TRUE(doc.Kept().bothMeasures);
        CDocOptions other = doc.Options();
        other.m_scan.diskUsage = !bDiskUsage;
        doc.SetOptions(other);
        ASSERT_TRUE(doc.SwitchMeasure());
        ExpectFiguresOfAFreshScan(doc, rec, !bDiskUsage);
        other.m_scan.diskUsage = bDiskUsage;
        doc.SetOptions(other);
        ASSERT_TRUE(doc.SwitchMeasure());
        ExpectFiguresOfAFreshScan(doc, rec, bDiskUsage);
        // Gone from the kept tree: showing it now looks at the disk, which refuses it.
        doc.SetBranch(At("T:\\a\\b"));
        EXPECT_EQ(rec.ShowBranch().how, How::Refused);

        // A file of the branch goes alone: the loose files lose it.
        ScanAndDrill(doc, rec, bDiskUsage);
        const CRemoval::Outcome file = removals.RemoveEntry(At("T:\\a\\loose"), false);
        EXPECT_TRUE(file.outcome.gone) << Failures(file.outcome);
        EXPECT_FALSE(Exists(dir / "drive/a/loose"));
        ExpectFiguresOfAFreshScan(doc, rec, bDiskUsage);
        WriteBytes(dir / "drive/a/loose", std::string(100, 'l'));
        MakeDirs(dir / "drive/a/b/c/d");
        WriteBytes(dir / "drive/a/b/one", std::string(5000, 'x'));
        WriteBytes(dir / "drive/a/b/c/two", std::string(7000, 'y'));
        WriteBytes(dir / "drive/a/b/c/d/three", std::string(9000, 'z'));
    }
}

// A read-only folder inside: everything else goes, each name that stays is named with the
// system's reason, and the figures are those of a fresh scan of what is left.
TEST_F(RemoveTest, DeleteThatFailsHalfwayRemovesWhatItMayAndNamesTheRest)
{
    MakeDirs(dir / "drive/a/b/ro/sub");
    WriteBytes(dir / "drive/a/b/ro/six", std::string(600, 's'));
    WriteBytes(dir / "drive/a/b/ro/sub/seven", std::string(700, 's'));
    for (const char* folder : {"", "/drive", "/drive/a", "/drive/a/b", "/drive/a/b/c",
                               "/drive/a/b/c/d", "/drive/a/b/ro/sub", "/drive/a/keep"})
        ASSERT_EQ(::chmod((dir.path() + folder).c_str(), 0777), 0) << folder;
    ASSERT_EQ(::chmod((dir / "drive/a/b/ro").c_str(), 0555), 0);
    const std::optional<std::string> seen = fixture::AsNobody([this] {
        CTallymapDoc doc;
        CRemoval removals(doc);
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, false);
        const CRemoval::Outcome removal = removals.RemoveEntry(At("T:\\a\\b"), false);
        std::string out = std::string(removal.outcome.gone ? "gone" : "stays") + "\n" +
                          std::to_string(removal.outcome.failureCount) + "\n" +
                          Failures(removal.outcome) + fixture::Figures(doc.Results()) + "\n";
        for (const char* branch : {"T:", "T:\\a\\b", "T:\\a\\b\\ro"})
            out += KeptFigures(doc, rec, branch) + "\n";
        return out;
    });
    ASSERT_EQ(::chmod((dir / "drive/a/b/ro").c_str(), 0755), 0);  // the temporary folder goes
    if (!seen)
        GTEST_SKIP() << "cannot run as user nobody";
    std::istringstream lines(*seen);
    std::string line;
    const auto next = [&] {
        std::getline(lines, line);
        return line;
    };
    EXPECT_EQ(next(), "stays");
    EXPECT_EQ(next(), "2");
    // The folder inside the read-only one was emptied; it and the file there stay.
    std::vector<std::string> failures = {next(), next()};
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures[0], "T:\\a\\b\\ro\\six: Permission denied");
    EXPECT_EQ(failures[1], "T:\\a\\b\\ro\\sub: Permission denied");
    EXPECT_FALSE(Exists(dir / "drive/a/b/one"));
    EXPECT_FALSE(Exists(dir / "drive/a/b/c"));
    EXPECT_FALSE(Exists(dir / "drive/a/b/ro/sub/seven"));
    EXPECT_TRUE(Exists(dir / "drive/a/b/ro/six"));
    EXPECT_EQ(next(), FreshFigures("T:\\a", false));
    for (const char* branch : {"T:", "T:\\a\\b", "T:\\a\\b\\ro"})
        EXPECT_EQ(next(), FreshFigures(branch, false)) << branch;
}

// A file system mounted inside is left alone and named; the rest goes.
TEST_F(RemoveTest, DeleteNeverCrossesIntoAnotherFileSystem)
{
    MakeDirs(dir / "drive/a/b/mnt");
    if (::mount("none", (dir / "drive/a/b/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir / "drive/a/b/mnt"};
    WriteBytes(dir / "drive/a/b/mnt/kept", std::string(800, 'k'));

    CTallymapDoc doc;

    CRemoval removals(doc);
    ScanRecorder rec(doc);
    ScanAndDrill(doc, rec, false);
    const CRemoval::Outcome removal = removals.RemoveEntry(At("T:\\a\\b"), false);
    EXPECT_FALSE(removal.outcome.gone);
    EXPECT_EQ(Failures(removal.outcome), "");
    EXPECT_EQ(removal.outcome.mountPoints, std::vector<std::string>{"T:\\a\\b\\mnt"});
    EXPECT_EQ(fixture::ReadBytes(dir / "drive/a/b/mnt/kept"), std::string(800, 'k'));
    EXPECT_FALSE(Exists(dir / "drive/a/b/c"));
    EXPECT_FALSE(Exists(dir / "drive/a/b/one"));
    ExpectFiguresOfAFreshScan(doc, rec, false);
    EXPECT_EQ(KeptFigures(doc, rec, "T:\\a\\b"), FreshFigures("T:\\a\\b", false));
}

// Move to Trash: the trash of the home folder gets the folder under files/ and its
// .trashinfo under info/, and the figures are those of a fresh scan, also when the trash
// lies inside the scanned tree (a scan of the home folder), where the folders above it gain
// what the others lose.
TEST_F(RemoveTest, MoveToTrashPutsItInTheHomeTrash)
{
    const fixture::SavedHome restore;
    for (const char* homeIn : {"home", "drive/home"}) {
        SCOPED_TRACE(homeIn);
        // The home on the file system of the drive, so its trash is the one used.
        const std::string home = dir / homeIn;
        MakeDirs(home + "/.local/share");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);

        CTallymapDoc doc;

        CRemoval removals(doc);
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, false);
        const CRemoval::Outcome removal = removals.RemoveEntry(At("T:\\a\\b"), true);
        ASSERT_FALSE(removal.error) << removal.error.text;
        EXPECT_TRUE(removal.bToTrash);
        EXPECT_TRUE(removal.outcome.gone);
        EXPECT_EQ(removal.outcome.bytes, 5000u + 7000 + 9000);
        EXPECT_EQ(removal.outcome.freedBytes, 0u);
        const std::string trash = home + "/.local/share/Trash";
        EXPECT_FALSE(Exists(dir / "drive/a/b"));
        EXPECT_EQ(fixture::ReadBytes(trash + "/files/b/c/d/three"), std::string(9000, 'z'));
        const std::string info = fixture::ReadBytes(trash + "/info/b.trashinfo");
        EXPECT_EQ(info.substr(0, 13), "[Trash Info]\n") << info;
        EXPECT_NE(info.find("\nPath=" + dir.path() + "/drive/a/b\n"), std::string::npos) << info;
        EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
        ExpectFiguresOfAFreshScan(doc, rec, false);
        if (std::string(homeIn) == "drive/home") {
            EXPECT_EQ(KeptFigures(doc, rec, "T:\\home"), FreshFigures("T:\\home", false));
            // The trash, its information file and directorysizes by both measures: on disk
            // too, with no walk, as a fresh scan counts them.
            CDocOptions disk = doc.Options();
            disk.m_scan.diskUsage = true;
            doc.SetOptions(disk);
            ASSERT_TRUE(doc.SwitchMeasure());
            EXPECT_EQ(KeptFigures(doc, rec, "T:"), FreshFigures("T:", true));
            EXPECT_EQ(KeptFigures(doc, rec, "T:\\home"), FreshFigures("T:\\home", true));
            disk.m_scan.diskUsage = false;
            doc.SetOptions(disk);
            ASSERT_TRUE(doc.SwitchMeasure());
            // The folder the trash was made in is read again when shown.
            EXPECT_EQ(KeptFigures(doc, rec, "T:\\home\\.local\\share"), "not from the kept totals");
            fixture::RemoveTree(home);
        }
        MakeDirs(dir / "drive/a/b/c/d");
        WriteBytes(dir / "drive/a/b/one", std::string(5000, 'x'));
        WriteBytes(dir / "drive/a/b/c/two", std::string(7000, 'y'));
        WriteBytes(dir / "drive/a/b/c/d/three", std::string(9000, 'z'));
    }
}

// Nothing is touched during a scan, on a scan file's drive, or outside the branch shown.
TEST_F(RemoveTest, RemovalIsRefusedWhereItCannotBeTrue)
{
    CTallymapDoc doc;
    CRemoval removals(doc);
    ScanRecorder rec(doc);
    doc.SetBranch(At("T:\\a"));
    ASSERT_EQ(doc.Rescan().how, How::Scanning);  // one walker: it waits for the window
    const CRemoval::Outcome busy = removals.RemoveEntry(At("T:\\a\\b"), false);
    EXPECT_EQ(busy.error.kind, ScanError::Kind::Busy);
    rec.Pump();

    const CRemoval::Outcome outside = removals.RemoveEntry(At("T:\\other"), true);
    EXPECT_EQ(outside.error.kind, ScanError::Kind::CannotRemove);
    EXPECT_EQ(outside.error.text, "T:\\other does not lie in the branch shown.");
    EXPECT_EQ(removals.RemoveEntry(At("T:\\a"), false).error.kind, ScanError::Kind::CannotRemove);

    WriteBytes(dir / "scan.json", R"([1,2,{"progname":"ncdu","progver":"1.19","timestamp":1},)"
                                  R"([{"name":"/x"},[{"name":"b"},{"name":"f","asize":5}]]])");
    ASSERT_EQ(doc.ScanFileDrives().OpenScanFile(dir / "scan.json").how, How::Scanning);
    rec.Pump();
    ASSERT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    ASSERT_FALSE(doc.ScanFileDrives().ScanFiles().empty());
    const char letter = doc.ScanFileDrives().ScanFiles().back().letter;
    doc.SetBranch(platform::BranchPath{letter, {}});
    ASSERT_EQ(rec.ShowBranch().how, How::Shown);
    const CRemoval::Outcome file = removals.RemoveEntry(platform::BranchPath{letter, {"b"}}, true);
    EXPECT_EQ(file.error.kind, ScanError::Kind::CannotRemove);
    EXPECT_EQ(file.error.text, std::string("Drive ") + letter +
                                   ": shows a scan file: its folders are not on this computer's "
                                   "disk, so nothing can be removed there.");
    EXPECT_TRUE(Exists(dir / "drive/a/b/one"));
    EXPECT_TRUE(Exists(dir / "drive/other/five"));
}

// A mount (a tmpfs, or a bind mount of a folder of the same file system) undone when it goes.
struct Mounted {
    std::string path;
    bool ok = false;
    Mounted(const std::string& source, const std::string& at, const char* type, unsigned long flags)
        : path(at), ok(::mount(source.c_str(), at.c_str(), type, flags, "size=1m") == 0)
    {
    }
    ~Mounted()
    {
        if (ok)
            ::umount2(path.c_str(), MNT_DETACH);
    }
};

// Any mount inside is left alone by Delete Permanently and named, a bind mount of the same
// file system too (st_dev cannot tell it); Move to Trash refuses, naming it. What lies
// behind the mounts stays byte for byte, and the figures are a fresh scan's.
TEST_F(RemoveTest, MountsInsideAreLeftAloneAndTheTrashRefusesThem)
{
    MakeDirs(dir / "drive/a/b/bound");
    MakeDirs(dir / "drive/a/b/ram");
    WriteBytes(dir / "outside/folder/data", std::string(500, 'd'));
    const Mounted bind(dir / "outside/folder", dir / "drive/a/b/bound", nullptr, MS_BIND);
    const Mounted ram("none", dir / "drive/a/b/ram", "tmpfs", 0);
    if (!bind.ok || !ram.ok)
        GTEST_SKIP() << "cannot mount here (needs root)";
    WriteBytes(dir / "drive/a/b/ram/kept", std::string(800, 'k'));
    const fixture::SavedHome restore;
    MakeDirs(dir / "drive/home/.local/share");
    ::setenv("XDG_DATA_HOME", (dir / "drive/home/.local/share").c_str(), 1);

    CTallymapDoc doc;

    CRemoval removals(doc);
    ScanRecorder rec(doc);
    ScanAndDrill(doc, rec, false);
    const CRemoval::Outcome trash = removals.RemoveEntry(At("T:\\a\\b"), true);
    EXPECT_EQ(trash.error.kind, ScanError::Kind::CannotRemove);
    EXPECT_EQ(trash.error.text,
              "Cannot move T:\\a\\b to the trash: other file systems are mounted inside it, and "
              "the trash would carry them along:\nT:\\a\\b\\bound\nT:\\a\\b\\ram")
        << trash.error.text;
    EXPECT_TRUE(Exists(dir / "drive/a/b/one"));

    const CRemoval::Outcome removal = removals.RemoveEntry(At("T:\\a\\b"), false);
    ASSERT_FALSE(removal.error) << removal.error.text;
    std::vector<std::string> mounts = removal.outcome.mountPoints;
    std::sort(mounts.begin(), mounts.end());
    EXPECT_EQ(mounts, (std::vector<std::string>{"T:\\a\\b\\bound", "T:\\a\\b\\ram"}));
    EXPECT_EQ(fixture::ReadBytes(dir / "outside/folder/data"), std::string(500, 'd'));
    EXPECT_EQ(fixture::ReadBytes(dir / "outside/folder/inner"), std::string(4096, 'i'));
    EXPECT_EQ(fixture::ReadBytes(dir / "drive/a/b/ram/kept"), std::string(800, 'k'));
    EXPECT_FALSE(Exists(dir / "drive/a/b/one"));
    EXPECT_FALSE(removal.outcome.gone);
    ExpectFiguresOfAFreshScan(doc, rec, false);
}

// Between the question and the answer the entry's folder is renamed away and a link to
// another folder, or another folder, put in its place; or the entry itself is replaced.
// Each answer is refused, and nothing anywhere changes.
TEST_F(RemoveTest, AnEntryThatMovedOrWasReplacedSinceTheQuestionIsLeftAlone)
{
    const fixture::SavedHome restore;
    MakeDirs(dir / "drive/home/.local/share");
    ::setenv("XDG_DATA_HOME", (dir / "drive/home/.local/share").c_str(), 1);
    MakeDirs(dir / "drive/other/b");
    WriteBytes(dir / "drive/other/b/victim", std::string(5, 'v'));
    const std::string a = dir / "drive/a";
    const struct Swap {
        const char* name;
        std::function<void()> swap, undo;
    } swaps[] = {
        {"parent swapped for a link",
         [&] {
             ASSERT_EQ(::rename(a.c_str(), (a + ".real").c_str()), 0);
             ASSERT_EQ(::symlink("other", a.c_str()), 0);
         },
         [&] {
             ASSERT_EQ(::unlink(a.c_str()), 0);
             ASSERT_EQ(::rename((a + ".real").c_str(), a.c_str()), 0);
         }},
        {"parent swapped for another folder",
         [&] {
             ASSERT_EQ(::rename(a.c_str(), (a + ".real").c_str()), 0);
             ASSERT_EQ(::rename((dir / "drive/other").c_str(), a.c_str()), 0);
         },
         [&] {
             ASSERT_EQ(::rename(a.c_str(), (dir / "drive/other").c_str()), 0);
             ASSERT_EQ(::rename((a + ".real").c_str(), a.c_str()), 0);
         }},
        {"entry replaced",
         [&] {
             ASSERT_EQ(::rename((a + "/b").c_str(), (a + "/b.old").c_str()), 0);
             MakeDirs(a + "/b");
             WriteBytes(a + "/b/new", "new");
         },
         [&] {
             fixture::RemoveTree(a + "/b");
             ASSERT_EQ(::rename((a + "/b.old").c_str(), (a + "/b").c_str()), 0);
         }},
    };
    for (const Swap& swap : swaps)
        for (const bool bToTrash : {false, true}) {
            SCOPED_TRACE(std::string(swap.name) + (bToTrash ? ", to the trash" : ", deleted"));
            CTallymapDoc doc;
            CRemoval removals(doc);
            ScanRecorder rec(doc);
            ScanAndDrill(doc, rec, false);
            const std::string before = fixture::Figures(doc.Results());
            CRemoval::Plan plan;
            ASSERT_FALSE(removals.PrepareRemoval(At("T:\\a\\b"), bToTrash, plan));
            ASSERT_FALSE(CRemoval::MeasureRemoval(plan));
            swap.swap();
            CRemoval::Outcome removal = CRemoval::PerformRemoval(plan);
            removals.FinishRemoval(plan, removal);
            EXPECT_EQ(removal.error.kind, ScanError::Kind::CannotRemove);
            EXPECT_NE(removal.error.text.find("since you were asked: nothing was removed."),
                      std::string::npos)
                << removal.error.text;
            swap.undo();
            EXPECT_EQ(fixture::ReadBytes(dir / "drive/a/b/c/d/three"), std::string(9000, 'z'));
            EXPECT_EQ(fixture::ReadBytes(dir / "drive/other/b/victim"), std::string(5, 'v'));
            EXPECT_FALSE(Exists(dir / "drive/home/.local/share/Trash/info/b.trashinfo"));
            EXPECT_EQ(fixture::Figures(doc.Results()), before);
            EXPECT_FALSE(removals.CanUndoTrash());
        }
}

// The question's figures are the disk's now, not the scan's: files added since count, by
// both measures, with what goes from the disk; the figures after equal a fresh scan's.
TEST_F(RemoveTest, TheQuestionMeasuresTheDiskNow)
{
    CTallymapDoc doc;
    CRemoval removals(doc);
    ScanRecorder rec(doc);
    ScanAndDrill(doc, rec, false);
    WriteBytes(dir / "drive/a/b/c/added", std::string(20000, 'n'));
    fixture::MakeFile(dir / "drive/a/b/sparse", 2000000000);
    CRemoval::Plan plan;
    ASSERT_FALSE(removals.PrepareRemoval(At("T:\\a\\b"), false, plan));
    ASSERT_FALSE(CRemoval::MeasureRemoval(plan));
    EXPECT_EQ(plan.measured.bytes, 5000u + 7000 + 9000 + 20000 + 2000000000);
    EXPECT_EQ(plan.measured.files, 5u);
    // On disk: every file's blocks and the folders' own, as du counts them.
    const std::optional<std::string> du =
        fixture::Capture("du -x -B1 -s '" + dir / "drive/a/b" + "'");
    ASSERT_TRUE(du);
    EXPECT_EQ(plan.measured.otherBytes, std::stoull(*du));
    EXPECT_EQ(plan.measured.freedOnDisk, plan.measured.otherBytes);
    CRemoval::Outcome removal = CRemoval::PerformRemoval(plan);
    removals.FinishRemoval(plan, removal);
    ASSERT_FALSE(removal.error) << removal.error.text;
    EXPECT_EQ(removal.outcome.bytes, plan.measured.bytes);
    ExpectFiguresOfAFreshScan(doc, rec, false);
}

// A stop during Delete Permanently: what went is gone, what stayed stays, and the figures
// say so, as a fresh scan does.
TEST_F(RemoveTest, AStoppedDeleteLeavesTheRestAndTheFiguresSaySo)
{
    for (int i = 0; i < 3000; ++i)
        WriteBytes(dir / ("drive/a/b/c/f" + std::to_string(i)), std::string(10, 'f'));
    CTallymapDoc doc;
    CRemoval removals(doc);
    ScanRecorder rec(doc);
    ScanAndDrill(doc, rec, false);
    CRemoval::Plan plan;
    ASSERT_FALSE(removals.PrepareRemoval(At("T:\\a\\b"), false, plan));
    ASSERT_FALSE(CRemoval::MeasureRemoval(plan));
    platform::RemoveControl control;
    CRemoval::Outcome removal;
    std::thread worker([&] { removal = CRemoval::PerformRemoval(plan, &control); });
    while (control.files.load() < 100)
        std::this_thread::yield();
    control.stop = true;
    worker.join();
    removals.FinishRemoval(plan, removal);
    ASSERT_FALSE(removal.error) << removal.error.text;
    EXPECT_TRUE(removal.outcome.stopped);
    EXPECT_FALSE(removal.outcome.gone);
    EXPECT_TRUE(Exists(dir / "drive/a/b"));
    EXPECT_LT(removal.outcome.files, 3003u);
    EXPECT_GE(removal.outcome.files, 100u);
    ExpectFiguresOfAFreshScan(doc, rec, false);
    EXPECT_EQ(KeptFigures(doc, rec, "T:\\a\\b"), FreshFigures("T:\\a\\b", false));
}

// Undo Move to Trash puts the folder back where it was, the figures as before the trash;
// with the name taken meanwhile it is refused and nothing moves.
TEST_F(RemoveTest, UndoPutsTheTrashedEntryBackWithItsFigures)
{
    const fixture::SavedHome restore;
    for (const char* homeIn : {"home", "drive/home"}) {
        SCOPED_TRACE(homeIn);
        const std::string home = dir / homeIn;
        MakeDirs(home + "/.local/share");
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        CTallymapDoc doc;
        CRemoval removals(doc);
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, false);
        const std::string before = fixture::Figures(doc.Results());
        const std::string keptBefore = KeptFigures(doc, rec, "T:");
        ASSERT_EQ(KeptFigures(doc, rec, "T:\\a"), before);
        const CRemoval::Outcome trashed = removals.RemoveEntry(At("T:\\a\\b"), true);
        ASSERT_FALSE(trashed.error) << trashed.error.text;
        ASSERT_TRUE(removals.CanUndoTrash());
        EXPECT_EQ(removals.UndoTrashName(), "T:\\a\\b");

        const CRemoval::Undone undone = removals.UndoTrash();
        ASSERT_FALSE(undone.error) << undone.error.text;
        EXPECT_TRUE(undone.bFiguresBack);
        EXPECT_FALSE(removals.CanUndoTrash());
        EXPECT_EQ(fixture::ReadBytes(dir / "drive/a/b/c/d/three"), std::string(9000, 'z'));
        const std::string trash = home + "/.local/share/Trash";
        EXPECT_FALSE(Exists(trash + "/files/b"));
        EXPECT_FALSE(Exists(trash + "/info/b.trashinfo"));
        EXPECT_EQ(fixture::Figures(doc.Results()), before);
        EXPECT_EQ(KeptFigures(doc, rec, "T:\\a\\b"), FreshFigures("T:\\a\\b", false));
        if (std::string(homeIn) == "home")
            EXPECT_EQ(KeptFigures(doc, rec, "T:"), keptBefore);

        // The name taken meanwhile: refused, the trash keeps it.
        ASSERT_EQ(KeptFigures(doc, rec, "T:\\a"), before);
        ASSERT_FALSE(removals.RemoveEntry(At("T:\\a\\b"), true).error);
        MakeDirs(dir / "drive/a/b");
        const CRemoval::Undone taken = removals.UndoTrash();
        EXPECT_EQ(taken.error.kind, ScanError::Kind::CannotRemove);
        EXPECT_TRUE(Exists(trash + "/files/b/c/d/three"));
        EXPECT_TRUE(removals.CanUndoTrash());
        ASSERT_EQ(::rmdir((dir / "drive/a/b").c_str()), 0);
        ASSERT_FALSE(removals.UndoTrash().error);
        EXPECT_EQ(fixture::ReadBytes(dir / "drive/a/b/one"), std::string(5000, 'x'));
        fixture::RemoveTree(home);
    }
}

// Memory running out on the removal's thread ends that work, not the program, and says so.
TEST(RemovalJobTest, RunningOutOfMemoryEndsTheWorkAndSaysSo)
{
    CRemovalJob job;
    bool ran = false;
    ASSERT_TRUE(job.Start([&ran](platform::RemoveControl&) {
        ran = true;
        throw std::bad_alloc();
    }));
    WaitForRemoval(job);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(job.IsRunning());
    EXPECT_TRUE(job.OutOfMemory());
    ASSERT_TRUE(job.Start([](platform::RemoveControl& control) { control.files = 3; }));
    WaitForRemoval(job);
    EXPECT_FALSE(job.OutOfMemory());
    EXPECT_EQ(job.Counts().files, 3u);
}

}  // namespace
