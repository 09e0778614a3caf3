// Move to Trash and Delete Permanently through the real window: the question first, then
// the list, the pie, the tree and the status bar without the entry, with no new scan.
#include "GuiFixture.h"

#include "dialogs/ProgressDlg.h"
#include "document/TallymapDoc.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "res/Resource.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>

namespace gui {
namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Space on disk below path as du counts it.
std::uint64_t DiskOf(const std::string& path)
{
    unsigned long long figure = 0;
    if (FILE* pipe = ::popen(("du -x -B1 -s '" + path + "'").c_str(), "r")) {
        EXPECT_EQ(std::fscanf(pipe, "%llu", &figure), 1);
        ::pclose(pipe);
    }
    return std::uint64_t(figure);
}

std::string Bytes(std::uint64_t n) { return FormatSize(double(n), 0) + " bytes"; }

// Answers every message box while it lives: the question with the button of that text, a
// report with OK; keeps what each said.
struct Asked {
    QString title, text, defaultButton;
};
class Answer {
public:
    explicit Answer(const QString& button)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                m_pLast = nullptr;  // the next box may take the same address
                return;
            }
            if (box == m_pLast)
                return;  // answered, not yet closed
            m_pLast = box;
            asked.push_back({box->windowTitle(), box->text(),
                             box->defaultButton() ? box->defaultButton()->text() : QString()});
            QAbstractButton* chosen = box->buttons().value(0);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button)
                    chosen = b;
            chosen->click();
        });
        m_timer.start();
    }
    std::vector<Asked> asked;
    int Runs() const { return int(asked.size()); }

private:
    QTimer m_timer;
    const QMessageBox* m_pLast = nullptr;
};

class RemoveEntryTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The trash of a home of the test's own, on the file system of drive M:.
        m_home = std::make_unique<fixture::TempDir>();
        fixture::MakeDirs(*m_home / ".local/share");
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            m_saved.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        ::setenv("HOME", m_home->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*m_home / ".local/share").c_str(), 1);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        for (const auto& [name, value] : m_saved)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    }

    CGridView& Grid() const { return *Frame().Grid(); }
    QRect RowRect(int row) const { return GridRowRect(row); }
    int RowOf(const std::string& name) const { return GridRowOf(name); }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < Grid().RowCount(); ++i)
            rows.push_back(Grid().RowName(i));
        return rows;
    }
    // Drive M: scanned, its item open in the tree.
    void ScanDrive()
    {
        StartApp();
        ClickItem(DriveItem('M'));
        ASSERT_TRUE(WaitAnyScanEnd());
        OpenItem(DriveItem('M'));
        ASSERT_TRUE(Child(DriveItem('M'), "Alpha").isValid());
    }
    // A key as the user presses it with the list focused (a closed box leaves no focus).
    void PressIn(QWidget& view, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
        view.setFocus();
        ASSERT_TRUE(WaitFor([&] {
            return QApplication::focusWidget() == &view ||
                   (QApplication::focusWidget() && view.isAncestorOf(QApplication::focusWidget()));
        }));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void PressInGrid(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        PressIn(Grid(), key, modifiers);
    }
    std::string Trash() const { return *m_home / ".local/share/Trash"; }

    std::unique_ptr<fixture::TempDir> m_home;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// From the list's menu: asked first, then in the trash, gone from the list, the pie and the
// tree (which stays where it was), the figures lower and the status bar saying so.
TEST_F(RemoveEntryTest, MoveToTrashFromTheMenuAsksFirstAndShowsTheBranchWithoutIt)
{
    ScanDrive();
    const std::uint64_t alphaOnDisk = DiskOf(*m_root / "Alpha");
    const int row = RowOf("Alpha");
    ASSERT_GE(row, 0);
    Answer answer(QStringLiteral("Move to Trash"));
    ChooseFromContextMenu(Grid().viewport(), RowRect(row).center(), "Move to Trash\tDel");
    ASSERT_EQ(answer.Runs(), 1);
    EXPECT_EQ(answer.asked[0].title, "Move to Trash");
    EXPECT_EQ(answer.asked[0].text,
              QString::fromStdString("Move \"Alpha\" to the trash?\n\n" + *m_root / "Alpha" +
                                     "\n4,500 bytes in 2 files, " + Bytes(alphaOnDisk) +
                                     " on disk; frees nothing until the trash is emptied"));
    EXPECT_EQ(answer.asked[0].defaultButton, "Move to Trash");

    EXPECT_FALSE(Exists(*m_root / "Alpha"));
    EXPECT_TRUE(Exists(Trash() + "/files/Alpha/Inner/deep.bin"));
    EXPECT_TRUE(Exists(Trash() + "/info/Alpha.trashinfo"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Beta", "gamma", "..Files"}));
    EXPECT_EQ(Frame().Pie()->ListAngles().size(), 3u);
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 410.0);
    EXPECT_EQ(Current(), DriveItem('M'));
    EXPECT_FALSE(Child(DriveItem('M'), "Alpha").isValid());
    EXPECT_TRUE(Child(DriveItem('M'), "Beta").isValid());
    EXPECT_EQ(Frame().GetStatusText(0),
              "Moved Alpha to the trash: 4,500 bytes in 2 files, still on the disk until the "
              "trash is emptied");
    // The branch's total stays beside the drive's line, by both measures.
    EXPECT_EQ(Frame().GetStatusText(1).toStdString(),
              Doc().Results().StatusText(Doc().Options().m_nUnits));
    EXPECT_NE(Frame().GetStatusText(1).indexOf("; branch 410 bytes, "), -1)
        << Frame().GetStatusText(1).toStdString();
}

// Delete in the list asks about the trash, Shift+Delete about deleting: that question says it
// cannot be undone and defaults to Cancel; Cancel removes nothing, Delete removes it for good. The
// pie's menu has the same items.
TEST_F(RemoveEntryTest, ShiftDeleteAsksWhetherToDeleteForGood)
{
    ScanDrive();
    const int row = RowOf("Beta");
    ASSERT_GE(row, 0);
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, RowRect(row).center());
    const std::uint64_t betaOnDisk = DiskOf(*m_root / "BETA");

    {
        // Delete alone asks about the trash; in the folder tree it does nothing.
        Answer cancel(QStringLiteral("Cancel"));
        PressInGrid(Qt::Key_Delete, Qt::NoModifier);
        ASSERT_EQ(cancel.Runs(), 1);
        EXPECT_EQ(cancel.asked[0].title, "Move to Trash");
        PressIn(Tree(), Qt::Key_Delete, Qt::NoModifier);
        QTest::qWait(50);
        EXPECT_EQ(cancel.Runs(), 1);
    }
    {
        Answer cancel(QStringLiteral("Cancel"));
        PressInGrid(Qt::Key_Delete, Qt::ShiftModifier);
        ASSERT_EQ(cancel.Runs(), 1);
        EXPECT_EQ(cancel.asked[0].title, "Delete Permanently");
        EXPECT_EQ(cancel.asked[0].text,
                  QString::fromStdString("Delete \"Beta\" permanently?\n\n" + *m_root / "BETA" +
                                         "\n300 bytes in 1 file, " + Bytes(betaOnDisk) +
                                         " on disk; frees " + Bytes(betaOnDisk) +
                                         " on disk\n\nThis cannot be undone."));
        EXPECT_EQ(cancel.asked[0].defaultButton, "Cancel");
    }
    EXPECT_TRUE(Exists(*m_root / "BETA/b.bin"));
    EXPECT_EQ(RowOf("Beta"), row);

    Answer yes(QStringLiteral("Delete"));
    PressInGrid(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(yes.Runs(), 1);
    EXPECT_FALSE(Exists(*m_root / "BETA"));
    EXPECT_FALSE(Exists(Trash() + "/files/BETA"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha", "gamma", "..Files"}));
    EXPECT_FALSE(Child(DriveItem('M'), "Beta").isValid());
    EXPECT_EQ(Frame().GetStatusText(0).toStdString().substr(0, 13), "Deleted Beta:");

    // The pie's right-click menu on a wedge offers the same.
    const CPieView& pie = *Frame().Pie();
    const pie::PieGeometry& g = pie.Geometry();
    const double mid = pie.ListAngles().front() / 2 * std::numbers::pi / 180.0;
    const QPoint wedge(g.m_ptCenter.x + int(std::lround(std::cos(mid) * g.m_nRadius / 2)),
                       g.m_ptCenter.y - int(std::lround(std::sin(mid) * g.m_nRadius / 2)));
    const QStringList items = ChooseFromContextMenu(Frame().Pie(), wedge);
    EXPECT_TRUE(items.contains("Move to Trash\tDel")) << items.join('|').toStdString();
    EXPECT_TRUE(items.contains("Delete Permanently...\tShift+Del"));
}

// What stays is named in a message and the rest is gone: here a file system mounted inside.
TEST_F(RemoveEntryTest, WhatCouldNotBeRemovedIsNamed)
{
    fixture::MakeDirs(*m_root / "gamma/mnt");
    if (::mount("none", (*m_root / "gamma/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{*m_root / "gamma/mnt"};
    ScanDrive();
    const int row = RowOf("gamma");
    ASSERT_GE(row, 0);
    Answer answer(QStringLiteral("Delete"));
    ChooseFromContextMenu(Grid().viewport(), RowRect(row).center(),
                          "Delete Permanently...\tShift+Del");
    ASSERT_TRUE(WaitFor([&] { return answer.Runs() == 2; }));
    // The question names what it leaves alone.
    EXPECT_NE(answer.asked[0].text.indexOf(
                  "\n\nLeft alone, being another file system:\nM:\\gamma\\mnt\n\nThis cannot"),
              -1)
        << answer.asked[0].text.toStdString();
    EXPECT_EQ(answer.asked[1].text, "Not all of gamma could be removed; the rest was.\n\n"
                                    "Left alone, being another file system:\nM:\\gamma\\mnt");
    EXPECT_FALSE(Exists(*m_root / "gamma/g.bin"));
    EXPECT_TRUE(Exists(*m_root / "gamma/mnt"));
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4810.0);
    EXPECT_TRUE(Child(DriveItem('M'), "gamma").isValid());  // it is still there
    EXPECT_EQ(Frame().GetStatusText(0),
              "Deleted part of gamma: 100 bytes freed; 1 could not be removed");
}

// A folder of which nothing could go (it holds only a mount) is said to be that: nothing
// removed, nothing freed, its row still there.
TEST_F(RemoveEntryTest, WhenNothingCouldBeRemovedItSaysSo)
{
    fixture::MakeDirs(*m_root / "solo/mnt");
    if (::mount("none", (*m_root / "solo/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{*m_root / "solo/mnt"};
    ScanDrive();
    const double before = Doc().Results().m_dBranchBytes;
    Answer answer(QStringLiteral("Delete"));
    ChooseFromContextMenu(Grid().viewport(), RowRect(RowOf("solo")).center(),
                          "Delete Permanently...\tShift+Del");
    ASSERT_TRUE(WaitFor([&] { return answer.Runs() == 2; }));
    EXPECT_EQ(answer.asked[1].text, "Nothing of solo could be removed.\n\n"
                                    "Left alone, being another file system:\nM:\\solo\\mnt");
    EXPECT_EQ(Frame().GetStatusText(0), "Could not delete solo; 1 could not be removed");
    EXPECT_GE(RowOf("solo"), 0);
    EXPECT_EQ(Doc().Results().m_dBranchBytes, before);
}

// With the on-disk measure, a file that has a name elsewhere frees nothing, and the status
// bar says so.
TEST_F(RemoveEntryTest, OnDiskAFileWithOtherLinksFreesNothingAndTheStatusBarSaysSo)
{
    fixture::WriteBytes(*m_root / "Alpha/real.bin", std::string(8192, 'r'));
    ASSERT_EQ(::link((*m_root / "Alpha/real.bin").c_str(), (*m_root / "BETA/real.bin").c_str()), 0);
    fixture::SetProfile("Option", "DiskUsage", "1");
    ScanDrive();
    ASSERT_TRUE(Doc().Results().m_bDiskUsage);
    struct stat st;
    ASSERT_EQ(::stat((*m_root / "Alpha/real.bin").c_str(), &st), 0);
    const std::uint64_t blocks = std::uint64_t(st.st_blocks) * 512;
    ASSERT_GT(blocks, 0u);
    // Alpha's folders' own blocks: what du gives it less the linked file.
    const auto du = [this](const std::string& below = {}) {
        unsigned long long figure = 0;
        if (FILE* pipe = ::popen(("du -x -B1 -s '" + (*m_root / below) + "'").c_str(), "r")) {
            EXPECT_EQ(std::fscanf(pipe, "%llu", &figure), 1);
            ::pclose(pipe);
        }
        return std::uint64_t(figure);
    };
    const std::uint64_t alphaFolders = du("Alpha") - blocks;
    ASSERT_GT(alphaFolders, 0u);
    const int row = RowOf("Alpha");
    ASSERT_GE(row, 0);
    Answer yes(QStringLiteral("Delete"));
    ChooseFromContextMenu(Grid().viewport(), RowRect(row).center(),
                          "Delete Permanently...\tShift+Del");
    ASSERT_EQ(yes.Runs(), 1);
    EXPECT_FALSE(Exists(*m_root / "Alpha"));
    EXPECT_TRUE(Exists(*m_root / "BETA/real.bin"));
    // The sparse files of the fixture take no blocks: only the folders that went freed any.
    EXPECT_EQ(Frame().GetStatusText(0),
              QString::fromStdString("Deleted Alpha: " + FormatSize(double(alphaFolders), 0) +
                                     " bytes freed; 1 file (" + FormatSize(double(blocks), 0) +
                                     " bytes) freed nothing, having other links"));
    EXPECT_EQ(Doc().Results().m_dBranchBytes, double(du()));  // the file is still in BETA
}

// Undo Move to Trash (Ctrl+Z here, and in the Tallymap menu) puts the folder back: the
// list, the pie, the tree and the figures as before the trash, with no new scan.
TEST_F(RemoveEntryTest, UndoBringsBackTheTrashedFolderAndItsFigures)
{
    ScanDrive();
    const double before = Doc().Results().m_dBranchBytes;
    const std::vector<std::string> rows = Rows();
    QAction* undo = Frame().Commands().Action(res::ID_EDIT_UNDO);
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled());
    {
        Answer yes(QStringLiteral("Move to Trash"));
        ChooseFromContextMenu(Grid().viewport(), RowRect(RowOf("Alpha")).center(),
                              "Move to Trash\tDel");
        ASSERT_EQ(yes.Runs(), 1);
    }
    ASSERT_FALSE(Exists(*m_root / "Alpha"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(MenuItemText(undo), "U&ndo Move to Trash\tCtrl+Z");

    PressInGrid(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Exists(*m_root / "Alpha/Inner/deep.bin"); }));
    EXPECT_FALSE(Exists(Trash() + "/files/Alpha"));
    EXPECT_FALSE(Exists(Trash() + "/info/Alpha.trashinfo"));
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Doc().Results().m_dBranchBytes, before);
    EXPECT_TRUE(Child(DriveItem('M'), "Alpha").isValid());
    EXPECT_EQ(Frame().GetStatusText(0), "Put M:\\Alpha back from the trash");
    EXPECT_FALSE(undo->isEnabled());
}

// Delete Permanently of a large folder runs off the window's thread under a progress box
// whose Stop ends it: what went is gone, what stayed stays, and the figures say what is on
// the disk.
TEST_F(RemoveEntryTest, ALargeDeleteKeepsTheWindowAliveAndStopsWhenAsked)
{
    fixture::MakeDirs(*m_root / "big");
    for (int i = 0; i < 30000; ++i)
        fixture::MakeFile(*m_root / ("big/f" + std::to_string(i)), 1);
    ScanDrive();
    int ticks = 0;
    bool seen = false;
    QTimer watcher;
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ++ticks;
        auto* box = qobject_cast<CProgressDlg*>(QApplication::activeModalWidget());
        if (box && box->m_strText.startsWith("Deleting M:\\big") && !seen) {
            seen = true;
            box->reject();  // as Stop and Esc do
        }
    });
    watcher.start();
    Answer yes(QStringLiteral("Delete"));
    ChooseFromContextMenu(Grid().viewport(), RowRect(RowOf("big")).center(),
                          "Delete Permanently...\tShift+Del");
    ASSERT_EQ(yes.Runs(), 1);
    EXPECT_TRUE(seen);
    EXPECT_GT(ticks, 0);
    // Whatever the stop left, the figures count exactly the files on the disk.
    const std::optional<std::string> left =
        fixture::Capture("find '" + m_root->path() + "' -xdev ! -type d | wc -l");
    ASSERT_TRUE(left);
    EXPECT_EQ(std::to_string(Doc().Results().m_nFileCount) + "\n", *left);
    if (Exists(*m_root / "big"))
        EXPECT_NE(Frame().GetStatusText(0).indexOf("; stopped, the rest stays"), -1)
            << Frame().GetStatusText(0).toStdString();
}

}  // namespace
}  // namespace gui
