#include "Fixture.h"

#include "document/TallymapDoc.h"
#include "platform/Remove.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, bDiskUsage);
        const CTallymapDoc::RemovalFacts facts = doc.FactsOf(At("T:\\a\\b"));
        EXPECT_EQ(facts.nFiles, 6u);  // two links, three files and a name of "four"

        const CTallymapDoc::Removal removal = doc.RemoveEntry(At("T:\\a\\b"), false);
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
            EXPECT_EQ(facts.dBytes, double(out.bytes));
            EXPECT_EQ(out.freedBytes, out.bytes - 3000);
        } else {
            EXPECT_EQ(out.freedBytes, out.bytes);
        }
        ExpectFiguresOfAFreshScan(doc, rec, bDiskUsage);
        // Only the measure shown follows a removal: the other now needs a scan.
        EXPECT_FALSE(doc.Results().m_bBothMeasures);
        EXPECT_FALSE(doc.Kept().bothMeasures);
        CDocOptions other = doc.Options();
        other.m_scan.diskUsage = !bDiskUsage;
        doc.SetOptions(other);
        EXPECT_FALSE(doc.SwitchMeasure());
        other.m_scan.diskUsage = bDiskUsage;
        doc.SetOptions(other);
        // Gone from the kept tree: showing it now looks at the disk, which refuses it.
        doc.SetBranch(At("T:\\a\\b"));
        EXPECT_EQ(rec.ShowBranch().how, How::Refused);

        // A file of the branch goes alone: the loose files lose it.
        ScanAndDrill(doc, rec, bDiskUsage);
        const CTallymapDoc::Removal file = doc.RemoveEntry(At("T:\\a\\loose"), false);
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
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, false);
        const CTallymapDoc::Removal removal = doc.RemoveEntry(At("T:\\a\\b"), false);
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
    ScanRecorder rec(doc);
    ScanAndDrill(doc, rec, false);
    const CTallymapDoc::Removal removal = doc.RemoveEntry(At("T:\\a\\b"), false);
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
        ScanRecorder rec(doc);
        ScanAndDrill(doc, rec, false);
        const CTallymapDoc::Removal removal = doc.RemoveEntry(At("T:\\a\\b"), true);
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
    ScanRecorder rec(doc);
    doc.SetBranch(At("T:\\a"));
    ASSERT_EQ(doc.Rescan().how, How::Scanning);  // one walker: it waits for the window
    const CTallymapDoc::Removal busy = doc.RemoveEntry(At("T:\\a\\b"), false);
    EXPECT_EQ(busy.error.kind, ScanError::Kind::Busy);
    rec.Pump();

    const CTallymapDoc::Removal outside = doc.RemoveEntry(At("T:\\other"), true);
    EXPECT_EQ(outside.error.kind, ScanError::Kind::CannotRemove);
    EXPECT_EQ(outside.error.text, "T:\\other does not lie in the branch shown.");
    EXPECT_EQ(doc.RemoveEntry(At("T:\\a"), false).error.kind, ScanError::Kind::CannotRemove);

    WriteBytes(dir / "scan.json", R"([1,2,{"progname":"ncdu","progver":"1.19","timestamp":1},)"
                                  R"([{"name":"/x"},[{"name":"b"},{"name":"f","asize":5}]]])");
    ASSERT_EQ(doc.OpenScanFile(dir / "scan.json").how, How::Scanning);
    rec.Pump();
    ASSERT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    ASSERT_FALSE(doc.ScanFiles().empty());
    const char letter = doc.ScanFiles().back().letter;
    doc.SetBranch(platform::BranchPath{letter, {}});
    ASSERT_EQ(rec.ShowBranch().how, How::Shown);
    const CTallymapDoc::Removal file = doc.RemoveEntry(platform::BranchPath{letter, {"b"}}, true);
    EXPECT_EQ(file.error.kind, ScanError::Kind::CannotRemove);
    EXPECT_EQ(file.error.text, std::string("Drive ") + letter +
                                   ": shows a scan file: its folders are not on this computer's "
                                   "disk, so nothing can be removed there.");
    EXPECT_TRUE(Exists(dir / "drive/a/b/one"));
    EXPECT_TRUE(Exists(dir / "drive/other/five"));
}

}  // namespace
