// The main frame: start-up state, enabling, prompts, the right-click menu, pane switching,
// closing and the geometry it keeps.
#include "GuiFixture.h"

#include "res/Resource.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "views/PieView.h"
#include "platform/Profile.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <QWindow>

namespace gui {
namespace {

using FrameTest = WindowTest;

const int kResultCommands[] = {res::ID_RESCAN,         res::ID_SHOW_RESULTS,
                               res::ID_SAVE_RESULTS,   res::ID_FILE_PRINT,
                               res::ID_FILE_PRINT_DIRECT, res::ID_FILE_PRINT_PREVIEW,
                               res::ID_FILE_PRINT_SETUP};
const int kIdleCommands[] = {res::ID_OPTIONS_SETTINGS, res::ID_REFRESH};

QSize Screen()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

// The right-click menu's items as "text:enabled", read while it is open.
QStringList OpenContextMenuItems(QWidget* target, QPoint at)
{
    QStringList items;
    QTimer::singleShot(50, [&items] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* a : menu->actions())
                items << a->text() + (a->isEnabled() ? ":on" : ":off");
            menu->close();
        }
    });
    QTest::mousePress(target, Qt::RightButton, {}, at);
    QTest::mouseRelease(target, Qt::RightButton, {}, at);
    return items;
}

TEST_F(FrameTest, StartsIdleWithTheResultCommandsDisabled)
{
    StartApp();
    CMainFrame& frame = Frame();
    EXPECT_EQ(frame.windowTitle(), "Tallymap");
    EXPECT_EQ(frame.GetStatusText(0), "Ready to Scan - Select a Root or Branch");
    EXPECT_EQ(frame.GetStatusText(1), "");
    for (const int command : kResultCommands)
        EXPECT_FALSE(frame.Commands().Action(command)->isEnabled()) << command;
    for (const int command : kIdleCommands)
        EXPECT_TRUE(frame.Commands().Action(command)->isEnabled()) << command;

    // 80 % of the screen, centred; the panes in order, tree and list a third each.
    const QSize screen = Screen();
    const int cx = screen.width() * 4 / 5, cy = screen.height() * 4 / 5;
    EXPECT_EQ(frame.frameGeometry(),
              QRect((screen.width() - cx) / 2, (screen.height() - cy) / 2, cx, cy));
    EXPECT_EQ(frame.GetPane(0, 0), frame.Tree());
    EXPECT_EQ(frame.GetPane(0, 1), frame.Grid());
    EXPECT_EQ(frame.GetPane(0, 2), frame.Pie());
    EXPECT_NEAR(frame.Tree()->width(), frame.width() / 3, 8);
    EXPECT_NEAR(frame.Grid()->width(), frame.width() / 3, 8);
    EXPECT_EQ(frame.GetActiveView(), frame.Tree());
    EXPECT_EQ(SectionKeys("Screen"), std::vector<std::string>{});  // start-up writes nothing
}

TEST_F(FrameTest, CommandsFollowTheScanState)
{
    StartApp();
    QTreeWidgetItem* m = DriveItem('M');
    auto hold = std::make_unique<ScanHold>(Frame());
    ClickItem(m);
    ASSERT_TRUE(Doc().IsScanning());
    for (const int command : kResultCommands)
        EXPECT_FALSE(Frame().Commands().Action(command)->isEnabled()) << command;
    for (const int command : kIdleCommands)
        EXPECT_FALSE(Frame().Commands().Action(command)->isEnabled()) << command;
    EXPECT_EQ(OpenContextMenuItems(Frame().Pie(), QPoint(10, 10)),
              QStringList({"ReScan:off", "Settings...:off", "Show Results...:off"}));
    // A command reaching the frame some other way is still refused.
    Frame().Commands().OnCommand(res::ID_REFRESH);
    EXPECT_TRUE(Doc().IsScanning());
    EXPECT_EQ(Tree().currentItem(), m);

    hold->Release();
    ASSERT_TRUE(WaitScanEnd());
    for (const int command : kResultCommands)
        EXPECT_TRUE(Frame().Commands().Action(command)->isEnabled()) << command;
    for (const int command : kIdleCommands)
        EXPECT_TRUE(Frame().Commands().Action(command)->isEnabled()) << command;
}

TEST_F(FrameTest, RightClickMenuInEveryPane)
{
    StartApp();
    const QStringList before = {"ReScan:off", "Settings...:on", "Show Results...:off"};
    EXPECT_EQ(OpenContextMenuItems(Frame().Tree()->viewport(), QPoint(20, 5)), before);
    EXPECT_EQ(OpenContextMenuItems(Frame().Grid()->viewport(), QPoint(20, 5)), before);
    EXPECT_EQ(OpenContextMenuItems(Frame().Pie(), QPoint(20, 5)), before);
    // A right-click on an item neither selects it nor scans.
    const QRect rect = Tree().visualItemRect(DriveItem('M'));
    EXPECT_EQ(OpenContextMenuItems(Tree().viewport(), rect.center()), before);
    EXPECT_EQ(Tree().currentItem(), Tree().Desktop());
    EXPECT_FALSE(Doc().IsScanning());

    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(OpenContextMenuItems(Frame().Grid()->viewport(), QPoint(20, 5)),
              QStringList({"ReScan:on", "Settings...:on", "Show Results...:on"}));
}

TEST_F(FrameTest, PromptsShowInPaneZeroAndTheIdleTextReturns)
{
    StartApp();
    QAction* refresh = Frame().Commands().Action(res::ID_REFRESH);
    EXPECT_EQ(refresh->toolTip(), "Refresh");
    QWidget* button = Frame().findChild<QToolBar*>()->widgetForAction(refresh);
    ASSERT_NE(button, nullptr);
    QStatusTipEvent tip(refresh->statusTip());
    QApplication::sendEvent(button, &tip);
    EXPECT_EQ(Frame().GetStatusText(0), "Refresh the Tree");
    QStatusTipEvent clear{QString()};
    QApplication::sendEvent(button, &clear);
    EXPECT_EQ(Frame().GetStatusText(0), "Ready to Scan - Select a Root or Branch");

    // The right-click menu's items show theirs there too while highlighted.
    QStringList prompts, expected;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) {
                if (!a->isEnabled())
                    continue;
                menu->setActiveAction(a);
                prompts << Frame().GetStatusText(0);
                expected << a->statusTip();
            }
            menu->close();
        }
    });
    const QPoint at(20, 5);
    QTest::mousePress(Frame().Grid()->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(Frame().Grid()->viewport(), Qt::RightButton, {}, at);
    ASSERT_FALSE(prompts.isEmpty());
    EXPECT_EQ(prompts, expected);
    for (const QString& prompt : prompts)
        EXPECT_NE(prompt, "Ready to Scan - Select a Root or Branch");
    EXPECT_EQ(Frame().GetStatusText(0), "Ready to Scan - Select a Root or Branch");
}

TEST_F(FrameTest, F6AndShiftF6MoveBetweenThePanes)
{
    StartApp();
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    Frame().Tree()->setFocus();
    const QWidget* order[] = {Frame().Grid(), Frame().Pie(), Frame().Tree()};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        EXPECT_EQ(Frame().GetActiveView(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(Frame().GetActiveView(), Frame().Pie());
}

TEST_F(FrameTest, ClosingDuringAScanDoesNothing)
{
    StartApp();
    auto hold = std::make_unique<ScanHold>(Frame());
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(Doc().IsScanning());
    Frame().Pie()->setFocus();

    EXPECT_FALSE(Frame().close());
    Frame().Commands().OnCommand(res::ID_APP_EXIT);  // Exit goes the same way
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(SectionKeys("Screen"), std::vector<std::string>{});
    EXPECT_EQ(Frame().focusWidget(), Frame().Tree());  // the refused close still activates it

    hold->Release();
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_TRUE(Frame().close());
}

TEST_F(FrameTest, ViewCommandsHideAndShowTheBars)
{
    StartApp();
    QToolBar* toolbar = Frame().findChild<QToolBar*>();
    QAction* toggle = Frame().Commands().Action(res::ID_VIEW_TOOLBAR);
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_TRUE(toolbar->isHidden());
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(toolbar->isHidden());
    EXPECT_TRUE(toggle->isChecked());

    Frame().Commands().Action(res::ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_TRUE(Frame().statusBar()->isHidden());
    EXPECT_FALSE(Frame().Commands().Action(res::ID_VIEW_STATUS_BAR)->isChecked());
}

TEST_F(FrameTest, ClosingDuringAPrintPreviewEndsItAndClosesAMomentLater)
{
    StartApp();
    Frame().PrintJob().m_bInPreview = true;
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(SectionKeys("Screen"), std::vector<std::string>{});
    ASSERT_TRUE(WaitFor([this] { return !Frame().isVisible(); }, 2000));
    EXPECT_TRUE(Frame().m_bCloseAfterPreview);
    EXPECT_EQ(platform::GetProfileInt("Screen", "cx", 0), Frame().frameGeometry().width());
}

TEST_F(FrameTest, NormalCloseKeepsPlacementAndColumnWidths)
{
    fixture::SetProfile("Screen", "x", "30");
    fixture::SetProfile("Screen", "y", "40");
    fixture::SetProfile("Screen", "cx", "600");
    fixture::SetProfile("Screen", "cy", "400");
    StartApp();
    EXPECT_EQ(Frame().frameGeometry(), QRect(30, 40, 600, 400));
    Frame().move(-20, 50);  // partly off the screen on the left
    Frame().Grid()->header()->resizeSection(CGridView::kName, 77);
    const QSize outer = Frame().frameGeometry().size();
    const QHeaderView* header = Frame().Grid()->header();
    const int color = header->sectionSize(0), size = header->sectionSize(2);

    ASSERT_TRUE(Frame().close());
    auto key = [](const char* k) { return platform::GetProfileInt("Screen", k, -1); };
    EXPECT_EQ(key("x"), 0);
    EXPECT_EQ(key("y"), 50);
    EXPECT_EQ(key("cx"), outer.width());
    EXPECT_EQ(key("cy"), outer.height());
    EXPECT_EQ(key("color"), color);
    EXPECT_EQ(key("name"), 77);
    EXPECT_EQ(key("size"), size);
}

TEST_F(FrameTest, StoredPlacementOutsideTheScreenFallsBackToTheDefault)
{
    const QSize screen = Screen();
    const QRect fallback((screen.width() - screen.width() * 4 / 5) / 2,
                         (screen.height() - screen.height() * 4 / 5) / 2,
                         screen.width() * 4 / 5, screen.height() * 4 / 5);
    const struct {
        int x, y, cx, cy;
        bool kept;
    } cases[] = {
        {10, 10, screen.width() + 1, 300, false},  // wider than the screen
        {screen.width(), 0, 300, 200, true},      // only the corner is tested: on the edge
        {screen.width() + 1, 0, 300, 200, false},
        {-1, 0, 300, 200, false},
        {10, 10, 0, 200, false},
    };
    for (const auto& c : cases) {
        fixture::UseEmptyProfile();
        fixture::PinDrive('M', m_root->path());
        fixture::SetProfile("Screen", "x", std::to_string(c.x));
        fixture::SetProfile("Screen", "y", std::to_string(c.y));
        fixture::SetProfile("Screen", "cx", std::to_string(c.cx));
        fixture::SetProfile("Screen", "cy", std::to_string(c.cy));
        CMainFrame frame;
        frame.PreCreateWindow();
        EXPECT_EQ(frame.frameGeometry(), c.kept ? QRect(c.x, c.y, c.cx, c.cy) : fallback)
            << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
    }
}

TEST_F(FrameTest, PaneWidthsComeFromTheProfileWithinTheClientWidth)
{
    fixture::SetProfile("Screen", "tree", "150");
    fixture::SetProfile("Screen", "grid", "100000");  // wider than the window: a third
    StartApp();
    EXPECT_EQ(Frame().Tree()->width(), 150);
    EXPECT_NEAR(Frame().Grid()->width(), Frame().width() / 3, 8);

    // Dragging the splitter writes the tree's new width.
    QSplitter& splitter = *Frame().m_wndSplitter;
    const int panes = splitter.width() - 2 * splitter.handleWidth();
    splitter.setSizes({210, 200, panes - 410});
    EXPECT_EQ(platform::GetProfileInt("Screen", "tree", 0), Frame().Tree()->width());
    EXPECT_EQ(Frame().Tree()->width(), 210);
}

TEST_F(FrameTest, HelpTopicsExplainsTheDriveLetters)
{
    StartApp();
    MessageBoxAnswerer answer;
    Frame().Commands().OnCommand(res::ID_HELP_FINDER);
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_TRUE(answer.texts[0].contains(QString::fromStdString("M:  " + m_root->path())))
        << answer.texts[0].toStdString();
}

TEST_F(FrameTest, ScanInWindowRunsAScanToItsEnd)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4910.0);
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:");

    // The title shows a folder's name as it is, brackets and all.
    fixture::MakeDirs(m_root->path() + "/odd[*]name");
    ASSERT_TRUE(ScanInWindow(*m_app, "M:\\odd[*]name"));
    EXPECT_EQ(Frame().windowHandle()->title(), "Tallymap - M:\\odd[*]name");

    MessageBoxAnswerer answer;
    EXPECT_FALSE(ScanInWindow(*m_app, "Q:\\Nowhere"));
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(answer.texts[0], "Drive Q: Not Found\n\nInstall media or\nHit F5 to Refresh Tree");
}

TEST_F(FrameTest, MessagesOfARescanShowTheArrowAndTheWaitCursorEndsWithTheRescan)
{
    StartApp();
    const struct {
        std::string branch;
        QString text;
    } cases[] = {
        {"Q:\\Nowhere", "Drive Q: Not Found\n\nInstall media or\nHit F5 to Refresh Tree"},
        {"M:\\Nowhere", "Cannot Re-Scan Path\nM:\\Nowhere\n\nHit F5 to Refresh Tree"},
    };
    for (const auto& c : cases) {
        MessageBoxAnswerer answer;
        EXPECT_FALSE(ScanInWindow(*m_app, c.branch));
        ASSERT_EQ(answer.texts.size(), 1u) << c.branch;
        EXPECT_EQ(answer.texts[0], c.text);
        EXPECT_EQ(answer.cursors[0], std::optional(Qt::ArrowCursor)) << c.branch;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.branch;
    }
}

} // namespace
} // namespace gui
