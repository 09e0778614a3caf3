// Makes docs/screenshot.png, the real window after a scan of a small demo tree, with
// "progress" docs/progress.png, the window with a scan of a larger tree under way, both on
// a small screen, and docs/screenshot-scale2.png, the first at twice the scale:
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/screenshot.png
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/progress.png progress
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1600x1200x24" \
//       build/tests/ui/gui_screenshot docs/screenshot-scale2.png
// and with "trash" docs/trash-question.png, the question Move to Trash asks first:
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/trash-question.png
//   trash
// and with "compare" docs/compare.png, the tree changed since an earlier scan, compared:
//   xvfb-run -a -s "-screen 0 1000x600x24" build/tests/ui/gui_screenshot docs/compare.png
//   compare
// with "files" docs/files-shown.png, the files of a leaf folder shown one by one, and with
// "largest" docs/largest-files.png, the Largest Files window over the drive:
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/files-shown.png
//   files
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/largest-files.png
//   largest
// and with "pie2000" docs/pie-2000.png, a folder of 2,000 small packages and a few large ones,
// at 800 x 600 and at twice the scale (docs/pie-2000-scale2.png):
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/pie-2000.png pie2000
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1600x1200x24" \
//       build/tests/ui/gui_screenshot docs/pie-2000-scale2.png pie2000
// and with "longnames" docs/long-names.png, folders with long names (the name column takes
// the list's room when the splitter widens it), at 800 x 600 and at twice the scale
// (docs/long-names-scale2.png):
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/long-names.png
//   longnames
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1600x1200x24" \
//       build/tests/ui/gui_screenshot docs/long-names-scale2.png longnames
// and with "rings" docs/rings.png, a home folder of many levels with four levels shown at once
// (the pie and three rings) and the pointer on a piece of the third ring, at 800 x 600 and
// at twice the scale (docs/rings-scale2.png):
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_screenshot docs/rings.png rings
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1600x1200x24" \
//       build/tests/ui/gui_screenshot docs/rings-scale2.png rings
// and with "ringsgrowth" docs/rings-growth.png, the same home folder a month on, compared with
// its earlier scan and the rings tinted by growth, on a screen as wide as the compare shot's
// (room for the Change column) and at twice the scale (docs/rings-growth-scale2.png):
//   xvfb-run -a -s "-screen 0 1000x600x24" build/tests/ui/gui_screenshot docs/rings-growth.png \
//       ringsgrowth
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2000x1200x24" \
//       build/tests/ui/gui_screenshot docs/rings-growth-scale2.png ringsgrowth
#include "DemoTree.h"
#include "HomeTree.h"
#include "TallymapApp.h"
#include "dialogs/LargestFilesDlg.h"
#include "document/ExportWalk.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "frame/FilesController.h"
#include "frame/RemovalController.h"
#include "frame/CompareController.h"
#include "frame/MainFrame.h"
#include "frame/ScanController.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/TallymapView.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QModelIndex>
#include <QPersistentModelIndex>

#include <cstdio>
#include <cstring>

namespace {

QModelIndex ChildNamed(const QModelIndex& parent, const QString& text)
{
    const QAbstractItemModel* model = parent.model();
    for (int i = 0; model && i < model->rowCount(parent); ++i)
        if (model->index(i, 0, parent).data().toString() == text)
            return model->index(i, 0, parent);
    return {};
}

// Lets the scan's progress through until a folder deep in the source tree has shown, then
// holds the rest back (the job's test seam): the worker waits for its acknowledgement and the
// box keeps showing that moment, counts and all.
class HoldAfter : public QObject {
public:
    explicit HoldAfter(CTallymapDoc& doc) : m_job(doc.Job())
    {
        connect(&m_job, &CScanJob::progress, this, [this](const std::string& text) {
            if (text.find("module 2 ") != std::string::npos)
                m_job.HoldForTest(true);  // this one shows, the next waits
        });
    }
    bool Holding() const { return m_job.HeldForTest() > 0; }

private:
    CScanJob& m_job;
};

// Photo albums and a source tree: many folders, some with long names.
void MakeLargeTree(const fixture::TempDir& demo)
{
    static const char* const kMonths[] = {"01 January", "02 February", "03 March", "04 April",
                                          "05 May",     "06 June",     "07 July",  "08 August"};
    for (int year = 2016; year <= 2024; ++year)
        for (const char* month : kMonths)
            for (int album = 1; album <= 6; ++album) {
                const std::string folder = demo / ("Photos/" + std::to_string(year) + "/" + month +
                                                   "/Album " + std::to_string(album));
                fixture::MakeDirs(folder);
                for (int i = 0; i < 12; ++i)
                    fixture::MakeFile(folder + "/img" + std::to_string(i) + ".jpg",
                                      2'500'000 + 7'919ull * unsigned(year * 97 + album * 13 + i));
            }
    for (int module = 0; module < 40; ++module) {
        const std::string folder =
            demo / ("Projects/Tallymap/build/tests/ui/CMakeFiles/gui_tests.dir/module " +
                    std::to_string(module) + " with a rather long folder name");
        fixture::MakeDirs(folder);
        for (int i = 0; i < 8; ++i)
            fixture::MakeFile(folder + "/part" + std::to_string(i) + ".o",
                              180'000 + 311ull * unsigned(i));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool progress = argc == 3 && std::strcmp(argv[2], "progress") == 0;
    const bool trash = argc == 3 && std::strcmp(argv[2], "trash") == 0;
    const bool compare = argc == 3 && std::strcmp(argv[2], "compare") == 0;
    const bool files = argc == 3 && std::strcmp(argv[2], "files") == 0;
    const bool largest = argc == 3 && std::strcmp(argv[2], "largest") == 0;
    const bool pie2000 = argc == 3 && std::strcmp(argv[2], "pie2000") == 0;
    const bool longNames = argc == 3 && std::strcmp(argv[2], "longnames") == 0;
    const bool growth = argc == 3 && std::strcmp(argv[2], "ringsgrowth") == 0;
    const bool rings = growth || (argc == 3 && std::strcmp(argv[2], "rings") == 0);
    if (argc != 2 && !progress && !trash && !compare && !files && !largest && !pie2000 &&
        !longNames && !rings) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT.png "
                     "[progress|trash|compare|files|largest|pie2000|longnames|rings|ringsgrowth]\n",
                     argv[0]);
        return 2;
    }
    fixture::UseEmptyProfile();
    QApplication application(argc, argv);

    const fixture::TempDir demo;
    if (rings)
        fixture::MakeHomeTree(demo);
    else
        fixture::MakeDemoTree(demo, false);
    if (progress)
        MakeLargeTree(demo);
    // Last week's scan, then a week of changes: an album more, photos cleared, the
    // downloads gone, a game installed, a log moved into the documents.
    const fixture::TempDir earlier;
    const std::string earlierFile = earlier / "last-week.json";
    if (growth) {
        // A month on: a game installed, the trash emptied, photos of a new trip, a video
        // edited down, the caches grown.
        std::string error;
        if (!WriteNcduExport(earlierFile, demo.path(), {}, error))
            return 1;
        fixture::MakeFile(demo / ".local/share/Steam/steamapps/common/Rally/tracks/alps.trk",
                          1'100'000'000);
        fixture::RemoveTree(demo / ".local/share/Trash/files");
        fixture::MakeDirs(demo / "Pictures/2024/Lakes");
        fixture::MakeFile(demo / "Pictures/2024/Lakes/l.jpg", 380'000'000);
        fixture::MakeFile(demo / "Videos/Holiday 2024/day1.mkv", 450'000'000);
        fixture::MakeFile(demo / ".cache/mozilla/firefox/default/cache2/entries/C3", 210'000'000);
        fixture::MakeFile(demo / "Downloads/Archives/mail.zip", 60'000'000);
    }
    if (compare) {
        std::string error;
        if (!WriteNcduExport(earlierFile, demo.path(), {}, error))
            return 1;
        fixture::MakeFile(demo / "Music/Albums/three.flac", 265'000'000);
        fixture::RemoveTree(demo / "Photos/2023");
        fixture::RemoveTree(demo / "Downloads");
        fixture::MakeDirs(demo / "Games/Saves");
        fixture::MakeFile(demo / "Games/Saves/world.dat", 410'000'000);
        if (std::rename((demo / "Projects/Tallymap/build.log").c_str(),
                        (demo / "Documents/build.log").c_str()) != 0)
            return 1;
    }
    if (files || largest) {
        // A folder of an album's tracks, and a few large files elsewhere.
        static const char* const kTracks[] = {"03 Interlude.flac", "04 Long Song.flac",
                                              "05 Reprise.flac",   "06 Coda.flac",
                                              "07 Live.flac",      "cover.jpg"};
        std::uint64_t size = 95'000'000;
        for (const char* track : kTracks)
            fixture::MakeFile(demo / "Music/Albums/" + track, size -= 13'000'000);
        fixture::MakeFile(demo / "Downloads/backup-2024.tar", 1'200'000'000);
        fixture::MakeFile(demo / "Photos/2024/panorama.tif", 410'000'000);
    }
    if (pie2000) {
        for (int i = 0; i < 2006; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Packages/pkg-%04d", i);
            fixture::MakeDirs(demo / name);
            fixture::MakeFile(demo / (std::string(name) + "/data"),
                              i < 6 ? 150'000'000 : 200'000 + 400 * std::uint64_t(2006 - i));
        }
    }
    static const char* const kFolders[] = {"Projects2026-quarterly-reports-final-version",
                                           "Projects2025-annual-review-with-all-the-attachments",
                                           "Photos from the summer holiday at the seaside, 2024",
                                           "Recordings of the rehearsals before the spring concert",
                                           "Backups of the old laptop before it was given away"};
    if (longNames) {
        std::uint64_t size = 900'000'000;
        for (const char* folder : kFolders) {
            fixture::MakeDirs(demo / ("Archive/" + std::string(folder)));
            fixture::MakeFile(demo / ("Archive/" + std::string(folder) + "/data"),
                              size -= 140'000'000);
        }
    }
    fixture::SetProfile("Drives", "C", "/");
    fixture::PinDrive('D', demo.path(), "fixed");
    // One walker: every folder waits for its turn in the box, as the moment held needs.
    if (progress)
        fixture::SetProfile("Option", "Threads", "1");
    if (rings) {
        fixture::SetProfile("Option", "Rings", "4");
        fixture::SetProfile("Option", "Num", "3");
        fixture::SetProfile("Screen", "tree", "150");
        fixture::SetProfile("Screen", "grid", growth ? "300" : "230");
    }

    // The list wide enough for its Change column.
    if (compare) {
        fixture::SetProfile("Screen", "tree", "150");
        fixture::SetProfile("Screen", "grid", "430");
    }

    CTallymapApp app;
    if (!app.InitInstance())
        return 1;
    CMainFrame& frame = *app.MainFrame();
    CTallymapView& tree = *frame.Tree();
    if (!QTest::qWaitFor([&] { return tree.HasRoots(); }, 5000))
        return 1;
    const QPersistentModelIndex drive = ChildNamed(tree.Desktop(), "D:");
    if (!drive.isValid() || !tree.ExpandItem(drive))
        return 1;
    if (progress) {
        tree.ExpandItem(ChildNamed(drive, "Projects"));
        HoldAfter hold(*app.Document());
        tree.setCurrentIndex(drive);
        // The program's own event loop, not a polling wait: the scan runs at its real pace.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (hold.Holding())
                loop.quit();
        });
        poll.start(50);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!hold.Holding())
            return 1;
        QTest::qWait(1200);  // the elapsed time moves on; the box refreshes
    } else {
        tree.setCurrentIndex(drive);  // as a click does: the branch is scanned
        if (!QTest::qWaitFor([&] { return app.Document()->HaveResults(); }, 30000))
            return 1;
        if (!rings)
            tree.ExpandItem(ChildNamed(drive, "Music"));
        if (longNames) {
            tree.setCurrentIndex(ChildNamed(drive, "Archive"));
            if (!QTest::qWaitFor(
                    [&] {
                        return app.Document()->HaveResults() &&
                               app.Document()->Results().EntryCount() >= 5 &&
                               app.Document()->Results().m_listEntries[0].strName == kFolders[0];
                    },
                    30000))
                return 1;
            // The splitter dragged to widen the list: the names get the room.
            QList<int> sizes = frame.m_wndSplitter->sizes();
            sizes[1] += sizes[2] / 2;
            sizes[2] -= sizes[2] / 2;
            frame.m_wndSplitter->setSizes(sizes);
        }
        if (pie2000) {
            tree.setCurrentIndex(ChildNamed(drive, "Packages"));
            if (!QTest::qWaitFor(
                    [&] {
                        return app.Document()->HaveResults() &&
                               app.Document()->Results().EntryCount() > 2000;
                    },
                    30000))
                return 1;
        }
        if (compare || growth) {
            frame.Compare().CompareWith(earlierFile);
            if (!QTest::qWaitFor([&] { return frame.Compare().IsComparing(); }, 30000))
                return 1;
        }
        if (growth)
            frame.Pie()->SetGrowthTint(true);
        QTest::qWait(300);
    }

    // The screen where the window is, so a box over it is in the picture too.
    const QRect area = frame.frameGeometry();
    const auto grab = [&] {
        return frame.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    };
    QPixmap shot;
    if (trash) {
        // The largest folder selected in the list, and the question about it, answered No.
        CGridView& grid = *frame.Grid();
        grid.setCurrentIndex(grid.model()->index(0, 0));
        const int entry = grid.SelectedEntry();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            QTimer::singleShot(400, box, [&, box] {
                shot = grab();
                box->button(QMessageBox::No)->click();
            });
        });
        poll.start(50);
        frame.Removal().RemoveEntry(entry, true);
    } else if (largest) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<CLargestFilesDlg*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            poll.stop();
            QTimer::singleShot(400, dlg, [&, dlg] {
                shot = dlg->grab();
                dlg->reject();
            });
        });
        poll.start(50);
        frame.Files().ShowLargestFiles();
    } else {
        if (rings) {
            // The pointer on the largest piece of the third ring outside Pictures (comparing,
            // the new one there): it, the piece inside it and its wedge outlined, and its
            // tooltip.
            CPieView& pie = *frame.Pie();
            const auto& third = pie.Rings().at(1);
            const auto& entries = app.Document()->Results().m_listEntries;
            int largest = -1;
            for (std::size_t p = 0; p < third.size(); ++p) {
                const auto& piece = third[p];
                if (piece.gap != platform::RingGap::None || piece.bGrey ||
                    entries[std::size_t(pie.Slices()[std::size_t(piece.nSlice)].nEntry)].strName !=
                        "Pictures")
                    continue;
                if (growth ? pie.RingTree().nodes[piece.nNode].bNew
                           : largest < 0 || piece.dBytes > third[std::size_t(largest)].dBytes)
                    largest = int(p);
            }
            if (largest < 0)
                return 1;
            const QPoint at = pie.RingPiecePoint(1, largest);
            QTest::mouseMove(&pie, at);
            QTest::qWait(200);
            // As the pointer resting there asks; comparing, the longer tip left of it, so that
            // it stays in the window.
            QHelpEvent help(QEvent::ToolTip, at, pie.mapToGlobal(at) - QPoint(growth ? 190 : 0, 0));
            QApplication::sendEvent(&pie, &help);
            QTest::qWait(800);
        }
        if (files) {
            frame.Files().SetShowFiles(true);
            const QPersistentModelIndex music = ChildNamed(drive, "Music");
            tree.ExpandItem(music);
            tree.setCurrentIndex(ChildNamed(music, "Albums"));
            QTest::qWait(500);
        }
        shot = grab();
    }
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::printf("%dx%d written to %s\n", shot.width(), shot.height(), argv[1]);
    if (progress)
        StopScan(*app.Document());  // the held messages go with the window
    return 0;
}
