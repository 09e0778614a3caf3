// Compare With in the real window: a tree scanned, changed and scanned again, its Change
// column at every level against two independent walks (with the earlier scan written by us
// and by ncdu), gone rows, Sort by Change, the status pane and the pie's tooltip, Stop
// Comparing, Save Comparison, and scan files the window refuses.
#include "GuiFixture.h"

#include "dialogs/CompareDlg.h"
#include "dialogs/HistoryChart.h"
#include "dialogs/HistoryDlg.h"
#include "dialogs/ProgressDlg.h"
#include "document/SavedScans.h"
#include "document/ExportWalk.h"
#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "formats/NcduJson.h"
#include "frame/CompareController.h"
#include "kept/KeptCompare.h"
#include "kept/RememberedScans.h"
#include "kept/ScanSummary.h"
#include "res/QtConvert.h"
#include "res/Resource.h"
#include "results/DisplayName.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QTest>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gui {
namespace {

using Bytes = std::map<std::string, std::uint64_t>;

// A remembered scan's time as the list shows it: to the second.
std::string ListedTime(std::int64_t at)
{
    char when[64] = "";
    const std::time_t t = std::time_t(at);
    std::tm local{};
    ::localtime_r(&t, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return when;
}

std::string Signed(double d)
{
    return (d > 0 ? "+" : d < 0 ? "-" : "") + FormatSize(std::fabs(d), 0);
}

class CompareWindowTest : public WindowTest {
protected:
    // The machine's own remembered scans never show here.
    void SetUp() override
    {
        WindowTest::SetUp();
        platform::UseRememberedScansFolder(m_out / "scans");
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        platform::UseRememberedScansFolder({});
    }
    CResultsModel& Model() const { return Frame().ResultsModel(); }
    CCompareController& Compare() const { return Frame().Compare(); }

    // The earlier scan of folder (relative to M:'s, "" for it) in our scan file.
    std::string Export(const std::string& folder, const std::string& name)
    {
        const std::string file = m_out / name;
        std::string error;
        EXPECT_TRUE(
            WriteNcduExport(file, folder.empty() ? m_root->path() : *m_root / folder, {}, error))
            << error;
        return file;
    }
    void Show(TreeItem item)
    {
        ClickItem(item);
        ASSERT_TRUE(WaitAnyScanEnd());
        // A kept scan file is finished after the figures are shown (slowly under the
        // sanitizers): the last scan file is known only then.
        ASSERT_TRUE(WaitFor([this] { return !Doc().Job().IsFinishingFile(); }));
    }
    // The tree's item of M:\ and the names below it, the items above it opened.
    TreeItem Item(const std::string& rel)
    {
        TreeItem item = DriveItem('M');
        for (const std::string& name : platform::PathNames(rel)) {
            Tree().ExpandItem(item);
            item = Child(item, QString::fromStdString(DisplayName(name)));
            if (!item.isValid()) {
                ADD_FAILURE() << "no row " << name;
                return DriveItem('M');
            }
        }
        return item;
    }
    // Through the command, as the menu does; the read shows its progress box.
    void CompareWith(const std::string& file)
    {
        Compare().m_fnOpenFileDialog = [file] { return QString::fromStdString(file); };
        Frame().Commands().OnCommand(res::ID_COMPARE_WITH);
        EXPECT_TRUE(Doc().IsScanning());
        EXPECT_NE(Compare().ProgressBox(), nullptr);
        ASSERT_TRUE(WaitAnyScanEnd());
        EXPECT_EQ(Compare().ProgressBox(), nullptr);
    }
    // Each row as name, size and change.
    std::multiset<std::string> Rows() const
    {
        std::multiset<std::string> rows;
        for (int row = 0; row < Model().rowCount(); ++row)
            rows.insert(Frame().Grid()->RowName(row) + "|" + Model().SizeText(row).toStdString() +
                        "|" + Model().ChangeText(row).toStdString());
        return rows;
    }
    // The same from two walks of the folder rel: its sub-folders, its loose files, and the
    // folders the earlier walk had and the later one has not.
    std::multiset<std::string> Expected(const std::string& rel) const
    {
        std::multiset<std::string> rows;
        const auto children = [&rel](const Bytes& walk) {
            std::map<std::string, std::uint64_t> out;
            for (const auto& [path, bytes] : walk)
                if (path.rfind(rel.empty() ? "" : rel + "/", 0) == 0 && path.size() > rel.size() &&
                    path.find('/', rel.empty() ? 0 : rel.size() + 1) == std::string::npos)
                    out[path.substr(rel.empty() ? 0 : rel.size() + 1)] = bytes;
            return out;
        };
        const auto then = children(m_then), now = children(m_now);
        for (const auto& [name, bytes] : now) {
            const auto it = then.find(name);
            rows.insert(DisplayName(name) + "|" + FormatSize(double(bytes), 0) + "|" +
                        (it == then.end() ? "new" : Signed(double(bytes) - double(it->second))));
        }
        for (const auto& [name, bytes] : then)
            if (!now.count(name))
                rows.insert(DisplayName(name) + "|" + FormatSize(double(bytes), 0) + "|gone");
        const double own =
            double(fixture::OwnFileBytes(rel.empty() ? m_root->path() : *m_root / rel));
        rows.insert("..Files|" + FormatSize(own, 0) + "|" +
                    Signed(own - double(m_thenOwn.count(rel) ? m_thenOwn.at(rel) : 0)));
        return rows;
    }
    // The tree changed after the earlier scan, and M: scanned in the window.
    void ChangeAndScan()
    {
        m_then = fixture::FolderBytes(m_root->path());
        m_thenOwn[""] = fixture::OwnFileBytes(m_root->path());
        for (const auto& [path, bytes] : m_then)
            m_thenOwn[path] = fixture::OwnFileBytes(*m_root / path);
        fixture::ChangeFolders(m_root->path());
        m_now = fixture::FolderBytes(m_root->path());
        StartApp();
        Show(DriveItem('M'));
    }

    fixture::TempDir m_out;
    Bytes m_then, m_now, m_thenOwn;
};

// Down to every folder and back up: each level's Change column is the difference of the two
// walks, gone folders have rows of their own that the pie leaves out, and no level is walked.
TEST_F(CompareWindowTest, EveryLevelsChangeColumnIsTheDifferenceOfTwoWalks)
{
    fixture::AddFoldersToChange(m_root->path());
    std::vector<std::string> files{Export("", "ours.json")};
    const std::string ncdu = m_out / "ncdu.json";
    if (std::system(
            ("ncdu -o '" + ncdu + "' -x '" + m_root->path() + "' >/dev/null 2>&1").c_str()) == 0)
        files.push_back(ncdu);
    else
        ADD_FAILURE() << "ncdu is not installed: the earlier scan of another tool is not tested";
    ChangeAndScan();
    for (const std::string& file : files) {
        CompareWith(file);
        ASSERT_TRUE(Compare().IsComparing()) << file;
        EXPECT_EQ(Model().columnCount(), 4);
        std::vector<std::string> levels{""};
        for (const auto& [path, bytes] : m_now)
            levels.push_back(path);
        levels.push_back("");  // and back up
        for (const std::string& rel : levels) {
            Show(Item(rel));
            EXPECT_TRUE(Doc().Results().m_bFromKept || rel.empty()) << rel;
            EXPECT_EQ(Rows(), Expected(rel)) << file << " at " << rel;
            // The pie has the entries, and not the folders gone since.
            EXPECT_LE(Frame().Pie()->Slices().size(), Doc().Results().EntryCount()) << rel;
        }
        const int gone = GridRowOf("goes");
        ASSERT_GE(gone, 0);
        EXPECT_EQ(Frame().Grid()->RowEntry(gone), -1);
        EXPECT_EQ(Model().data(Model().index(gone, CResultsModel::kName), Qt::ForegroundRole),
                  QVariant(ToQColor(CResultsModel::kGoneColor)));
        Frame().Commands().OnCommand(res::ID_STOP_COMPARING);
    }
}

// The toggle orders the list by growth, largest first, and back; the pie and the entry
// selected stay as they were.
TEST_F(CompareWindowTest, SortByChangePutsTheLargestGrowthFirstAndLeavesThePie)
{
    fixture::AddFoldersToChange(m_root->path());
    const std::string file = Export("", "then.json");
    ChangeAndScan();
    CompareWith(file);
    const std::vector<pie::Slice> slices = Frame().Pie()->Slices();
    std::vector<std::string> before;
    for (int row = 0; row < Model().rowCount(); ++row)
        before.push_back(Frame().Grid()->RowName(row));
    const int alpha = GridRowOf("Alpha");
    Frame().Grid()->setCurrentIndex(Model().index(alpha, CResultsModel::kName));
    const int selected = Frame().Grid()->SelectedEntry();

    QAction* sort = Frame().Commands().Action(res::ID_SORT_BY_CHANGE);
    ASSERT_TRUE(sort->isEnabled());
    sort->trigger();
    EXPECT_TRUE(sort->isChecked());
    std::vector<std::string> names;
    double last = INFINITY;
    for (int row = 0; row < Model().rowCount(); ++row) {
        names.push_back(Frame().Grid()->RowName(row));
        const QVariant change = Model().index(row, 0).data(CResultsModel::kChangeRole);
        if (!change.isValid())
            continue;  // the free space, which has no earlier figure, would come last
        EXPECT_LE(change.toDouble(), last) << names.back();
        last = change.toDouble();
    }
    // Alpha grew by 5,000 and the moved file: the most; shrinks lost 8,000: the least.
    EXPECT_EQ(names.front(), "Alpha");
    EXPECT_EQ(names.back(), "shrinks");
    EXPECT_NE(names, before);
    EXPECT_EQ(Frame().Grid()->SelectedEntry(), selected);
    EXPECT_EQ(Frame().Pie()->OutlinedEntry(), selected);
    EXPECT_EQ(Frame().Pie()->Slices().size(), slices.size());
    for (std::size_t k = 0; k < slices.size() && k < Frame().Pie()->Slices().size(); ++k)
        EXPECT_EQ(Frame().Pie()->Slices()[k].dEnd, slices[k].dEnd);
    sort->trigger();
    names.clear();
    for (int row = 0; row < Model().rowCount(); ++row)
        names.push_back(Frame().Grid()->RowName(row));
    EXPECT_EQ(names, before);
}

// Stop Comparing gives back the three columns and the entries alone, in their order.
TEST_F(CompareWindowTest, StopComparingGivesBackTheList)
{
    fixture::AddFoldersToChange(m_root->path());
    const std::string file = Export("", "then.json");
    ChangeAndScan();
    std::vector<std::string> parts;
    for (int row = 0; row < Model().rowCount(); ++row)
        parts.push_back(Frame().Grid()->RowName(row));
    ASSERT_EQ(Model().columnCount(), 3);
    EXPECT_FALSE(Frame().Commands().IsCommandEnabled(res::ID_STOP_COMPARING));
    CompareWith(file);
    Frame().Commands().Action(res::ID_SORT_BY_CHANGE)->trigger();
    EXPECT_EQ(Model().rowCount(), int(parts.size()) + 1);  // goes
    EXPECT_FALSE(Compare().StatusText().isEmpty());

    Frame().Commands().OnCommand(res::ID_STOP_COMPARING);
    EXPECT_FALSE(Compare().IsComparing());
    EXPECT_EQ(Model().columnCount(), 3);
    std::vector<std::string> after;
    for (int row = 0; row < Model().rowCount(); ++row)
        after.push_back(Frame().Grid()->RowName(row));
    EXPECT_EQ(after, parts);
    EXPECT_TRUE(Compare().StatusText().isEmpty());
    EXPECT_FALSE(Frame().Commands().Action(res::ID_SORT_BY_CHANGE)->isChecked());
    EXPECT_FALSE(Frame().Commands().IsCommandEnabled(res::ID_SAVE_COMPARISON));
}

// Refresh forgets the figures, and the comparison with them: Stop Comparing, Sort by Change
// and Save Comparison are off, and nothing is said of what changed.
TEST_F(CompareWindowTest, RefreshEndsTheComparison)
{
    fixture::AddFoldersToChange(m_root->path());
    const std::string file = Export("", "then.json");
    ChangeAndScan();
    CompareWith(file);
    ASSERT_TRUE(Compare().IsComparing());
    Frame().Commands().OnCommand(res::ID_REFRESH);
    EXPECT_FALSE(Compare().IsComparing());
    for (const int command :
         {res::ID_STOP_COMPARING, res::ID_SORT_BY_CHANGE, res::ID_SAVE_COMPARISON})
        EXPECT_FALSE(Frame().Commands().Action(command)->isEnabled()) << command;
    EXPECT_TRUE(Compare().StatusText().isEmpty());
    EXPECT_EQ(Model().columnCount(), 3);
}

// The status pane says since when and by how much; the pie's tooltip what the entry changed.
TEST_F(CompareWindowTest, StatusPaneAndTooltipSayWhatChanged)
{
    fixture::AddFoldersToChange(m_root->path());
    const std::string file = Export("", "then.json");
    ChangeAndScan();
    CompareWith(file);
    double then = double(m_thenOwn.at("")), now = double(fixture::OwnFileBytes(m_root->path()));
    for (const auto& [path, bytes] : m_then)
        then += path.find('/') == std::string::npos ? double(bytes) : 0.0;
    for (const auto& [path, bytes] : m_now)
        now += path.find('/') == std::string::npos ? double(bytes) : 0.0;
    const QString status = Compare().StatusText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Compared with the scan of "
                                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d: "))
                    .match(status)
                    .hasMatch())
        << status.toStdString();
    EXPECT_TRUE(
        status.endsWith(QString::fromStdString(": " + Signed(now - then) + " bytes since then")))
        << status.toStdString();
    const int alpha = Frame().Grid()->RowEntry(GridRowOf("Alpha"));
    EXPECT_TRUE(Frame().Pie()->ToolTipText(alpha).endsWith("\n+6,234 bytes since then"))
        << Frame().Pie()->ToolTipText(alpha).toStdString();
    // The new folder, too small for a wedge, lies in the grey area; its change is its own.
    const int added = Frame().Grid()->RowEntry(GridRowOf("new"));
    EXPECT_TRUE(Frame().Pie()->SmallArea().Holds(std::size_t(added)));
    EXPECT_EQ(Frame().ResultsModel().ChangeInWords(added), "new since then");
}

// Save Results keeps its lines while comparing; Save Comparison writes them and then the
// comparison's, and a file that cannot be written is said and left as it was.
TEST_F(CompareWindowTest, SaveComparisonWritesTheResultsThenWhatChanged)
{
    fixture::AddFoldersToChange(m_root->path());
    const std::string file = Export("", "then.json");
    ChangeAndScan();
    CompareWith(file);
    const std::string results = m_out / "results.txt";
    const std::string comparison = m_out / "comparison.txt";
    Frame().Commands().m_fnSaveFileDialog = [&](const QString&) {
        return QString::fromStdString(results);
    };
    Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);
    const std::string parts = BuildExportText(Doc().Results(), 0);
    EXPECT_EQ(fixture::ReadBytes(results), parts);

    QString offered;
    Frame().Commands().m_fnSaveFileDialog = [&](const QString& strDefault) {
        offered = strDefault;
        return QString::fromStdString(comparison);
    };
    Frame().Commands().OnCommand(res::ID_SAVE_COMPARISON);
    EXPECT_EQ(offered.toStdString(), comparison);  // beside the results saved last
    const std::string text = fixture::ReadBytes(comparison);
    ASSERT_EQ(text.substr(0, parts.size()), parts);
    const std::string extra = text.substr(parts.size());
    EXPECT_EQ(extra.rfind("\r\n" + Compare().StatusText().toStdString() + "\r\n", 0), 0u) << extra;
    for (const std::string& line : {"Alpha\t+6,234\t4,500\r\n", "goes\tgone\t700\r\n",
                                    "new\tnew\t0\r\n", "shrinks\t-8,000\t9,000\r\n"})
        EXPECT_NE(extra.find(line), std::string::npos) << line << extra;

    MessageBoxAnswerer answers;
    Frame().Commands().m_fnSaveFileDialog = [&](const QString&) {
        return QString::fromStdString(m_out / "missing/comparison.txt");
    };
    Frame().Commands().OnCommand(res::ID_SAVE_COMPARISON);
    ASSERT_TRUE(WaitFor([&] { return !answers.texts.empty(); }));
    EXPECT_TRUE(answers.texts.front().startsWith("The comparison could not be saved to "));
    EXPECT_FALSE(std::filesystem::exists(m_out / "missing"));
}

// A scan of a folder that neither is nor holds the branch shown is refused with a message;
// one of a folder above it is taken, and a level above the earlier scan's folder says it has
// no figures there rather than guess.
TEST_F(CompareWindowTest, AScanOfAnotherBranchIsRefusedWithAMessage)
{
    const std::string alpha = Export("Alpha", "alpha.json");
    fixture::WriteBytes(m_out / "broken.json", "[1,2,{},[{\"name\":\"/x\"},");
    StartApp();
    MessageBoxAnswerer answers;
    for (const std::string& shown : {std::string("BETA"), std::string()}) {
        Show(Item(shown));
        CompareWith(alpha);
        ASSERT_TRUE(WaitFor([&] { return !answers.texts.empty(); })) << shown;
        const QString text = answers.texts.back();
        EXPECT_TRUE(text.contains(
            "is a scan of " + QString::fromStdString(platform::ResolvedPath(*m_root / "Alpha"))))
            << text.toStdString();
        EXPECT_TRUE(text.contains("which neither is nor holds")) << text.toStdString();
        EXPECT_FALSE(Compare().IsComparing());
        answers.texts.clear();
    }
    Show(Item("Alpha/Inner"));
    CompareWith(alpha);
    EXPECT_TRUE(answers.texts.empty());
    ASSERT_TRUE(Compare().IsComparing());
    EXPECT_EQ(Model().ChangeText(GridRowOf("..Files")), "0");
    Show(Item(""));
    EXPECT_EQ(Compare().StatusText(),
              "The scan of " + QString::fromStdString(ScanDate(Compare().Earlier()->nScannedAt)) +
                  " holds no figures for M:");
    for (int row = 0; row < Model().rowCount(); ++row)
        EXPECT_EQ(Model().ChangeText(row), QString()) << row;

    // A file that cannot be read: said, and the comparison shown stays.
    CompareWith(m_out / "broken.json");
    ASSERT_TRUE(WaitFor([&] { return !answers.texts.empty(); }));
    EXPECT_TRUE(answers.texts.back().startsWith(QString::fromStdString(
        "The scan file " + (m_out / "broken.json") + " could not be opened:")))
        << answers.texts.back().toStdString();
    EXPECT_TRUE(Compare().IsComparing());
}

// Remembered scans of the branch shown and of the folders above it make a short list,
// newest first; the one chosen is compared with, and Other File... asks for a file.
TEST_F(CompareWindowTest, ARememberedScanIsChosenFromAShortList)
{
    const std::string scans = m_out / "scans";
    fixture::MakeDirs(scans);
    const auto remember = [&](const std::string& folder, const std::string& branch,
                              std::int64_t at) {
        const std::string file = scans + "/" + platform::RememberedScanName(branch, at);
        std::string error;
        EXPECT_TRUE(
            WriteNcduExport(file, folder.empty() ? m_root->path() : *m_root / folder, {}, error))
            << error;
        return file;
    };
    const std::string drive = remember("", "M:", 1700000000);
    const std::string alpha = remember("Alpha", "M:\\Alpha", 1700000100);
    remember("BETA", "M:\\BETA", 1700000200);
    StartApp();
    Show(Item("Alpha"));

    std::vector<std::string> listed;
    ModalAnswer<CCompareDlg> pick([&](CCompareDlg& dlg) {
        QTreeWidget& list = *dlg.List();
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            listed.push_back(list.topLevelItem(i)->text(0).toStdString() + " " +
                             list.topLevelItem(i)->text(1).toStdString());
        list.setCurrentItem(list.topLevelItem(1));
        for (QPushButton* button : dlg.findChildren<QPushButton*>())
            if (button->text() == "Compare")
                button->click();
    });
    Frame().Commands().OnCommand(res::ID_COMPARE_WITH);
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(pick.runs, 1);
    EXPECT_EQ(listed, (std::vector<std::string>{"M:\\Alpha " + ListedTime(1700000100),
                                                "M: " + ListedTime(1700000000)}));
    ASSERT_TRUE(Compare().IsComparing());
    EXPECT_EQ(Compare().Earlier()->strFile, drive);
    EXPECT_EQ(Model().ChangeText(GridRowOf("Inner")), "0");

    // Other File... goes to the file dialog.
    bool asked = false;
    Compare().m_fnOpenFileDialog = [&] {
        asked = true;
        return QString::fromStdString(alpha);
    };
    ModalAnswer<CCompareDlg> other([](CCompareDlg& dlg) {
        for (QPushButton* button : dlg.findChildren<QPushButton*>())
            if (button->text() == "Other File...")
                button->click();
    });
    Frame().Commands().OnCommand(res::ID_COMPARE_WITH);
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_TRUE(asked);
    EXPECT_EQ(Compare().Earlier()->strFile, alpha);
}

// With every scan kept, the scan whose figures are shown (here drilled into from the last
// walk's totals) is not offered: it would compare with itself. Each row tells its branch's
// size and files (of a scan of this session, and of an earlier one read from its file), and
// Enter compares with the row that is current.
TEST_F(CompareWindowTest, TheListLeavesOutTheScanShownAndTellsEachBranchsSizeAndFiles)
{
    fixture::SetProfile("Option", "RememberScans", "1");
    const std::string scans = m_out / "scans";
    fixture::MakeDirs(scans);
    const std::string earlier = scans + "/" + platform::RememberedScanName("M:", 1700000007);
    std::string error;
    ASSERT_TRUE(WriteNcduExport(earlier, m_root->path(), {}, error)) << error;
    StartApp();
    const auto figures = [this] {
        const int units = Doc().Options().m_nUnits;
        return FormatSize(Doc().Results().m_dBranchBytes, units) + " " +
               FormatSize(double(Doc().Results().m_nFileCount), 0);
    };
    Show(Item("Alpha"));  // a walk of its own
    const std::string alphaFile = Doc().SavedScans().LastScanFile();
    ASSERT_FALSE(alphaFile.empty());
    const std::string alpha = figures();
    Show(DriveItem('M'));
    const std::string drive = figures();
    const std::string shownFile = Doc().SavedScans().LastScanFile();
    ASSERT_NE(shownFile, alphaFile);
    Show(Item("Alpha"));  // from the walk of M:, whose file is the scan shown
    ASSERT_EQ(Doc().SavedScans().LastScanFile(), shownFile);

    std::vector<std::string> listed;
    ModalAnswer<CCompareDlg> pick([&](CCompareDlg& dlg) {
        QTreeWidget& list = *dlg.List();
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem& row = *list.topLevelItem(i);
            listed.push_back(row.text(0).toStdString() + " " + row.text(1).toStdString() + " " +
                             row.text(2).toStdString() + " " + row.text(3).toStdString());
        }
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_Return);
    });
    Frame().Commands().OnCommand(res::ID_COMPARE_WITH);
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_EQ(pick.runs, 1);
    std::int64_t alphaAt = 0;
    for (const platform::RememberedScan& scan : platform::ListRememberedScans(scans))
        if (scan.path == alphaFile)
            alphaAt = scan.scannedAt;
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "M:\\Alpha " + ListedTime(alphaAt) + " " + alpha,
                          "M: " + ListedTime(1700000007) + " " + drive,
                      }));
    ASSERT_TRUE(Compare().IsComparing());
    EXPECT_EQ(Compare().Earlier()->strFile, alphaFile);
    EXPECT_EQ(Model().ChangeText(GridRowOf("Inner")), "0");
}

// The earlier scan holds both measures: switched to space on disk, the comparison follows at
// once. Hidden folders counted otherwise are another count: not set beside it, and said so.
TEST_F(CompareWindowTest, TheComparisonFollowsTheMeasureButNotAnotherCount)
{
    const std::string file = Export("", "then.json");
    StartApp();
    Show(DriveItem('M'));
    CompareWith(file);
    ASSERT_TRUE(Compare().IsComparing());
    EXPECT_EQ(Model().ChangeText(GridRowOf("Alpha")), "0");
    const auto apply = [this](const std::function<void(CDocOptions&)>& change) {
        const CDocOptions old = Doc().Options();
        CDocOptions now = old;
        change(now);
        Doc().SetOptions(now);
        Frame().Controller().ApplyOptions(old);
        ASSERT_TRUE(WaitAnyScanEnd());
        ASSERT_TRUE(Doc().HaveResults());
    };
    apply([](CDocOptions& o) { o.m_scan.diskUsage = true; });
    ASSERT_TRUE(Doc().Results().m_bDiskUsage);
    EXPECT_EQ(Model().ChangeText(GridRowOf("Alpha")), "0");
    EXPECT_FALSE(Compare().StatusText().contains("another measure"))
        << Compare().StatusText().toStdString();

    apply([](CDocOptions& o) { o.m_scan.skipDotFolders = true; });
    EXPECT_TRUE(Compare().StatusText().endsWith(
        " was read by another measure than the figures shown: choose Compare With... again"))
        << Compare().StatusText().toStdString();
    for (int row = 0; row < Model().rowCount(); ++row)
        EXPECT_EQ(Model().ChangeText(row), QString()) << row;
}

// The figures shown stay while the earlier scan is read; Stop in its box ends the read with
// no message and no comparison.
TEST_F(CompareWindowTest, AStoppedReadLeavesTheFiguresAsTheyWere)
{
    // Large enough that the read takes several buffers: the stop is seen at the first.
    std::string big = R"([1,2,{},[{"name":")" + m_root->path() + R"("})";
    for (int i = 0; i < 200000; ++i)
        big += R"(,{"name":"file number )" + std::to_string(i) + R"(","asize":1})";
    big += "]]";
    fixture::WriteBytes(m_out / "big.json", big);
    StartApp();
    Show(DriveItem('M'));
    const std::multiset<std::string> before = Rows();
    MessageBoxAnswerer answers;
    Frame().Compare().CompareWith(m_out / "big.json");
    ASSERT_NE(Compare().ProgressBox(), nullptr);
    EXPECT_EQ(Rows(), before);  // the list keeps the figures while the file is read
    for (QPushButton* button : Compare().ProgressBox()->findChildren<QPushButton*>())
        button->click();
    ASSERT_TRUE(WaitAnyScanEnd());
    QTest::qWait(50);
    EXPECT_TRUE(answers.texts.empty()) << answers.texts.front().toStdString();
    EXPECT_FALSE(Compare().IsComparing());
    EXPECT_EQ(Compare().ProgressBox(), nullptr);
    EXPECT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(Frame().Commands().IsCommandEnabled(res::ID_COMPARE_WITH));
}

// The commands follow the window by themselves: after each step of a scan, a comparison and
// Stop Comparing, every action here is on or off (and Sort by Change checked or not) as that
// step leaves it, read straight from the action with nothing asked to bring it up to date.
TEST_F(CompareWindowTest, CommandsFollowAScanAComparisonAndStopComparing)
{
    fixture::AddFoldersToChange(m_root->path());
    const std::string file = Export("", "then.json");
    fixture::ChangeFolders(m_root->path());
    StartApp();
    Compare().m_fnOpenFileDialog = [file] { return QString::fromStdString(file); };

    enum { kStarted, kScanning, kScanned, kReading, kComparing, kSorted, kStopped, kSteps };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"started", [] {}},
        {"scanning", [&] { ClickItem(DriveItem('M')); }},
        {"scanned",
         [&] {
             ASSERT_TRUE(WaitAnyScanEnd());
             ASSERT_TRUE(WaitFor([this] { return !Doc().Job().IsFinishingFile(); }));
         }},
        {"reading", [&] { Frame().Commands().OnCommand(res::ID_COMPARE_WITH); }},
        {"comparing", [&] { ASSERT_TRUE(WaitAnyScanEnd()); }},
        {"sorted", [&] { Frame().Commands().OnCommand(res::ID_SORT_BY_CHANGE); }},
        {"stopped", [&] { Frame().Commands().OnCommand(res::ID_STOP_COMPARING); }},
    };
    ASSERT_EQ(steps.size(), std::size_t(kSteps));
    struct Row {
        int command;
        std::array<int, kSteps> enabled;  // started, scanning, scanned, reading, comparing,
                                          // sorted, stopped
    };
    const std::vector<Row> rows = {
        {res::ID_RESCAN, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_REFRESH, {1, 0, 1, 0, 1, 1, 1}},
        {res::ID_OPTIONS_SETTINGS, {1, 0, 1, 0, 1, 1, 1}},
        {res::ID_OPEN_SCAN_FILE, {1, 0, 1, 0, 1, 1, 1}},
        {res::ID_OPEN_REMOTE_FOLDER, {1, 0, 1, 0, 1, 1, 1}},
        {res::ID_SHOW_RESULTS, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_SAVE_RESULTS, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_SAVE_SCAN_FILE, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_FILE_PRINT, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_FILE_PRINT_DIRECT, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_SHOW_FILES, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_LARGEST_FILES, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_COMPARE_WITH, {0, 0, 1, 0, 1, 1, 1}},
        {res::ID_SAVE_COMPARISON, {0, 0, 0, 0, 1, 1, 0}},
        {res::ID_STOP_COMPARING, {0, 0, 0, 0, 1, 1, 0}},
        {res::ID_SORT_BY_CHANGE, {0, 0, 0, 0, 1, 1, 0}},
        {res::ID_EDIT_UNDO, {0, 0, 0, 0, 0, 0, 0}},
        {res::ID_APP_EXIT, {1, 1, 1, 1, 1, 1, 1}},
    };
    const std::array<int, kSteps> sorted = {0, 0, 0, 0, 0, 1, 0};
    for (int step = 0; step < kSteps; ++step) {
        const auto& [what, act] = steps[std::size_t(step)];
        act();
        ASSERT_EQ(Doc().IsScanning(), step == kScanning || step == kReading) << what;
        for (const Row& row : rows) {
            const QAction* action = Frame().Commands().Action(row.command);
            ASSERT_NE(action, nullptr) << row.command;
            EXPECT_EQ(action->isEnabled(), bool(row.enabled[std::size_t(step)]))
                << what << ": " << action->objectName().toStdString();
        }
        EXPECT_EQ(Frame().Commands().Action(res::ID_SORT_BY_CHANGE)->isChecked(),
                  bool(sorted[std::size_t(step)]))
            << what;
    }
    EXPECT_FALSE(Compare().IsComparing());
}

// History... over two remembered scans of the drive (kept before summaries were written, so
// read once): the folder shown has the drive's figures for it, and two points chosen open
// the newer scan as a drive of its own, compared with the older.
TEST_F(CompareWindowTest, HistoryShowsTheBranchOverItsScansAndComparesTwoChosen)
{
    const std::string scans = m_out / "scans";
    fixture::MakeDirs(scans);
    const auto remember = [&](std::int64_t at) {
        const std::string file = scans + "/" + platform::RememberedScanName("M:", at);
        std::string error;
        EXPECT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
        return file;
    };
    const std::string older = remember(1700000000);
    fixture::MakeFile(*m_root / "Alpha/grown", 5000);
    const std::string newer = remember(1700003600);
    StartApp();
    Show(Item("Alpha"));

    std::vector<std::optional<std::uint64_t>> alpha;
    ModalAnswer<CHistoryDlg> pick([&](CHistoryDlg& dlg) {
        ASSERT_TRUE(WaitFor([&] { return dlg.Loaded(); }));
        const CHistoryChart& chart = *dlg.Chart();
        for (const auto& point : chart.AllSeries().at(0).points)
            alpha.push_back(point.value);
        for (const int i : {0, 1})
            if (const auto at = chart.PointAt(0, i))
                QTest::mouseClick(dlg.Chart(), Qt::LeftButton, {}, at->toPoint());
        dlg.CompareButton()->click();
    });
    Frame().Commands().OnCommand(res::ID_HISTORY);
    EXPECT_EQ(pick.runs, 1);
    ASSERT_EQ(alpha.size(), 2u);
    ASSERT_TRUE(alpha[0] && alpha[1]);
    EXPECT_EQ(*alpha[1] - *alpha[0], 5000u);
    EXPECT_TRUE(std::filesystem::exists(platform::SummaryPathFor(older)));
    ASSERT_TRUE(WaitFor([&] { return Compare().IsComparing(); }, 20000));
    EXPECT_EQ(Compare().Earlier()->strFile, older);
    ASSERT_FALSE(Doc().ScanFileDrives().ScanFiles().empty());
    EXPECT_EQ(Doc().ScanFileDrives().ScanFiles().back().path, newer);
    EXPECT_EQ(Model().ChangeText(GridRowOf("Alpha")), "+5,000");
}

}  // namespace
}  // namespace gui
