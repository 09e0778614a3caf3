// Drives that come and go while the window is open: the tree follows the mount table with
// no Refresh, and the letters of the mounts that stay never change.
#include "GuiFixture.h"

#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "fs/Drives.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <QTest>

#include <string>
#include <vector>

namespace gui {
namespace {

// The automatic map, which is the one mounts change: no [Drives] section. This machine's
// own mounts, and those other tests make meanwhile, are in it too.
class DrivesWindowTest : public WindowTest {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }

    // The letter the map gives folder; 0 for none.
    static char LetterOf(const std::string& folder)
    {
        for (const platform::Drive& drive : platform::Drives().drives())
            if (drive.folder == folder)
                return drive.letter;
        return 0;
    }

    // Waits, at most the second the change may take, until folder's drive is in the map and
    // the tree, or out of both; its letter (0 when it went).
    char WaitForDrive(const std::string& folder, bool bThere)
    {
        char letter = 0;
        const bool done = QTest::qWaitFor(
            [&] {
                letter = LetterOf(folder);
                return bThere ? letter && DriveItem(letter).isValid()
                              : !letter && !HasItemFor(folder);
            },
            1000);
        EXPECT_TRUE(done) << folder << (bThere ? " did not appear" : " did not go");
        return letter;
    }

    // Looked up afresh each time: a drive row that went is no more.
    bool IsDriveOpen(char letter) const
    {
        const TreeItem item = DriveItem(letter);
        return item.isValid() && IsOpen(item);
    }

    bool HasItemFor(const std::string& folder) const
    {
        TreeItem desktop = Tree().Desktop();
        for (int i = 0; desktop.isValid() && i < Rows(desktop); ++i)
            if (ToolTip(Row(desktop, i)).contains(QString::fromStdString(folder)))
                return true;
        return false;
    }

    // Every drive of before whose mount is still there has the letter it had.
    static void ExpectLettersKept(const std::vector<platform::Drive>& before, const char* when)
    {
        for (const platform::Drive& drive : before)
            for (const platform::Drive& now : platform::Drives().drives())
                if (now.folder == drive.folder && now.mountId == drive.mountId)
                    EXPECT_EQ(now.letter, drive.letter) << drive.folder << " " << when;
    }
};

TEST_F(DrivesWindowTest, MountsComeAndGoInTheTreeAndLettersStay)
{
    const fixture::TempDir dir;
    fixture::MakeDirs(dir / "b");
    fixture::MakeDirs(dir / "a");
    StartApp();
    const std::vector<platform::Drive> machine = platform::Drives().drives();

    fixture::TmpfsMount b(dir / "b");
    if (!b.mounted())
        GTEST_SKIP() << b.why();
    fixture::MakeDirs(dir / "b/Stuff");
    fixture::MakeFile(dir / "b/Stuff/f.bin", 1000);
    const char bLetter = WaitForDrive(dir / "b", true);
    ASSERT_NE(bLetter, 0);
    ExpectLettersKept(machine, "after b was mounted");

    // b's folder shown, C: open beside it.
    ASSERT_TRUE(DriveItem('C').isValid());
    OpenItem(DriveItem('C'));
    OpenItem(DriveItem(bLetter));
    TreeItem stuff = Child(DriveItem(bLetter), "Stuff");
    ClickItem(stuff);
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(Doc().HaveResults());
    const std::string branch = Doc().GetBranch();
    const QString title = Frame().windowTitle();

    // a sorts before b, yet b keeps its letter; nothing else of the tree moves.
    fixture::TmpfsMount a(dir / "a");
    ASSERT_TRUE(a.mounted()) << a.why();
    const char aLetter = WaitForDrive(dir / "a", true);
    ASSERT_NE(aLetter, 0);
    EXPECT_NE(aLetter, bLetter);
    EXPECT_EQ(LetterOf(dir / "b"), bLetter);
    ExpectLettersKept(machine, "after a was mounted");
    EXPECT_EQ(Current(), stuff);
    EXPECT_TRUE(IsDriveOpen(bLetter));
    EXPECT_TRUE(IsDriveOpen('C'));
    ASSERT_TRUE(DriveItem(aLetter).isValid());
    EXPECT_TRUE(HasArrow(DriveItem(aLetter)));
    EXPECT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Doc().GetBranch(), branch);
    QStringList drives;  // in letter order, the scan files' after
    for (int i = 0; i < Rows(Tree().Desktop()); ++i)
        drives << Text(Row(Tree().Desktop(), i));
    QStringList sorted = drives;
    sorted.sort();
    EXPECT_EQ(drives, sorted);

    // One that was not shown goes, and takes nothing else along.
    ASSERT_TRUE(a.Unmount());
    WaitForDrive(dir / "a", false);
    EXPECT_EQ(Current(), stuff);
    EXPECT_TRUE(IsDriveOpen(bLetter));
    EXPECT_EQ(Doc().GetBranch(), branch);
    EXPECT_EQ(Frame().windowTitle(), title);

    // The one shown goes: its figures go with it, as after Refresh.
    ASSERT_TRUE(b.Unmount());
    WaitForDrive(dir / "b", false);
    EXPECT_EQ(Current(), Tree().Desktop());
    EXPECT_FALSE(Doc().HaveResults());
    EXPECT_EQ(Frame().Grid()->RowCount(), 0);
    EXPECT_EQ(Frame().windowTitle(), "Tallymap");
    EXPECT_TRUE(IsDriveOpen('C'));
    ExpectLettersKept(machine, "after a and b went");

    // Mounted again, b first: Refresh reads the drives afresh and still keeps the letters,
    // though a's folder sorts first.
    fixture::TmpfsMount b2(dir / "b");
    ASSERT_TRUE(b2.mounted()) << b2.why();
    WaitForDrive(dir / "b", true);
    fixture::TmpfsMount a2(dir / "a");
    ASSERT_TRUE(a2.mounted()) << a2.why();
    WaitForDrive(dir / "a", true);
    const std::vector<platform::Drive> mounted = platform::Drives().drives();
    Frame().Controller().Refresh();
    ExpectLettersKept(mounted, "after Refresh");
    EXPECT_TRUE(DriveItem(LetterOf(dir / "a")).isValid());
    EXPECT_TRUE(DriveItem(LetterOf(dir / "b")).isValid());
}

}  // namespace
}  // namespace gui
