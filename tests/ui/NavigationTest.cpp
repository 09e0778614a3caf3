// Moving between branches (Up One Level, Back, Forward), a folder given on the command
// line, and what the right-click menu does with an entry's folder.
#include "GuiFixture.h"

#include "CommandLine.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "frame/Navigation.h"
#include "res/Resource.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <filesystem>

namespace gui {
namespace {

// Drives the real window through commands, keys, clicks and context menus, then checks the tree's
// current item, the scan results, the history, the window title and the clipboard. Each window
// test brings up the app first, through StartApp() or by filling m_app by hand, and only then uses
// Frame(), Doc() or Tree(). Choosing a branch starts a scan, so a test waits for its end before
// the next move. The command line table needs no window and runs as a plain TEST.
class NavigationTest : public WindowTest {
protected:
    bool Enabled(int command) const { return Frame().Commands().Action(command)->isEnabled(); }

    // Runs a command and waits for the scan it starts; a folder the last scan walked
    // shows from its totals at once.
    void Go(int command)
    {
        // An ASSERT that fails in here returns from Go() only; the calling test carries on with
        // its next line.
        Frame().Commands().OnCommand(command);
        ASSERT_TRUE(WaitAnyScanEnd());
        ASSERT_TRUE(Doc().HaveResults()) << command;
    }

    // Oldest first. Places ahead of the current one are included, so the list can be longer than
    // what Back can reach.
    std::vector<std::string> HistoryBranches() const
    {
        std::vector<std::string> branches;
        for (const platform::FolderLocation& place : Frame().Navigation().History())
            branches.push_back(place.Text());
        return branches;
    }
};

TEST_F(NavigationTest, UpBackAndForwardMoveThroughTheBranchesVisited)
{
    StartApp();
    TreeItem inner = OpenDown({"Alpha", "Inner"});
    ASSERT_TRUE(inner.isValid());
    TreeItem alpha = inner.parent();
    TreeItem m = alpha.parent();
    // "Desktop" is no branch: nowhere to go.
    EXPECT_FALSE(Enabled(res::ID_UP_ONE_LEVEL));
    // Opening the tree down to Inner chooses nothing, so the history is still empty.
    EXPECT_FALSE(Enabled(res::ID_BACK));
    EXPECT_FALSE(Enabled(res::ID_FORWARD));

    ClickItem(inner);
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_TRUE(Enabled(res::ID_UP_ONE_LEVEL));
    EXPECT_FALSE(Enabled(res::ID_BACK));

    Tree().collapse(m);  // the branch hidden under a closed drive: Up still finds its way
    Go(res::ID_UP_ONE_LEVEL);
    EXPECT_EQ(Current(), alpha);
    EXPECT_TRUE(IsOpen(m));
    // Qt keeps the current item and the selection apart, so the move has to set both.
    EXPECT_EQ(Tree().selectionModel()->selectedIndexes(), QModelIndexList{alpha});
    EXPECT_EQ(Doc().Results().m_strBranch, "M:\\Alpha");
    Go(res::ID_UP_ONE_LEVEL);
    EXPECT_EQ(Doc().Results().m_strBranch, "M:");
    EXPECT_FALSE(Enabled(res::ID_UP_ONE_LEVEL));  // a drive has no branch above it
    // Up One Level adds a place as a click does; it does not step back. One click and two moves up
    // therefore make three places.
    EXPECT_EQ(HistoryBranches(), (std::vector<std::string>{"M:\\Alpha\\Inner", "M:\\Alpha", "M:"}));

    Go(res::ID_BACK);
    EXPECT_EQ(Current(), alpha);
    Go(res::ID_BACK);
    EXPECT_EQ(Current(), inner);
    EXPECT_EQ(Doc().Results().m_strBranch, "M:\\Alpha\\Inner");
    EXPECT_FALSE(Enabled(res::ID_BACK));
    EXPECT_TRUE(Enabled(res::ID_FORWARD));
    Go(res::ID_FORWARD);
    EXPECT_EQ(Current(), alpha);
    // Positions count from 0. From M: at 2, Back twice led to 0 and Forward to 1, which is
    // M:\Alpha.
    EXPECT_EQ(Frame().Navigation().Position(), 1);

    // A branch chosen in between drops what lay ahead, as a browser does.
    ClickItem(Child(m, "Beta"));
    ASSERT_TRUE(WaitScanEnd());
    // The click came at position 1, so M: at 2 was dropped and the new place took its position.
    // The tree shows the folder as Beta, while the branch keeps the spelling on disk, BETA.
    EXPECT_EQ(HistoryBranches(),
              (std::vector<std::string>{"M:\\Alpha\\Inner", "M:\\Alpha", "M:\\BETA"}));
    EXPECT_FALSE(Enabled(res::ID_FORWARD));

    // While a scan runs none of them moves.
    ScanHold hold(Doc());
    // The hold is taken before the scan starts; otherwise a quick scan could end before the checks
    // below.
    Frame().Controller().Rescan();
    EXPECT_FALSE(Enabled(res::ID_UP_ONE_LEVEL));
    EXPECT_FALSE(Enabled(res::ID_BACK));
    // These calls go past the disabled actions, so Navigation itself has to refuse to move during
    // a scan.
    Frame().Navigation().Back();
    Frame().Navigation().UpOneLevel();
    EXPECT_EQ(Current(), Child(m, "Beta"));
    hold.Release();
    ASSERT_TRUE(WaitScanEnd());

    // After Refresh the places are still there; one that has gone leaves the history.
    fixture::RemoveTree(m_root->path() + "/Alpha/Inner");
    Frame().Commands().OnCommand(res::ID_REFRESH);
    // From M:\BETA at 2 back to M:\Alpha at 1. The next step back would be Inner at 0, whose
    // folder has just been removed.
    Go(res::ID_BACK);
    EXPECT_EQ(Doc().Results().m_strBranch, "M:\\Alpha");
    // Has to exist before the command runs, because a modal box would otherwise hold up
    // OnCommand() with nobody to answer it.
    MessageBoxAnswerer answer;
    // Not Go(): this step ends in a message and starts no scan to wait for.
    Frame().Commands().OnCommand(res::ID_BACK);
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(answer.texts[0], "Cannot find\nM:\\Alpha\\Inner\n\nHit F5 to Refresh Tree");
    EXPECT_EQ(HistoryBranches(), (std::vector<std::string>{"M:\\Alpha", "M:\\BETA"}));
    EXPECT_FALSE(Doc().IsScanning());
}

TEST_F(NavigationTest, TheKeysWorkInEveryPane)
{
    StartApp();
    TreeItem inner = OpenDown({"Alpha", "Inner"});
    ASSERT_TRUE(inner.isValid());
    TreeItem alpha = inner.parent();
    TreeItem m = alpha.parent();
    // The rows depend on their order, each starting where the one before ended: up from Inner to
    // Alpha, back to Inner, forward to Alpha, up to M:.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        TreeItem then;
    } steps[] = {
        {Qt::Key_Backspace, Qt::NoModifier, alpha},
        {Qt::Key_Left, Qt::AltModifier, inner},
        {Qt::Key_Right, Qt::AltModifier, alpha},
        {Qt::Key_Up, Qt::AltModifier, m},
    };
    for (QWidget* pane :
         {static_cast<QWidget*>(Frame().Tree()), static_cast<QWidget*>(Frame().Grid()),
          static_cast<QWidget*>(Frame().Pie())}) {
        // The last step of the previous pane ended on M:, so each pane starts again from Inner.
        ClickItem(inner);
        ASSERT_TRUE(WaitAnyScanEnd());
        for (const auto& step : steps) {
            // The progress box was the active window a moment ago.
            Frame().activateWindow();
            // Without an active window focusWidget() can be null, and the key click below would
            // have no target.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
            pane->setFocus();
            // Sent to the widget that really has the focus, since setFocus() may pass it on to a
            // focus proxy.
            QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
            ASSERT_TRUE(WaitAnyScanEnd());
            EXPECT_EQ(Current(), step.then) << pane->metaObject()->className() << " " << step.key;
        }
    }
}

TEST_F(NavigationTest, AFolderGivenOnTheCommandLineBecomesTheBranch)
{
    // Given before the tree has its roots: it waits for them.
    m_app = std::make_unique<CTallymapApp>();
    ASSERT_TRUE(m_app->InitInstance());
    // Makes sure the early case is really met: with the roots already there, the waiting would go
    // untested.
    ASSERT_FALSE(Tree().Desktop().isValid());
    m_app->OpenStartFolder(m_root->path() + "/Alpha/Inner");
    ASSERT_TRUE(WaitFor([this] { return Doc().HaveResults(); }));
    // Looked up only now, as the tree had no items when the folder was given.
    TreeItem alpha = Child(DriveItem('M'), "Alpha");
    ASSERT_TRUE(alpha.isValid());
    EXPECT_TRUE(IsOpen(alpha));
    EXPECT_EQ(Current(), Child(alpha, "Inner"));
    EXPECT_EQ(Tree().selectionModel()->selectedIndexes(), QModelIndexList{Child(alpha, "Inner")});
    EXPECT_EQ(Doc().Results().m_strBranch, "M:\\Alpha\\Inner");
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:\\Alpha\\Inner");

    // Given once the roots are there, relative to the current folder.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_root->path());
    m_app->OpenStartFolder("BETA");
    // The current folder belongs to the whole process, so it is put back at once. The relative
    // path must therefore be resolved inside OpenStartFolder(), not later when the scan runs.
    std::filesystem::current_path(cwd);
    // Checked before the scan ends: the branch is set by the call itself.
    EXPECT_EQ(Doc().GetBranch(), "M:\\BETA");
    ASSERT_TRUE(WaitScanEnd());
}

TEST_F(NavigationTest, APathThatIsNoFolderOnADriveIsReportedAndTheStartIsAsAlways)
{
    // An existing folder outside the tree that M: stands for, so the last case fails for want of a
    // drive and not of a folder.
    const fixture::TempDir outside;
    const std::string root = m_root->path();
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {root + "/loose.txt", "It is not a folder."},
        {root + "/Nowhere", "There is no such folder."},
        {"", "There is no such folder."},
        {outside.path(), "No drive letter stands for a folder that holds it."},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh app, so a branch or message left by one cannot pass for the
        // result of the next.
        StartApp();
        MessageBoxAnswerer answer;
        m_app->OpenStartFolder(c.path);
        // The report need not come within the call, so the test waits for it instead of reading it
        // straight away.
        ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); })) << c.path;
        EXPECT_EQ(answer.texts[0],
                  QString::fromStdString("Cannot open\n" + c.path + "\n\n" + c.reason));
        EXPECT_EQ(Current(), Tree().Desktop()) << c.path;
        EXPECT_FALSE(Doc().IsScanning());
        EXPECT_EQ(Frame().windowTitle(), "Tallymap");
        m_app.reset();
    }
}

TEST(CommandLineTest, AFolderHelpVersionAndMistakes)
{
    using A = CommandLine::Action;
    // The first argument is the program's own name, and the usage text says "tallymap" even when
    // that name carries a path. After "--" a word with leading dashes is a folder; with -h the
    // folder is ignored and path stays unset. Rows that leave out openFile and crlf expect no file
    // and LF.
    const struct {
        std::vector<std::string> arguments;
        A action;
        std::optional<std::string> path;
        QString textStart;
        std::optional<std::string> openFile = std::nullopt;
        bool crlf = false;
    } cases[] = {
        {{"tallymap"}, A::Run, std::nullopt, ""},
        {{"tallymap", "/home/me/Music"}, A::Run, "/home/me/Music", ""},
        {{"tallymap", "--", "--odd name"}, A::Run, "--odd name", ""},
        {{"tallymap", "--help"}, A::Help, std::nullopt, "Usage: tallymap [options] [folder]"},
        {{"/usr/bin/tallymap", "-h", "/x"},
         A::Help,
         std::nullopt,
         "Usage: tallymap [options] [folder]"},
        {{"tallymap", "--version"}, A::Version, std::nullopt, "Tallymap 3.1\n"},
        {{"tallymap", "--bogus"}, A::Error, std::nullopt, "tallymap: Unknown option 'bogus'."},
        {{"tallymap", "/a", "/b"}, A::Error, std::nullopt, "tallymap: Give at most one folder."},
        // LF by default; --crlf for the file's CR LF, --lf still taken.
        {{"tallymap", "--report", "/x"}, A::Report, "/x", ""},
        {{"tallymap", "--report", "/x", "--lf"}, A::Report, "/x", ""},
        {{"tallymap", "--report", "/x", "--crlf"}, A::Report, "/x", "", std::nullopt, true},
        // Bytes that are not UTF-8 come out as they went in, not as U+FFFD.
        {{"tallymap", "/tmp/inv\xff"}, A::Run, "/tmp/inv\xff", ""},
        {{"tallymap", "--report", "/tmp/\xfe\xff/\xc3\xa9"},
         A::Report,
         "/tmp/\xfe\xff/\xc3\xa9",
         ""},
        {{"tallymap", "--open", "/tmp/s\xff.json", "--report"},
         A::Report,
         std::nullopt,
         "",
         "/tmp/s\xff.json"},
        {{"tallymap", "--b\xc3\xa9"},
         A::Error,
         std::nullopt,
         "tallymap: Unknown option 'b\u00e9'."},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + ' ';
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.path, c.path) << shown;
        EXPECT_EQ(line.openFile, c.openFile) << shown;
        EXPECT_EQ(line.crlf, c.crlf) << shown;
        // An empty textStart demands an empty text. startsWith() alone would accept anything
        // there, as every string starts with an empty one.
        EXPECT_TRUE(c.textStart.isEmpty() ? line.text.isEmpty() : line.text.startsWith(c.textStart))
            << shown << ": " << line.text.toStdString();
    }
}

TEST_F(NavigationTest, EntryActionsOpenAndCopyTheFolder)
{
    StartApp();
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitScanEnd());
    // Lets the event loop run so that the views can take in the new results before positions are
    // read from them.
    QTest::qWait(20);
    CGridView& grid = *Frame().Grid();
    // Gives the middle of the name cell in viewport coordinates, which is why the menus below are
    // opened on grid.viewport(). An unknown name gives (-1, -1), a point outside every row.
    const auto rowOf = [&grid](const std::string& name) {
        for (int i = 0; i < grid.RowCount(); ++i)
            if (grid.RowName(i) == name)
                return grid.visualRect(grid.model()->index(i, CGridView::kName)).center();
        return QPoint(-1, -1);
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    ChooseFromContextMenu(grid.viewport(), rowOf("Beta"), "Copy Path");
    EXPECT_EQ(clipboard->text(), QString::fromStdString(m_root->path() + "/BETA"));  // as found
    ChooseFromContextMenu(grid.viewport(), rowOf("Beta"), "Copy Drive-Letter Path");
    EXPECT_EQ(clipboard->text(), "M:\\BETA");
    {
        // Stands in for the file manager within this block only and records the calls it gets.
        FileManagerStandIn fileManager(Frame().Commands());
        ASSERT_TRUE(fileManager.Ready());
        ChooseFromContextMenu(grid.viewport(), rowOf("gamma"), "Open in File Manager");
        ASSERT_TRUE(WaitFor([&] { return !fileManager.calls.empty(); }));
        // The expected address is built through QUrl from the path on disk, not from the
        // drive-letter form.
        EXPECT_EQ(
            fileManager.calls[0].uris,
            QStringList(
                QUrl::fromLocalFile(QString::fromStdString(m_root->path() + "/gamma")).toString()));
    }
    // The pie knows the wedge under the pointer: the largest entry's starts at 3 o'clock.
    CPieView& pie = *Frame().Pie();
    const pie::PieGeometry& g = pie.Geometry();
    // Half a radius to the right and 4 pixels above the centre, as y grows downwards. With a
    // radius of 100 that is 50 across and 4 up, about 4.6 degrees past 3 o'clock and so just
    // inside the first wedge. On the line itself the point would lie on the wedge's edge.
    const QPoint onAlpha(g.m_ptCenter.x + g.m_nRadius / 2, g.m_ptCenter.y - 4);
    ChooseFromContextMenu(&pie, onAlpha, "Copy Drive-Letter Path");
    // Alpha is the largest entry, so its wedge is the one that starts there.
    EXPECT_EQ(clipboard->text(), "M:\\Alpha");
    // The loose files have no folder: the usual three, and showing them one by one.
    EXPECT_EQ(ChooseFromContextMenu(grid.viewport(), rowOf("..Files")),
              QStringList({"ReScan", "Settings...", "Show Results...", "", "Show Files"}));
}

}  // namespace
}  // namespace gui
