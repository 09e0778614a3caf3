// Show Files and Largest Files through the real window.
#include "GuiFixture.h"

#include "dialogs/LargestFilesDlg.h"
#include "dialogs/ProgressDlg.h"
#include "document/TallymapDoc.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "frame/ScanController.h"
#include "res/Resource.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// A double-click on "..Files" lists the files one by one and remembers it; the background's
// menu hides them again; the View menu's command shows them once more.
TEST_F(FilesWindowTest, ShowAndHideFilesFromTheListAndTheMenu)
{
    ShowAlpha();
    const int files = GridRowOf("..Files");
    ASSERT_GE(files, 0);
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, GridRowRect(files).center());
    ASSERT_TRUE(WaitFor([&] { return HasRow("a.bin"); }));
    EXPECT_FALSE(HasRow("..Files"));
    EXPECT_EQ(Doc().Results().Entry(GridRowOf("a.bin"))->kind, EntryKind::File);
    const auto keys = SectionKeys("Option");
    EXPECT_NE(std::find(keys.begin(), keys.end(), "ShowFiles=1"), keys.end());

    // A drill-down keeps showing files: M:\Alpha\Inner lists deep.bin.
    QTreeWidgetItem* alpha = Child(DriveItem('M'), "Alpha");
    if (!alpha->isExpanded())  // the double-click opened it, as a pick of no folder does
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
    Doc().SetKeptFilesBudgetForTest(1);
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_FALSE(Doc().KeptLargestFiles().bExact);

    std::vector<std::string> listed;
    ModalAnswer<CLargestFilesDlg> answer([&](CLargestFilesDlg& dlg) {
        listed = Listed(dlg);
        dlg.reject();
    });
    Frame().Commands().OnCommand(res::ID_LARGEST_FILES);
    // The walk's end reaches the window through the event loop, so the box is up until then,
    // however short the walk.
    const CProgressDlg* progress = Frame().Controller().LargestFilesProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(WaitFor([&] { return answer.runs == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(Frame().Controller().LargestFilesProgress(), nullptr);
    EXPECT_EQ(listed, FindFiles());

    OpenItem(DriveItem('M'));
    ClickItem(Child(DriveItem('M'), "Alpha"));
    ASSERT_TRUE(WaitAnyScanEnd());
    Frame().Commands().OnCommand(res::ID_SHOW_FILES);
    ASSERT_TRUE(WaitFor([&] { return HasRow("a.bin"); }));
    EXPECT_EQ(Rows().size(), 2u);  // Inner and a.bin
}

}  // namespace gui
