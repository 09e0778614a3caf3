// What the window shows of a request to show a branch: refusals that can be retried, kept
// figures only for folders still there, the note that goes with its figures, and the tree's
// highlight on the branch shown.
#include "GuiFixture.h"

#include "document/TallymapDoc.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/ResultsModel.h"
#include "frame/MainFrame.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QTest>

#include <cstdio>

using gui::MessageBoxAnswerer;
using gui::TreeItem;
using gui::WaitFor;

namespace {

class ControllerTest : public gui::WindowTest {
protected:
    bool ReScanEnabled() const { return Frame().Commands().IsCommandEnabled(res::ID_RESCAN); }
    QString Note() const { return Frame().GetStatusText(0); }
    static QString Idle() { return res::String(res::IDS_IDLE_MESSAGE); }
};

// A drive whose folder goes and comes back, and a folder that does: each refusal says why
// and leaves ReScan and a click on the item to try again, which then scans.
TEST_F(ControllerTest, ARefusedBranchCanBeTriedAgainOnceItIsBack)
{
    const fixture::TempDir stick;
    fixture::MakeDirs(stick / "x/Photos");
    fixture::MakeFile(stick / "x/Photos/p.jpg", 700);
    fixture::PinDrive('R', stick / "x", "removable");
    StartApp();
    TreeItem r = DriveItem('R');
    ClickItem(r);
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(Doc().HaveResults());

    struct Case {
        const char* what;
        std::string gone, back;  // renamed from gone to back and again
        QString text;
        bool clickAgain;  // retried by a click on the item, else by ReScan
    };
    const Case cases[] = {
        {"drive, ReScan", stick / "x", stick / "y",
         "Drive R: Not Found\n\nInstall media or\nHit F5 to Refresh Tree", false},
        {"drive, click", stick / "x", stick / "y",
         "Drive R: Not Found\n\nInstall media or\nHit F5 to Refresh Tree", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(std::rename(c.gone.c_str(), c.back.c_str()), 0) << c.what;
        {
            MessageBoxAnswerer answer;
            Frame().Commands().OnCommand(res::ID_RESCAN);
            ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); })) << c.what;
            EXPECT_EQ(answer.texts.front(), c.text) << c.what;
        }
        EXPECT_FALSE(Doc().HaveResults()) << c.what;
        EXPECT_TRUE(ReScanEnabled()) << c.what;
        EXPECT_FALSE(Frame().Commands().IsCommandEnabled(res::ID_SAVE_RESULTS)) << c.what;
        EXPECT_EQ(Current(), r) << c.what;

        ASSERT_EQ(std::rename(c.back.c_str(), c.gone.c_str()), 0) << c.what;
        if (c.clickAgain)
            ClickItem(r);
        else
            Frame().Commands().OnCommand(res::ID_RESCAN);
        ASSERT_TRUE(WaitAnyScanEnd()) << c.what;
        ASSERT_TRUE(Doc().HaveResults()) << c.what;
        EXPECT_EQ(Doc().Results().m_dBranchBytes, 700.0) << c.what;
    }

    // The same for a folder of the drive that goes and comes back.
    OpenItem(r);
    TreeItem photos = Child(r, "Photos");
    ClickItem(photos);
    ASSERT_TRUE(WaitAnyScanEnd());
    fixture::RemoveTree(stick / "x/Photos");
    {
        MessageBoxAnswerer answer;
        Frame().Commands().OnCommand(res::ID_RESCAN);
        ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); }));
        EXPECT_EQ(answer.texts.front(),
                  "Cannot Re-Scan Path\nR:\\Photos\n\nHit F5 to Refresh Tree");
    }
    EXPECT_TRUE(ReScanEnabled());
    fixture::MakeDirs(stick / "x/Photos");
    fixture::MakeFile(stick / "x/Photos/q.jpg", 50);
    ClickItem(photos);
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 50.0);
}

// A folder the last scan counted but that has gone since is refused as a scan would refuse
// it, not shown with the old figures.
TEST_F(ControllerTest, KeptFiguresAreNotShownForAFolderThatHasGone)
{
    StartApp();
    TreeItem m = DriveItem('M');
    ClickItem(m);
    ASSERT_TRUE(WaitScanEnd());
    OpenItem(m);
    fixture::RemoveTree(*m_root / "gamma");
    MessageBoxAnswerer answer;
    ClickItem(Child(m, "gamma"));
    ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); }));
    EXPECT_EQ(answer.texts.front(), "Cannot Re-Scan Path\nM:\\gamma\n\nHit F5 to Refresh Tree");
    EXPECT_FALSE(Doc().HaveResults());
    EXPECT_FALSE(Frame().Commands().IsCommandEnabled(res::ID_SAVE_RESULTS));
    EXPECT_EQ(Frame().Grid()->RowCount(), 0);

    // A folder still there shows from the kept totals, without a walk.
    ClickItem(Child(m, "Alpha"));
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4500.0);
}

// "Figures from the scan made at ..." speaks of the figures shown and goes with them.
TEST_F(ControllerTest, TheKeptFiguresNoteGoesWithItsFigures)
{
    StartApp();
    TreeItem m = DriveItem('M');
    ClickItem(m);
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(Note(), Idle());
    OpenItem(m);
    TreeItem alpha = Child(m, "Alpha");

    ClickItem(alpha);  // from the kept totals
    EXPECT_TRUE(Note().startsWith("Figures from the scan made at ")) << Note().toStdString();
    Frame().Commands().OnCommand(res::ID_RESCAN);  // read from the disk
    EXPECT_EQ(Note(), Idle());
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(Note(), Idle());

    ClickItem(m);  // Alpha's scan does not hold the drive: a walk
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(Note(), Idle());
    ClickItem(Child(m, "Beta"));
    EXPECT_TRUE(Note().startsWith("Figures from the scan made at "));
    fixture::RemoveTree(*m_root / "gamma");
    {
        MessageBoxAnswerer answer;
        ClickItem(Child(m, "gamma"));  // refused
        ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); }));
    }
    EXPECT_EQ(Note(), Idle());
}

// Selecting "Desktop" leaves the views as they are; so the highlight stays on the branch
// they show. Before any branch is shown it may go there.
TEST_F(ControllerTest, DesktopDoesNotTakeTheHighlightFromTheBranchShown)
{
    StartApp();
    TreeItem m = DriveItem('M');
    ClickItem(Tree().Desktop());
    EXPECT_EQ(Current(), Tree().Desktop());
    ClickItem(m);
    ASSERT_TRUE(WaitScanEnd());
    ClickItem(Tree().Desktop());
    QTest::keyClick(&Tree(), Qt::Key_Home);
    EXPECT_EQ(Current(), m);
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:");
    EXPECT_EQ(Frame().Grid()->RowCount(), int(Doc().Results().EntryCount()));
}

// The free-space options changed at a drive root: the new scan's pie counts the free space
// in its whole exactly when its slice is shown, and its swatch is black exactly when asked.
TEST_F(ControllerTest, TheFreeSpaceOptionsAtADriveRootShowAtOnce)
{
    StartApp();
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());
    struct Case {
        bool unused, black;
    };
    for (const Case c :
         {Case{true, true}, Case{true, false}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.unused ? "free slice" : "no free slice") +
                     (c.black ? ", black" : ""));
        const CDocOptions old = Doc().Options();
        CDocOptions options = old;
        options.m_bShowUnused = c.unused;
        options.m_bShowUnusedBlack = c.black;
        Doc().SetOptions(options);
        Frame().Controller().ApplyOptions(old);
        ASSERT_TRUE(WaitAnyScanEnd());
        const CScanResults& r = Doc().Results();
        int free = -1;
        for (int row = 0; row < Frame().Grid()->RowCount(); ++row)
            if (Frame().Grid()->RowName(row).starts_with("..Free on"))
                free = row;
        ASSERT_EQ(free >= 0, c.unused);
        // The wedges' end angles: the last closes the circle.
        const std::vector<double>& angles = Frame().Pie()->ListAngles();
        ASSERT_FALSE(angles.empty());
        EXPECT_NEAR(angles.back(), 360.0, 2.0) << angles.size();
        if (free >= 0) {
            EXPECT_EQ(Frame().ResultsModel().SwatchColor(free) == QColor(Qt::black), c.black);
            EXPECT_GT(r.m_dFreeBytes, 0.0);
        }
    }
}

}  // namespace
