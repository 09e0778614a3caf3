// The pie and the size list after a scan: what they paint, and drilling down by a
// double-click on a wedge or a row.
#include "GuiFixture.h"

#include "document/TallymapDoc.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "res/Resource.h"
#include "settings/Profile.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/TallymapView.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolTip>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace gui {
namespace {

QColor ToQColor(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor PixelAt(const QImage& image, QPoint at) { return QColor(image.pixel(at)); }

// Counts the pick messages that reach the tree.
class PickCounter : public QObject {
public:
    explicit PickCounter(QObject& tree) : m_tree(tree) { m_tree.installEventFilter(this); }
    ~PickCounter() override { m_tree.removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const int type = int(e->type());
        if (watched == &m_tree &&
            (type == QEvent::User + UM_PIEPICK || type == QEvent::User + UM_GRIDPICK))
            ++count;
        return false;
    }

private:
    QObject& m_tree;
};

class ViewsTest : public WindowTest {
protected:
    CPieView& Pie() const { return *Frame().Pie(); }
    CGridView& Grid() const { return *Frame().Grid(); }

    template <typename T>
    void SetOption(T CDocOptions::*option, T value)
    {
        const CDocOptions old = Doc().Options();
        CDocOptions options = old;
        options.*option = value;
        Doc().SetOptions(options);
        Frame().Controller().ApplyOptions(old);
    }

    // A click on the item, or ReScan when it is selected already; a folder the last scan
    // walked shows from its totals at once.
    void Scan(TreeItem item)
    {
        if (Current() == item)
            Frame().Controller().Rescan();
        else
            ClickItem(item);
        ASSERT_TRUE(WaitAnyScanEnd());
        ASSERT_TRUE(Doc().HaveResults());
        QTest::qWait(20);  // the views repaint from the finished document
    }

    // A point on the pie at angle degrees, counter-clockwise from 3 o'clock, at a share of
    // the radius.
    QPoint PiePoint(const CPieView& pie, double degrees, double share = 0.5) const
    {
        const pie::PieGeometry& g = pie.Geometry();
        const double r = degrees * std::numbers::pi / 180.0;
        const double d = (g.m_nRadius - 1) * share;
        return QPoint(g.m_ptCenter.x + int(std::lround(std::cos(r) * d)),
                      g.m_ptCenter.y - int(std::lround(std::sin(r) * d)));
    }

    QRect RowRect(int row) const { return GridRowRect(row); }

    int RowOf(const std::string& name) const { return GridRowOf(name); }

    // The text of a cell as the list draws it: on the row's background, left-aligned after
    // an indent or right-aligned before one.
    QImage ExpectedCell(QSize cell, const QString& text, bool right, QColor bg, QColor fg) const
    {
        QImage image(cell, QImage::Format_RGB32);
        image.fill(bg);
        QPainter p(&image);
        p.setFont(Grid().font());
        p.setPen(fg);
        const QRect box = right ? QRect(0, 0, cell.width() - CGridView::kSizeIndent, cell.height())
                                : QRect(CGridView::kNameIndent, 0, cell.width(), cell.height());
        p.drawText(box, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
        return image;
    }

    // The name and size cells of a row as painted.
    void ExpectRowTexts(const QImage& shot, int row, const QString& name, const QString& size,
                        QColor bg, QColor fg) const
    {
        const QHeaderView* head = Grid().header();
        const QRect r = RowRect(row);
        const QRect nameCell(head->sectionViewportPosition(CGridView::kName), r.top(),
                             head->sectionSize(CGridView::kName), r.height());
        const QRect sizeCell(head->sectionViewportPosition(CGridView::kSize), r.top(),
                             head->sectionSize(CGridView::kSize), r.height());
        EXPECT_EQ(shot.copy(nameCell).convertToFormat(QImage::Format_RGB32),
                  ExpectedCell(nameCell.size(), name, false, bg, fg))
            << "name of row " << row << " is not " << name.toStdString();
        EXPECT_EQ(shot.copy(sizeCell).convertToFormat(QImage::Format_RGB32),
                  ExpectedCell(sizeCell.size(), size, true, bg, fg))
            << "size of row " << row << " is not " << size.toStdString();
    }

    QPoint SwatchCentre(int row) const
    {
        const QHeaderView* head = Grid().header();
        return QPoint(head->sectionViewportPosition(CGridView::kColor) +
                          head->sectionSize(CGridView::kColor) / 2,
                      RowRect(row).center().y());
    }
};

TEST_F(ViewsTest, ListRowsShowNameSwatchAndSizeInTheChosenUnit)
{
    StartApp();
    Scan(DriveItem('M'));
    // Largest first; the loose files come after 98 % of the bytes, too small for a wedge: the
    // pie shows them in its grey area, so their swatch is its grey.
    const std::vector<std::string> names = {"Alpha", "Beta", "gamma", "..Files"};
    ASSERT_EQ(fixture::Names(Doc().Results()), names);
    ASSERT_EQ(Grid().RowCount(), 4);
    const QStringList bytes = {"4,500", "300", "100", "10"};

    const QPalette& pal = Grid().palette();
    const QImage shot = Grid().viewport()->grab().toImage();
    for (int row = 0; row < 4; ++row) {
        const QColor expected =
            row < 3 ? ToQColor(DocPalette()[row]) : ToQColor(CPieView::kSmallAreaColor);
        EXPECT_EQ(PixelAt(shot, SwatchCentre(row)), expected) << "swatch of row " << row;
        const QRect r = RowRect(row);
        // Outlined in black, a pixel inside the cell.
        EXPECT_EQ(PixelAt(shot, QPoint(r.left() + 1, r.center().y())), QColor(Qt::black));
        EXPECT_EQ(PixelAt(shot, QPoint(r.left(), r.center().y())), pal.color(QPalette::Base));
        ExpectRowTexts(shot, row, QString::fromStdString(names[size_t(row)]), bytes[row],
                       pal.color(QPalette::Base), pal.color(QPalette::Text));
    }

    SetOption(&CDocOptions::m_nUnits, 1);
    Grid().viewport()->update();
    const QImage kilo = Grid().viewport()->grab().toImage();
    // 4.5 thousand rounds to even, as printf rounds.
    ExpectRowTexts(kilo, 0, "Alpha", "4K", pal.color(QPalette::Base), pal.color(QPalette::Text));
    ExpectRowTexts(kilo, 3, "..Files", "0K", pal.color(QPalette::Base), pal.color(QPalette::Text));
}

TEST_F(ViewsTest, SelectedRowIsHighlightedAndARightClickLeavesTheSelection)
{
    StartApp();
    Scan(DriveItem('M'));
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, RowRect(1).center());
    ASSERT_EQ(Grid().currentIndex().row(), 1);

    const QPalette& pal = Grid().palette();
    QImage shot = Grid().viewport()->grab().toImage();
    ExpectRowTexts(shot, 1, "Beta", "300", pal.color(QPalette::Highlight),
                   pal.color(QPalette::HighlightedText));
    EXPECT_EQ(PixelAt(shot, SwatchCentre(1)), ToQColor(DocPalette()[1]));  // keeps its colour
    ExpectRowTexts(shot, 2, "gamma", "100", pal.color(QPalette::Base), pal.color(QPalette::Text));

    // A right-click on another row opens the menu and selects nothing.
    QStringList items;
    QTimer::singleShot(50, [&items] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* a : menu->actions())
                items << MenuItemText(a);
            menu->close();
        }
    });
    QTest::mousePress(Grid().viewport(), Qt::RightButton, {}, RowRect(2).center());
    QTest::mouseRelease(Grid().viewport(), Qt::RightButton, {}, RowRect(2).center());
    EXPECT_EQ(items, QStringList({"ReScan", "Settings...", "Show Results...", "",
                                  "Open in File Manager", "Copy Path", "Copy Drive-Letter Path", "",
                                  "Move to Trash\tDel", "Delete Permanently...\tShift+Del"}));
    EXPECT_EQ(Grid().currentIndex().row(), 1);
    EXPECT_EQ(Grid().SelectedEntry(), 1);
    // The pie outlines what the list has selected: the two share the selection.
    EXPECT_EQ(Pie().OutlinedEntry(), 1);
}

TEST_F(ViewsTest, PieAnglesAndWedgesFollowTheDocument)
{
    StartApp();
    Scan(DriveItem('M'));
    // Three wedges; the loose files (10 bytes after 98 % of 4910) get no wedge of their own,
    // only the grey area at the end.
    const std::vector<double> angles = Pie().ListAngles();
    ASSERT_EQ(angles.size(), 4u);
    EXPECT_DOUBLE_EQ(angles[0], 4500.0 * 360.0 / 4910.0);
    EXPECT_DOUBLE_EQ(angles[1], 4800.0 * 360.0 / 4910.0);
    EXPECT_DOUBLE_EQ(angles[2], 4900.0 * 360.0 / 4910.0);
    EXPECT_EQ(angles[3], 360.0);
    EXPECT_EQ(Pie().SmallArea().nFirst, 3u);

    const pie::PieGeometry& g = Pie().Geometry();
    ASSERT_GT(g.m_nRadius, 50);
    EXPECT_EQ(g.m_rectPie.Width() % 2, 1);  // an odd square centred in the pane
    EXPECT_NEAR(g.m_ptCenter.x, Pie().width() / 2, 1);
    EXPECT_NEAR(g.m_ptCenter.y, Pie().height() / 2, 1);

    const QImage shot = Pie().grab().toImage();
    double start = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double mid = (start + angles[size_t(k)]) / 2;
        EXPECT_EQ(PixelAt(shot, PiePoint(Pie(), mid, 0.7)), ToQColor(DocPalette()[k]))
            << "slice " << k << " at " << mid << " degrees";
        start = angles[size_t(k)];
    }
    // The first slice starts at 3 o'clock and runs counter-clockwise: just above the
    // horizontal radius is slice 0, just below it the last slice.
    EXPECT_EQ(PixelAt(shot, PiePoint(Pie(), 10.0)), ToQColor(DocPalette()[0]));
    EXPECT_EQ(PixelAt(shot, PiePoint(Pie(), 358.0, 0.8)), ToQColor(DocPalette()[2]));
    // Outlined in black (its edge blends a little with the wedge); outside the disc the
    // background.
    EXPECT_LT(qGray(shot.pixel(g.m_ptCenter.x, g.m_rectPie.top)), 32);
    EXPECT_EQ(PixelAt(shot, QPoint(g.m_ptCenter.x, g.m_rectPie.top - 1)),
              Pie().palette().color(QPalette::Base));
    EXPECT_EQ(PixelAt(shot, QPoint(g.m_rectPie.left - 2, g.m_rectPie.top)),
              Pie().palette().color(QPalette::Base));
}

TEST_F(ViewsTest, DoubleClickOnAWedgeDrillsIntoItsFolder)
{
    StartApp();
    TreeItem m = DriveItem('M');
    Scan(m);  // the drive's folders are not read in the tree yet
    ASSERT_FALSE(IsOpen(m));

    const std::vector<double> angles = Pie().ListAngles();
    ASSERT_EQ(angles.size(), 4u);  // the last the loose files', in the grey area
    QTest::mouseDClick(&Pie(), Qt::LeftButton, {}, PiePoint(Pie(), (angles[0] + angles[1]) / 2));
    EXPECT_TRUE(IsOpen(m));
    ASSERT_TRUE(WaitFor([&] { return Current() == Child(m, "Beta"); }));
    EXPECT_EQ(Doc().GetBranch(), "M:\\BETA");
    EXPECT_EQ(Frame().windowTitle(), "Tallymap - M:\\BETA");
    ASSERT_TRUE(WaitScanEnd());
    QTest::qWait(20);

    // BETA holds nothing but its own files: one entry alone fills the disc.
    ASSERT_EQ(fixture::Names(Doc().Results()), std::vector<std::string>{"..Files"});
    EXPECT_EQ(Pie().ListAngles(), std::vector<double>{360.0});
    const QImage shot = Pie().grab().toImage();
    for (double a = 0.0; a < 360.0; a += 30.0)
        EXPECT_EQ(PixelAt(shot, PiePoint(Pie(), a, 0.9)), ToQColor(DocPalette()[0])) << a;
    // A double-click on the lone slice, the loose files, goes nowhere.
    PickCounter picks(Tree());
    QTest::mouseDClick(&Pie(), Qt::LeftButton, {}, PiePoint(Pie(), 90.0));
    QTest::qWait(20);
    EXPECT_EQ(picks.count, 0);
    EXPECT_FALSE(Doc().IsScanning());
}

TEST_F(ViewsTest, DoubleClickOnARowDrillsIntoTheFolderOfThatName)
{
    // Two folders that show alike: the row picks the one it stands for.
    fixture::MakeDirs(*m_root / "Case/FOO");
    fixture::MakeFile(*m_root / "Case/FOO/f.bin", 700);
    fixture::MakeDirs(*m_root / "Case/Foo");
    fixture::MakeFile(*m_root / "Case/Foo/f.bin", 200);
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    TreeItem caseItem = Child(m, "Case");
    for (const auto& [row, branch] :
         {std::pair{1, "M:\\Case\\Foo"}, std::pair{0, "M:\\Case\\FOO"}}) {
        Scan(caseItem);
        ASSERT_EQ(Grid().RowName(0), "Foo");
        ASSERT_EQ(Grid().RowName(1), "Foo");
        QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, RowRect(row).center());
        ASSERT_TRUE(WaitFor([&] { return Doc().GetBranch() == branch; })) << branch;
        EXPECT_EQ(Frame().windowTitle(), QString("Tallymap - ") + branch);
        EXPECT_EQ(Tree().GetItemPath(Current()), branch);
        ASSERT_TRUE(WaitAnyScanEnd());
        EXPECT_EQ(Doc().Results().m_dBranchBytes, row == 0 ? 700.0 : 200.0);
    }
}

TEST_F(ViewsTest, PseudoEntriesEmptySpaceAndARunningScanPickNothing)
{
    StartApp();
    TreeItem m = DriveItem('M');
    Scan(m);
    PickCounter picks(Tree());

    // During a scan the old rows and the pie stay blank and double-clicks do nothing.
    {
        ScanHold hold(Doc());
        Frame().Controller().Rescan();
        ASSERT_TRUE(Doc().IsScanning());
        Frame().SetStatusText(1, "while scanning");
        Pie().repaint();
        EXPECT_EQ(Frame().GetStatusText(1), "while scanning");  // no report built
        const QImage pie = Pie().grab().toImage();
        const QImage grid = Grid().viewport()->grab().toImage();
        EXPECT_EQ(PixelAt(pie, PiePoint(Pie(), 45.0)), Pie().palette().color(QPalette::Base));
        EXPECT_EQ(PixelAt(grid, SwatchCentre(0)), Grid().palette().color(QPalette::Base));
        QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, RowRect(0).center());
        QTest::mouseDClick(&Pie(), Qt::LeftButton, {}, PiePoint(Pie(), 45.0));
        QTest::qWait(20);
        EXPECT_FALSE(IsOpen(m));  // not even opened
        EXPECT_EQ(Current(), m);
    }
    ASSERT_TRUE(WaitScanEnd());
    QTest::qWait(20);

    // The loose-files row: the branch is opened, nothing is picked.
    const int files = RowOf("..Files");
    ASSERT_GE(files, 0);
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, RowRect(files).center());
    EXPECT_TRUE(IsOpen(m));
    EXPECT_EQ(Rows(m), 3);
    // Below the last row, and in the pane's corner outside the disc.
    const QRect last = RowRect(Grid().RowCount() - 1);
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {},
                       last.center() + QPoint(0, 3 * last.height()));
    QTest::mouseDClick(&Pie(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::qWait(20);
    EXPECT_EQ(picks.count, 0);
    EXPECT_EQ(Current(), m);
    EXPECT_FALSE(Doc().IsScanning());
}

TEST_F(ViewsTest, TheStatusBarFollowsTheResultsAndNotThePiesPaint)
{
    StartApp();
    Scan(DriveItem('M'));
    EXPECT_EQ(Frame().GetStatusText(1), QString::fromStdString(Doc().Results().StatusText(0)));
    // Painting draws; it writes nothing into the window around it.
    Frame().SetStatusText(1, "something else");
    Pie().repaint();
    EXPECT_EQ(Frame().GetStatusText(1), "something else");
    // A new unit is shown everywhere at once.
    SetOption(&CDocOptions::m_nUnits, 2);
    EXPECT_EQ(Frame().GetStatusText(1), QString::fromStdString(Doc().Results().StatusText(2)));
}

TEST_F(ViewsTest, DominantEntryStillFillsItsWedge)
{
    fixture::MakeDirs(*m_root / "Dom/Big");
    fixture::MakeFile(*m_root / "Dom/Big/b.bin", 9900);
    fixture::MakeDirs(*m_root / "Dom/Tiny");
    fixture::MakeFile(*m_root / "Dom/Tiny/t.bin", 100);
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    Scan(Child(m, "Dom"));

    // In a 200 x 100 pane a first slice of 99 % ends in the pixel column just below its
    // start; it is painted all the same.
    CPieView small(Frame(), Doc(), Frame().ResultsModel());
    small.resize(200, 100);
    small.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
    EXPECT_EQ(small.Geometry().m_rectPie, (pie::Rect{55, 5, 144, 94}));
    const QImage shot = small.grab().toImage();
    EXPECT_EQ(small.ListAngles(), (std::vector<double>{9900.0 * 360.0 / 10000.0, 360.0}));
    for (double a = 5.0; a < 350.0; a += 15.0)
        EXPECT_EQ(PixelAt(shot, PiePoint(small, a, 0.8)), ToQColor(DocPalette()[0])) << a;
}

TEST_F(ViewsTest, ManyEntriesShowWedgesAndOneGreyAreaNotABlackDisc)
{
    // 1,500 package folders: a few large, most alike and small.
    const int kCount = 1500;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Many/p%04d", i);
        fixture::MakeDirs(*m_root / name);
        fixture::MakeFile(*m_root / (std::string(name) + "/f"), 1000 + 400000 / (i + 1));
    }
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    Scan(Child(m, "Many"));
    ASSERT_EQ(Grid().RowCount(), kCount + 1);  // the list still has every entry, and ..Files

    CPieView pie(Frame(), Doc(), Frame().ResultsModel());
    pie.resize(400, 400);
    pie.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pie));
    const pie::SmallArea& area = pie.SmallArea();
    ASSERT_FALSE(area.IsEmpty());
    EXPECT_GT(area.nFirst, 20u);  // the large ones keep their wedges
    EXPECT_LT(area.nFirst, 200u);
    EXPECT_EQ(area.nEnd, pie.Slices().size());
    EXPECT_GT(area.Count(), 1000u);

    const QImage shot = pie.grab().toImage();
    const QColor grey = ToQColor(CPieView::kSmallAreaColor);
    const pie::Slice& first = pie.Slices()[0];
    EXPECT_EQ(PixelAt(shot, PiePoint(pie, (first.dStart + first.dEnd) / 2, 0.8)),
              ToQColor(first.color));
    // The area is one grey, outlines nowhere inside it.
    int notGrey = 0, inside = 0;
    for (double a = area.dStart + 0.5; a < area.dEnd - 0.5; a += 0.25)
        for (double share : {0.3, 0.6, 0.95}) {
            ++inside;
            if (PixelAt(shot, PiePoint(pie, a, share)) != grey)
                ++notGrey;
        }
    EXPECT_EQ(notGrey, 0) << "of " << inside;
    // Dark pixels are the outlines of the wide wedges only: no black disc.
    int dark = 0, disc = 0;
    const pie::PieGeometry& g = pie.Geometry();
    for (int y = g.m_rectPie.top; y < g.m_rectPie.bottom; ++y)
        for (int x = g.m_rectPie.left; x < g.m_rectPie.right; ++x) {
            const int dx = x - g.m_ptCenter.x, dy = y - g.m_ptCenter.y;
            if (dx * dx + dy * dy >= (g.m_nRadius - 2) * (g.m_nRadius - 2))
                continue;
            ++disc;
            const QColor c = PixelAt(shot, QPoint(x, y));
            if (std::max({c.red(), c.green(), c.blue()}) < 96)  // blue is no outline
                ++dark;
        }
    EXPECT_LT(dark * 10, disc) << dark << " dark of " << disc;

    // Its tooltip speaks for all of it; the list's rows stay each its own.
    const int inArea = int(area.nFirst + area.Count() / 2);
    const QPoint at = PiePoint(
        pie,
        (pie.Slices()[std::size_t(inArea)].dStart + pie.Slices()[std::size_t(inArea)].dEnd) / 2);
    ASSERT_TRUE(area.Holds(std::size_t(pie.EntryAt(at))));
    EXPECT_EQ(pie.ToolTipText(pie.EntryAt(at)),
              QString::fromStdString(FormatSize(double(area.Count()), 0) + " smaller entries, " +
                                     FormatSizeInWords(area.dBytes, 0)));
    EXPECT_EQ(Grid().RowName(inArea), Doc().Results().m_listEntries[std::size_t(inArea)].strName);

    // A row of the area selected in the list outlines the area.
    pie.ShareSelection(Grid().selectionModel());
    Grid().selectionModel()->select(Frame().ResultsModel().index(inArea + 1, 0),
                                    QItemSelectionModel::ClearAndSelect |
                                        QItemSelectionModel::Rows);
    EXPECT_EQ(pie.OutlinedEntry(), inArea + 1);
    const double mid = (area.dStart + area.dEnd) / 2;
    const double edge = 1.0 - 3.0 / (g.m_nRadius - 1);
    EXPECT_LT(qGray(pie.grab().toImage().pixel(PiePoint(pie, mid, edge))), 64);
}

TEST_F(ViewsTest, TwoThousandSmallEntriesAllLieInTheGreyAreaAndTheListSaysSo)
{
    // Six large folders and 2,000 small ones: the smallest are the white tail the results
    // give no colour, the rest too thin to see.
    for (int i = 0; i < 2006; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Small/s%04d", i);
        fixture::MakeDirs(*m_root / name);
        fixture::MakeFile(*m_root / (std::string(name) + "/f"),
                          i < 6 ? 1500000 : 2000 + 4 * (2006 - i));
    }
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    Scan(Child(m, "Small"));
    const std::vector<CEntry>& entries = Doc().Results().m_listEntries;
    const std::size_t sized = std::size_t(std::count_if(
        entries.begin(), entries.end(), [](const CEntry& e) { return e.dBytes > 0.0; }));
    ASSERT_EQ(sized, 2006u);
    ASSERT_EQ(entries[sized - 1].color, kWhite) << "the fixture has no white tail";

    const pie::SmallArea& area = Pie().SmallArea();
    ASSERT_EQ(area.nFirst, 6u);
    EXPECT_EQ(area.nEnd, sized);
    EXPECT_EQ(area.dEnd, 360.0);
    double smallBytes = 0.0;
    for (std::size_t i = 6; i < sized; ++i)
        smallBytes += entries[i].dBytes;
    const QString areaText =
        QString::fromStdString("2,000 smaller entries, " + FormatSizeInWords(smallBytes, 0));

    // The last degree of the pie is the smallest entries': grey, with the area's tooltip.
    const QColor grey = ToQColor(CPieView::kSmallAreaColor);
    const QImage shot = Pie().grab().toImage();
    for (const double a : {359.5, (area.dStart + 360.0) / 2}) {
        EXPECT_EQ(PixelAt(shot, PiePoint(Pie(), a, 0.8)), grey) << a;
        const int entry = Pie().EntryAt(PiePoint(Pie(), a, 0.8));
        EXPECT_TRUE(area.Holds(std::size_t(entry))) << a;
        EXPECT_EQ(Pie().ToolTipText(entry), areaText) << a;
    }
    // A screen reader hears six wedges, then the area with the same count.
    QAccessibleInterface* pie = QAccessible::queryAccessibleInterface(&Pie());
    ASSERT_EQ(pie->childCount(), 7);
    EXPECT_EQ(pie->child(6)->text(QAccessible::Name), areaText);

    // In the list, the rows of the area show its grey swatch; a wedge's row keeps its colour.
    const auto swatch = [this](int row) {
        Grid().scrollTo(Grid().model()->index(row, CGridView::kColor));
        return PixelAt(Grid().viewport()->grab().toImage(), SwatchCentre(row));
    };
    EXPECT_EQ(swatch(5), ToQColor(entries[5].color));
    for (const int row : {6, 1000, int(sized) - 1})
        EXPECT_EQ(swatch(row), grey) << row;

    // The smallest entry selected outlines the area it lies in.
    Grid().selectionModel()->select(Frame().ResultsModel().index(int(sized) - 1, 0),
                                    QItemSelectionModel::ClearAndSelect |
                                        QItemSelectionModel::Rows);
    const pie::PieGeometry& g = Pie().Geometry();
    const double edge = 1.0 - 3.0 / (g.m_nRadius - 1);
    EXPECT_LT(qGray(Pie().grab().toImage().pixel(PiePoint(Pie(), 359.0, edge))), 64);
}

TEST_F(ViewsTest, AFolderThatCouldNotBeReadIsMarkedInItsRowAndItsTooltip)
{
    // A scan file of three folders: one read whole, one with a name that could not be looked
    // at, one that could not be opened.
    const fixture::TempDir out;
    const std::string file = out / "unread.json";
    {
        std::ofstream f(file);
        f << "[1,2,{\"progname\":\"x\",\"timestamp\":1700000000},\n"
             "[{\"name\":\"/data\"},\n"
             " [{\"name\":\"whole\"},{\"name\":\"f\",\"asize\":6000}],\n"
             " [{\"name\":\"part\"},{\"name\":\"f\",\"asize\":5000},"
             "{\"name\":\"hidden\",\"read_error\":true}],\n"
             " [{\"name\":\"locked\",\"asize\":4096,\"read_error\":true}]\n"
             "]]\n";
    }
    StartApp();
    Frame().Commands().OpenScanFile(file);
    ASSERT_TRUE(WaitAnyScanEnd());
    QTest::qWait(20);
    ASSERT_EQ(fixture::Names(Doc().Results()),
              (std::vector<std::string>{"whole", "part", "locked", "..Files"}));

    // The figure first, right-aligned as every size, then the mark; in a list wide enough.
    Frame().resize(1200, 600);
    Frame().m_wndSplitter->setSizes({200, 600, 400});
    ASSERT_TRUE(WaitFor([this] { return Grid().viewport()->width() > 400; }, 2000));
    QTest::qWait(20);
    const QPalette& pal = Grid().palette();
    const QImage shot = Grid().viewport()->grab().toImage();
    const struct {
        const char* name;
        const char* size;
    } rows[] = {
        {"whole", "6,000"},
        {"part", "5,000 (could not be read)"},
        {"locked", "0 (could not be read)"},
        {"..Files", "0"},
    };
    for (const auto& row : rows)
        ExpectRowTexts(shot, RowOf(row.name), row.name, row.size, pal.color(QPalette::Base),
                       pal.color(QPalette::Text));

    // The wedge's tooltip says it too; the whole folder's does not.
    const std::vector<double> angles = Pie().ListAngles();
    ASSERT_GE(angles.size(), 2u);
    EXPECT_EQ(Pie().ToolTipText(Pie().EntryAt(PiePoint(Pie(), (angles[0] + angles[1]) / 2))),
              "part\n5,000 bytes, 45.5% of the branch\ncould not be read\n"
              "5,000 bytes, 0 bytes on disk");
    EXPECT_EQ(Pie().ToolTipText(Pie().EntryAt(PiePoint(Pie(), angles[0] / 2))),
              "whole\n6,000 bytes, 54.5% of the branch\n6,000 bytes, 0 bytes on disk");
    // A pie too small for any wedge: the grey area's tooltip counts it.
    Pie().setMinimumWidth(0);
    Frame().m_wndSplitter->setSizes({200, 990, 10});
    ASSERT_TRUE(WaitFor([this] { return Pie().SmallArea().nFirst == 0; }, 2000));
    EXPECT_EQ(Pie().ToolTipText(0), "2 smaller entries, 11,000 bytes\n1 of them could not be read");
}

TEST_F(ViewsTest, PieTooltipNamesTheEntryWithItsSizeAndShare)
{
    StartApp();
    TreeItem m = DriveItem('M');
    Scan(m);
    const std::vector<double> angles = Pie().ListAngles();
    ASSERT_EQ(angles.size(), 4u);  // the last the loose files', in the grey area
    const QPoint onAlpha = PiePoint(Pie(), angles[0] / 2);
    const QPoint onBeta = PiePoint(Pie(), (angles[0] + angles[1]) / 2);
    const struct {
        int units;
        QPoint at;
        QString text;
    } cases[] = {
        {0, onAlpha, "Alpha\n4,500 bytes, 91.6% of the branch"},
        {1, onAlpha, "Alpha\n4K bytes, 91.6% of the branch"},
        {2, onAlpha, "Alpha\n0M bytes, 91.6% of the branch"},
        {3, onAlpha, "Alpha\n4.5 KB, 91.6% of the branch"},
        {3, onBeta, "Beta\n300 B, 6.1% of the branch"},
        {0, onBeta, "Beta\n300 bytes, 6.1% of the branch"},
        {0, QPoint(2, 2), ""},  // outside the disc
    };
    for (const auto& c : cases) {
        SetOption(&CDocOptions::m_nUnits, c.units);
        EXPECT_EQ(Pie().ToolTipText(Pie().EntryAt(c.at)).section('\n', 0, 1), c.text) << c.units;
    }

    // The other measure below: Alpha's space on disk is du's figure (its files are sparse, its
    // folders are not); with space on disk shown, the byte size is the other, and no scan ran.
    unsigned long long onDisk = 0;
    if (FILE* du = ::popen(("du -x -B1 -s '" + (*m_root / "Alpha") + "'").c_str(), "r")) {
        EXPECT_EQ(std::fscanf(du, "%llu", &onDisk), 1);
        ::pclose(du);
    }
    ASSERT_GT(onDisk, 0u);
    const QString disk = QString::fromStdString(FormatSize(double(onDisk), 0));
    EXPECT_EQ(Pie().ToolTipText(Pie().EntryAt(onAlpha)).section('\n', 2),
              "4,500 bytes, " + disk + " bytes on disk");
    {
        const CDocOptions old = Doc().Options();
        CDocOptions options = old;
        options.m_scan.diskUsage = true;
        Doc().SetOptions(options);
        Frame().Controller().ApplyOptions(old);
        EXPECT_FALSE(Doc().IsScanning());
        ASSERT_TRUE(Doc().Results().m_bDiskUsage);
        const int alpha = RowOf("Alpha");
        EXPECT_EQ(Pie().ToolTipText(alpha).section('\n', 1),
                  disk + " bytes, " +
                      QString::number(onDisk * 100.0 / Doc().Results().m_dBranchBytes, 'f', 1) +
                      "% of the branch\n" + disk + " bytes on disk, 4,500 bytes apparent size");
        Doc().SetOptions(old);
        Frame().Controller().ApplyOptions(options);
        EXPECT_FALSE(Doc().Results().m_bDiskUsage);
    }

    // The tooltip shows, as text whatever the name: markup in a name is not obeyed.
    SetOption(&CDocOptions::m_nUnits, 0);
    fixture::MakeDirs(*m_root / "Odd/<b>bold&amp;");
    fixture::MakeFile(*m_root / "Odd/<b>bold&amp;/f.bin", 1500);
    OpenItem(m);
    Scan(Child(m, "Odd"));
    QHelpEvent help(QEvent::ToolTip, PiePoint(Pie(), 90.0),
                    Pie().mapToGlobal(PiePoint(Pie(), 90.0)));
    QApplication::sendEvent(&Pie(), &help);
    ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_TRUE(QToolTip::text().startsWith("<p style='white-space:pre'>&lt;b&gt;bold&amp;amp;<br>"
                                            "1,500 bytes, 100.0% of the branch<br>1,500 bytes, "))
        << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().endsWith(" bytes on disk</p>"));
    QToolTip::hideText();

    // The free space is a share of the drive, not of the branch.
    SetOption(&CDocOptions::m_bShowUnused, true);
    Scan(m);
    const CScanResults& r = Doc().Results();
    const QString free = Pie().ToolTipText(0);
    ASSERT_EQ(r.m_listEntries[0].strName, "..Free on M:");
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%%", r.m_listEntries[0].dBytes * 100.0 / r.m_dCapacity);
    EXPECT_TRUE(free.endsWith(QString::fromLatin1(share) + " of the drive")) << free.toStdString();
}

TEST_F(ViewsTest, HoveringAWedgeMarksItsRowAndSelectingARowOutlinesItsWedge)
{
    StartApp();
    Scan(DriveItem('M'));
    const std::vector<double> angles = Pie().ListAngles();
    ASSERT_EQ(angles.size(), 4u);  // the last the loose files', in the grey area
    const QPalette& pal = Grid().palette();
    const QPoint nameCell(Grid().header()->sectionViewportPosition(CGridView::kName) + 1,
                          RowRect(1).center().y());

    QTest::mouseMove(&Pie(), PiePoint(Pie(), (angles[0] + angles[1]) / 2));
    ASSERT_TRUE(WaitFor([&] { return Grid().HotEntry() == 1; }, 2000));
    QImage shot = Grid().viewport()->grab().toImage();
    EXPECT_NE(PixelAt(shot, nameCell), pal.color(QPalette::Base));
    EXPECT_NE(PixelAt(shot, nameCell), pal.color(QPalette::Highlight));
    QTest::mouseMove(&Pie(), QPoint(2, 2));
    ASSERT_TRUE(WaitFor([&] { return Grid().HotEntry() == -1; }, 2000));
    shot = Grid().viewport()->grab().toImage();
    EXPECT_EQ(PixelAt(shot, nameCell), pal.color(QPalette::Base));

    // The selected row's wedge is outlined along its arc.
    const double mid = (angles[1] + angles[2]) / 2;
    const pie::PieGeometry& g = Pie().Geometry();
    const double edge = 1.0 - 3.0 / (g.m_nRadius - 1);  // clear of the thin outline
    EXPECT_EQ(PixelAt(Pie().grab().toImage(), PiePoint(Pie(), mid, edge)),
              ToQColor(DocPalette()[2]));
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, RowRect(2).center());
    EXPECT_EQ(Pie().OutlinedEntry(), 2);
    EXPECT_LT(qGray(Pie().grab().toImage().pixel(PiePoint(Pie(), mid, edge))), 64);
    // A new scan drops the outline.
    Scan(DriveItem('M'));
    EXPECT_EQ(Pie().OutlinedEntry(), -1);
}

TEST_F(ViewsTest, SizeColumnIsNeverClippedWithAScrollBarInEveryUnit)
{
    // Enough large folders for a vertical scroll bar.
    for (int i = 0; i < 60; ++i) {
        const std::string folder = *m_root / ("Big/f" + std::to_string(100 + i));
        fixture::MakeDirs(folder);
        fixture::MakeFile(folder + "/data", 2'040'889'041ull + 1'000ull * unsigned(i));
    }
    StartApp();
    TreeItem m = DriveItem('M');
    OpenItem(m);
    Scan(Child(m, "Big"));
    ASSERT_TRUE(Grid().verticalScrollBar()->isVisible());
    const QHeaderView* head = Grid().header();
    for (const int units : {0, 1, 2}) {
        SetOption(&CDocOptions::m_nUnits, units);
        Frame().UpdateAllViews();  // as the Settings dialog does
        QTest::qWait(20);
        const QString widest = QString::fromStdString(
            Doc().Options().FormatSize(Doc().Results().m_listEntries[0].dBytes));
        const int text = Grid().fontMetrics().horizontalAdvance(widest);
        EXPECT_GE(head->sectionSize(CGridView::kSize),
                  text + CGridView::kSizeIndent + CGridView::kNameIndent)
            << units;
        // Wholly inside the viewport, left of the scroll bar; the name column gave way.
        EXPECT_LE(head->sectionViewportPosition(CGridView::kSize) +
                      head->sectionSize(CGridView::kSize),
                  Grid().viewport()->width())
            << units;
        EXPECT_GE(head->sectionSize(CGridView::kName), CGridView::kMinNameWidth);
        EXPECT_EQ(Grid().horizontalScrollBar()->maximum(), 0) << units;
    }
    // When the list has room again, the name column takes back what it gave.
    const int name = head->sectionSize(CGridView::kName);
    QSplitter& splitter = *Frame().m_wndSplitter;
    QList<int> sizes = splitter.sizes();
    sizes[1] += 100;
    sizes[2] -= 100;
    splitter.setSizes(sizes);
    ASSERT_TRUE(WaitFor([&] { return head->sectionSize(CGridView::kName) > name; }, 2000));
}

TEST_F(ViewsTest, NameColumnTakesTheRoomThePaneGivesAndADragMovesTheSizeColumn)
{
    const std::string folder = *m_root / ("Projects2026-" + std::string(60, 'n'));
    fixture::MakeDirs(folder);
    fixture::MakeFile(folder + "/a", 4096);
    StartApp();
    Frame().resize(1000, 600);
    Frame().m_wndSplitter->setSizes({200, 500, 300});
    Scan(DriveItem('M'));
    const QHeaderView* head = Grid().header();
    const auto gapRightOfSize = [&] {
        return Grid().viewport()->width() - head->sectionViewportPosition(CGridView::kSize) -
               head->sectionSize(CGridView::kSize);
    };
    QSplitter& splitter = *Frame().m_wndSplitter;
    for (const int step : {-120, +260, -60}) {
        const int size = head->sectionSize(CGridView::kSize);
        QList<int> sizes = splitter.sizes();
        sizes[1] += step;
        sizes[2] -= step;
        const int grid = Grid().width();
        splitter.setSizes(sizes);
        ASSERT_TRUE(WaitFor([&] { return Grid().width() != grid && gapRightOfSize() == 0; }, 2000))
            << step << " gap " << gapRightOfSize();
        EXPECT_EQ(head->sectionSize(CGridView::kSize), size) << step;
    }
    // A drag of the name's edge is kept; the size column takes the difference.
    const int name = head->sectionSize(CGridView::kName) - 40;
    Grid().header()->resizeSection(CGridView::kName, name);
    ASSERT_TRUE(WaitFor([&] { return gapRightOfSize() == 0; }, 2000));
    EXPECT_EQ(head->sectionSize(CGridView::kName), name);
    ASSERT_TRUE(Frame().close());
    EXPECT_EQ(platform::GetProfileInt("Screen", "name", -1), name);
}

TEST_F(ViewsTest, ColumnsChosenInTheViewMenuShowTheFiguresBelowSortByAHeaderClickAndAreKept)
{
    // gamma: the most files; BETA: the most folders; each file a time of its own.
    const fixture::TempDir& r = *m_root;
    for (int i = 2; i <= 4; ++i)
        fixture::MakeFile(r / ("gamma/g" + std::to_string(i)), 1);
    fixture::MakeDirs(r / "BETA/sub/subsub");
    const std::vector<std::pair<std::string, std::int64_t>> times = {
        {"Alpha/Inner/deep.bin", 1700000000},
        {"Alpha/a.bin", 1600000000},
        {"BETA/b.bin", 1750000000},
        {"gamma/g.bin", 1500000000},
        {"gamma/g2", 1500000100},
        {"gamma/g3", 1400000000},
        {"gamma/g4", 1400000000},
        {"loose.txt", 1650000000}};
    for (const auto& [name, t] : times) {
        const timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (r / name).c_str(), ts, 0), 0) << name;
    }
    const auto when = [](std::int64_t t) {
        return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };

    StartApp();
    // Room for every column.
    Frame().resize(1400, 600);
    Frame().m_wndSplitter->setSizes({200, 900, 300});
    Scan(DriveItem('M'));
    const QAbstractItemModel& model = *Grid().model();
    EXPECT_EQ(model.columnCount(), 3);  // none of them until asked
    EXPECT_FALSE(Grid().header()->sectionsClickable());
    // In the View menu's Columns.
    QAction* columns = Frame().Commands().Action(res::ID_VIEW_COLUMNS);
    ASSERT_TRUE(columns && columns->menu());
    EXPECT_EQ(columns->text(), "C&olumns");
    QStringList items;
    for (const QAction* item : columns->menu()->actions())
        items << item->text();
    EXPECT_EQ(items,
              QStringList({"&Items", "&Folders", "&Last Modified", "&Share", "&Other Measure"}));
    for (const int id :
         {res::ID_VIEW_COLUMN_ITEMS, res::ID_VIEW_COLUMN_FOLDERS, res::ID_VIEW_COLUMN_MODIFIED,
          res::ID_VIEW_COLUMN_SHARE, res::ID_VIEW_COLUMN_OTHER}) {
        QAction* action = Frame().Commands().Action(id);
        ASSERT_TRUE(action);
        EXPECT_FALSE(action->isChecked());
        action->trigger();
        EXPECT_TRUE(action->isChecked());
    }
    ASSERT_EQ(model.columnCount(), 8);
    QStringList headers;
    for (int c = 3; c < 8; ++c)
        headers << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Items", "Folders", "Last Modified", "Share", "On Disk"}));
    EXPECT_EQ(platform::GetProfileInt("Option", "ListColumns", -1), 31);

    // Name, then the five: files, folders, newest time, share of the 4,913 bytes.
    const auto texts = [&](int row) {
        QStringList out;
        for (int c = 3; c < 7; ++c)
            out << model.index(row, c).data().toString();
        return out;
    };
    const int alpha = RowOf("Alpha"), beta = RowOf("Beta"), gamma = RowOf("gamma");
    const int loose = RowOf("..Files");
    ASSERT_GE(std::min({alpha, beta, gamma, loose}), 0);
    EXPECT_EQ(texts(alpha), QStringList({"2", "1", when(1700000000), "91.6%"}));
    EXPECT_EQ(texts(beta), QStringList({"1", "2", when(1750000000), "6.1%"}));
    EXPECT_EQ(texts(gamma), QStringList({"4", "0", when(1500000100), "2.1%"}));
    EXPECT_EQ(texts(loose), QStringList({"1", "", when(1650000000), "0.2%"}));
    EXPECT_FALSE(model.index(alpha, 7).data().toString().isEmpty());
    // As painted: the list draws its rows itself.
    QTest::qWait(20);
    const QImage shot = Grid().viewport()->grab().toImage();
    const QHeaderView* head = Grid().header();
    const QPalette& pal = Grid().palette();
    for (int c = 3; c < 8; ++c) {
        const QRect cell(head->sectionViewportPosition(c), RowRect(gamma).top(),
                         head->sectionSize(c), RowRect(gamma).height());
        EXPECT_EQ(shot.copy(cell).convertToFormat(QImage::Format_RGB32),
                  ExpectedCell(cell.size(), model.index(gamma, c).data().toString(), true,
                               pal.color(QPalette::Base), pal.color(QPalette::Text)))
            << "column " << c;
    }
    // The name column still takes what the others leave.
    EXPECT_EQ(head->length(), Grid().viewport()->width());

    // A header click sorts by its column, the selection staying with its entry; the pie
    // keeps the entries' order.
    Grid().setCurrentIndex(model.index(alpha, CGridView::kName));
    const auto rowNames = [&] {
        std::vector<std::string> names;
        for (int row = 0; row < Grid().RowCount(); ++row)
            names.push_back(Grid().RowName(row));
        return names;
    };
    const auto clickHeader = [&](int section) {
        QTest::mouseClick(
            head->viewport(), Qt::LeftButton, {},
            QPoint(head->sectionViewportPosition(section) + head->sectionSize(section) / 2,
                   head->height() / 2));
    };
    clickHeader(3);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"gamma", "Alpha", "Beta", "..Files"}));
    EXPECT_EQ(Grid().SelectedEntry(), 0);  // Alpha, the first entry
    EXPECT_EQ(texts(0)[0], "4");
    clickHeader(4);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Beta", "Alpha", "gamma", "..Files"}));
    clickHeader(5);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Beta", "Alpha", "..Files", "gamma"}));
    EXPECT_EQ(fixture::Names(Doc().Results()),
              (std::vector<std::string>{"Alpha", "Beta", "gamma", "..Files"}));
    clickHeader(CGridView::kSize);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Beta", "gamma", "..Files"}));

    // Below the scanned folder, from its kept totals.
    Scan(OpenDown({"Alpha"}));
    EXPECT_EQ(texts(RowOf("Inner")), QStringList({"1", "0", when(1700000000), "88.9%"}));

    // Kept in the profile for the next start.
    ASSERT_TRUE(Frame().close());
    m_app.reset();
    StartApp();
    EXPECT_EQ(Grid().model()->columnCount(), 8);
    EXPECT_TRUE(Frame().Commands().Action(res::ID_VIEW_COLUMN_SHARE)->isChecked());
    Frame().Commands().Action(res::ID_VIEW_COLUMN_SHARE)->trigger();
    EXPECT_EQ(Grid().model()->columnCount(), 7);
    EXPECT_EQ(platform::GetProfileInt("Option", "ListColumns", -1), 23);
}

TEST_F(ViewsTest, FreeSpaceEntryIsBlackOnlyWithBothOptions)
{
    StartApp();
    TreeItem m = DriveItem('M');
    for (const bool black : {true, false}) {
        SetOption(&CDocOptions::m_bShowUnused, true);
        SetOption(&CDocOptions::m_bShowUnusedBlack, black);
        Scan(m);
        const int row = RowOf("..Free on M:");
        ASSERT_GE(row, 0);
        ASSERT_GT(Doc().Results().m_listEntries[size_t(row)].dBytes, 0.0)
            << "the fixture's file system is full";
        const QColor colour =
            black ? QColor(Qt::black) : ToQColor(Doc().Results().m_listEntries[size_t(row)].color);
        const QImage grid = Grid().viewport()->grab().toImage();
        EXPECT_EQ(PixelAt(grid, SwatchCentre(row)), colour) << black;
        // The free space outweighs the fixture: it is the first slice.
        ASSERT_EQ(row, 0);
        const QImage shot = Pie().grab().toImage();
        EXPECT_EQ(PixelAt(shot, PiePoint(Pie(), Pie().ListAngles().front() / 2)), colour) << black;
    }
}

}  // namespace
}  // namespace gui
