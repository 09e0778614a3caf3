// The rings around the pie in the real window: chosen in the View menu, their tooltips,
// a double-click on a piece drilling down, what a screen reader reads of them.
#include "GuiFixture.h"

#include "document/ExportWalk.h"
#include "dialogs/SettingsDlg.h"
#include "document/TallymapDoc.h"
#include "frame/CompareController.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "res/DialogResources.h"
#include "res/Resource.h"
#include "settings/ProfileKeys.h"
#include "views/PieView.h"
#include "views/TallymapView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace gui {
namespace {

// Drives the real main window over a small folder tree on disk and checks the rings drawn outside
// the pie through what a user can see or do: menu entries, tooltips, clicks, painted pixels and
// accessible children. Each test starts the app, picks a number of levels and scans M:, in either
// order, then finds a piece by its tooltip path rather than by a fixed index. N levels mean the
// pie plus N - 1 rings, so index 0 in Rings() is the ring of the second level and index 1 that of
// the third. SetUp's files fix the byte counts that the expected texts quote, so changing one of
// them means recalculating those texts.
class RingsWindowTest : public WindowTest {
protected:
    // Below M:'s Alpha\Inner (4,000 bytes of its own): Deeper (3,000) and in it Deepest
    // (2,000), so that five levels reach Deepest's files.
    void SetUp() override
    {
        // The base class must run first: it provides m_root and the folders that these additions
        // go into.
        WindowTest::SetUp();
        fixture::MakeDirs(*m_root / "Alpha/Inner/Deeper/Deepest");
        fixture::MakeFile(*m_root / "Alpha/Inner/Deeper/core.bin", 3000);
        fixture::MakeFile(*m_root / "Alpha/Inner/Deeper/Deepest/z.bin", 2000);
    }

    CPieView& Pie() const { return *Frame().Pie(); }

    // As the View menu's entry does.
    void ChooseRings(int levels)
    {
        // The ring commands must have consecutive ids in order of level: 1 gives ID_VIEW_RINGS_1
        // itself, 3 gives the id two above it.
        QAction* action = Frame().Commands().Action(res::ID_VIEW_RINGS_1 + levels - 1);
        // A failed ASSERT in a helper returns from the helper alone. The calling test runs on, so
        // later failures may only be the result of this one.
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_TRUE(action->isChecked());
        EXPECT_EQ(Pie().RingLevels(), levels);
    }

    void ScanM()
    {
        ClickItem(DriveItem('M'));
        ASSERT_TRUE(WaitAnyScanEnd());
        ASSERT_TRUE(Doc().HaveResults());
        // Lets the event loop run for a moment after the scan's end, so that work still queued for
        // the views is done before a test looks at the pie.
        QTest::qWait(20);
    }

    // The piece of ring nRing whose tooltip's first line is path; -1 for none.
    int PieceOf(int nRing, const QString& path) const
    {
        // Tooltips are the lookup key, so a piece is found only if its text starts with the very
        // path asked for. Should two pieces share a path, the first one wins.
        const auto& rings = Pie().Rings();
        // The cast also turns a negative ring into a huge number, which is refused here like one
        // beyond the last ring.
        if (std::size_t(nRing) >= rings.size())
            return -1;
        for (std::size_t p = 0; p < rings[std::size_t(nRing)].size(); ++p)
            if (Pie().RingToolTipText(nRing, int(p)).section(QLatin1Char('\n'), 0, 0) == path)
                return int(p);
        return -1;
    }

    // The tooltip's first two lines, at the middle of the piece as the pointer finds it.
    QString TipAt(int nRing, int nPiece) const
    {
        // A round trip: the piece gives a point, and the hit test at that point must give the same
        // ring and piece back. If it does not, the text returned matches no expected tooltip, so
        // the caller's comparison fails and shows why.
        const std::optional<pie::RingHit> hit =
            Pie().RingPieceAt(Pie().RingPiecePoint(nRing, nPiece));
        if (!hit || hit->nRing != nRing || hit->nPiece != nPiece)
            return QStringLiteral("(not under its point)");
        return Pie().RingToolTipText(nRing, nPiece).section(QLatin1Char('\n'), 0, 1);
    }
};

TEST_F(RingsWindowTest, TheViewMenuChoosesTheLevelsAndThePieAloneStaysAsItWas)
{
    StartApp();
    ScanM();
    EXPECT_EQ(Pie().RingLevels(), 1);  // the default: today's pie
    EXPECT_TRUE(Pie().Rings().empty());
    // Taken before any ring is chosen; the return to one level further down must reproduce this
    // picture pixel for pixel.
    const QImage before = Pie().grab().toImage();
    ChooseRings(3);
    EXPECT_EQ(Pie().Rings().size(), 2u);
    EXPECT_NE(Pie().grab().toImage(), before);
    // With two rings outside it the pie itself may take no more than about half of the full
    // radius; the 1 allows for rounding.
    EXPECT_LT(Pie().RingRadii().dPie, Pie().Geometry().m_nRadius / 2.0 + 1);
    std::vector<std::string> option = SectionKeys("Option");
    // The choice must reach the stored profile at once, not only when the app closes.
    EXPECT_NE(std::find(option.begin(), option.end(), "Rings=3"), option.end());
    // The level entries exclude each other: choosing 3 has to clear the mark of 1.
    EXPECT_FALSE(Frame().Commands().Action(res::ID_VIEW_RINGS_1)->isChecked());
    ChooseRings(1);
    EXPECT_TRUE(Pie().Rings().empty());
    EXPECT_EQ(Pie().grab().toImage(), before);
    option = SectionKeys("Option");
    EXPECT_NE(std::find(option.begin(), option.end(), "Rings=1"), option.end());
}

TEST_F(RingsWindowTest, TooltipsNameEachPiecesPathSizeAndShareAtTwoThreeAndFiveLevels)
{
    // M: holds 9,910 bytes: Alpha 9,500 (a.bin 500, Inner 9,000 of which Deeper 5,000),
    // BETA 300, gamma 100 and 10 loose. BETA shows as Beta.
    struct Case {
        int levels;
        int ring;
        const char* path;
        const char* figures;
    };
    // The ring is an index into Rings(), so a folder four levels down, such as Deepest, is in ring
    // 2, and its files are one further out in ring 3. Shares are of the whole branch, not of the
    // parent: Deeper is 5,000 of 9,910, which is 50.5%, although it is more than half of Inner.
    const Case cases[] = {
        {2, 0, "Alpha\\Inner", "9,000 bytes, 90.8% of the branch"},
        {2, 0, "Alpha\\..Files", "500 bytes, 5.0% of the branch"},
        {2, 0, "Beta\\..Files", "300 bytes, 3.0% of the branch"},
        {3, 1, "Alpha\\Inner\\Deeper", "5,000 bytes, 50.5% of the branch"},
        {3, 1, "Alpha\\Inner\\..Files", "4,000 bytes, 40.4% of the branch"},
        {5, 2, "Alpha\\Inner\\Deeper\\Deepest", "2,000 bytes, 20.2% of the branch"},
        {5, 3, "Alpha\\Inner\\Deeper\\Deepest\\..Files", "2,000 bytes, 20.2% of the branch"},
    };
    StartApp();
    ScanM();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels: " + c.path);
        ChooseRings(c.levels);
        // Checked first, because PieceOf answers -1 for a ring that does not exist, which would
        // look like a missing piece.
        ASSERT_EQ(Pie().Rings().size(), std::size_t(c.levels - 1));
        const int piece = PieceOf(c.ring, QString::fromUtf8(c.path));
        ASSERT_GE(piece, 0);
        EXPECT_EQ(TipAt(c.ring, piece),
                  QString::fromUtf8(c.path) + QLatin1Char('\n') + QString::fromUtf8(c.figures));
        // Both measures, as the pie's tooltips give them.
        EXPECT_TRUE(Pie().RingToolTipText(c.ring, piece).endsWith(" on disk"));
    }
    // The loose files and the wedges too thin to see have nothing outside them.
    ChooseRings(5);
    // Each piece's nSlice is the index of the entry whose wedge it lies outside, so a piece
    // outside the loose files would show up here as a kind other than Folder.
    for (const auto& ring : Pie().Rings())
        for (const pie::RingPiece& piece : ring)
            EXPECT_EQ(Doc().Results().m_listEntries[std::size_t(piece.nSlice)].kind,
                      EntryKind::Folder);
}

TEST_F(RingsWindowTest, ADoubleClickOnAThirdRingPieceDrillsDownToItsFolder)
{
    // With 3 levels the clicked piece is in the outermost ring, with 5 there are more rings beyond
    // it; both must lead to the same folder.
    for (const int levels : {3, 5}) {
        SCOPED_TRACE(levels);
        StartApp();
        ChooseRings(levels);
        ScanM();
        const int piece = PieceOf(1, QStringLiteral("Alpha\\Inner\\Deeper"));
        ASSERT_GE(piece, 0);
        QTest::mouseDClick(&Pie(), Qt::LeftButton, {}, Pie().RingPiecePoint(1, piece));
        // The tree goes down a level at a time, as a double-click on each wedge would.
        ASSERT_TRUE(WaitFor([&] { return Doc().GetBranch() == "M:\\Alpha\\Inner\\Deeper"; }));
        // The branch changes before its figures are there, so the end of the scan is awaited
        // separately.
        ASSERT_TRUE(WaitAnyScanEnd());
        const TreeItem current = Current();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(current.data().toString(), "Deeper");
        EXPECT_EQ(current.parent().data().toString(), "Inner");
        ASSERT_TRUE(WaitFor([&] { return Doc().HaveResults(); }));
        QTest::qWait(20);
        // Deeper is now the pie's centre: its own core.bin makes up ..Files, and Deepest is its
        // one folder.
        EXPECT_EQ(fixture::Names(Doc().Results()),
                  (std::vector<std::string>{"..Files", "Deepest"}));
        // The files' piece outside Deepest's wedge is of Deepest: it drills there.
        ASSERT_EQ(Pie().Rings().at(0).size(), 1u);
        // One piece is right for this ring: Deepest has nothing but files, and the ..Files wedge
        // has nothing outside it.
        EXPECT_TRUE(Pie().RingToolTipText(0, 0).startsWith("Deepest\\..Files\n"));
        QTest::mouseDClick(&Pie(), Qt::LeftButton, {}, Pie().RingPiecePoint(0, 0));
        ASSERT_TRUE(
            WaitFor([&] { return Doc().GetBranch() == "M:\\Alpha\\Inner\\Deeper\\Deepest"; }));
        // Ends this app so that the next pass starts a fresh one, with no branch or selection
        // carried over.
        m_app.reset();
    }
}

TEST_F(RingsWindowTest, AnEmptyRingSaysWhyItsFiguresAreNotKept)
{
    StartApp();
    ChooseRings(3);
    ScanM();
    // The same entries, of a branch the kept totals do not hold.
    struct Case {
        bool stopped;
        const char* why;
    };
    const Case cases[] = {
        {false, "Its folders are not kept: the last scan kept no figures of them (too many "
                "folders, or Refresh since)"},
        {true, "Its folders are not kept: the scan was stopped"},
    };
    for (const Case& c : cases) {
        // A copy of the real results, so the wedges stay the same and only the branch they claim
        // to belong to differs. M:\Elsewhere was never scanned, so no folder totals can be found
        // for it. Both forms of the branch are set so that they agree.
        CScanResults results = Doc().Results();
        results.m_branch = platform::BranchPath{'M', {"Elsewhere"}};
        results.m_strBranch = "M:\\Elsewhere";
        // This flag alone decides which of the two reasons the tooltip gives.
        results.m_bIncomplete = c.stopped;
        ShowResultsForTest(results);
        ASSERT_EQ(Pie().Rings().size(), 2u);
        // A ring without figures is not an empty list: it still holds pieces, each marked NotKept,
        // so that there is something to point at and to explain.
        for (std::size_t r = 0; r < 2; ++r) {
            ASSERT_FALSE(Pie().Rings()[r].empty());
            for (std::size_t p = 0; p < Pie().Rings()[r].size(); ++p)
                EXPECT_EQ(Pie().Rings()[r][p].gap, platform::RingGap::NotKept);
        }
        // With nothing known below the wedge, the piece carries the wedge's own name even in the
        // outer ring, not a deeper path.
        const int alpha = PieceOf(1, QStringLiteral("Alpha"));
        ASSERT_GE(alpha, 0);
        EXPECT_EQ(TipAt(1, alpha), QStringLiteral("Alpha\n") + QString::fromUtf8(c.why));
        // Nothing is drawn there.
        const QImage shot = Pie().grab().toImage();
        // The background showing at the middle of the piece proves that it was left unpainted. The
        // widget's point is used as an image pixel, which holds at a device pixel ratio of 1.
        EXPECT_EQ(QColor(shot.pixel(Pie().RingPiecePoint(1, alpha))),
                  Pie().palette().color(QPalette::Base));
    }
}

TEST_F(RingsWindowTest, AScreenReaderReadsEveryPieceAfterTheWedges)
{
    StartApp();
    ChooseRings(3);
    ScanM();
    QAccessibleInterface* pie = QAccessible::queryAccessibleInterface(&Pie());
    ASSERT_NE(pie, nullptr);
    const int wedges = Pie().WedgeCount();
    // The wedges come first among the children and the ring pieces follow, so child i is ring
    // piece i - wedges. The rest of the test relies on this order.
    ASSERT_EQ(pie->childCount(), wedges + Pie().RingPieceCount());
    // Guards the loop below, which would pass without checking anything if there were no pieces.
    ASSERT_GT(Pie().RingPieceCount(), 3);
    // Accessible rectangles are in screen coordinates, so the pie's own rectangle is moved there
    // before comparing.
    const QRect onScreen(Pie().mapToGlobal(QPoint(0, 0)), Pie().size());
    for (int i = wedges; i < pie->childCount(); ++i) {
        QAccessibleInterface* child = pie->child(i);
        ASSERT_NE(child, nullptr);
        const std::optional<pie::RingHit> hit = Pie().RingPieceOfIndex(i - wedges);
        ASSERT_TRUE(hit);
        EXPECT_EQ(child->text(QAccessible::Name),
                  Pie().RingToolTipText(hit->nRing, hit->nPiece).replace('\n', ", "));
        EXPECT_TRUE(onScreen.contains(child->rect())) << i;
        EXPECT_FALSE(child->state().selectable);
        const QPoint at = Pie().mapToGlobal(Pie().RingPiecePoint(hit->nRing, hit->nPiece));
        // Compares pointers: asking by position must return the same interface object as asking by
        // index, not just an equal one.
        EXPECT_EQ(pie->childAt(at.x(), at.y()), child) << i;
    }
    const int deeper = PieceOf(1, QStringLiteral("Alpha\\Inner\\Deeper"));
    ASSERT_GE(deeper, 0);
    // IndexOfRingPiece goes the opposite way to RingPieceOfIndex, from ring and piece to the
    // position among the ring children.
    EXPECT_TRUE(pie->child(wedges + Pie().IndexOfRingPiece({1, deeper}))
                    ->text(QAccessible::Name)
                    .startsWith("Alpha\\Inner\\Deeper, 5,000 bytes, 50.5% of the branch, "));
    // New rings, new children: the old ones are no longer valid.
    QAccessibleInterface* before = pie->child(wedges);
    // Changing the levels replaces the ring pieces but not the wedges, so the count of wedges
    // taken earlier still holds below.
    ChooseRings(2);
    EXPECT_FALSE(before->isValid());
    EXPECT_EQ(pie->childCount(), wedges + Pie().RingPieceCount());
}

TEST_F(RingsWindowTest, WhileComparingEachPieceSaysWhatItChangedAndTheTintShowsIt)
{
    // The earlier scan; then Deeper's file grows by 3,000, Inner's own shrink by 3,000 and a
    // folder comes in Inner.
    const fixture::TempDir out;
    const std::string file = out / "then.json";
    std::string error;
    // The export has to be written before the files change, since it is the "then" of the
    // comparison; the scan in the window later supplies the "now".
    ASSERT_TRUE(WriteNcduExport(file, m_root->path(), {}, error)) << error;
    fixture::MakeFile(*m_root / "Alpha/Inner/Deeper/core.bin", 6000);
    fixture::MakeFile(*m_root / "Alpha/Inner/deep.bin", 1000);
    fixture::MakeDirs(*m_root / "Alpha/Inner/Fresh");
    fixture::MakeFile(*m_root / "Alpha/Inner/Fresh/new.bin", 1500);
    StartApp();
    ChooseRings(3);
    ScanM();
    // Stands in for the file dialog, which would otherwise wait for a user.
    Frame().Compare().m_fnOpenFileDialog = [file] { return QString::fromStdString(file); };
    Frame().Commands().OnCommand(res::ID_COMPARE_WITH);
    // Reading the earlier scan runs as a scan of its own, and comparing starts only once that has
    // ended.
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(Frame().Compare().IsComparing());

    struct Case {
        const char* path;
        const char* change;
        bool grown, shrunk, isNew;
    };
    // Deeper goes from 5,000 to 8,000 bytes as core.bin doubles, and Inner's own files from 4,000
    // to 1,000. Fresh has no earlier size to subtract, so it is called new instead of being given
    // a difference.
    const Case cases[] = {
        {"Alpha\\Inner\\Deeper", "+3,000 bytes since then", true, false, false},
        {"Alpha\\Inner\\..Files", "-3,000 bytes since then", false, true, false},
        {"Alpha\\Inner\\Fresh", "new since then", false, false, true},
    };
    QAction* tint = Frame().Commands().Action(res::ID_VIEW_RINGS_GROWTH);
    ASSERT_NE(tint, nullptr);
    // The untinted pass must come first: the command is a toggle, and once triggered it stays on
    // for the rest of the loop.
    for (const bool tinted : {false, true}) {
        if (tinted)
            tint->trigger();
        EXPECT_EQ(tint->isChecked(), tinted);
        const QImage shot = Pie().grab().toImage();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (tinted ? ", tinted" : ""));
            const int piece = PieceOf(1, QString::fromUtf8(c.path));
            ASSERT_GE(piece, 0);
            EXPECT_TRUE(Pie().RingToolTipText(1, piece).endsWith(QLatin1Char('\n') +
                                                                 QString::fromUtf8(c.change)))
                << Pie().RingToolTipText(1, piece).toStdString();
            const pie::RingPiece& p = Pie().Rings()[1][std::size_t(piece)];
            const COLORREF color = Pie().PieceColor(p);
            if (!tinted) {
                EXPECT_EQ(color, p.color);
                continue;
            }
            // A COLORREF keeps red in the lowest byte, green in the next and blue in the third,
            // the reverse of the usual RGB order.
            const int red = int(color & 0xFF), blue = int((color >> 16) & 0xFF);
            // Compared with ==, so it works both ways: grown and new pieces must be clearly red,
            // and a shrunk one must not be. The next line does the same for blue.
            EXPECT_EQ(red > blue + 100, c.grown || c.isNew);
            EXPECT_EQ(blue > red + 100, c.shrunk);
            if (!c.isNew) {  // a new one is hatched over its colour
                const QColor painted(shot.pixel(Pie().RingPiecePoint(1, piece)));
                EXPECT_EQ(painted, QColor(red, int((color >> 8) & 0xFF), blue));
            }
        }
    }
    // Stop Comparing: the rings' own colours again, and nothing said of a change.
    Frame().Commands().OnCommand(res::ID_STOP_COMPARING);
    // Looked up again, since an index found earlier need not fit the rings as they are now.
    const int deeper = PieceOf(1, QStringLiteral("Alpha\\Inner\\Deeper"));
    ASSERT_GE(deeper, 0);
    EXPECT_FALSE(Pie().RingToolTipText(1, deeper).contains("since then"));
    EXPECT_EQ(Pie().PieceColor(Pie().Rings()[1][std::size_t(deeper)]),
              Pie().Rings()[1][std::size_t(deeper)].color);
}

// A right-click on a folder's piece of a ring gives that folder's own items, as its row in
// the list would: its path is the folder's, however deep; the files' piece gives none.
TEST_F(RingsWindowTest, ARightClickOnARingPieceGivesThatFoldersItems)
{
    StartApp();
    ChooseRings(3);
    ScanM();
    const int piece = PieceOf(1, QStringLiteral("Alpha\\Inner\\Deeper"));
    ASSERT_GE(piece, 0);
    // Right-clicks at a point, picks the entry with the given object name if there is one, and
    // returns the names of the entries seen. An empty list means that no menu came up.
    const auto rightClick = [&](const QPoint& at, const QString& choose) {
        QStringList names;
        // Set before the press, because a menu may run its own event loop and hold up the lines
        // after it. The timer's code uses this call's locals by reference, so the 100 ms wait
        // below must outlast its 50 ms.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAction* chosen = nullptr;
            for (QAction* a : menu ? menu->actions() : QList<QAction*>()) {
                if (!a->isSeparator())
                    names.push_back(a->objectName());
                if (a->objectName() == choose)
                    chosen = a;
            }
            if (chosen) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else if (menu) {
                // An open menu would catch the next clicks, so it is closed when nothing in it is
                // to be chosen.
                menu->close();
            }
        });
        QTest::mousePress(&Pie(), Qt::RightButton, {}, at);
        QTest::qWait(100);
        return names;
    };
    // Emptied first, so that the path found later can only have come from this menu.
    QGuiApplication::clipboard()->clear();
    const QStringList items =
        rightClick(Pie().RingPiecePoint(1, piece), QStringLiteral("ID_COPY_PATH"));
    for (const char* name :
         {"ID_OPEN_IN_FILE_MANAGER", "ID_COPY_PATH", "ID_MOVE_TO_TRASH", "ID_DELETE_PERMANENTLY"})
        EXPECT_TRUE(items.contains(QLatin1String(name))) << name;
    // The copied path is the real one on disk, with all the folders between, not the M: form that
    // the tooltip shows.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *m_root / "Alpha/Inner/Deeper");

    // Inner's own files, outside Inner's piece: no folder, no menu.
    const int files = PieceOf(1, QStringLiteral("Alpha\\Inner\\..Files"));
    ASSERT_GE(files, 0);
    EXPECT_TRUE(rightClick(Pie().RingPiecePoint(1, files), {}).isEmpty());
}

// Gives null when the control is not of the class asked for, so callers check the result before
// using it.
template <class W>
W* Item(const CTemplateDialog& dlg, int id)
{
    return qobject_cast<W*>(dlg.GetDlgItem(id));
}

// Settings offers the same choice as the View menu, and shows the one made there.
TEST_F(RingsWindowTest, SettingsChoosesTheRingsAsTheViewMenuDoes)
{
    StartApp();
    ChooseRings(2);
    bool shown = false;
    // Has to exist before the command below, which does not return until the modal dialog is
    // closed; the lambda does the user's part meanwhile.
    ModalAnswer<CSettingsDlg> answer([&](CSettingsDlg& dlg) {
        QRadioButton* two = Item<QRadioButton>(dlg, res::IDC_RINGS_2);
        QRadioButton* four = Item<QRadioButton>(dlg, res::IDC_RINGS_4);
        QPushButton* ok = Item<QPushButton>(dlg, res::IDOK);
        ASSERT_TRUE(two && four && ok);
        // Read before the click on four, which clears this button.
        shown = two->isChecked();
        four->click();
        ok->click();
    });
    Frame().Commands().OnCommand(res::ID_OPTIONS_SETTINGS);
    // Shows that the dialog did open and was answered once; without it a dialog that never came up
    // would be noticed only through the checks that follow.
    EXPECT_EQ(answer.runs, 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Pie().RingLevels(), 4);
    EXPECT_TRUE(Frame().Commands().Action(res::ID_VIEW_RINGS_4)->isChecked());
    EXPECT_FALSE(Frame().Commands().Action(res::ID_VIEW_RINGS_2)->isChecked());
    // OK must store the level as well as apply it, just as the menu does.
    EXPECT_EQ(platform::keys::Read(platform::keys::kRings), 4);
}

}  // namespace
}  // namespace gui
