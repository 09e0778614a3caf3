// The main frame: start-up state, enabling, prompts, the right-click menu, pane switching,
// closing and the geometry it keeps.
#include "GuiFixture.h"

#include "dialogs/ProgressDlg.h"
#include "dialogs/ResultsDlg.h"
#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "frame/MainFrame.h"
#include "res/DialogResources.h"
#include "res/ElidingLabel.h"
#include "res/QtConvert.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "settings/Profile.h"
#include "units/PaneWidths.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/TallymapView.h"

#include <sys/stat.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <functional>
#include <tuple>
#include <utility>

#include <set>

namespace gui {
namespace {

using FrameTest = WindowTest;

// Commands that need finished results: the tests expect them disabled at start-up and while a scan
// runs, and enabled once it has ended.
const int kResultCommands[] = {
    res::ID_RESCAN,          res::ID_SHOW_RESULTS,      res::ID_SAVE_RESULTS,
    res::ID_FILE_PRINT,      res::ID_FILE_PRINT_DIRECT, res::ID_FILE_PRINT_PREVIEW,
    res::ID_FILE_PRINT_SETUP};
// These need no results, just the absence of a running scan, so they are enabled at start-up,
// disabled during a scan and enabled again after it.
const int kIdleCommands[] = {res::ID_OPTIONS_SETTINGS, res::ID_REFRESH};

// The full geometry of the primary screen, not the part left over by panels, because the default
// placement and its limits are checked against the full size.
QSize Screen() { return QGuiApplication::primaryScreen()->geometry().size(); }

// Has to run before the frame is created: the stored values are read when the window is placed, so
// a later call would not move it.
void SetPlacement(int x, int y, int cx, int cy)
{
    fixture::SetProfile("Screen", "x", std::to_string(x));
    fixture::SetProfile("Screen", "y", std::to_string(y));
    fixture::SetProfile("Screen", "cx", std::to_string(cx));
    fixture::SetProfile("Screen", "cy", std::to_string(cy));
}

// The right-click menu's items as "text:enabled", read while it is open.
QStringList OpenContextMenuItems(QWidget* target, QPoint at)
{
    // The list is filled from the timer's callback and returned right after the release. That
    // works because the menu runs its own event loop inside the mouse event; the timer fires in
    // that loop while this function is still on the stack.
    QStringList items;
    // Armed before the mouse press, since nothing after the press runs until the menu has closed.
    QTimer::singleShot(50, [&items] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Separators are actions as well. They have no text, so an enabled one comes out as
            // ":on" in the expected lists.
            for (const QAction* a : menu->actions())
                items << MenuItemText(a) + (a->isEnabled() ? ":on" : ":off");
            // Ends the menu's event loop; without it the mouse event below would not return.
            menu->close();
        }
    });
    QTest::mousePress(target, Qt::RightButton, {}, at);
    QTest::mouseRelease(target, Qt::RightButton, {}, at);
    return items;
}

TEST_F(FrameTest, StartsIdleWithTheResultCommandsDisabled)
{
    // Nothing is stored under "Screen" here, so the frame falls back to its default placement and
    // pane widths.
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
    // Multiplying before dividing keeps the rounding small: a screen 1024 wide gives 4096 / 5 =
    // 819, where 1024 / 5 * 4 would give 816. The left edge is then (1024 - 819) / 2 = 102.
    const int cx = screen.width() * 4 / 5, cy = screen.height() * 4 / 5;
    EXPECT_EQ(frame.frameGeometry(),
              QRect((screen.width() - cx) / 2, (screen.height() - cy) / 2, cx, cy));
    EXPECT_EQ(frame.GetPane(0, 0), frame.Tree());
    EXPECT_EQ(frame.GetPane(0, 1), frame.Grid());
    EXPECT_EQ(frame.GetPane(0, 2), frame.Pie());
    // The third is taken of the whole frame, while the panes share what the splitter handles
    // leave, hence the slack of 8 pixels.
    EXPECT_NEAR(frame.Tree()->width(), frame.width() / 3, 8);
    EXPECT_NEAR(frame.Grid()->width(), frame.width() / 3, 8);
    EXPECT_EQ(frame.GetActiveView(), frame.Tree());
    EXPECT_EQ(SectionKeys("Screen"), std::vector<std::string>{});  // start-up writes nothing
}

// Every action of the menu and the toolbar is found by its command's id as the sources spell
// it, and no two share a name.
TEST_F(FrameTest, TheActionsAreNamedByTheirIds)
{
    StartApp();
    QList<QAction*> actions = Frame().ToolBar()->actions();
    // Goes one level down, which requires each entry of the menu bar to own a popup; menu() would
    // be null for a plain action.
    for (const QAction* menu : Frame().menuBar()->actions())
        actions += menu->menu()->actions();
    for (const QAction* action : actions) {
        // Separators are actions too but stand for no command, so they carry no id to check.
        if (action->isSeparator())
            continue;
        const QString name = action->objectName();
        EXPECT_TRUE(name.startsWith(QLatin1String("ID_"))) << action->text().toStdString();
        // Searching direct children alone also requires the frame itself to be the action's
        // parent, wherever the action is shown.
        EXPECT_EQ(Frame().findChild<QAction*>(name, Qt::FindDirectChildrenOnly), action)
            << name.toStdString();  // the first of two with one name would be found
    }
    EXPECT_EQ(Frame().findChild<QAction*>(QStringLiteral("ID_RESCAN")),
              Frame().Commands().Action(res::ID_RESCAN));
}

TEST_F(FrameTest, CommandsFollowTheScanState)
{
    StartApp();
    TreeItem m = DriveItem('M');
    // Taken before the click, so that the small test tree cannot be scanned to its end before the
    // disabled state has been looked at.
    auto hold = std::make_unique<ScanHold>(Doc());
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
    // A refresh that got through would disturb the scan or the selection; both must be as the
    // click left them.
    EXPECT_TRUE(Doc().IsScanning());
    EXPECT_EQ(Current(), m);

    // The release has to come first: with the hold in place the scan would not end and the wait
    // would fail.
    hold->Release();
    ASSERT_TRUE(WaitScanEnd());
    for (const int command : kResultCommands)
        EXPECT_TRUE(Frame().Commands().Action(command)->isEnabled()) << command;
    for (const int command : kIdleCommands)
        EXPECT_TRUE(Frame().Commands().Action(command)->isEnabled()) << command;
}

// The items of the menu that open() brings up, read while it is open.
QStringList MenuItemsAfter(const std::function<void()>& open)
{
    // Works as OpenContextMenuItems does, but leaves the way of opening to the caller and drops
    // the enabled state. open() must not return before the menu has closed, or the list would come
    // back empty.
    QStringList items;
    QTimer::singleShot(50, [&items] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* a : menu->actions())
                items << MenuItemText(a);
            menu->close();
        }
    });
    open();
    return items;
}

TEST_F(FrameTest, KeysOpenTheSelectedEntryItsMenuAndMoveThePiesSelection)
{
    StartApp();
    // Keyboard focus belongs to the active window, so the key tests wait for activation first.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitScanEnd());
    const QStringList common = {"ReScan", "Settings...", "Show Results..."};
    // The empty strings stand for the separators between the groups. These are the items for a
    // folder row; the plain menu ends after the first three.
    const QStringList folder =
        common + QStringList({"", "Open in File Manager", "Copy Path", "Copy Drive-Letter Path", "",
                              "Move to Trash\tDel", "Delete Permanently...\tShift+Del"});

    // The list: Menu and Shift+F10 open the menu of the selected row, or the plain one.
    CGridView& grid = *Frame().Grid();
    grid.setFocus();
    // No row is selected yet after the scan, so both keys must give the plain menu here. The same
    // pair of keys is tried again below with a row selected.
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}})
        EXPECT_EQ(MenuItemsAfter([&] { QTest::keyClick(&grid, key, mods); }), common);
    // Home selects row 0, which is the folder Alpha, and that alone turns the plain menu into the
    // folder's menu.
    QTest::keyClick(&grid, Qt::Key_Home);
    ASSERT_EQ(grid.SelectedEntry(), 0);
    ASSERT_EQ(grid.RowName(0), "Alpha");
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}})
        EXPECT_EQ(MenuItemsAfter([&] { QTest::keyClick(&grid, key, mods); }), folder);

    // The pie: focus shows, the arrows move the list's selection, Menu opens its menu.
    CPieView& pie = *Frame().Pie();
    // Taken while the list has the focus, as the picture to compare the focused pie with.
    const QImage unfocused = pie.grab().toImage();
    // Popup menus have been open since the last activation, and hasFocus() is true only in the
    // active window, so activation is waited for again.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    pie.setFocus();
    ASSERT_TRUE(pie.hasFocus());
    // Halfway down the left border, where the focus frame is drawn: the background colour without
    // focus, the highlight colour with it.
    const QPoint edge(0, pie.height() / 2);
    EXPECT_EQ(QColor(unfocused.pixel(edge)), pie.palette().color(QPalette::Base));
    EXPECT_EQ(QColor(pie.grab().toImage().pixel(edge)), pie.palette().color(QPalette::Highlight));
    // Row 0 is still selected from the list's part, so one step leads to entry 1. The list's
    // selection and the pie's outline must move together.
    QTest::keyClick(&pie, Qt::Key_Right);
    EXPECT_EQ(grid.SelectedEntry(), 1);
    EXPECT_EQ(pie.OutlinedEntry(), 1);
    QTest::keyClick(&pie, Qt::Key_Down, Qt::KeypadModifier);  // the keypad's arrows too
    EXPECT_EQ(grid.SelectedEntry(), 2);
    QTest::keyClick(&pie, Qt::Key_Down);  // the last: stays
    EXPECT_EQ(grid.SelectedEntry(), int(Doc().Results().EntryCount()) - 1);
    QTest::keyClick(&pie, Qt::Key_Home);
    EXPECT_EQ(grid.SelectedEntry(), 0);
    QTest::keyClick(&pie, Qt::Key_Up);  // the first: stays
    EXPECT_EQ(grid.SelectedEntry(), 0);
    EXPECT_EQ(MenuItemsAfter([&] { QTest::keyClick(&pie, Qt::Key_Menu); }), folder);

    // Enter in the pie drills into the selected folder, as a double-click on its wedge.
    QTest::keyClick(&pie, Qt::Key_Return);
    // The drill-down shows first in the branch. Its scan may still be running then, so the scan's
    // end is awaited as well before the rows are read.
    ASSERT_TRUE(WaitFor([this] { return Doc().GetBranch() == "M:\\Alpha"; }, 5000));
    ASSERT_TRUE(WaitAnyScanEnd());

    // Enter in the list does the same with its selected row; without one, nothing.
    grid.setFocus();
    ASSERT_EQ(grid.RowName(0), "Inner");
    QTest::keyClick(&grid, Qt::Key_Return);
    // Leaves time for a wrongly started scan to change the branch before the check that it has
    // not.
    QTest::qWait(50);
    EXPECT_EQ(Doc().GetBranch(), "M:\\Alpha");
    // Down gives the list a selection where it had none, and Up makes sure that it ends on row 0,
    // as the assertion confirms.
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Up);
    ASSERT_EQ(grid.SelectedEntry(), 0);
    // The keypad's Enter is a different key code from the Return used above, so both keys are
    // covered.
    QTest::keyClick(&grid, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(WaitFor([this] { return Doc().GetBranch() == "M:\\Alpha\\Inner"; }, 5000));
    ASSERT_TRUE(WaitAnyScanEnd());

    // Ctrl+Q quits.
    QTest::keyClick(&grid, Qt::Key_Q, Qt::ControlModifier);
    // No scan is running by now, so the window closes at once without a question.
    EXPECT_FALSE(Frame().isVisible());
}

TEST_F(FrameTest, RightClickMenuInEveryPane)
{
    StartApp();
    // The order is that of the menu. Settings is on because it needs no results, while the two
    // others wait for a scan.
    const QStringList before = {"ReScan:off", "Settings...:on", "Show Results...:off"};
    EXPECT_EQ(OpenContextMenuItems(Frame().Tree()->viewport(), QPoint(20, 5)), before);
    EXPECT_EQ(OpenContextMenuItems(Frame().Grid()->viewport(), QPoint(20, 5)), before);
    EXPECT_EQ(OpenContextMenuItems(Frame().Pie(), QPoint(20, 5)), before);
    // A right-click on an item neither selects it nor scans.
    const QRect rect = Tree().visualRect(DriveItem('M'));
    EXPECT_EQ(OpenContextMenuItems(Tree().viewport(), rect.center()), before);
    EXPECT_EQ(Current(), Tree().Desktop());
    EXPECT_FALSE(Doc().IsScanning());

    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitScanEnd());
    // The list's point, 5 pixels from the top, now falls on its first row, a folder. The same
    // point gave the plain menu while the list was empty.
    const QStringList after = {"ReScan:on", "Settings...:on", "Show Results...:on"};
    // A folder's row adds what can be done with that folder, after the usual three.
    EXPECT_EQ(OpenContextMenuItems(Frame().Grid()->viewport(), QPoint(20, 5)),
              after + QStringList({":on", "Open in File Manager:on", "Copy Path:on",
                                   "Copy Drive-Letter Path:on", ":on", "Move to Trash\tDel:on",
                                   "Delete Permanently...\tShift+Del:on"}));
    // The tree, and the pie's corner away from every wedge, keep to the three.
    EXPECT_EQ(OpenContextMenuItems(Frame().Tree()->viewport(), QPoint(20, 5)), after);
    EXPECT_EQ(OpenContextMenuItems(Frame().Pie(), QPoint(2, 2)), after);
}

TEST_F(FrameTest, PromptsShowInPaneZeroAndTheIdleTextReturns)
{
    StartApp();
    QAction* refresh = Frame().Commands().Action(res::ID_REFRESH);
    EXPECT_EQ(refresh->toolTip(), "Refresh");
    QWidget* button = Frame().findChild<QToolBar*>()->widgetForAction(refresh);
    ASSERT_NE(button, nullptr);
    // The tip is sent to the button instead of moving the pointer there. Qt passes a status tip
    // event on through the parent widgets, so it reaches the frame as a real one would.
    QStatusTipEvent tip(refresh->statusTip());
    QApplication::sendEvent(button, &tip);
    EXPECT_EQ(Frame().GetStatusText(0), "Refresh the Tree");
    // An empty tip is how Qt reports that the pointer has left. The frame has to answer it with
    // the idle text, not with a blank pane.
    QStatusTipEvent clear{QString()};
    QApplication::sendEvent(button, &clear);
    EXPECT_EQ(Frame().GetStatusText(0), "Ready to Scan - Select a Root or Branch");

    // The right-click menu's items show theirs there too while highlighted.
    QStringList prompts, expected;
    // Runs inside the menu's event loop, as in OpenContextMenuItems; the pane's text has to be
    // read before the menu closes.
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) {
                // Before a scan just Settings is enabled among the three items, so one prompt is
                // collected here.
                if (!a->isEnabled())
                    continue;
                // Highlighting the item makes the menu send its status tip, so the pane can be
                // read on the next line.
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
    // Had the menu not opened, both lists would be empty and compare equal, so that case is ruled
    // out first.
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
    // The order of F6 starting from the tree. The last step checks that it wraps from the pie back
    // to the tree.
    const QWidget* order[] = {Frame().Grid(), Frame().Pie(), Frame().Tree()};
    for (const QWidget* next : order) {
        // The focus moves with each step, so the receiver of the key is looked up anew.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        EXPECT_EQ(Frame().GetActiveView(), next);
    }
    // The loop ended in the tree, so a step backwards must wrap to the pie.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(Frame().GetActiveView(), Frame().Pie());
}

TEST_F(FrameTest, ClosingDuringAScanAsksWhetherToStopTheScanAndQuit)
{
    // One walker: the walk waits at each folder for the window, so a stop cuts it short.
    fixture::SetProfile("Option", "Threads", "1");
    StartApp();
    // Keeps the scan running through both refusals and past the Yes, until it is released.
    auto hold = std::make_unique<ScanHold>(Doc());
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(Doc().IsScanning());
    // Starts from the pie so that the check for the tree's focus after the refusals proves a move
    // and not just the initial state.
    Frame().Pie()->setFocus();

    // No, from the close box and from Exit: the window stays and the scan goes on.
    for (const bool exit : {false, true}) {
        QString asked;
        // Has to exist before the close: the question is modal, and neither close() nor the Exit
        // command returns until it has been answered.
        ModalAnswer<QMessageBox> answer([&asked](QMessageBox& box) {
            asked = box.text();
            box.button(QMessageBox::No)->click();
        });
        if (exit)
            Frame().Commands().OnCommand(res::ID_APP_EXIT);
        else
            EXPECT_FALSE(Frame().close());
        EXPECT_EQ(answer.runs, 1) << exit;
        EXPECT_EQ(asked, "A scan is running.\n\nStop the scan and quit Tallymap?");
        EXPECT_TRUE(Frame().isVisible());
        EXPECT_TRUE(Doc().IsScanning());
        // A scan that was asked to stop can still be running while it is held, so IsScanning()
        // alone would not show that No left the job untouched.
        EXPECT_FALSE(Doc().Job().IsStopping());
    }
    // A refused close must not save the placement.
    EXPECT_EQ(SectionKeys("Screen"), std::vector<std::string>{});
    EXPECT_EQ(Frame().focusWidget(), Frame().Tree());  // the refused close still activates it

    // Yes: the scan stops, its end is handled, then the window closes the ordinary way.
    {
        ModalAnswer<QMessageBox> answer(
            [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
        // Yes refuses this close event too, because the window has to outlive the scan. What it
        // changes is that the job is now stopping and the close is remembered.
        EXPECT_FALSE(Frame().close());
        EXPECT_EQ(answer.runs, 1);
    }
    EXPECT_TRUE(Doc().Job().IsStopping());
    EXPECT_TRUE(Frame().isVisible());
    // The walk can now go on, notice the stop and end. The window then closes by itself, with no
    // second call to close().
    hold->Release();
    ASSERT_TRUE(WaitFor([this] { return !Frame().isVisible(); }));
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_TRUE(Doc().Results().m_bIncomplete);
    // The default of 0 could not match the width, so this shows that the delayed close saved the
    // placement like an ordinary one.
    EXPECT_EQ(platform::GetProfileInt("Screen", "cx", 0), Frame().frameGeometry().width());
}

TEST_F(FrameTest, StopKeepsThePartialEntriesAndMarksThemEverywhere)
{
    // One walker: the walk waits at each folder for the window, so a stop cuts it short.
    fixture::SetProfile("Option", "Threads", "1");
    StartApp();
    TreeItem m = DriveItem('M');
    const fixture::TempDir out;
    const std::string exportPath = out / "stopped.txt";
    // Stands in for the file dialog, so that Save Results gets its path without a modal window to
    // answer.
    Frame().Commands().m_fnSaveFileDialog = [&](const QString&) {
        return QString::fromStdString(exportPath);
    };
    enum class Way { Button, Escape, CloseBox };
    for (const Way way : {Way::Button, Way::Escape, Way::CloseBox}) {
        auto hold = std::make_unique<ScanHold>(Doc());
        // In the first round the click selects M and starts the scan. Later rounds find M still
        // selected, so they ask for a rescan instead.
        if (Current() == m)
            Frame().Controller().Rescan();
        else
            ClickItem(m);
        ASSERT_TRUE(Doc().IsScanning());
        // Waits until the walk is held at a folder, so that the stop arrives in the middle of a
        // scan and not before it has begun.
        ASSERT_TRUE(WaitFor([&] { return hold->Held() > 0; }));
        // Fetched again in each round, since the controller has no progress box left once a scan's
        // end has been handled.
        auto* box = Frame().Controller().ProgressBox();
        ASSERT_NE(box, nullptr);
        switch (way) {
        case Way::Button:
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
            break;
        case Way::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Way::CloseBox:
            box->close();
            break;
        }
        EXPECT_TRUE(Doc().Job().IsStopping()) << int(way);
        EXPECT_TRUE(box->isVisible()) << int(way);  // until the scan's end has been handled
        hold->Release();
        ASSERT_TRUE(WaitScanEnd());
        EXPECT_EQ(Frame().Controller().ProgressBox(), nullptr);

        const CScanResults& r = Doc().Results();
        ASSERT_TRUE(r.m_bIncomplete) << int(way);
        EXPECT_EQ(r.m_listEntries.size(), 4u);  // every entry listed, not every one summed
        // 4910 is the branch's total in a complete scan, as ScanInWindowRunsAScanToItsEnd expects,
        // so a smaller sum shows that the walk was cut short.
        EXPECT_LT(r.m_dBranchBytes, 4910.0);
        EXPECT_EQ(Frame().windowTitle(), "Tallymap - M: (stopped: incomplete)");
        QTest::qWait(20);  // the pie's paint puts the free-space line back: still marked
        EXPECT_EQ(Frame().GetStatusText(1), QString::fromStdString(r.StatusText(0)));
        EXPECT_TRUE(Frame().GetStatusText(1).startsWith(
            QString::fromStdString("Stopped, incomplete - " + r.ResultLines(0).free)));
    }

    QString line;
    ModalAnswer<CResultsDlg> results([&line](CResultsDlg& d) {
        line = qobject_cast<QLabel*>(d.GetDlgItem(res::IDC_NOTE_LINE))->text();
        d.accept();
    });
    Frame().Commands().OnCommand(res::ID_SHOW_RESULTS);
    EXPECT_EQ(line, "Scan stopped: the figures are incomplete.");
    Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);
    // The saved file must match byte for byte what the export builder makes of the same results
    // and units. The check below then pins the builder's last line, with its CRLF line ends.
    EXPECT_EQ(fixture::ReadBytes(exportPath),
              BuildExportText(Doc().Results(), Doc().Options().m_nUnits));
    EXPECT_TRUE(fixture::ReadBytes(exportPath)
                    .ends_with("\r\nScan stopped: the figures are incomplete\r\n"));

    // A whole scan is whole again everywhere.
    Frame().Controller().Rescan();
    // No hold is in place this time, so the scan runs to its end and its results replace the
    // partial ones.
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_FALSE(Doc().Results().m_bIncomplete);
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:");
    ModalAnswer<CResultsDlg> whole([&line](CResultsDlg& d) {
        line = qobject_cast<QLabel*>(d.GetDlgItem(res::IDC_NOTE_LINE))->text();
        d.accept();
    });
    Frame().Commands().OnCommand(res::ID_SHOW_RESULTS);
    // The variable held the text about the stopped scan until this dialog was answered, so an
    // empty string comes from the dialog's own line.
    EXPECT_EQ(line, "");
}

TEST_F(FrameTest, TheDrivePaneFollowsTheDriveBeingScanned)
{
    // Pinned before the app starts, so that the tree already has N next to M when it is filled.
    fixture::PinDrive('N', m_root->path() + "/gamma", "fixed");
    StartApp();
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_TRUE(Frame().GetStatusText(1).startsWith("M: has "));
    // Holds just the second scan: the pane has to name N while that scan is still running, not
    // when it ends.
    ScanHold hold(Doc());
    ClickItem(DriveItem('N'));
    ASSERT_TRUE(Doc().IsScanning());
    EXPECT_TRUE(Frame().GetStatusText(1).startsWith("N: has "))
        << Frame().GetStatusText(1).toStdString();
    hold.Release();
}

TEST_F(FrameTest, ViewCommandsHideAndShowTheBars)
{
    StartApp();
    QToolBar* toolbar = Frame().findChild<QToolBar*>();
    QAction* toggle = Frame().Commands().Action(res::ID_VIEW_TOOLBAR);
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    // isHidden() tells whether the bar itself was hidden, whereas isVisible() would also depend on
    // the window around it.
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
    // Sets the state by hand, which takes the closing path without a preview on the screen.
    Frame().PrintJob().m_bInPreview = true;
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(Frame().isVisible());
    // The first close is put off and so saves nothing; the saved width below comes from the later
    // one.
    EXPECT_EQ(SectionKeys("Screen"), std::vector<std::string>{});
    ASSERT_TRUE(WaitFor([this] { return !Frame().isVisible(); }, 2000));
    // The flag carries the wish to close from the refused event to the moment the preview has
    // ended.
    EXPECT_TRUE(Frame().m_bCloseAfterPreview);
    EXPECT_EQ(platform::GetProfileInt("Screen", "cx", 0), Frame().frameGeometry().width());
}

TEST_F(FrameTest, NormalCloseKeepsPlacementAndColumnWidths)
{
    SetPlacement(30, 40, 600, 400);
    StartApp();
    EXPECT_EQ(Frame().frameGeometry(), QRect(30, 40, 600, 400));
    Frame().move(-20, 50);  // partly off the screen on the left
    // An unusual width for the name column, so that the saved value cannot be a default. The other
    // two columns are read as they stand, before the close.
    Frame().Grid()->header()->resizeSection(CGridView::kName, 77);
    const QSize outer = Frame().frameGeometry().size();
    const QHeaderView* header = Frame().Grid()->header();
    const int color = header->sectionSize(0), size = header->sectionSize(2);

    ASSERT_TRUE(Frame().close());
    // The default of -1 tells a missing key from a stored 0, which matters because x is expected
    // to be 0.
    auto key = [](const char* k) { return platform::GetProfileInt("Screen", k, -1); };
    // The window stood at x = -20 and is saved as 0. A negative corner would be refused at the
    // next start, as StoredPlacementOutsideTheScreenFallsBackToTheDefault shows, and the size
    // would be lost with it.
    EXPECT_EQ(key("x"), 0);
    EXPECT_EQ(key("y"), 50);
    EXPECT_EQ(key("cx"), outer.width());
    EXPECT_EQ(key("cy"), outer.height());
    EXPECT_EQ(key("color"), color);
    EXPECT_EQ(key("name"), 77);
    EXPECT_EQ(key("size"), size);
}

TEST_F(FrameTest, GeometrySavedAndRestoredTwiceGivesTheSameWindow)
{
    SetPlacement(30, 40, 700, 500);
    fixture::SetProfile("Screen", "tree", "150");
    fixture::SetProfile("Screen", "grid", "220");
    QRect frames[2];
    int trees[2] = {}, grids[2] = {};
    std::vector<std::string> saved[2];
    // Both runs share one profile, so the second starts from what the first one saved. A save and
    // a restore that measured differently, one with the window's border and one without, would
    // show up as drift between the runs.
    for (int run = 0; run < 2; ++run) {
        StartApp();
        frames[run] = Frame().frameGeometry();
        trees[run] = Frame().Tree()->width();
        grids[run] = Frame().Grid()->width();
        ASSERT_TRUE(Frame().close());
        saved[run] = SectionKeys("Screen");
        // The first app has to be gone before the next StartApp() builds a new one on the same
        // profile.
        m_app.reset();
    }
    EXPECT_EQ(frames[0], QRect(30, 40, 700, 500));
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(trees[0], 150);
    EXPECT_EQ(grids[0], 220);
    EXPECT_EQ(trees[1], trees[0]);
    EXPECT_EQ(grids[1], grids[0]);
    EXPECT_EQ(saved[1], saved[0]);
    EXPECT_EQ(platform::GetProfileInt("Screen", "cy", 0), 500);
}

TEST_F(FrameTest, PaneWidthsThatNoLongerFitLeaveThePieItsShareAndWideningGoesToThePie)
{
    // Stored in a larger window, or at another scale: each fits, the two together do not.
    SetPlacement(0, 0, 600, 400);
    // Together 750 pixels in a window 600 wide, in the proportion 450 : 300 = 1.5 that is checked
    // below.
    fixture::SetProfile("Screen", "tree", "450");
    fixture::SetProfile("Screen", "grid", "300");
    StartApp();
    const QSplitter& splitter = *Frame().m_wndSplitter;
    // The width the three panes can share, without the two handles between them. With a room of
    // 590, for example, the pie must get at least 590 / 5 - 2 = 116.
    const int room = splitter.width() - 2 * splitter.handleWidth();
    const int tree = Frame().Tree()->width(), grid = Frame().Grid()->width();
    EXPECT_GE(Frame().Pie()->width(), room / 5 - 2);
    EXPECT_NEAR(double(tree) / grid, 1.5, 0.05);  // the user's proportion is kept
    EXPECT_EQ(tree + grid + Frame().Pie()->width(), room);

    // The extra width of a wider window goes to the pie.
    const int pie = Frame().Pie()->width();
    Frame().resize(Frame().width() + 120, Frame().height());
    // The new layout may follow the resize with a delay, so the pie's change is awaited before the
    // other two panes are compared.
    ASSERT_TRUE(WaitFor([&] { return Frame().Pie()->width() != pie; }));
    EXPECT_EQ(Frame().Tree()->width(), tree);
    EXPECT_EQ(Frame().Grid()->width(), grid);
    EXPECT_EQ(Frame().Pie()->width(), pie + 120);
}

TEST_F(FrameTest, ToolbarButtonsLookEnabledWhenTheyAre)
{
    StartApp();
    // The mean colourfulness of a button's picture, and of its disabled form.
    const auto saturation = [](const QImage& image) {
        long sum = 0, count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Transparent pixels have no visible colour and would pull the mean down, so only
                // the mostly opaque ones count.
                if (c.alpha() > 128) {
                    sum += c.hsvSaturation();
                    ++count;
                }
            }
        // A picture without opaque pixels gives 0 instead of a division by zero, and then fails
        // the check of the normal form.
        return count ? sum / count : 0;
    };
    for (const int command : {res::ID_SHOW_RESULTS, res::ID_REFRESH, res::ID_BACK, res::ID_FORWARD,
                              res::ID_UP_ONE_LEVEL}) {
        const QIcon icon = Frame().Commands().Action(command)->icon();
        // The mode is asked for explicitly, so the result does not depend on whether the command
        // is enabled at the moment; Show Results, for one, is disabled here.
        const long normal = saturation(icon.pixmap(16, QIcon::Normal).toImage());
        const long disabled = saturation(icon.pixmap(16, QIcon::Disabled).toImage());
        EXPECT_GE(normal, 80) << command;
        // A difference is required as well as a level: with a normal mean of 80, the disabled form
        // may reach 20 at most.
        EXPECT_GE(normal - disabled, 60) << command;
    }
}

TEST(ResourcesTest, AccessKeysAreDistinctWithinEachMenu)
{
    for (const res::Popup& popup : res::Menu(res::IDR_MAINFRAME)) {
        // Started afresh for each popup, because the same letter may serve in two different menus.
        std::set<QChar> keys;
        for (const res::MenuItem& item : popup.items) {
            const QString text = QString::fromLatin1(item.text);
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            // No ampersand, or one at the very end, means that the item has no access key.
            if (amp < 0 || amp + 1 >= text.size())
                continue;
            // insert() reports false when the letter is already taken. Letters are compared in
            // lower case because access keys ignore case: "&ReScan\tF3" counts as r, "Print
            // Set&up..." as u.
            EXPECT_TRUE(keys.insert(text.at(amp + 1).toLower()).second)
                << popup.title << ": " << item.text;
        }
    }
    // ReScan keeps its R; Print Setup, which shared it, has its own.
    const std::vector<res::MenuItem>& items = res::Menu(res::IDR_MAINFRAME).front().items;
    const auto text = [&items](int command) {
        for (const res::MenuItem& item : items)
            if (item.command == command)
                return std::string(item.text);
        // A command missing from the first menu gives an empty string, which fails the comparison.
        return std::string();
    };
    EXPECT_EQ(text(res::ID_RESCAN), "&ReScan\tF3");
    EXPECT_EQ(text(res::ID_FILE_PRINT_SETUP), "Print Set&up...");
}

TEST_F(FrameTest, StoredPlacementOutsideTheScreenFallsBackToTheDefault)
{
    const QSize screen = Screen();
    // The same four fifths of the screen, centred, as at a start without a stored placement.
    const QRect fallback((screen.width() - screen.width() * 4 / 5) / 2,
                         (screen.height() - screen.height() * 4 / 5) / 2, screen.width() * 4 / 5,
                         screen.height() * 4 / 5);
    const struct {
        int x, y, cx, cy;
        // Whether the stored rectangle is used unchanged; otherwise the whole of it gives way to
        // the fallback, not just the value that was out of range.
        bool kept;
    } cases[] = {
        {10, 10, screen.width() + 1, 300, false},  // wider than the screen
        {screen.width(), 0, 300, 200, true},       // only the corner is tested: on the edge
        {screen.width() + 1, 0, 300, 200, false}, {-1, 0, 300, 200, false}, {10, 10, 0, 200, false},
    };
    for (const auto& c : cases) {
        // Each case begins with an empty profile, so that no value of the previous one can affect
        // it.
        fixture::UseEmptyProfile();
        fixture::PinDrive('M', m_root->path());
        fixture::SetProfile("Screen", "x", std::to_string(c.x));
        fixture::SetProfile("Screen", "y", std::to_string(c.y));
        fixture::SetProfile("Screen", "cx", std::to_string(c.cx));
        fixture::SetProfile("Screen", "cy", std::to_string(c.cy));
        CMainFrame frame;
        // This call alone applies the stored placement, so the frame can be measured without being
        // shown or running the app.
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

    // A drag of the splitter through many widths writes nothing; closing writes the last.
    const auto stamp = [] {
        // The inode changes if the file is replaced by a new one, and the modification time if it
        // is rewritten with the same content, so a write shows even where the text stays equal.
        struct stat st {};
        ::stat(platform::ProfileFilePath().c_str(), &st);
        return std::tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size);
    };
    const auto before = stamp();
    const std::string text = fixture::ReadBytes(platform::ProfileFilePath());
    QSplitter& splitter = *Frame().m_wndSplitter;
    const int panes = splitter.width() - 2 * splitter.handleWidth();
    for (int step = 0; step <= 200; ++step) {
        // Odd steps jump to 210, while even ones creep from 150 up to 200: steps 0, 1, 2 and 4
        // give 150, 210, 150 and 151. So the width really changes from each step to the next.
        const int tree = 150 + (step % 2 == 0 ? step / 4 : 60);
        // The three sizes add up to the room available, so the splitter has no reason to scale
        // them.
        splitter.setSizes({tree, 200, panes - tree - 200});
        // Lets work queued by the change run now, so that a delayed write would happen before the
        // file is compared.
        QCoreApplication::processEvents();
    }
    splitter.setSizes({210, 200, panes - 410});
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().Tree()->width(), 210);
    EXPECT_EQ(stamp(), before);
    EXPECT_EQ(fixture::ReadBytes(platform::ProfileFilePath()), text);
    ASSERT_TRUE(Frame().close());
    EXPECT_EQ(platform::GetProfileInt("Screen", "tree", 0), 210);
    EXPECT_EQ(platform::GetProfileInt("Screen", "grid", 0), 200);
}

TEST_F(FrameTest, HelpTopicsExplainsTheDriveLetters)
{
    StartApp();
    // Has to be in place before the command, since the message box blocks until it is answered.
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
    // Reads the title given to the window system. Qt takes "[*]" in a window title as the place
    // for its modified mark and drops it from what is shown unless it is escaped, so windowTitle()
    // would not tell what the user sees.
    EXPECT_EQ(Frame().windowHandle()->title(), "Tallymap - M:\\odd[*]name");

    MessageBoxAnswerer answer;
    // Q: is not among the pinned drives, so the call must report failure and explain it in exactly
    // one message.
    EXPECT_FALSE(ScanInWindow(*m_app, "Q:\\Nowhere"));
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(answer.texts[0], "Drive Q: Not Found\n\nInstall media or\nHit F5 to Refresh Tree");
}

TEST_F(FrameTest, MessagesOfARescanShowTheArrowAndTheWaitCursorEndsWithTheRescan)
{
    StartApp();
    // Two ways to fail: a drive that does not exist, and a missing folder on a drive that does.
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
        // The cursor as it was while the message was open: the arrow has to cover the wait cursor
        // of the rescan that is still under way.
        EXPECT_EQ(answer.cursors[0], std::optional(Qt::ArrowCursor)) << c.branch;
        // Once the call has returned no override may be left, or the application would keep
        // showing the wrong cursor.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.branch;
    }
}

TEST_F(FrameTest, StatusBarRightPaneIsAsWideAsItsTextAndCutOnlyWhereItCannotBe)
{
    StartApp();
    const QString text =
        "M: has 41,275,133,952 bytes free  (64%), sizes on disk; 2 folders could not be read";
    Frame().SetStatusText(1, text);
    QLabel* pane0 = nullptr;
    QLabel* pane1 = nullptr;
    // The labels are told apart by their text. This works for the right pane even when it is cut,
    // because text() keeps the whole string and ShownText() gives the visible part.
    for (QLabel* label : Frame().statusBar()->findChildren<QLabel*>()) {
        if (label->text() == text)
            pane1 = label;
        else if (label->text() == Frame().GetStatusText(0))
            pane0 = label;
    }
    ASSERT_TRUE(pane0 && pane1);
    const int need = pane1->fontMetrics().horizontalAdvance(text);
    const int idle = pane0->fontMetrics().horizontalAdvance(pane0->text());
    // Room for both: both whole.
    Frame().resize(need + idle + 80, Frame().height());
    EXPECT_TRUE(WaitFor([&] { return pane1->width() >= need; }))
        << pane1->width() << " of " << need;
    auto* eliding = qobject_cast<ElidingLabel*>(pane1);
    ASSERT_TRUE(eliding);
    EXPECT_EQ(eliding->ShownText(), text);
    EXPECT_GE(pane0->width(), idle);
    EXPECT_EQ(pane1->toolTip(), PlainToolTip(text));

    // Too narrow for both: pane 1 takes at most half the bar, and only its end is cut, and
    // it says so; pane 0 keeps the rest.
    Frame().resize(need * 2 / 3, Frame().height());
    // The bar is now about two thirds of what the right text alone needs. If that is 600 pixels,
    // the window is 400 wide and the pane may take 200 at most.
    ASSERT_TRUE(WaitFor([&] { return pane1->width() < need; }));
    EXPECT_LE(pane1->width(), Frame().width() / 2);
    EXPECT_GE(pane0->width(), Frame().width() / 2 - 40);
    const QString shown = eliding->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without the ellipsis the shown part must be a prefix of the text, so nothing was cut from
    // its start or middle.
    EXPECT_TRUE(text.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(Frame().GetStatusText(1), text);
    EXPECT_EQ(pane1->toolTip(), PlainToolTip(text));
}

TEST_F(FrameTest, EveryPaneKeepsAUsableMinimum)
{
    // The list squeezed by hand at the last close, the window now as large as the screen.
    SetPlacement(0, 0, Screen().width(), Screen().height());
    fixture::SetProfile("Screen", "tree", "150");
    fixture::SetProfile("Screen", "grid", "30");
    StartApp();
    // Depends on the font, so it is computed from the frame's own character width and not written
    // as a fixed number.
    const int minimum = UsablePaneWidth(Frame().fontMetrics().averageCharWidth());
    EXPECT_EQ(Frame().Tree()->width(), 150);
    // The stored 30 is too narrow to use, so the list starts at its default third, while the
    // tree's stored 150 is kept.
    EXPECT_NEAR(Frame().Grid()->width(), Frame().width() / 3, 8);

    // Squeezing by hand stops at the minimum.
    QSplitter& splitter = *Frame().m_wndSplitter;
    const int panes = splitter.width() - 2 * splitter.handleWidth();
    // Asks for a list of 10 pixels, with sizes that add up to the room, so it is the minimum that
    // has to hold the list open.
    splitter.setSizes({150, 10, panes - 160});
    EXPECT_GE(Frame().Grid()->width(), minimum);

    // A window made narrow, as a window manager does to fit its work area: the pie, which
    // takes the changes of the width, keeps its minimum too.
    Frame().resize(3 * minimum + 60, Frame().height());
    // The window now has room for three minimum panes and 60 pixels more. The pie was far wider
    // before, so its dropping below two minimums shows that the new layout is in place.
    ASSERT_TRUE(WaitFor([&] { return Frame().Pie()->width() < 2 * minimum; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(Frame().GetPane(0, i)->width(), minimum) << i;
}

TEST_F(FrameTest, PlacementSavedAtAnotherScaleKeepsItsSizeOnTheScreen)
{
    // The scale is stored as a whole percentage: a ratio of 1.25 becomes 125.
    const int scale = qRound(QGuiApplication::primaryScreen()->devicePixelRatio() * 100);
    // Saved at twice this scale: twice the logical pixels now.
    SetPlacement(20, 10, 150, 100);
    fixture::SetProfile("Screen", "scale", std::to_string(2 * scale));
    {
        // Placed by PreCreateWindow() alone, and destroyed at the end of the block before the real
        // app starts. Each stored value is doubled: 20, 10, 150, 100 become 40, 20, 300, 200.
        CMainFrame frame;
        frame.PreCreateWindow();
        EXPECT_EQ(frame.frameGeometry(), QRect(40, 20, 300, 200));
    }
    // A close saves the scale with the placement.
    StartApp();
    ASSERT_TRUE(Frame().close());
    // The converted size is saved together with the present scale. Were the old scale left beside
    // the new size, the next start would double 300 again.
    EXPECT_EQ(platform::GetProfileInt("Screen", "scale", 0), scale);
    EXPECT_EQ(platform::GetProfileInt("Screen", "cx", 0), 300);
}

}  // namespace
}  // namespace gui
