// What a screen reader finds in the window: the pie as a list of its wedges (and the grey
// area), the selected wedge, names for the panes and the controls, menu items named without
// their keys; once in-process through Qt's accessibility interfaces, once through AT-SPI as a
// screen reader reads the real program.
#include "GuiFixture.h"

#include "document/TallymapDoc.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/TallymapView.h"

#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>

#include <sys/stat.h>

#include <functional>
#include <utility>
#include <vector>

namespace gui {
namespace {

// Every interface below root, depth first, with the path of names that leads to it.
void Walk(QAccessibleInterface* root, const QString& path,
          const std::function<void(QAccessibleInterface&, const QString&)>& visit)
{
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child)
            continue;
        const QString at = path + " / " + child->text(QAccessible::Name);
        visit(*child, at);
        Walk(child, at, visit);
    }
}

class AccessibilityTest : public WindowTest {
protected:
    CPieView& Pie() const { return *Frame().Pie(); }
    QAccessibleInterface* PieAccessible() const
    {
        return QAccessible::queryAccessibleInterface(Frame().Pie());
    }

    // The branch shown as three wide wedges and 200 thin folders, all in the grey area: the 19
    // in the last 2 % of the branch, too small for a colour, among them.
    void ShowManyThinFolders()
    {
        CScanResults r = Doc().Results();
        r.m_bBothMeasures = false;
        r.m_listEntries.clear();
        const auto add = [&r](const std::string& name, double bytes) {
            CEntry e;
            e.strName = e.strFoundName = name;
            e.dBytes = bytes;
            e.nListed = std::uint32_t(r.m_listEntries.size());
            r.m_listEntries.push_back(e);
        };
        add("Alpha", 500000);
        add("Beta", 200000);
        add("gamma", 100000);
        for (int i = 0; i < 200; ++i)
            add("thin" + std::to_string(1000 + i), 1000);
        r.m_dBranchBytes = 1000000;
        r.AssignColors(DocPalette());
        ShowResultsForTest(r);
        ASSERT_FALSE(Pie().SmallArea().IsEmpty());
    }

    void StartWithManyThinFolders()
    {
        StartApp();
        ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
        ShowManyThinFolders();
    }

    void SelectRow(const std::string& name)
    {
        const int row = GridRowOf(name);
        ASSERT_GE(row, 0) << name;
        CGridView& grid = *Frame().Grid();
        grid.selectionModel()->setCurrentIndex(grid.model()->index(row, CGridView::kName),
                                               QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
    }
};

TEST_F(AccessibilityTest, ThePieIsAListOfItsWedgesNamedAsTheirTooltipsAndOneForTheGreyArea)
{
    StartWithManyThinFolders();
    QAccessibleInterface* pie = PieAccessible();
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->role(), QAccessible::List);
    EXPECT_EQ(pie->text(QAccessible::Name), "Pie chart");

    // The three wide wedges, then the grey area holding the thin ones.
    const pie::SmallArea& small = Pie().SmallArea();
    ASSERT_EQ(small.nFirst, 3u);
    ASSERT_EQ(pie->childCount(), 4);
    QStringList names;
    for (int i = 0; i < pie->childCount(); ++i) {
        QAccessibleInterface* wedge = pie->child(i);
        ASSERT_NE(wedge, nullptr) << i;
        EXPECT_EQ(wedge->role(), QAccessible::ListItem) << i;
        EXPECT_EQ(wedge->parent(), pie);
        EXPECT_EQ(pie->indexOfChild(wedge), i);
        EXPECT_EQ(pie->child(i), wedge) << "the same interface each time it is asked for";
        names << wedge->text(QAccessible::Name);
        // Its square lies on the pie.
        const QRect onScreen(Pie().mapToGlobal(QPoint(0, 0)), Pie().size());
        EXPECT_FALSE(wedge->rect().isEmpty()) << i;
        EXPECT_TRUE(onScreen.contains(wedge->rect())) << i;
    }
    EXPECT_EQ(names, QStringList({"Alpha, 500,000 bytes, 50.0% of the branch",
                                  "Beta, 200,000 bytes, 20.0% of the branch",
                                  "gamma, 100,000 bytes, 10.0% of the branch",
                                  "200 smaller entries, 200,000 bytes"}));
    // The tooltip's text, line by line.
    EXPECT_EQ(Pie().ToolTipText(0), "Alpha\n500,000 bytes, 50.0% of the branch");
    EXPECT_EQ(pie->child(4), nullptr);
    EXPECT_EQ(pie->child(-1), nullptr);

    // What lies under a point of the pie: the largest wedge starts at 3 o'clock.
    const pie::PieGeometry& g = Pie().Geometry();
    const QPoint onAlpha(g.m_ptCenter.x + g.m_nRadius / 2, g.m_ptCenter.y - 4);
    const QPoint global = Pie().mapToGlobal(onAlpha);
    EXPECT_EQ(pie->childAt(global.x(), global.y()), pie->child(0));
    const QPoint corner = Pie().mapToGlobal(QPoint(1, 1));
    EXPECT_EQ(pie->childAt(corner.x(), corner.y()), nullptr);
}

TEST_F(AccessibilityTest, TheSelectedEntrysWedgeIsSelectedFocusedWithThePaneAndEachChangeIsTold)
{
    StartWithManyThinFolders();
    QAccessibleInterface* pie = PieAccessible();
    ASSERT_EQ(pie->childCount(), 4);
    const auto selected = [pie] {
        std::vector<int> which;
        for (int i = 0; i < pie->childCount(); ++i)
            if (pie->child(i)->state().selected)
                which.push_back(i);
        return which;
    };
    const auto focused = [pie] {
        std::vector<int> which;
        for (int i = 0; i < pie->childCount(); ++i)
            if (pie->child(i)->state().focused)
                which.push_back(i);
        return which;
    };
    EXPECT_EQ(selected(), std::vector<int>{});

    // Chosen in the list, which keeps the focus: selected, not focused.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    Frame().Grid()->setFocus();
    SelectRow("Beta");
    EXPECT_EQ(selected(), std::vector<int>{1});
    EXPECT_EQ(focused(), std::vector<int>{});

    // The pane takes the focus: so does the selected wedge.
    Pie().setFocus();
    ASSERT_TRUE(Pie().hasFocus());
    EXPECT_EQ(focused(), std::vector<int>{1});
    EXPECT_EQ(pie->focusChild(), pie->child(1));

    // The arrow keys move both; into the grey area, the one wedge of the thin entries.
    QTest::keyClick(&Pie(), Qt::Key_Down);
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_EQ(focused(), std::vector<int>{2});
    QTest::keyClick(&Pie(), Qt::Key_Down);
    EXPECT_EQ(selected(), std::vector<int>{3});
    EXPECT_EQ(focused(), std::vector<int>{3});
    SelectRow("thin1100");
    EXPECT_EQ(selected(), std::vector<int>{3});

    // An entry too small for a colour lies in the grey area too.
    SelectRow("thin1199");
    EXPECT_EQ(selected(), std::vector<int>{3});
    EXPECT_EQ(pie->focusChild(), pie->child(3));
    // The list takes the focus back: the wedge keeps its selection, not the focus.
    SelectRow("gamma");
    Frame().Grid()->setFocus();
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_EQ(focused(), std::vector<int>{});
}

TEST_F(AccessibilityTest, NewResultsAndANewSizeGiveNewWedges)
{
    StartWithManyThinFolders();
    QAccessibleInterface* pie = PieAccessible();
    ASSERT_EQ(pie->childCount(), 4);
    const QAccessible::Id oldAlpha = QAccessible::uniqueId(pie->child(0));
    // Drilled into Alpha: its own folders, read afresh; what was said of M:'s is gone.
    ASSERT_TRUE(ScanInWindow(*m_app, "M:\\Alpha"));
    const QAccessibleInterface* stale = QAccessible::accessibleInterface(oldAlpha);
    EXPECT_TRUE(!stale || !stale->isValid());
    ASSERT_EQ(pie->childCount(), 2);
    EXPECT_TRUE(pie->child(0)->text(QAccessible::Name).startsWith("Inner, 4,000 bytes, 88.9% "))
        << pie->child(0)->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(pie->child(1)->text(QAccessible::Name).startsWith("..Files, 500 bytes, 11.1% "))
        << pie->child(1)->text(QAccessible::Name).toStdString();

    // A pie a few pixels wide: every wedge is too thin to see, and the grey area holds them.
    ShowManyThinFolders();
    ASSERT_EQ(pie->childCount(), 4);
    QList<int> sizes = Frame().m_wndSplitter->sizes();
    const int total = sizes[0] + sizes[1] + sizes[2];
    Pie().setMinimumWidth(0);
    Frame().m_wndSplitter->setSizes({total - 12, 6, 6});
    QTest::qWait(20);
    ASSERT_LT(Pie().width(), 40);
    ASSERT_EQ(Pie().SmallArea().nFirst, 0u);
    EXPECT_EQ(pie->childCount(), 1);
    EXPECT_EQ(pie->child(0)->text(QAccessible::Name), "203 smaller entries, 1,000,000 bytes");
}

TEST_F(AccessibilityTest, PanesAndControlsHaveNamesAndMenuItemsAreNamedWithoutTheirKeys)
{
    StartApp();
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitScanEnd());
    const auto name = [](QObject* o) {
        return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(Frame().Tree()), "Folder tree");
    EXPECT_EQ(name(Frame().Grid()), "Size list");
    EXPECT_EQ(name(Frame().Pie()), "Pie chart");
    // The columns' headers: the tree's hidden one is still read, and no longer as "1".
    const auto headers = [](QObject* view) {
        QStringList texts;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; i < iface->childCount(); ++i)
            if (iface->child(i)->role() == QAccessible::ColumnHeader)
                texts << iface->child(i)->text(QAccessible::Name);
        return texts;
    };
    EXPECT_EQ(headers(Frame().Tree()), QStringList({"Drives and Folders"}));
    EXPECT_EQ(headers(Frame().Grid()), QStringList({"Colour", "Item", "Size"}));

    // Everything one can press, tick, choose or read through: named, and never with a key
    // after a tab.
    const std::vector<QAccessible::Role> named = {
        QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::MenuItem,
        QAccessible::ButtonMenu, QAccessible::ColumnHeader, QAccessible::List,
        QAccessible::ListItem,   QAccessible::Tree,         QAccessible::ToolBar,
        QAccessible::StatusBar};
    int seen = 0;
    Walk(QAccessible::queryAccessibleInterface(&Frame()), "frame",
         [&](QAccessibleInterface& iface, const QString& path) {
             const QString text = iface.text(QAccessible::Name);
             EXPECT_FALSE(text.contains('\t')) << path.toStdString();
             if (std::find(named.begin(), named.end(), iface.role()) == named.end())
                 return;
             ++seen;
             EXPECT_FALSE(text.isEmpty())
                 << "role " << iface.role() << " at " << path.toStdString();
         });
    EXPECT_GT(seen, 40);

    // A menu item's name is its label; its key is read as its key.
    QAccessibleInterface* rescan = nullptr;
    Walk(QAccessible::queryAccessibleInterface(Frame().menuBar()), "menu",
         [&](QAccessibleInterface& iface, const QString&) {
             if (iface.role() == QAccessible::MenuItem && iface.text(QAccessible::Name) == "ReScan")
                 rescan = &iface;
         });
    ASSERT_NE(rescan, nullptr);
    EXPECT_EQ(rescan->text(QAccessible::Accelerator), "F3");
}

// What the menus show stays what the resources say, and each key of the accelerator table is
// a shortcut of its command's action, the one the menu names first.
TEST_F(AccessibilityTest, MenusShowTheResourcesTextsAndTheTablesKeysAreTheActionsShortcuts)
{
    StartApp();
    for (const res::Popup& popup : res::Menu(res::IDR_MAINFRAME))
        for (const res::MenuItem& item : popup.items) {
            if (item.command == 0)
                continue;
            const QAction* action = Frame().Commands().Action(item.command);
            ASSERT_NE(action, nullptr) << item.text;
            const QString text = QString::fromLatin1(item.text);
            EXPECT_FALSE(action->text().contains('\t')) << item.text;
            if (text.contains('\t')) {
                EXPECT_EQ(MenuItemText(action), text);
            }
        }
    std::map<int, QList<QKeySequence>> table;
    for (const res::Accelerator& accel : res::Accelerators(res::IDR_MAINFRAME))
        table[accel.command] << QKeySequence(accel.key);
    int bound = 0;
    for (const auto& [command, keys] : table) {
        const QAction* action = Frame().Commands().Action(command);
        if (!action)
            continue;  // keys of commands this program has not (new, save, the edit keys)
        ++bound;
        QList<QKeySequence> have = action->shortcuts();
        QList<QKeySequence> want = keys;
        std::sort(have.begin(), have.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(have, want) << command;
    }
    EXPECT_GE(bound, 10);
    // Up One Level answers Backspace too; the menu names Alt+Up, as it did.
    const QAction* up = Frame().Commands().Action(res::ID_UP_ONE_LEVEL);
    EXPECT_EQ(up->shortcut(), QKeySequence(Qt::AltModifier | Qt::Key_Up));
    EXPECT_EQ(MenuItemText(up), "&Up One Level\tAlt+Up");
}

// The real program under a virtual X display, on a session bus of its own, read through
// AT-SPI by a script of pyatspi calls as a screen reader reads it.
TEST(AtSpiTest, AScreenReaderReadsThePiesWedgesAndHearsTheSelectionMove)
{
    for (const char* tool : {"dbus-run-session", "xvfb-run"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
        GTEST_SKIP() << "python3-pyatspi is not installed (scripts/install-deps installs it)";

    // Three wide wedges and 100 thin folders, all in the grey area (the last 2 % too small for
    // any colour) at the pie's size on a 1280 x 1024 screen.
    const fixture::TempDir dir;
    const std::string tree = dir / "tree";
    for (const auto& [name, size] : {std::pair{"Alpha", 50000}, {"Beta", 30000}, {"gamma", 5000}}) {
        fixture::MakeDirs(tree + "/" + name);
        fixture::MakeFile(tree + "/" + name + "/f", size);
    }
    for (int i = 100; i < 200; ++i) {
        fixture::MakeDirs(tree + "/thin" + std::to_string(i));
        fixture::MakeFile(tree + "/thin" + std::to_string(i) + "/f", 150);
    }
    fixture::MakeDirs(dir / "config");
    fixture::MakeDirs(dir / "run");
    ASSERT_EQ(::chmod((dir / "run").c_str(), 0700), 0);

    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY",
                             "QT_QPA_PLATFORM", "AT_SPI_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir / "config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir / "run"));
    reader.setProcessEnvironment(env);
    // The bus inside the display: the services it starts (the registry, which presses the
    // keys) need the display too.
    // A display number of its own to start from: two runs of the suite at once (a sanitizer
    // build beside the plain one) would otherwise race for the same free one.
    reader.start(QStringLiteral("xvfb-run"),
                 {QStringLiteral("-a"), QStringLiteral("-n"),
                  QString::number(100 + int(::getpid() % 800)), QStringLiteral("-s"),
                  QStringLiteral("-screen 0 1280x1024x24"), QStringLiteral("dbus-run-session"),
                  QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                  QStringLiteral(TALLYMAP_ATSPI_READER), QStringLiteral(TALLYMAP_BINARY),
                  QString::fromStdString(tree)});
    ASSERT_TRUE(reader.waitForFinished(100000)) << "the reader did not finish";
    const QString err = QString::fromLocal8Bit(reader.readAllStandardError());
    std::vector<QStringList> lines;
    for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput()).split('\n'))
        if (line.contains('\t'))
            lines.push_back(line.split('\t'));
    const auto all = [&lines](const QString& kind) {
        std::vector<QStringList> found;
        for (const QStringList& l : lines)
            if (l.front() == kind)
                found.push_back(l.mid(1));
        return found;
    };
    ASSERT_EQ(all("error"), std::vector<QStringList>{}) << err.toStdString();

    ASSERT_EQ(all("pie"), std::vector<QStringList>({{"list", "Pie chart"}})) << err.toStdString();
    QStringList wedges;
    for (const QStringList& l : all("wedge"))
        wedges << l.front();
    ASSERT_EQ(wedges.size(), 4) << wedges.join('|').toStdString();
    EXPECT_TRUE(wedges[0].startsWith("Alpha, 50,000 bytes, 50.0% of the branch"))
        << wedges[0].toStdString();
    EXPECT_TRUE(wedges[1].startsWith("Beta, 30,000 bytes, 30.0% of the branch"))
        << wedges[1].toStdString();
    EXPECT_TRUE(wedges[2].startsWith("gamma, 5,000 bytes, 5.0% of the branch"))
        << wedges[2].toStdString();
    EXPECT_EQ(wedges[3], "100 smaller entries, 15,000 bytes");

    QStringList headers, menus;
    for (const QStringList& l : all("header"))
        headers << l.front();
    for (const QStringList& l : all("menu"))
        menus << l.front();
    EXPECT_TRUE(headers.contains("Drives and Folders")) << headers.join('|').toStdString();
    EXPECT_FALSE(headers.contains("1"));
    EXPECT_TRUE(menus.contains("ReScan") && menus.contains("Save Scan File..."))
        << menus.join('|').toStdString();
    for (const QString& menu : menus)
        EXPECT_FALSE(menu.contains(QLatin1Char(9))) << menu.toStdString();
    const std::vector<QStringList> toolbar = all("toolbar");
    EXPECT_NE(std::find(toolbar.begin(), toolbar.end(), QStringList({"check box", "More Buttons"})),
              toolbar.end());
    for (const QStringList& button : toolbar)
        EXPECT_TRUE(button[0] == "filler" || !button[1].isEmpty())
            << button.join(" ").toStdString();

    // Each Down: the wedge before is no longer selected, the next one is, and it is the last
    // thing said to have the focus (the list says its row has it on the way).
    std::vector<std::vector<QStringList>> steps;
    for (const QStringList& l : lines) {
        if (l.front() == "step")
            steps.emplace_back();
        else if (l.front() == "event" && !steps.empty())
            steps.back().push_back(l.mid(1));
    }
    ASSERT_EQ(steps.size(), 4u);
    for (int step = 0; step < 4; ++step) {
        const std::vector<QStringList>& heard = steps[std::size_t(step)];
        const auto has = [&heard](const QStringList& event) {
            return std::find(heard.begin(), heard.end(), event) != heard.end();
        };
        const QString wedge = wedges[step];
        EXPECT_TRUE(has({"object:state-changed:selected", "list item", wedge, "1"})) << step;
        if (step > 0) {
            EXPECT_TRUE(has({"object:state-changed:selected", "list item", wedges[step - 1], "0"}))
                << step;
        }
        QStringList lastFocus;
        for (const QStringList& event : heard)
            if (event[0] == "focus:")
                lastFocus = event;
        EXPECT_EQ(lastFocus, QStringList({"focus:", "list item", wedge, "0"})) << step;
    }
}

}  // namespace
}  // namespace gui
