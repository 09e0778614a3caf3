// The folder tree: roots, lazy listing, choosing the branch, refusals during a scan,
// the collapse rule, Refresh and drives without media.
#include "GuiFixture.h"

#include "dialogs/ProgressDlg.h"
#include "document/ExportWalk.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "fs/Drives.h"
#include "fs/FileSystem.h"
#include "res/Resource.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <cstdio>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace gui {
namespace {

using TreeTest = WindowTest;

// What a tooltip shows: its text as Qt renders it.
QString ShownText(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

TEST_F(TreeTest, RootsComeAfterTheTimerWithDesktopSelected)
{
    fixture::PinDrive('D', m_root->path() + "/gamma", "fixed");
    m_app = std::make_unique<CTallymapApp>();
    ASSERT_TRUE(m_app->InitInstance());
    EXPECT_EQ(Tree().model()->rowCount(), 0);  // empty until timer 101
    ASSERT_TRUE(WaitFor([this] { return Tree().HasRoots(); }));

    TreeItem desktop = Tree().Desktop();
    EXPECT_EQ(Text(desktop), "Desktop");
    EXPECT_EQ(Current(), desktop);
    EXPECT_TRUE(IsOpen(desktop));
    EXPECT_EQ(ChildTexts(desktop), QStringList({"D:", "M:"}));  // letter order
    // Selecting "Desktop" scans nothing.
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_FALSE(Doc().HaveResults());
    EXPECT_EQ(Frame().windowTitle(), "Tallymap");
    // Every drive offers its arrow before it is read; the tooltip names its folder.
    TreeItem d = DriveItem('D');
    EXPECT_EQ(Rows(d), 0);
    EXPECT_TRUE(HasArrow(d));
    EXPECT_TRUE(ShownText(ToolTip(d)).startsWith(QString::fromStdString(m_root->path() + "/gamma")))
        << ToolTip(d).toStdString();
}

// Names that hold a backslash or end in blanks are opened as found, never split or trimmed,
// while the branch's text keeps its usual form.
TEST_F(TreeTest, OddFolderNamesScanTheFolderSelected)
{
    const fixture::TempDir odd;
    const struct {
        const char* name;
        std::uint64_t bytes;
        const char* branch;
    } cases[] = {
        {"a\\b", 3, "N:\\a\\b"},
        {"sp ", 7, "N:\\sp"},
        {"ends\\", 13, "N:\\ends"},
    };
    // Look-alikes that a split or a trim would reach instead.
    fixture::MakeDirs(odd / "a/b");
    fixture::MakeFile(odd / "a/b/x", 5);
    fixture::MakeDirs(odd / "sp");
    fixture::MakeFile(odd / "sp/x", 11);
    fixture::MakeDirs(odd / "ends");
    fixture::MakeFile(odd / "ends/x", 17);
    for (const auto& c : cases) {
        fixture::MakeDirs(odd / c.name);
        fixture::MakeFile(odd / c.name + "/x", c.bytes);
    }
    fixture::PinDrive('N', odd.path(), "fixed");
    StartApp();
    TreeItem n = DriveItem('N');
    OpenItem(n);
    for (const auto& c : cases) {
        TreeItem item = Child(n, QString::fromUtf8(c.name));
        ASSERT_TRUE(item.isValid()) << c.name;
        ClickItem(item);
        ASSERT_TRUE(WaitScanEnd()) << c.name;
        EXPECT_EQ(Doc().Results().m_dBranchBytes, double(c.bytes)) << c.name;
        EXPECT_EQ(Doc().GetBranch(), c.branch);
        EXPECT_EQ(Doc().Results().ResultLines(0).branch, std::string("Branch: ") + c.branch);
    }
}

// A drive's folder may be named like markup (a pinned folder, a stick's label): its tooltip
// shows the name, loads nothing and lays out nothing.
// A folder of a thousand sub-folders opens with one piece of them as items, asking only
// those whether they have sub-folders; the rest become items as they are scrolled into
// view, or at once when one of them is looked for.
TEST_F(TreeTest, AFolderOfManyFoldersBecomesItemsAPieceAtATime)
{
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        fixture::MakeDirs(*m_root / ("many/" + std::string(name) + (i % 10 == 0 ? "/sub" : "")));
    }
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    TreeItem many = Child(m, "many");
    const std::uint64_t opens = platform::FolderOpens();
    OpenItem(many);
    QTest::qWait(20);
    EXPECT_EQ(Rows(many), int(CTallymapView::kChildrenAtOnce));
    EXPECT_LE(platform::FolderOpens() - opens, CTallymapView::kChildrenAtOnce + 8);

    // Looked for beyond the piece: made an item, with the ones before it.
    TreeItem late = Tree().FolderChild(many, "f0900");
    ASSERT_TRUE(late.isValid());
    EXPECT_EQ(Text(late), "f0900");
    EXPECT_EQ(Rows(many), 901);
    EXPECT_TRUE(HasArrow(late));
    EXPECT_FALSE(Tree().FolderChild(many, "nonesuch").isValid());

    // Scrolled to the end again and again: every folder, in order, each with its arrow.
    for (int round = 0; round < 20 && Rows(many) < kCount; ++round) {
        Tree().verticalScrollBar()->setValue(Tree().verticalScrollBar()->maximum());
        QTest::qWait(10);
    }
    ASSERT_EQ(Rows(many), kCount);
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        ASSERT_EQ(Text(Row(many, i)), name);
        EXPECT_EQ(HasArrow(Row(many, i)), i % 10 == 0) << name;
    }

    // Opened by the user, a folder is read on another thread; what comes back for a row
    // that Refresh has taken away meanwhile goes nowhere.
    Tree().collapse(m);  // else Refresh opens it again
    Frame().Controller().Refresh();
    m = DriveItem('M');
    OpenItem(m);
    many = Child(m, "many");
    ClickArrow(many);
    // The model's own queued reading of what was opened, and nothing else: the answer from
    // the other thread comes through the application object.
    QCoreApplication::sendPostedEvents(&Tree().Model(), QEvent::MetaCall);
    ASSERT_TRUE(Tree().Model().IsListing(many));
    EXPECT_EQ(Rows(many), 0);
    Frame().Controller().Refresh();
    QTest::qWait(50);
    // The drive was open and read: it is again. Its folder was not read yet: it is not.
    m = DriveItem('M');
    ASSERT_TRUE(IsOpen(m));
    EXPECT_FALSE(IsListed(Child(m, "many")));
}

// After ReScan the tree shows what the disk now holds below the branch: a folder removed
// since is gone from it and one added since is there, in its place; Refresh then leaves no
// figures in the status bar.
TEST_F(TreeTest, ReScanShowsTheFoldersTheDiskHoldsNow)
{
    StartApp();
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());
    OpenItem(DriveItem('M'));
    ASSERT_EQ(ChildTexts(DriveItem('M')), (QStringList{"Alpha", "Beta", "gamma"}));
    fixture::RemoveTree(*m_root / "gamma");
    fixture::MakeDirs(*m_root / "Delta/inner");
    Frame().Commands().OnCommand(res::ID_RESCAN);
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(ChildTexts(DriveItem('M')), (QStringList{"Alpha", "Beta", "Delta"}));
    // The new one opens to its own sub-folder.
    ASSERT_TRUE(Child(DriveItem('M'), "Delta").isValid());
    OpenItem(Child(DriveItem('M'), "Delta"));
    EXPECT_EQ(ChildTexts(Child(DriveItem('M'), "Delta")), QStringList{"inner"});
    ASSERT_FALSE(Frame().GetStatusText(1).isEmpty());
    Frame().Commands().OnCommand(res::ID_REFRESH);
    EXPECT_EQ(Frame().GetStatusText(1), "");
}

// ReScan reads again every folder the tree has listed below the branch, through the view's
// own model: a sub-folder made since shows, one removed since goes, what was open stays open
// and the selection stays on the branch.
TEST_F(TreeTest, ReScanShowsTheFoldersBelowTheBranchAsTheDiskHoldsThem)
{
    fixture::MakeDirs(*m_root / "Alpha/Old");
    StartApp();
    OpenItem(DriveItem('M'));
    const TreeItem alpha = Child(DriveItem('M'), "Alpha");
    OpenItem(alpha);
    ASSERT_EQ(ChildTexts(alpha), (QStringList{"Inner", "Old"}));
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());

    fixture::MakeDirs(*m_root / "Alpha/New/deeper");
    fixture::RemoveTree(*m_root / "Alpha/Old");
    fixture::RemoveTree(*m_root / "gamma");
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&Frame(), Qt::Key_F3);
    ASSERT_TRUE(Doc().IsScanning());
    ASSERT_TRUE(WaitScanEnd());

    // The rows of the view's own model, a level below the branch and at it.
    EXPECT_TRUE(WaitFor(
        [&] {
            return ChildTexts(alpha) == QStringList({"Inner", "New"});
        },
        3000))
        << ChildTexts(alpha).join(',').toStdString();
    EXPECT_EQ(ChildTexts(DriveItem('M')), (QStringList{"Alpha", "Beta"}));
    EXPECT_TRUE(IsOpen(DriveItem('M')));
    EXPECT_TRUE(IsOpen(alpha));
    EXPECT_EQ(Current(), DriveItem('M'));
    EXPECT_EQ(Doc().GetBranch(), "M:");
    // The new one has its arrow and opens to its own sub-folder.
    const TreeItem added = Child(alpha, "New");
    ASSERT_TRUE(added.isValid());
    EXPECT_TRUE(HasArrow(added));
    OpenItem(added);
    EXPECT_EQ(ChildTexts(added), QStringList{"deeper"});
}

// A scan of the drive while a folder below it is selected (as the command line asks for one):
// the folder gone since loses its row, and the selection moves up to the drive scanned
// without making anything else the branch.
TEST_F(TreeTest, TheSelectedFolderGoneSinceLeavesTheSelectionOnTheBranchScanned)
{
    StartApp();
    const TreeItem inner = OpenDown({"Alpha", "Inner"});
    ClickItem(inner);
    ASSERT_TRUE(WaitAnyScanEnd());
    fixture::RemoveTree(*m_root / "Alpha/Inner");
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    ASSERT_TRUE(WaitAnyScanEnd());
    QTest::qWait(20);
    EXPECT_FALSE(inner.isValid());
    EXPECT_TRUE(ChildTexts(Child(DriveItem('M'), "Alpha")).isEmpty());
    EXPECT_EQ(Current(), DriveItem('M'));
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Doc().GetBranch(), "M:");
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:");
}

// A folder shown a piece at a time is read again as a whole: a folder gone goes whether it
// was a row or still waiting, a new one comes in its place among the rows or the waiting.
TEST_F(TreeTest, ReScanReadsAgainAFolderShownAPieceAtATime)
{
    constexpr int kCount = int(CTallymapView::kChildrenAtOnce) + 44;
    QStringList names;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        fixture::MakeDirs(*m_root / ("many/" + std::string(name)));
        names << name;
    }
    StartApp();
    OpenItem(DriveItem('M'));
    const TreeItem many = Child(DriveItem('M'), "many");
    OpenItem(many);
    ASSERT_EQ(Rows(many), int(CTallymapView::kChildrenAtOnce));
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());

    for (const char* gone : {"f0000", "f0290"}) {
        fixture::RemoveTree(*m_root / "many" + "/" + gone);
        names.removeOne(gone);
    }
    for (const char* added : {"f0150a", "f0299a"}) {
        fixture::MakeDirs(*m_root / "many" + "/" + added);
        names << added;
    }
    names.sort();
    Frame().Controller().Rescan();
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(Rows(many), int(CTallymapView::kChildrenAtOnce));
    EXPECT_EQ(ChildTexts(many), names.mid(0, int(CTallymapView::kChildrenAtOnce)));
    for (int round = 0; round < 20 && Rows(many) < int(names.size()); ++round) {
        Tree().verticalScrollBar()->setValue(Tree().verticalScrollBar()->maximum());
        QTest::qWait(10);
    }
    EXPECT_EQ(ChildTexts(many), names);
}

// What Qt's model checker says of the tree's model, kept while one lives.
class ModelComplaints {
public:
    ModelComplaints() : m_previous(qInstallMessageHandler(&Keep)) { s_pTexts = &texts; }
    ~ModelComplaints()
    {
        qInstallMessageHandler(m_previous);
        s_pTexts = nullptr;
    }
    ModelComplaints(const ModelComplaints&) = delete;
    ModelComplaints& operator=(const ModelComplaints&) = delete;
    QStringList texts;

private:
    static void Keep(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_pTexts && type != QtDebugMsg && context.category &&
            QByteArray(context.category).startsWith("qt.modeltest"))
            *s_pTexts << text;
    }
    static inline QStringList* s_pTexts = nullptr;
    QtMessageHandler m_previous;
};

// The rows come and go in every way the tree has (opened, a piece at a time, read again after
// a ReScan, a removal, a drive of a scan file, Refresh), and the model keeps Qt's rules for a
// model throughout: each change announced as it happens, parents and rows that agree.
TEST_F(TreeTest, TheFolderModelKeepsTheRulesOfAModelAsItsRowsChange)
{
    for (int i = 0; i < int(CTallymapView::kChildrenAtOnce) + 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        fixture::MakeDirs(*m_root / ("many/" + std::string(name)));
    }
    const fixture::TempDir out;
    const std::string file = out / "m.json";
    std::string error;
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    StartApp();
    ModelComplaints complaints;
    const QAbstractItemModelTester tester(&Tree().Model(),
                                          QAbstractItemModelTester::FailureReportingMode::Warning);

    OpenItem(DriveItem('M'));
    const TreeItem many = Child(DriveItem('M'), "many");
    OpenItem(many);
    OpenItem(Child(DriveItem('M'), "Alpha"));
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());
    fixture::RemoveTree(*m_root / "many/f0000");
    fixture::MakeDirs(*m_root / "Alpha/New/deeper");
    fixture::RemoveTree(*m_root / "gamma");
    Frame().Controller().Rescan();
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(Child(Child(DriveItem('M'), "Alpha"), "New").isValid());
    for (int round = 0; round < 20 && Rows(many) < int(CTallymapView::kChildrenAtOnce) + 19;
         ++round) {
        Tree().verticalScrollBar()->setValue(Tree().verticalScrollBar()->maximum());
        QTest::qWait(10);
    }
    EXPECT_EQ(Rows(many), int(CTallymapView::kChildrenAtOnce) + 19);
    Frame().Commands().OpenScanFile(file);
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(DriveItem('Z').isValid());
    Frame().Controller().Refresh();
    OpenItem(Child(Child(DriveItem('M'), "Alpha"), "New"));
    EXPECT_TRUE(complaints.texts.isEmpty()) << complaints.texts.join('\n').toStdString();
}

TEST_F(TreeTest, DriveTooltipShowsMarkupAsText)
{
    const fixture::TempDir dir;
    const std::string names[] = {"<img src=\"&#47;dev&#47;zero\">", "<h1>HUGE</h1>"};
    fixture::MakeDirs(dir / names[0]);
    fixture::MakeDirs(dir / names[1]);
    fixture::PinDrive('P', dir / names[0], "fixed");
    fixture::SetProfile("Drives", "Q", dir / names[1]);
    platform::ReloadDrives();
    StartApp();
    for (const char letter : {'P', 'Q'}) {
        TreeItem drive = DriveItem(letter);
        ASSERT_TRUE(drive.isValid());
        const QString folder = QString::fromStdString(dir / names[letter - 'P']);
        EXPECT_TRUE(ShownText(ToolTip(drive)).startsWith(folder)) << ToolTip(drive).toStdString();

        // Hovered as the user does: the tooltip that opens shows the same text.
        const QRect rect = Tree().visualRect(drive);
        QHelpEvent help(QEvent::ToolTip, rect.center(),
                        Tree().viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(Tree().viewport(), &help);
        ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); }));
        EXPECT_TRUE(ShownText(QToolTip::text()).startsWith(folder))
            << QToolTip::text().toStdString();
        QToolTip::hideText();
    }
}

TEST_F(TreeTest, SelectedFolderShowsTheOpenImageAndLinesJoinTheItems)
{
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    TreeItem alpha = Child(m, "Alpha");
    ASSERT_TRUE(alpha.isValid());
    ClickItem(alpha);
    ASSERT_TRUE(WaitScanEnd());
    const QIcon icon = Icon(alpha);
    EXPECT_EQ(icon.pixmap(16, QIcon::Normal).toImage(), Tree().Image(5).pixmap(16).toImage());
    EXPECT_EQ(icon.pixmap(16, QIcon::Selected).toImage(), Tree().Image(6).pixmap(16).toImage());
    EXPECT_NE(Tree().Image(5).pixmap(16).toImage(), Tree().Image(6).pixmap(16).toImage());

    // Alpha has a sibling below it: the line down its column runs through its row.
    const QImage shot = Tree().viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QRect row = Tree().visualRect(alpha);
    const int x = int((Tree().indentation() * 5 / 2) * ratio);
    const QRgb base = Tree().palette().color(QPalette::Base).rgb();
    int inked = 0;
    for (int y = int(row.top() * ratio); y < int(row.bottom() * ratio); ++y)
        inked += shot.pixel(x, y) != base;
    EXPECT_GE(inked, 2) << "no line at x=" << x;
}

// A scan file opens as a drive of its own: the first free letter from Z: down, its folders
// listed from the file, its figures those of the folder it was made of.
TEST_F(TreeTest, AScanFileOpensAsADriveOfItsOwn)
{
    const fixture::TempDir out;
    const std::string file = out / "m.json";
    std::string error;
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    std::FILE* bad = std::fopen((out / "bad.json").c_str(), "w");
    std::fputs("[1,2,{},[{\"name\":\"/x\"},{\"name\":", bad);
    std::fclose(bad);

    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    const CScanResults live = Doc().Results();
    {
        MessageBoxAnswerer answer;
        Frame().Commands().OpenScanFile(out / "bad.json");
        ASSERT_TRUE(WaitAnyScanEnd());  // read on the scan's worker
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_TRUE(answer.texts[0].contains("at byte")) << answer.texts[0].toStdString();
        EXPECT_FALSE(DriveItem('Z').isValid());
    }
    Frame().Commands().m_fnOpenFileDialog = [&] { return QString::fromStdString(file); };
    Frame().Commands().OnCommand(res::ID_OPEN_SCAN_FILE);
    ASSERT_TRUE(WaitAnyScanEnd());
    TreeItem z = DriveItem('Z');
    ASSERT_TRUE(z.isValid());
    EXPECT_EQ(Current(), z);
    EXPECT_TRUE(ShownText(ToolTip(z)).startsWith(QString::fromStdString(file)));
    EXPECT_FALSE(Doc().IsScanning());
    ASSERT_TRUE(Doc().HaveResults());
    const CScanResults& r = Doc().Results();
    EXPECT_EQ(fixture::Names(r), fixture::Names(live));
    EXPECT_EQ(fixture::Sizes(r), fixture::Sizes(live));
    EXPECT_EQ(r.ExportLines(0).capacity, "Z: capacity = unknown");
    OpenItem(DriveItem('M'));
    EXPECT_EQ(ChildTexts(z), ChildTexts(DriveItem('M')));

    // Its folders show from the file, as a live drive's would from the disk.
    ClickItem(Child(z, "Alpha"));
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Doc().GetBranch(), "Z:\\Alpha");
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4500.0);

    // Refresh reads the file again: one written anew shows its new figures.
    fixture::MakeFile(*m_root / "BETA/more.bin", 700);
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    Frame().Controller().Refresh();
    ClickItem(DriveItem('Z'));
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, live.m_dBranchBytes + 700);
}

TEST_F(TreeTest, OpenScanFileStartsInTheFolderOfTheLastOne)
{
    const fixture::TempDir out;
    const std::string file = out / "m.json";
    std::string error;
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    StartApp();
    // The folder the open dialog shows first; it is cancelled.
    const auto startFolder = [this] {
        QString folder;
        ModalAnswer<QFileDialog> answer([&folder](QFileDialog& dlg) {
            folder = dlg.directory().absolutePath();
            dlg.reject();
        });
        Frame().Commands().OnCommand(res::ID_OPEN_SCAN_FILE);
        EXPECT_EQ(answer.runs, 1);
        return folder;
    };
    EXPECT_EQ(startFolder(), QDir::homePath());  // none opened yet

    Frame().Commands().OpenScanFile(file);
    ASSERT_TRUE(WaitAnyScanEnd());  // read on the scan's worker
    ASSERT_TRUE(DriveItem('Z').isValid());
    const QString folder = QFileInfo(QString::fromStdString(file)).absolutePath();
    EXPECT_EQ(startFolder(), folder);
    // Kept in the settings file for the next start.
    m_app.reset();
    StartApp();
    EXPECT_EQ(startFolder(), folder);
}

TEST_F(TreeTest, DriveIconsFollowTheDriveType)
{
    const struct {
        char letter;
        const char* type;
        int image;
    } cases[] = {
        {'A', "removable", 0}, {'E', "fixed", 1},   {'F', "remote", 2},
        {'G', "cdrom", 3},     {'H', "ramdisk", 0}, {'I', "unknown", 0},
    };
    for (const auto& c : cases)
        fixture::PinDrive(c.letter, m_root->path(), c.type);
    StartApp();
    for (const auto& c : cases) {
        TreeItem item = DriveItem(c.letter);
        ASSERT_TRUE(item.isValid()) << c.letter;
        EXPECT_EQ(Icon(item).cacheKey(), Tree().Image(c.image).cacheKey()) << c.type;
    }
    EXPECT_EQ(Icon(Tree().Desktop()).cacheKey(), Tree().Image(4).cacheKey());
}

TEST_F(TreeTest, OpeningADriveListsItsFoldersOnceInAlphabeticalOrder)
{
    fixture::MakeDirs(m_root->path() + "/.hidden");
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    // BETA shows as Beta, gamma and .hidden as found (a dot-folder is a folder like any
    // other); the case of letters does not decide the order.
    EXPECT_EQ(ChildTexts(m), QStringList({".hidden", "Alpha", "Beta", "gamma"}));
    EXPECT_TRUE(HasArrow(Child(m, "Alpha")));
    EXPECT_FALSE(HasArrow(Child(m, "Beta")));
    EXPECT_EQ(Tree().GetItemPath(Child(m, "Beta")), "M:\\BETA");  // the name as found
    EXPECT_EQ(Tree().GetItemPath(m), "M:");
    EXPECT_EQ(Tree().GetItemPath(Tree().Desktop()), "");

    // Read once: a folder made since shows only after Refresh.
    fixture::MakeDirs(m_root->path() + "/Delta");
    Tree().collapse(m);
    OpenItem(m);
    EXPECT_EQ(ChildTexts(m), QStringList({".hidden", "Alpha", "Beta", "gamma"}));

    TreeItem alpha = Child(m, "Alpha");
    OpenItem(alpha);
    EXPECT_EQ(Tree().GetItemPath(Child(alpha, "Inner")), "M:\\Alpha\\Inner");
}

TEST_F(TreeTest, ExpandAllOnDesktopReadsOneLevelOnly)
{
    StartApp();
    Tree().setFocus();
    QTest::keyClick(Tree().viewport(), Qt::Key_Asterisk);
    TreeItem m = DriveItem('M');
    ASSERT_TRUE(WaitFor([this, m] { return IsListed(m); }));
    QTest::qWait(50);
    // The drive's folders are listed, but the cascade does not walk on into them.
    TreeItem alpha = Child(m, "Alpha");
    ASSERT_TRUE(alpha.isValid());
    EXPECT_EQ(Rows(alpha), 0);
}

TEST_F(TreeTest, SelectingAFolderScansItToTheEnd)
{
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    ClickItem(Child(m, "Alpha"));
    ASSERT_TRUE(Doc().IsScanning());
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:\\Alpha");
    ASSERT_TRUE(WaitScanEnd());

    EXPECT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:\\Alpha");
    EXPECT_EQ(Frame().GetStatusText(1), QString::fromStdString(Doc().Results().StatusText(0)));
    EXPECT_TRUE(Frame().GetStatusText(1).startsWith(
        QString::fromStdString(Doc().Results().ResultLines(0).free)));
    EXPECT_TRUE(Frame().GetStatusText(1).startsWith("M: has "))
        << Frame().GetStatusText(1).toStdString();
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4500.0);
    EXPECT_EQ(Frame().Controller().ProgressBox(), nullptr);  // gone with the scan
    // The list holds one row per entry, in the document's order.
    ASSERT_EQ(Frame().Grid()->RowCount(), int(Doc().Results().m_listEntries.size()));
    for (int i = 0; i < Frame().Grid()->RowCount(); ++i) {
        EXPECT_EQ(Frame().Grid()->RowName(i), Doc().Results().m_listEntries[size_t(i)].strName);
        EXPECT_EQ(Frame().Grid()->RowEntry(i), i);
    }
    EXPECT_TRUE(Frame().Commands().Action(res::ID_RESCAN)->isEnabled());

    // ReScan (F3) scans the same branch again.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&Frame(), Qt::Key_F3);
    EXPECT_TRUE(Doc().IsScanning());
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4500.0);
}

TEST_F(TreeTest, NoSelectionChangeWhileAScanRuns)
{
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    TreeItem alpha = Child(m, "Alpha");
    OpenItem(alpha);

    auto hold = std::make_unique<ScanHold>(Doc());
    ClickItem(alpha);
    ASSERT_TRUE(Doc().IsScanning());
    ASSERT_TRUE(WaitFor([&] { return hold->Held() > 0; }));

    auto* box = Frame().Controller().ProgressBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Summing Tree and Files Sizes");
    EXPECT_EQ(box->ShownText(), "starting...");

    // A click, the arrow keys, a pick from the other views: none moves the selection.
    ClickItem(Child(m, "Beta"));
    Tree().setFocus();
    QTest::keyClick(Tree().viewport(), Qt::Key_Down);
    QTest::keyClick(Tree().viewport(), Qt::Key_Up);
    ClickItem(Tree().Desktop());
    Tree().PickTreeChild("Inner", UM_PIEPICK);
    QTest::qWait(20);
    EXPECT_EQ(Current(), alpha);
    EXPECT_EQ(Doc().GetBranch(), "M:\\Alpha");
    EXPECT_TRUE(Doc().IsScanning());

    hold->Release();
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(Doc().GetBranch(), "M:\\Alpha");
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4500.0);

    // Once it has ended, the same pick goes through and scans the child.
    Tree().PickTreeChild("Inner", UM_GRIDPICK);
    ASSERT_TRUE(WaitFor([&] { return Current() == Child(alpha, "Inner"); }));
    EXPECT_EQ(Doc().GetBranch(), "M:\\Alpha\\Inner");
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4000.0);
}

TEST_F(TreeTest, AMouseClickMovesTheHighlightWithTheSelection)
{
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    // The click's scan closes the gate between making the item current and selecting it:
    // the highlight must follow all the same, and leave the item before.
    for (TreeItem item : {m, Child(m, "Beta"), Child(m, "Alpha")}) {
        ClickItem(item);
        EXPECT_EQ(Current(), item);
        EXPECT_EQ(Tree().selectionModel()->selectedIndexes(), QModelIndexList{item})
            << Text(item).toStdString();
        ASSERT_TRUE(WaitAnyScanEnd());
    }
    // During a scan a click on another item moves neither.
    ScanHold hold(Doc());
    Frame().Controller().Rescan();
    ClickItem(Child(m, "gamma"));
    EXPECT_EQ(Tree().selectionModel()->selectedIndexes(), QModelIndexList{Child(m, "Alpha")});
    hold.Release();
}

TEST_F(TreeTest, PicksOfPseudoEntriesPostNothingAndOpenTheBranch)
{
    StartApp();
    TreeItem m = DriveItem('M');
    ClickItem(m);  // scans M: without its folders ever being read in the tree
    ASSERT_TRUE(WaitScanEnd());
    ASSERT_FALSE(IsOpen(m));
    Tree().PickTreeChild("..Files", UM_GRIDPICK);
    EXPECT_TRUE(IsOpen(m));  // opened on the way, as the pick reads the children
    EXPECT_EQ(Rows(m), 3);
    QTest::qWait(20);
    EXPECT_EQ(Current(), m);
    EXPECT_FALSE(Doc().IsScanning());

    // The name must match the name as found exactly, not the shown text.
    Tree().PickTreeChild("Beta", UM_GRIDPICK);
    QTest::qWait(20);
    EXPECT_EQ(Current(), m);
    Tree().PickTreeChild("BETA", UM_GRIDPICK);
    ASSERT_TRUE(WaitFor([&] { return Current() == Child(m, "Beta"); }));
    EXPECT_EQ(Doc().GetBranch(), "M:\\BETA");
}

TEST_F(TreeTest, CollapsingAnAncestorKeepsTheSelectionAndLetsTheNextOneThrough)
{
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    TreeItem alpha = Child(m, "Alpha");
    OpenItem(alpha);
    TreeItem inner = Child(alpha, "Inner");
    ClickItem(inner);
    ASSERT_TRUE(WaitScanEnd());

    ClickArrow(m);  // collapse the drive above the selected folder
    EXPECT_FALSE(IsOpen(m));
    QTest::qWait(20);
    EXPECT_EQ(Current(), inner);
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:\\Alpha\\Inner");

    ClickItem(m);  // the next selection is the user's and is taken
    EXPECT_EQ(Current(), m);
    EXPECT_TRUE(Doc().IsScanning());
    EXPECT_EQ(Doc().GetBranch(), "M:");
    ASSERT_TRUE(WaitScanEnd());
}

TEST_F(TreeTest, RefreshRebuildsTheTreeAndClearsTheResults)
{
    StartApp();
    fixture::MakeDirs(m_root->path() + "/BETA/Old/below");
    TreeItem m = DriveItem('M');
    OpenItem(m);
    OpenItem(Child(m, "Alpha"));
    OpenItem(Child(m, "Beta"));
    OpenItem(Child(Child(m, "Beta"), "Old"));
    ClickItem(Child(m, "Alpha"));
    ASSERT_TRUE(WaitScanEnd());
    ASSERT_TRUE(Doc().HaveResults());

    fixture::MakeDirs(m_root->path() + "/Delta");
    fixture::MakeDirs(m_root->path() + "/Alpha/Added");
    fixture::RemoveTree(m_root->path() + "/BETA/Old");           // open, and gone
    fixture::PinDrive('N', m_root->path() + "/gamma", "fixed");  // a drive added since start-up
    // A pick still in the queue when the tree is rebuilt finds nothing.
    Tree().PickTreeChild("BETA", UM_PIEPICK);
    Frame().Commands().OnCommand(res::ID_REFRESH);

    EXPECT_EQ(Frame().windowTitle(), "Tallymap");
    EXPECT_FALSE(Doc().HaveResults());
    EXPECT_TRUE(Doc().Results().m_listEntries.empty());
    EXPECT_FALSE(Frame().Commands().Action(res::ID_RESCAN)->isEnabled());
    EXPECT_EQ(ChildTexts(Tree().Desktop()), QStringList({"M:", "N:"}));
    QTest::qWait(20);
    EXPECT_EQ(Current(), Tree().Desktop());
    EXPECT_FALSE(Doc().IsScanning());

    // What was open is open again, read afresh; what has gone is not there to open.
    m = DriveItem('M');
    EXPECT_TRUE(IsOpen(m));
    EXPECT_EQ(ChildTexts(m), QStringList({"Alpha", "Beta", "Delta", "gamma"}));
    EXPECT_TRUE(IsOpen(Child(m, "Alpha")));
    EXPECT_EQ(ChildTexts(Child(m, "Alpha")), QStringList({"Added", "Inner"}));
    EXPECT_TRUE(ChildTexts(Child(m, "Beta")).isEmpty());
    EXPECT_FALSE(IsOpen(Child(m, "Delta")));
}

TEST_F(TreeTest, RefreshBeforeTheRootsTimerBuildsOneDesktop)
{
    m_app = std::make_unique<CTallymapApp>();
    ASSERT_TRUE(m_app->InitInstance());
    Frame().Commands().OnCommand(res::ID_REFRESH);
    QTest::qWait(3 * CTallymapView::kRootsDelayMs);
    EXPECT_EQ(Tree().model()->rowCount(), 1);
    EXPECT_EQ(Current(), Tree().Desktop());
}

TEST_F(TreeTest, RemovableDriveWithoutMediaStaysClosed)
{
    const std::string media = m_root->path() + "/media";
    fixture::PinDrive('X', media, "removable");
    StartApp();
    TreeItem x = DriveItem('X');
    ASSERT_TRUE(x.isValid());
    Frame().SetStatusText(1, "something");
    {
        MessageBoxAnswerer answer;
        ClickArrow(x);
        ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); }));
        EXPECT_EQ(answer.texts.front(),
                  "Drive X: Not Found\n\nInstall media or\nHit F5 to Refresh Tree");
    }
    EXPECT_FALSE(IsOpen(x));
    EXPECT_TRUE(HasArrow(x));  // may be tried again
    EXPECT_EQ(Frame().GetStatusText(1), "");
    EXPECT_EQ(Current(), Tree().Desktop());

    // With the media in, the same drive opens.
    fixture::MakeDirs(media + "/Photos");
    OpenItem(x);
    EXPECT_EQ(ChildTexts(x), QStringList({"Photos"}));
}

TEST_F(TreeTest, TheSelectedItemIsScrolledIntoView)
{
    // A long list above it, and a deep name below that widens the tree past its pane: the
    // horizontal scroll bar comes once the item is selected and shown.
    for (int i = 10; i < 40; ++i)
        fixture::MakeDirs(m_root->path() + "/gamma/f" + std::to_string(i));
    fixture::MakeDirs(m_root->path() + "/gamma/zz/A folder with a rather long name");
    StartApp();
    m_app->OpenStartFolder(m_root->path() + "/gamma/zz");
    ASSERT_TRUE(WaitAnyScanEnd());
    TreeItem item = Current();
    ASSERT_TRUE(item.isValid());
    ASSERT_EQ(Text(item), "zz");
    const auto inView = [&] {
        const QRect rect = Tree().visualRect(item);
        const int end = rect.left() + Tree().iconSize().width() +
                        Tree().fontMetrics().horizontalAdvance(Text(item));
        return rect.top() >= 0 && rect.bottom() < Tree().viewport()->height() && rect.left() >= 0 &&
               end <= Tree().viewport()->width();
    };
    EXPECT_TRUE(WaitFor(inView, 3000))
        << Tree().visualRect(item).bottom() << " in " << Tree().viewport()->height();
}

}  // namespace
}  // namespace gui
