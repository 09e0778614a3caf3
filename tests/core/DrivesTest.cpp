/*
 * Checks how mount tables become drive letters, and how paths are turned from letters into native
 * folders and back. Most of the letter tests parse mount text written by hand and lay it over
 * temporary folders that exist, since a mount whose folder is missing gets no letter. Pins in the
 * profile take the place of that automatic map. The table behind Drives() is shared, so tests that
 * use it first set the pins or feed it a mount table of their own. The watcher test works on the
 * machine's real mounts and is skipped where it cannot mount, while the location tests hand
 * LocateFolder a table of their own.
 */
#include "Fixture.h"

#include "fs/Drives.h"
#include "fs/FileSystem.h"
#include "fs/FolderLocation.h"
#include "fs/MountWatcher.h"
#include "settings/Profile.h"

#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using fixture::At;
using fixture::MakeDirs;
using fixture::TempDir;

namespace {

// Text enters as it does at the program's edges: parsed once.
TEST(DrivesTest, MountInfoLinesAreParsedWithEscapes)
{
    // A blank inside a field arrives as \040, because plain blanks separate the fields. The second
    // line also has two optional fields before the dash, which must not shift the file system
    // type. A line that cannot be parsed is dropped and the others are kept.
    const auto mounts = platform::ParseMountInfo(
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 28 8:17 /data /mnt/my\\040disk rw shared:1 master:2 - xfs /dev/sdb1 rw\n"
        "garbage\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/my disk");
    EXPECT_EQ(mounts[1].fsType, "xfs");
    EXPECT_EQ(mounts[1].root, "/data");
    EXPECT_EQ(mounts[1].major, 8u);
    EXPECT_EQ(mounts[1].minor, 17u);
}

TEST(DrivesTest, AutomaticLettersSkipSystemAndBindMounts)
{
    TempDir dir;
    const std::string d = dir.path();
    // The folders are made out of order, so letters given in order of creation or of the table
    // would not match the sorted result.
    for (const char* m : {"/b-usb", "/a-data", "/c-nfs", "/d-ram", "/e-bind", "/f-iso", "/g-sshfs"})
        MakeDirs(d + m);
    // Two of these lines are easy to miss: mount 10 shows a sub-folder of device 8:2, which
    // /a-data already holds, and mount 14 names a folder that was not made. Neither may take a
    // letter.
    const std::string text = "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
                             "2 1 0:21 / /proc rw - proc proc rw\n"
                             "3 1 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
                             "4 1 0:30 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                             "5 1 0:31 / /tmp rw - tmpfs tmpfs rw\n"
                             "6 1 8:1 / " +
                             d +
                             "/b-usb rw - vfat /dev/sdb1 rw\n"
                             "7 1 8:2 / " +
                             d +
                             "/a-data rw - ext4 /dev/sda2 rw\n"
                             "8 1 0:40 / " +
                             d +
                             "/c-nfs rw - nfs4 srv:/x rw\n"
                             "9 1 0:41 / " +
                             d +
                             "/d-ram rw - tmpfs tmpfs rw\n"
                             "10 1 8:2 /sub " +
                             d +
                             "/e-bind rw - ext4 /dev/sda2 rw\n"
                             "11 1 11:0 / " +
                             d +
                             "/f-iso rw - iso9660 /dev/sr0 ro\n"
                             "12 1 0:42 / " +
                             d +
                             "/g-sshfs rw - fuse.sshfs me@host: rw\n"
                             "13 1 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
                             "14 1 8:3 / " +
                             d + "/missing-folder rw - ext4 /dev/sda3 rw\n";
    const auto drives = platform::AutomaticDrives(platform::ParseMountInfo(text));
    std::vector<std::pair<char, std::string>> got;
    for (const auto& drive : drives)
        got.emplace_back(drive.letter, drive.folder);
    // The others in order of their folders: a RAM disk on /tmp is one of them, as anywhere
    // outside the system's own folders.
    std::vector<std::string> folders{"/tmp",       d + "/a-data", d + "/b-usb",  d + "/c-nfs",
                                     d + "/d-ram", d + "/f-iso",  d + "/g-sshfs"};
    // The temporary folder's path is known only at run time, so the expected order has to be
    // sorted here too.
    std::sort(folders.begin(), folders.end());
    std::vector<std::pair<char, std::string>> expected{{'C', "/"}};
    // With only C in the list the size is 1, which gives 'D'; the seven folders therefore take D
    // to J.
    for (const std::string& folder : folders)
        expected.emplace_back(char('D' + expected.size() - 1), folder);
    EXPECT_EQ(got, expected);
    const auto type = [&drives](const std::string& folder) -> unsigned {
        for (const auto& drive : drives)
            if (drive.folder == folder)
                return drive.type;
        // A folder that got no drive comes back as unknown, so a missing drive fails the type
        // checks instead of going unnoticed.
        return platform::DRIVE_UNKNOWN;
    };
    EXPECT_EQ(type("/tmp"), platform::DRIVE_RAMDISK);
    EXPECT_EQ(type(d + "/c-nfs"), platform::DRIVE_REMOTE);
    EXPECT_EQ(type(d + "/d-ram"), platform::DRIVE_RAMDISK);
    EXPECT_EQ(type(d + "/f-iso"), platform::DRIVE_CDROM);
    EXPECT_EQ(type(d + "/g-sshfs"), platform::DRIVE_REMOTE);
    // The place of the mount decides here: ext4 is an ordinary disk format, but below /media it
    // counts as removable.
    EXPECT_EQ(platform::DriveTypeOf("ext4", "/media/stick", 8, 1), platform::DRIVE_REMOVABLE);
    EXPECT_EQ(platform::DriveTypeOf("vfat", "/run/media/me/CARD", 8, 1), platform::DRIVE_REMOVABLE);
}

TEST(DrivesTest, AtMostTwentyFourLetters)
{
    TempDir dir;
    std::string text = "1 0 254:0 / / rw - ext4 /dev/vda rw\n";
    for (int i = 0; i < 30; ++i) {
        const std::string m = dir / ("m" + std::to_string(100 + i));
        MakeDirs(m);
        // Each mount has its own minor number, since a second mount of the same device could be
        // taken for a bind mount and get no letter.
        text += "2 1 8:" + std::to_string(i) + " / " + m + " rw - ext4 /dev/x rw\n";
    }
    const auto drives = platform::AutomaticDrives(platform::ParseMountInfo(text));
    // The root takes C and the next 23 mounts take D to Z. The other seven of the 30 stay without
    // a letter, as A and B are not given out.
    ASSERT_EQ(drives.size(), 24u);
    EXPECT_EQ(drives.back().letter, 'Z');
}

TEST(DrivesTest, PinnedDrivesReplaceTheAutomaticMap)
{
    fixture::UseEmptyProfile();
    TempDir dir;
    MakeDirs(dir / "t/Sub");
    // The slash at the end is deliberate: the native path of T: is expected without it further
    // down.
    fixture::PinDrive('T', dir / "t/");
    fixture::PinDrive('X', dir / "none", "removable");
    fixture::PinDrive('R', dir / "t", "cdrom");
    fixture::SetProfile("Drives", "B_type", "fixed");  // a type without a folder is no drive
    // Called after the last profile entry is written, so that the table is built with the lone
    // B_type in the profile as well.
    platform::ReloadDrives();

    const platform::DriveTable& table = platform::Drives();
    // Bit 0 stands for A, so R, T and X are bits 17, 19 and 23. X counts although its folder is
    // missing: a pin makes the letter, and whether it can be reached is a separate question.
    EXPECT_EQ(table.LogicalDrives(),
              (1u << ('R' - 'A')) | (1u << ('T' - 'A')) | (1u << ('X' - 'A')));
    EXPECT_EQ(platform::GetDriveType("T:\\."), platform::DRIVE_FIXED);
    EXPECT_EQ(platform::GetDriveType("x:\\."), platform::DRIVE_REMOVABLE);
    EXPECT_EQ(platform::GetDriveType("R:\\."), platform::DRIVE_CDROM);
    // Even the root's usual letter is gone once drives are pinned; the two maps are not merged.
    EXPECT_EQ(platform::GetDriveType("C:\\."), platform::DRIVE_NO_ROOT_DIR);

    EXPECT_TRUE(platform::PathExists(At("T:")));
    EXPECT_FALSE(platform::PathExists(At("X:")));  // pinned to a folder that is not there
    EXPECT_FALSE(platform::PathExists(At("C:")));
    // The letter may be written in either case, unlike the folder names after it.
    EXPECT_TRUE(platform::CanEnter(At("t:\\Sub")));
    EXPECT_FALSE(platform::CanEnter(At("T:\\sub")));  // names are case-sensitive here

    EXPECT_EQ(platform::NativePath(At("T:")), dir / "t");
    EXPECT_EQ(platform::NativePath(At("t:\\Sub\\x")), dir / "t/Sub/x");
    // A path must stay below its letter's folder, so ".." gives no native path at all rather than
    // one outside it.
    EXPECT_EQ(platform::NativePath(At("T:\\..\\etc")), std::nullopt);
    // One name holding a slash would turn into two folders natively, so it is refused. Built by
    // hand here, because the name must reach NativePath as a single part.
    EXPECT_EQ(platform::NativePath(platform::BranchPath{'T', {"a/b"}}), std::nullopt);
    EXPECT_EQ(platform::NativePath(At("Q:")), std::nullopt);
    EXPECT_EQ(platform::NativePath(At("")), std::nullopt);
}

// The letters of a session: each step is the mount table after a change, and what the map
// then holds and reports.
TEST(DrivesTest, UpdatesKeepTheLettersOfMountsThatStay)
{
    fixture::UseEmptyProfile();
    TempDir dir;
    for (const char* folder : {"a", "b", "c", "m", "p"})
        MakeDirs(dir / folder);
    const auto line = [&dir](int id, const std::string& dev, const char* folder) {
        // The slash operator binds tighter than plus, so dir and folder are joined first and then
        // added to the text. The root field is "/", a whole device rather than a part of one.
        return std::to_string(id) + " 1 " + dev + " / " + dir / folder + " rw - ext4 /dev/x rw\n";
    };
    // The root's mount stands in each table that counts as read; the last step leaves it out.
    const std::string root = "1 0 254:0 / / rw - ext4 /dev/vda rw\n";
    using Map = std::vector<std::pair<char, std::string>>;
    const auto bits = [](std::string_view letters) {
        std::uint32_t mask = 0;
        // Bit 0 is A, as in LogicalDrives: "EF" gives bits 4 and 5, and an empty text gives 0.
        for (const char letter : letters)
            mask |= 1u << (letter - 'A');
        return mask;
    };
    // From whatever this machine mounts, to a table of the test's own.
    platform::UpdateDrives(
        platform::ParseMountInfo(root + line(10, "8:1", "m") + line(11, "8:2", "p")));

    // Steps build on each other: each starts from the map the one before it left, so their order
    // cannot be changed.
    struct Step {
        const char* what;
        std::string table;
        // Letters that must not be given to a new mount although no drive has them now.
        std::string reserved;
        Map letters;
        // A letter can stand in both: when another device takes over the folder, the old drive is
        // gone and a new one appeared under the same letter.
        std::string appeared, gone;
    };
    // Followed through: "m" and "p" start with D and E, so "a" gets F although it sorts first.
    // When "m" goes, D is free, but it is reserved in the next step and "c" gets G. Then "p"
    // changes from device 8:2 to 8:5 and 8:6 is mounted over "a", so E and F are reported both
    // ways while the letters stay.
    const Step steps[] = {
        {"a mount point sorting first takes the first free letter, not one of theirs",
         root + line(10, "8:1", "m") + line(11, "8:2", "p") + line(12, "8:3", "a"),
         "",
         {{'C', "/"}, {'D', dir / "m"}, {'E', dir / "p"}, {'F', dir / "a"}},
         "F",
         ""},
        {"a bind mount, at a folder sorting first, of a device with a letter takes none",
         root + line(10, "8:1", "m") + line(11, "8:2", "p") + line(12, "8:3", "a") +
             line(13, "8:2", "b"),
         "",
         {{'C', "/"}, {'D', dir / "m"}, {'E', dir / "p"}, {'F', dir / "a"}},
         "",
         ""},
        {"one that goes takes its letter along",
         root + line(11, "8:2", "p") + line(12, "8:3", "a") + line(13, "8:2", "b"),
         "",
         {{'C', "/"}, {'E', dir / "p"}, {'F', dir / "a"}},
         "",
         "D"},
        {"the next takes the first free letter no scan file holds",
         root + line(11, "8:2", "p") + line(12, "8:3", "a") + line(14, "8:4", "c"),
         "D",
         {{'C', "/"}, {'E', dir / "p"}, {'F', dir / "a"}, {'G', dir / "c"}},
         "G",
         ""},
        {"another mount in a folder's place, or over it, keeps the letter but is new",
         root + line(15, "8:5", "p") + line(12, "8:3", "a") + line(16, "8:6", "a") +
             line(14, "8:4", "c"),
         "",
         {{'C', "/"}, {'E', dir / "p"}, {'F', dir / "a"}, {'G', dir / "c"}},
         "EF",
         "EF"},
        {"a table that could not be read changes nothing",
         "",
         "",
         {{'C', "/"}, {'E', dir / "p"}, {'F', dir / "a"}, {'G', dir / "c"}},
         "",
         ""},
    };
    for (const Step& step : steps) {
        // The reserved letters go in as a mask, and the answer tells only what differs from the
        // map before this call.
        const platform::DriveChanges changes =
            platform::UpdateDrives(platform::ParseMountInfo(step.table), bits(step.reserved));
        Map got;
        for (const platform::Drive& drive : platform::Drives().drives())
            got.emplace_back(drive.letter, drive.folder);
        EXPECT_EQ(got, step.letters) << step.what;
        EXPECT_EQ(changes.appeared, bits(step.appeared)) << step.what;
        EXPECT_EQ(changes.gone, bits(step.gone)) << step.what;
    }

    // A pinned map is the user's: mounts coming and going leave it as it is.
    fixture::PinDrive('M', dir / "m");
    EXPECT_TRUE(
        platform::UpdateDrives(platform::ParseMountInfo(root + line(17, "8:7", "b"))).empty());
    // Exactly one drive: the root and "b" from the table just passed in have not joined the pinned
    // one.
    ASSERT_EQ(platform::Drives().drives().size(), 1u);
    EXPECT_EQ(platform::Drives().drives()[0].folder, dir / "m");
    // Takes the pin out of the profile again, so that it does not outlive this test.
    fixture::UseEmptyProfile();
}

// The kernel's mark on the table comes through the event loop, and each read after it sees
// the table as it is then.
TEST(DrivesTest, WatcherTellsOfMountsAndReadsTheTableAfresh)
{
    TempDir dir;
    MakeDirs(dir / "ram");
    // Created before the mount below, so that the change falls into the time it is watching.
    platform::MountWatcher watcher;
    ASSERT_TRUE(watcher.IsWatching());
    int changes = 0;
    // The counter goes up while qWaitFor runs the event loop, so nothing is counted between the
    // waits.
    QObject::connect(&watcher, &platform::MountWatcher::changed, [&changes] { ++changes; });
    // Whether the table read now, whole (the root's mount in it), lists the folder; nothing
    // when it is not whole.
    const auto listed = [&watcher, folder = dir / "ram"]() -> std::optional<bool> {
        const std::vector<platform::MountEntry> mounts = watcher.Mounts();
        const auto at = [&mounts](const std::string& point) {
            return std::any_of(mounts.begin(), mounts.end(),
                               [&point](const auto& m) { return m.mountPoint == point; });
        };
        // Three answers are needed: a table without the root is a partial read and equals neither
        // true nor false. The waits below then try again instead of taking a missing line for an
        // unmount.
        return at("/") ? std::optional(at(folder)) : std::nullopt;
    };
    EXPECT_EQ(listed(), false);
    fixture::TmpfsMount ram(dir / "ram");
    // Mounting depends on the rights the test runs with, so a refusal skips the rest and gives the
    // reason.
    if (!ram.mounted())
        GTEST_SKIP() << ram.why();
    // Other tests may mount meanwhile: a signal and the table as it should be, not a count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0 && listed() == true; }, 10000));
    // Taken before the unmount, so that the second wait needs a new signal and cannot pass on one
    // left from mounting.
    const int before = changes;
    ASSERT_TRUE(ram.Unmount());
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > before && listed() == false; }, 10000));
}

TEST(DrivesTest, SubFolderListingAndVolume)
{
    fixture::UseEmptyProfile();
    TempDir dir;
    MakeDirs(dir / "t/MUSIC");
    MakeDirs(dir / "t/.dot");
    MakeDirs(dir / "t/..Files");         // an ordinary folder under either rule
    MakeDirs(dir / "t/only-dots/.git");  // has a sub-folder only where dot-folders count
    MakeDirs(dir / "t/only-files");
    fixture::MakeFile(dir / "t/only-files/f", 1);
    fixture::MakeFile(dir / "t/file", 1);
    fixture::MakeFile(dir / "t/.profile", 1);
    // A link to a folder is not listed as a sub-folder, so "link" is missing from both lists of
    // expected names.
    ASSERT_EQ(::symlink("MUSIC", (dir / "t/link").c_str()), 0);
    fixture::PinDrive('T', dir / "t");
    // Gives MUSIC a sub-folder, so that one entry is marked whichever options are used.
    MakeDirs(dir / "t/MUSIC/Albums");

    platform::ScanOptions literal;
    // With this set, names that begin with a dot are left out, "..Files" among them.
    literal.skipDotFolders = true;
    struct Case {
        platform::ScanOptions options;
        std::vector<std::string> names;
        bool onlyDotsHasSubFolders;
    };
    // The only folder inside only-dots is .git, so the answer for it changes with the option: true
    // in the first case, false in the second.
    for (const Case& c : {Case{{}, {"..Files", ".dot", "MUSIC", "only-dots", "only-files"}, true},
                          Case{literal, {"MUSIC", "only-dots", "only-files"}, false}}) {
        SCOPED_TRACE(c.options.skipDotFolders);
        auto names = platform::ListSubFolders(At("T:"), c.options);
        // The listing promises no order, so it is sorted by bytes: "..Files" comes before ".dot",
        // and capitals before small letters.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(platform::HasSubFolders(At("T:"), c.options));
        EXPECT_FALSE(platform::HasSubFolders(At("T:\\only-files"), c.options));
        EXPECT_EQ(platform::HasSubFolders(At("T:\\only-dots"), c.options), c.onlyDotsHasSubFolders);
        // A folder that does not exist answers like an empty one, with false here and an empty
        // list below.
        EXPECT_FALSE(platform::HasSubFolders(At("T:\\gone"), c.options));
        EXPECT_TRUE(platform::ListSubFolders(At("T:\\gone"), c.options).empty());

        // The marked listing must agree with the two separate calls above: the same names, each
        // with its own HasSubFolders answer.
        auto marked = platform::ListSubFoldersMarked(At("T:"), c.options);
        std::sort(marked.begin(), marked.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        // Has to stop the test on failure, since the loop uses one index for both lists.
        ASSERT_EQ(marked.size(), c.names.size());
        for (std::size_t i = 0; i < marked.size(); ++i) {
            EXPECT_EQ(marked[i].name, c.names[i]);
            const bool expected =
                c.names[i] == "MUSIC" || (c.names[i] == "only-dots" && c.onlyDotsHasSubFolders);
            EXPECT_EQ(marked[i].hasSubFolders, expected) << c.names[i];
        }
    }

    // Asked for a folder below the drive's root. The sizes are the machine's own, so only their
    // relation is checked, while a letter without a drive reports a capacity of 0.
    const platform::VolumeSpace space = platform::QueryVolume(At("T:\\MUSIC"));
    EXPECT_GT(space.capacity, 0u);
    EXPECT_LE(space.free, space.capacity);
    EXPECT_EQ(platform::QueryVolume(At("Q:")).capacity, 0u);
}

TEST(DrivesTest, ProfileReadsDefaultsForMissingAndBadValues)
{
    fixture::UseEmptyProfile();
    EXPECT_EQ(platform::GetProfileInt("Screen", "cx", 0), 0);
    // Digits followed by other text are a bad value as a whole: the result is the default 5, not
    // 12.
    fixture::SetProfile("Screen", "cx", "12x");
    EXPECT_EQ(platform::GetProfileInt("Screen", "cx", 5), 5);
    ASSERT_TRUE(platform::WriteProfileInt("Screen", "cx", -40));
    EXPECT_EQ(platform::GetProfileInt("Screen", "cx", 5), -40);
    // The name holds a letter outside ASCII, which must come back unchanged from the profile.
    ASSERT_TRUE(platform::WriteProfileString("Xport", "Name", "/tmp/r\u00e9sults.txt"));
    EXPECT_EQ(platform::GetProfileString("Xport", "Name", "results.txt"), "/tmp/r\u00e9sults.txt");
    EXPECT_EQ(platform::GetProfileString("Xport", "Other", "results.txt"), "results.txt");
    // Only the end of the path is compared, because the folder above it depends on where the
    // profile is kept.
    EXPECT_NE(platform::ProfileFilePath().find("Tallymap/Tallymap.ini"), std::string::npos);
}

}  // namespace

namespace {

// Builds a drive directly, without the profile or the shared table, and leaves its type at the
// default because only letter and folder matter to the tests below.
platform::Drive Pinned(char letter, const std::string& folder)
{
    platform::Drive drive;
    drive.letter = letter;
    drive.folder = folder;
    return drive;
}

TEST(FolderLocationTest, ThePathLiesBelowTheDeepestLettersFolder)
{
    fixture::UseEmptyProfile();
    TempDir dir;
    const std::string d = dir.path();
    MakeDirs(d + "/outer/inner/Deep Folder/x");
    MakeDirs(d + "/elsewhere");
    fixture::MakeFile(d + "/outer/file.txt", 1);
    ::symlink((d + "/outer/inner").c_str(), (d + "/elsewhere/link").c_str());
    // P holds Q's folder: a path inside Q belongs to Q, however the letters are ordered.
    const platform::DriveTable drives({Pinned('P', d + "/outer"), Pinned('Q', d + "/outer/inner")});
    using E = platform::LocatedFolder::Error;
    // The errors have an order. A path that does not exist is Missing, even below a file; one that
    // exists but is a file is NotFolder; only a real folder outside P and Q is NoDrive. Dots and
    // links are resolved before the letter is chosen, so elsewhere/link/Deep Folder lands on Q
    // although its text lies outside both letters.
    const struct {
        std::string path;
        E error;
        platform::FolderLocation location;
    } cases[] = {
        {d + "/outer", E::None, {'P', {}}},
        {d + "/outer/", E::None, {'P', {}}},
        {d + "/outer/inner", E::None, {'Q', {}}},
        {d + "/outer/inner/Deep Folder/x", E::None, {'Q', {"Deep Folder", "x"}}},
        {d + "/outer/./inner/../inner/Deep Folder", E::None, {'Q', {"Deep Folder"}}},
        {d + "/elsewhere/link/Deep Folder", E::None, {'Q', {"Deep Folder"}}},  // link resolved
        {d + "/outer/innerX", E::Missing, {}},
        {d + "/outer/file.txt/sub", E::Missing, {}},
        {"", E::Missing, {}},
        {d + "/outer/file.txt", E::NotFolder, {}},
        {d + "/elsewhere", E::NoDrive, {}},
    };
    for (const auto& c : cases) {
        const platform::LocatedFolder found = platform::LocateFolder(c.path, drives);
        EXPECT_EQ(found.error, c.error) << c.path;
        // The location means something only when there is no error, so it is not compared for the
        // failing cases.
        if (c.error == E::None) {
            EXPECT_EQ(found.location, c.location) << c.path;
        }
    }
    EXPECT_EQ((platform::FolderLocation{'Q', {"Deep Folder", "x"}}).Text(), "Q:\\Deep Folder\\x");
    // The root file system's letter holds everything the others do not.
    const platform::DriveTable rooted({Pinned('C', "/"), Pinned('P', d + "/outer")});
    // The same folder gave NoDrive above; with "/" in the table it belongs to C. The deeper P
    // still wins for the path below, which is then told from P's folder as "inner".
    EXPECT_EQ(platform::LocateFolder(d + "/elsewhere", rooted).location.letter, 'C');
    EXPECT_EQ(platform::LocateFolder(d + "/outer/inner", rooted).location,
              (platform::FolderLocation{'P', {"inner"}}));
}

TEST(FolderLocationTest, AFolderThatCannotBeSearchedSaysWhy)
{
    // Root can search a folder whatever its mode, so the error expected here would not come up.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    MakeDirs(dir / "locked/inside");
    ::chmod((dir / "locked").c_str(), 0);
    // With mode 0 on "locked", the system refuses to look up "inside". The mode is put back right
    // after this call, before the checks, because an ordinary user could not remove the folder's
    // contents otherwise.
    const platform::LocatedFolder found = platform::LocateFolder(
        dir / "locked/inside", platform::DriveTable({Pinned('P', dir.path())}));
    ::chmod((dir / "locked").c_str(), 0755);
    // Not Missing: the folder is there, and a refused search must not be reported as if it were
    // not.
    EXPECT_EQ(found.error, platform::LocatedFolder::Error::Unreadable);
    // The wording of the reason is left open; it only has to be present.
    EXPECT_FALSE(found.reason.empty());
}

}  // namespace
