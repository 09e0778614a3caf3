// Show Files and Largest Files through the real window.
#include "GuiFixture.h"

#include "dialogs/LargestFilesDlg.h"
#include "dialogs/ProgressDlg.h"
#include "document/BranchFiles.h"
#include "document/TallymapDoc.h"
#include "frame/FilesController.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "frame/ScanController.h"
#include "kept/KeptFiles.h"
#include "res/Resource.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace gui {
namespace {

// Clicks the button of that text on every message box that shows while it lives.
class ClickOnBoxes {
public:
    explicit ClickOnBoxes(const QString& button)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_pLast)
                return;
            m_pLast = box;
            texts.push_back(box->text());
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
    const QMessageBox* m_pLast = nullptr;
};

// The whole of a column is in sight: it ends within the viewport and is as wide as what it
// shows, its header's text included.
::testing::AssertionResult ColumnInSight(const QTreeWidget& list, int column)
{
    const QHeaderView& header = *list.header();
    const int size = header.sectionSize(column);
    const int end = header.sectionViewportPosition(column) + size;
    const int wanted =
        std::max(static_cast<const QAbstractItemView&>(list).sizeHintForColumn(column),
                 header.sectionSizeHint(column));
    if (!header.isSectionHidden(column) && end <= list.viewport()->width() && size >= wanted)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "column " << column << " ends at " << end << " of " << list.viewport()->width()
           << ", " << size << " wide for " << wanted;
}

class FilesWindowTest : public WindowTest {
protected:
    CGridView& Grid() const { return *Frame().Grid(); }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < Grid().RowCount(); ++i)
            rows.push_back(Grid().RowName(i));
        return rows;
    }
    bool HasRow(const std::string& name) const
    {
        const auto rows = Rows();
        return std::find(rows.begin(), rows.end(), name) != rows.end();
    }
    // find's view of the drive: "SIZE NAME", largest first.
    std::vector<std::string> FindFiles() const
    {
        std::vector<std::string> lines;
        FILE* pipe = ::popen(
            ("find '" + m_root->path() + "' -type f -printf '%s %f\\n' | sort -rn").c_str(), "r");
        char line[1024];
        while (pipe && std::fgets(line, sizeof line, pipe))
            lines.emplace_back(line, std::strlen(line) - 1);
        if (pipe)
            ::pclose(pipe);
        return lines;
    }
    static std::vector<std::string> Listed(const CLargestFilesDlg& dlg)
    {
        std::vector<std::string> lines;
        const QTreeWidget& list = *dlg.List();
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem& item = *list.topLevelItem(i);
            lines.push_back(
                std::to_string(item.data(CLargestFilesDlg::kSize, Qt::UserRole + 1).toLongLong()) +
                " " + item.text(CLargestFilesDlg::kName).toStdString());
        }
        return lines;
    }
    // Drive M: scanned, then M:\Alpha shown from its totals.
    void ShowAlpha()
    {
        StartApp();
        ClickItem(DriveItem('M'));
        ASSERT_TRUE(WaitAnyScanEnd());
        OpenItem(DriveItem('M'));
        ClickItem(Child(DriveItem('M'), "Alpha"));
        ASSERT_TRUE(WaitAnyScanEnd());
        ASSERT_EQ(Doc().Results().m_strBranch, "M:\\Alpha");
    }
};

}  // namespace

// A double-click on "..Files" only opens the branch, as on any pseudo-entry: the files stay
// one entry and nothing is remembered. The View menu's Show Files lists them one by one and
// remembers it; the background's menu hides them again; the command shows them once more.
TEST_F(FilesWindowTest, ShowAndHideFilesFromTheListAndTheMenu)
{
    ShowAlpha();
    const int files = GridRowOf("..Files");
    ASSERT_GE(files, 0);
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, GridRowRect(files).center());
    QTest::qWait(100);
    EXPECT_TRUE(HasRow("..Files"));
    EXPECT_FALSE(HasRow("a.bin"));
    const auto before = SectionKeys("Option");
    EXPECT_EQ(std::find(before.begin(), before.end(), "ShowFiles=1"), before.end());

    Frame().Commands().Action(res::ID_SHOW_FILES)->trigger();
    ASSERT_TRUE(WaitFor([&] { return HasRow("a.bin"); }));
    EXPECT_FALSE(HasRow("..Files"));
    EXPECT_EQ(Doc().Results().Entry(GridRowOf("a.bin"))->kind, EntryKind::File);
    const auto keys = SectionKeys("Option");
    EXPECT_NE(std::find(keys.begin(), keys.end(), "ShowFiles=1"), keys.end());

    // A drill-down keeps showing files: M:\Alpha\Inner lists deep.bin.
    TreeItem alpha = Child(DriveItem('M'), "Alpha");
    if (!IsOpen(alpha))
        OpenItem(alpha);
    ClickItem(Child(alpha, "Inner"));
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(WaitFor([&] { return HasRow("deep.bin"); }));

    const QPoint below(5, Grid().viewport()->height() - 5);
    const QStringList items = ChooseFromContextMenu(Grid().viewport(), below, "Hide Files");
    EXPECT_TRUE(items.contains("Hide Files")) << items.join("|").toStdString();
    ASSERT_TRUE(WaitFor([&] { return HasRow("..Files"); }));
    EXPECT_FALSE(HasRow("deep.bin"));
    EXPECT_EQ(Frame().Commands().Action(res::ID_SHOW_FILES)->text(), "Show F&iles");

    Frame().Commands().Action(res::ID_SHOW_FILES)->trigger();
    ASSERT_TRUE(WaitFor([&] { return HasRow("deep.bin"); }));
}

// Largest Files lists what find lists, largest first; Move to Trash from its menu asks,
// takes the file away, and the list and the figures behind it lose it with no new scan.
TEST_F(FilesWindowTest, LargestFilesListsFindAndMovesAFileToTheTrash)
{
    fixture::TempDir home;
    fixture::MakeDirs(home / ".local/share");
    const fixture::SavedHome restore;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);

    StartApp();
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());
    const double before = Doc().Results().m_dBranchBytes;

    const std::vector<std::string> expected = FindFiles();
    ASSERT_FALSE(expected.empty());

    std::vector<std::string> listed, after;
    ClickOnBoxes yes("Move to Trash");
    ModalAnswer<CLargestFilesDlg> answer([&](CLargestFilesDlg& dlg) {
        QTreeWidget& list = *dlg.List();
        listed = Listed(dlg);
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            if (list.topLevelItem(i)->text(CLargestFilesDlg::kName) == "a.bin")
                list.setCurrentItem(list.topLevelItem(i));
        dlg.Remove(true);
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            after.push_back(list.topLevelItem(i)->text(CLargestFilesDlg::kName).toStdString());
        dlg.reject();
    });
    QTimer::singleShot(0, [&] { Frame().Commands().OnCommand(res::ID_LARGEST_FILES); });
    ASSERT_TRUE(WaitFor([&] { return answer.runs == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(yes.texts.size(), 1);
    EXPECT_TRUE(yes.texts[0].startsWith("Move \"a.bin\" to the trash?"))
        << yes.texts[0].toStdString();
    EXPECT_EQ(std::count(after.begin(), after.end(), "a.bin"), 0);
    EXPECT_EQ(after.size(), listed.size() - 1);
    struct stat st;
    EXPECT_NE(::lstat((*m_root / "Alpha/a.bin").c_str(), &st), 0);
    EXPECT_EQ(Doc().Results().m_dBranchBytes, before - 500);
}

// When the scan kept too few files to know: Show Files reads the folder, and Largest Files
// walks the branch under its own progress box; both still say what find says.
TEST_F(FilesWindowTest, FewFilesKeptStillGiveExactFilesAndLargestFiles)
{
    StartApp();
    {
        CDocOptions options = Doc().Options();
        options.m_nKeepFiles = 1;
        Doc().SetOptions(options);
    }
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_FALSE(CBranchFiles(Doc()).KeptLargestFiles().bExact);

    std::vector<std::string> listed;
    ModalAnswer<CLargestFilesDlg> answer([&](CLargestFilesDlg& dlg) {
        listed = Listed(dlg);
        dlg.reject();
    });
    Frame().Commands().OnCommand(res::ID_LARGEST_FILES);
    // The walk's end reaches the window through the event loop, so the box is up until then,
    // however short the walk.
    const CProgressDlg* progress = Frame().Files().LargestFilesProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(WaitFor([&] { return answer.runs == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(Frame().Files().LargestFilesProgress(), nullptr);
    EXPECT_EQ(listed, FindFiles());

    OpenItem(DriveItem('M'));
    ClickItem(Child(DriveItem('M'), "Alpha"));
    ASSERT_TRUE(WaitAnyScanEnd());
    Frame().Commands().OnCommand(res::ID_SHOW_FILES);
    ASSERT_TRUE(WaitFor([&] { return HasRow("a.bin"); }));
    EXPECT_EQ(Rows().size(), 2u);  // Inner and a.bin
}

// Beside Size, the other measure: a sparse file of 2,000,000,000 bytes takes nothing on disk
// and a written one its blocks, whether the figures come from the scan's memory or from a walk
// of its own, by byte size ("On Disk") or by space on disk ("Apparent Size"), in the unit
// chosen; every column is in sight at the window's default size.
TEST_F(FilesWindowTest, LargestFilesTellTheOtherMeasure)
{
    fixture::MakeFile(*m_root / "Alpha/sparse.iso", 2'000'000'000);
    fixture::WriteBytes(*m_root / "BETA/written.bin", std::string(10000, 'w'));
    struct stat sparse, written;
    ASSERT_EQ(::stat((*m_root / "Alpha/sparse.iso").c_str(), &sparse), 0);
    ASSERT_EQ(::stat((*m_root / "BETA/written.bin").c_str(), &written), 0);
    ASSERT_EQ(sparse.st_blocks, 0);  // the file system keeps holes
    ASSERT_GT(written.st_blocks, 0);
    const double writtenDisk = double(written.st_blocks) * 512;

    struct Case {
        std::size_t budget;  // 1: memory cannot prove it, the window walks
        bool bDiskUsage;
        int units;
    };
    const Case cases[] = {{platform::kKeptFilesBudget, false, 0},
                          {platform::kKeptFilesBudget, true, 3},
                          {1, false, 2},
                          {1, true, 1}};
    StartApp();
    std::size_t scannedWith = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + (c.bDiskUsage ? " on disk" : " bytes"));
        if (c.budget != scannedWith) {
            {
                CDocOptions options = Doc().Options();
                options.m_nKeepFiles = c.budget;
                Doc().SetOptions(options);
            }
            if (scannedWith == 0)
                ClickItem(DriveItem('M'));
            else
                Frame().Controller().Rescan();
            ASSERT_TRUE(WaitAnyScanEnd());
            scannedWith = c.budget;
        }
        const CDocOptions old = Doc().Options();
        CDocOptions options = old;
        options.m_nUnits = c.units;
        options.m_scan.diskUsage = c.bDiskUsage;
        Doc().SetOptions(options);
        Frame().Controller().ApplyOptions(old);
        ASSERT_TRUE(WaitAnyScanEnd());
        ASSERT_EQ(Doc().Results().m_bDiskUsage, c.bDiskUsage);

        // name: size, other measure
        std::map<std::string, std::pair<QString, QString>> shown;
        QString heading, otherHeader;
        ModalAnswer<CLargestFilesDlg> answer([&](CLargestFilesDlg& dlg) {
            const QTreeWidget& list = *dlg.List();
            heading = dlg.findChild<QLabel*>()->text();
            otherHeader = list.headerItem()->text(CLargestFilesDlg::kOtherSize);
            for (int i = 0; i < list.topLevelItemCount(); ++i) {
                const QTreeWidgetItem& item = *list.topLevelItem(i);
                shown[item.text(CLargestFilesDlg::kName).toStdString()] = {
                    item.text(CLargestFilesDlg::kSize), item.text(CLargestFilesDlg::kOtherSize)};
            }
            for (int column = 0; column < list.columnCount(); ++column)
                EXPECT_TRUE(ColumnInSight(list, column));
            dlg.reject();
        });
        QTimer::singleShot(0, [&] { Frame().Commands().OnCommand(res::ID_LARGEST_FILES); });
        ASSERT_TRUE(
            WaitFor([&] { return answer.runs == 1 && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(heading.endsWith(c.budget == 1 ? "Read from the disk just now."
                                                   : "From the last scan."))
            << heading.toStdString();
        EXPECT_EQ(otherHeader, c.bDiskUsage ? "Apparent Size" : "On Disk");
        const auto text = [this](double d) {
            return QString::fromStdString(Doc().Options().FormatSize(d));
        };
        const auto both = [&](double bytes, double disk) {
            return c.bDiskUsage ? std::pair(text(disk), text(bytes))
                                : std::pair(text(bytes), text(disk));
        };
        EXPECT_EQ(shown["sparse.iso"], both(2'000'000'000, 0));
        EXPECT_EQ(shown["written.bin"], both(10000, writtenDisk));
        EXPECT_EQ(shown.size(), 7u);
    }
}

// At its default size the window shows every column whole, however long the names and the
// folders are and with the scroll bar of a full list: nothing needs a scroll sideways.
TEST_F(FilesWindowTest, LargestFilesShowEveryColumnAtTheDefaultSize)
{
    const QString longFolder = "M:" + QString("\\a folder of a long name").repeated(20);
    const QString longName = QString("a file of a long name ").repeated(10) + ".bin";
    const struct {
        QString name, folder;
    } cases[] = {{"a.bin", "M:\\Alpha"},
                 {"a.bin", longFolder},
                 {longName, "M:\\Alpha"},
                 {longName, longFolder}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " " + std::to_string(c.folder.size()));
        std::vector<CLargestFilesDlg::Row> rows;
        for (int i = 0; i < 100; ++i)
            rows.push_back({"1,200,000,000 bytes", 1.2e9 - i, "1,200,000,000 bytes", 1.2e9 - i,
                            c.name + QString::number(i), c.folder, 1700000000 + i});
        CLargestFilesDlg dlg(nullptr, "The 100 largest files below M:", std::move(rows), true,
                             false);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QApplication::processEvents();
        const QTreeWidget& list = *dlg.List();
        ASSERT_TRUE(list.verticalScrollBar()->isVisible());
        for (int column = 0; column < list.columnCount(); ++column) {
            if (column == CLargestFilesDlg::kName || column == CLargestFilesDlg::kFolder) {
                // These give way, but stay readable.
                const int wanted =
                    static_cast<const QAbstractItemView&>(list).sizeHintForColumn(column);
                EXPECT_GE(list.header()->sectionSize(column),
                          std::min(wanted, list.viewport()->width() / 5))
                    << column;
            } else {
                EXPECT_TRUE(ColumnInSight(list, column));
            }
        }
        EXPECT_LE(list.header()->length(), list.viewport()->width());
        EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    }
}

// A click on the other measure's header sorts by its figure, not its text, and a second
// click the other way round.
TEST_F(FilesWindowTest, LargestFilesSortByTheOtherMeasure)
{
    std::vector<CLargestFilesDlg::Row> rows;
    for (const double disk : {9.0, 100.0, 0.0, 10.0, 4096.0})
        rows.push_back({"5 bytes", 5, QString::number(disk) + " bytes", disk, "f", "M:", 0});
    CLargestFilesDlg dlg(nullptr, "", std::move(rows), true, false);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QTreeWidget& list = *dlg.List();
    QHeaderView& header = *list.header();
    const QPoint onHeader(header.sectionViewportPosition(CLargestFilesDlg::kOtherSize) +
                              header.sectionSize(CLargestFilesDlg::kOtherSize) / 2,
                          header.height() / 2);
    const auto column = [&list] {
        std::vector<double> figures;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            figures.push_back(list.topLevelItem(i)
                                  ->data(CLargestFilesDlg::kOtherSize, Qt::UserRole + 1)
                                  .toDouble());
        return figures;
    };
    const std::vector<double> ascending{0, 9, 10, 100, 4096};
    const std::vector<double> descending(ascending.rbegin(), ascending.rend());
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, onHeader);
    ASSERT_EQ(list.sortColumn(), CLargestFilesDlg::kOtherSize);
    const bool bAscending = header.sortIndicatorOrder() == Qt::AscendingOrder;
    EXPECT_EQ(column(), bAscending ? ascending : descending);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, onHeader);
    EXPECT_EQ(column(), bAscending ? descending : ascending);
}

}  // namespace gui
