// Scan files and odd names in the real window: the read with its progress box, the entry
// actions that offer only what is true, the second of two same-named folders, a letter
// taken by a drive, and names that are not UTF-8.
#include "GuiFixture.h"

#include "document/ExportWalk.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "res/Resource.h"
#include "results/DisplayName.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <unistd.h>

namespace gui {
namespace {

class ScanFileWindowTest : public WindowTest {
protected:
    // The centre of the list's row of that shown name; the index-th of several.
    QPoint RowOf(const std::string& shown, int index = 0)
    {
        CGridView& grid = *Frame().Grid();
        for (int i = 0; i < grid.RowCount(); ++i)
            if (grid.RowName(i) == shown && index-- == 0)
                return grid.visualRect(grid.model()->index(i, CGridView::kName)).center();
        return {-1, -1};
    }
    // Opens the scan file through the command and waits for its read.
    void OpenScanFile(const std::string& path)
    {
        Frame().Commands().OpenScanFile(path);
        EXPECT_TRUE(Doc().IsScanning());
        EXPECT_NE(Frame().Controller().ProgressBox(), nullptr);  // the read shows its progress
        ASSERT_TRUE(WaitAnyScanEnd());
        EXPECT_EQ(Frame().Controller().ProgressBox(), nullptr);
    }
};

// A scan file's folders are of the machine it was made on: their entries offer the
// drive-letter path only, never a local path made of the file's names.
TEST_F(ScanFileWindowTest, AScanFilesEntriesOfferOnlyTheirDriveLetterPath)
{
    const fixture::TempDir out;
    const std::string file = out / "m.json";
    std::string error;
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    StartApp();
    OpenScanFile(file);
    ASSERT_EQ(Doc().GetBranch(), "Z:");
    QWidget* rows = Frame().Grid()->viewport();
    const QStringList items = ChooseFromContextMenu(rows, RowOf("Alpha"));
    EXPECT_TRUE(items.contains("Copy Drive-Letter Path")) << items.join('|').toStdString();
    EXPECT_FALSE(items.contains("Copy Path")) << items.join('|').toStdString();
    EXPECT_FALSE(items.contains("Open in File Manager")) << items.join('|').toStdString();
    ChooseFromContextMenu(rows, RowOf("Alpha"), "Copy Drive-Letter Path");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Z:\\Alpha");
}

// Standard input holds the bytes while the object lives (they must fit a pipe's buffer).
class StdinHolding {
public:
    explicit StdinHolding(const std::string& bytes) : m_saved(::dup(STDIN_FILENO))
    {
        int fds[2];
        if (m_saved < 0 || ::pipe(fds) != 0)
            return;
        ok = ::write(fds[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
    }
    ~StdinHolding()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDIN_FILENO);
            ::close(m_saved);
        }
    }
    bool ok = false;

private:
    int m_saved;
};

// A compressed scan from standard input, as "... | tallymap --open -" gives it, is a drive
// that says where it came from; ReScan keeps its figures and says why it cannot read it again.
TEST_F(ScanFileWindowTest, ReScanOfStandardInputKeepsTheFiguresAndSaysWhy)
{
    const fixture::TempDir out;
    const std::string file = out / "m.json.gz";
    std::string error;
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    const StdinHolding in(fixture::ReadBytes(file));
    ASSERT_TRUE(in.ok);
    StartApp();
    OpenScanFile(std::string(formats::kStandardInput));
    ASSERT_EQ(Doc().GetBranch(), "Z:");
    ASSERT_TRUE(Doc().HaveResults());
    const double bytes = Doc().Results().m_dBranchBytes;
    EXPECT_GT(bytes, 0.0);
    const QModelIndexList drives =
        Tree().model()->match(Tree().model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Z:"),
                              -1, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(drives.size(), 1);
    EXPECT_TRUE(ToolTip(drives[0]).contains(QStringLiteral(">standard input (scan file of ")))
        << ToolTip(drives[0]).toStdString();
    {
        MessageBoxAnswerer answer;
        Frame().Commands().OnCommand(res::ID_RESCAN);
        ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); }));
        EXPECT_EQ(answer.texts.front(), kStandardInputOnceText);
    }
    EXPECT_FALSE(Doc().IsScanning());
    ASSERT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, bytes);
}

// Double-clicking the second of two folders of one name shows the second, in the views and
// in the tree.
TEST_F(ScanFileWindowTest, DoubleClickOnTheSecondOfTwoSameNamedFoldersShowsTheSecond)
{
    const fixture::TempDir out;
    const std::string file = out / "dup.json";
    fixture::WriteBytes(file, "[1,2,{},[{\"name\":\"/d\"},"
                              "[{\"name\":\"dup\"},{\"name\":\"f\",\"asize\":100},"
                              "[{\"name\":\"one\"}]],"
                              "[{\"name\":\"dup\"},{\"name\":\"g\",\"asize\":700},"
                              "[{\"name\":\"two\"}]]]]");
    StartApp();
    OpenScanFile(file);
    const struct {
        int row;  // of the two "dup" rows, largest first
        double bytes;
        const char* child;
    } cases[] = {{0, 700, "two"}, {1, 100, "one"}};
    for (const auto& c : cases) {
        ClickItem(DriveItem('Z'));
        ASSERT_TRUE(WaitAnyScanEnd());
        const QPoint at = RowOf("dup", c.row);
        ASSERT_GE(at.y(), 0);
        QTest::mouseDClick(Frame().Grid()->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(WaitFor([&] { return Doc().GetBranch() == "Z:\\dup"; }));
        ASSERT_TRUE(WaitAnyScanEnd());
        EXPECT_EQ(Doc().Results().m_dBranchBytes, c.bytes) << c.row;
        TreeItem item = Current();
        ASSERT_TRUE(item.isValid());
        OpenItem(item);
        ASSERT_EQ(Rows(item), 1) << c.row;
        EXPECT_EQ(Text(Row(item, 0)), c.child);
    }
}

// A scan file may name a folder "", "." or "..", which no directory can: each is a folder of
// its own in the tree, shown with a name to see, and opens to its own figures and folders.
TEST_F(ScanFileWindowTest, FoldersNamedEmptyDotAndDotDotOpenFromTheTree)
{
    const fixture::TempDir out;
    const std::string file = out / "odd.json";
    fixture::WriteBytes(file, "[1,2,{},[{\"name\":\"/d\"},"
                              "[{\"name\":\"\"},{\"name\":\"f\",\"asize\":300},"
                              "[{\"name\":\"in\"},{\"name\":\"g\",\"asize\":50}]],"
                              "[{\"name\":\".\"},{\"name\":\"h\",\"asize\":700}],"
                              "[{\"name\":\"..\"},{\"name\":\"k\",\"asize\":900}],"
                              "{\"name\":\"loose\",\"asize\":4}]]");
    StartApp();
    OpenScanFile(file);
    TreeItem drive = DriveItem('Z');
    if (!IsOpen(drive))
        OpenItem(drive);
    ASSERT_EQ(Rows(drive), 3);
    const auto item = [&](const std::string& found) -> TreeItem {
        for (int i = 0; i < Rows(drive); ++i)
            if (Tree().Model().FoundName(Row(drive, i)) == found)
                return Row(drive, i);
        return {};
    };
    const struct {
        std::string name;
        double bytes;
        int folders;
    } cases[] = {{"", 350, 1}, {".", 700, 0}, {"..", 900, 0}};
    QStringList shown;
    for (const auto& c : cases) {
        TreeItem at = item(c.name);
        ASSERT_TRUE(at.isValid()) << '"' << c.name << '"';
        EXPECT_FALSE(Text(at).trimmed().isEmpty()) << '"' << c.name << '"';
        shown.push_back(Text(at));
        ClickItem(at);
        ASSERT_TRUE(WaitFor([&] { return Current() == at; })) << c.name;
        ASSERT_TRUE(WaitAnyScanEnd());
        ASSERT_TRUE(Doc().HaveResults());
        EXPECT_EQ(Doc().Results().m_branch, platform::BranchPath({'Z', {c.name}}))
            << '"' << c.name << '"';
        EXPECT_EQ(Doc().Results().m_dBranchBytes, c.bytes) << '"' << c.name << '"';
        if (c.folders == 0) {
            EXPECT_FALSE(HasArrow(at)) << c.name;
            continue;
        }
        OpenItem(at);
        EXPECT_EQ(Rows(at), c.folders) << '"' << c.name << '"';
    }
    shown.removeDuplicates();
    EXPECT_EQ(shown.size(), 3) << shown.join('|').toStdString();
    // The folder inside the nameless one opens too: its branch keeps the "" on the way.
    TreeItem inner = Row(item(""), 0);
    ASSERT_TRUE(inner.isValid());
    ClickItem(inner);
    ASSERT_TRUE(WaitFor([&] { return Current() == inner; }));
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 50);
    // And so it does from its row in the size list, where it was taken for a pseudo-entry.
    ClickItem(drive);
    ASSERT_TRUE(WaitAnyScanEnd());
    const QPoint row = RowOf(DisplayName(""));
    ASSERT_GE(row.y(), 0);
    QTest::mouseDClick(Frame().Grid()->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(WaitFor([&] { return Current() == item(""); }));
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 350);
}

// A drive pinned to the scan file's letter, then Refresh: one item per letter, the scan file
// on the next free one.
TEST_F(ScanFileWindowTest, RefreshMovesAScanFileWhoseLetterADriveTook)
{
    const fixture::TempDir out;
    const std::string file = out / "m.json";
    std::string error;
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    StartApp();
    OpenScanFile(file);
    ASSERT_TRUE(DriveItem('Z').isValid());
    fixture::PinDrive('Z', out.path(), "fixed");
    Frame().Controller().Refresh();
    int zItems = 0;
    for (int i = 0; i < Rows(Tree().Desktop()); ++i)
        zItems += Text(Row(Tree().Desktop(), i)) == "Z:";
    EXPECT_EQ(zItems, 1);
    TreeItem y = DriveItem('Y');
    ASSERT_TRUE(y.isValid());
    EXPECT_TRUE(ToolTip(y).contains("scan file of")) << ToolTip(y).toStdString();
    ClickItem(y);
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(Doc().GetBranch(), "Y:");
    EXPECT_TRUE(Doc().HaveResults());
}

// A folder named with bytes that are not UTF-8: the file manager gets a URL of those very
// bytes, and Copy Path says it cannot copy them as text rather than copy another path.
TEST_F(ScanFileWindowTest, ANameThatIsNotUtf8OpensItselfAndIsNotCopiedAsAnother)
{
    const std::string odd = "\xff\xfe";
    fixture::MakeDirs(*m_root / odd);
    fixture::MakeFile(*m_root / odd + "/x", 2000);
    fixture::MakeDirs(*m_root / "\xef\xbf\xbd\xef\xbf\xbd");  // what U+FFFD U+FFFD would name
    StartApp();
    ClickItem(DriveItem('M'));
    ASSERT_TRUE(WaitScanEnd());
    QTest::qWait(20);
    QWidget* rows = Frame().Grid()->viewport();
    const QPoint at = RowOf(DisplayName(odd));
    ASSERT_GE(at.y(), 0);
    {
        FileManagerStandIn fileManager(Frame().Commands());
        ASSERT_TRUE(fileManager.Ready());
        ChooseFromContextMenu(rows, at, "Open in File Manager");
        ASSERT_TRUE(WaitFor([&] { return !fileManager.calls.empty(); }));
        ASSERT_EQ(fileManager.calls[0].uris.size(), 1);
        const QByteArray encoded = fileManager.calls[0].uris[0].toLatin1();
        EXPECT_TRUE(encoded.startsWith("file:///")) << encoded.toStdString();
        EXPECT_TRUE(encoded.endsWith("/%FF%FE")) << encoded.toStdString();
        EXPECT_EQ(QByteArray::fromPercentEncoding(encoded.mid(7)).toStdString(), *m_root / odd);
    }
    QGuiApplication::clipboard()->setText("before");
    MessageBoxAnswerer answer;
    ChooseFromContextMenu(rows, at, "Copy Path");
    ASSERT_TRUE(WaitFor([&] { return !answer.texts.empty(); }));
    EXPECT_TRUE(answer.texts[0].contains("cannot be copied as text"))
        << answer.texts[0].toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

}  // namespace
}  // namespace gui
