// Makes docs/screenshot.png: the real window after a scan of a small demo tree.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/ui/gui_screenshot docs/screenshot.png
#include "DemoTree.h"
#include "TallymapApp.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "views/TallymapView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTreeWidgetItem>

#include <cstdio>

namespace {

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    fixture::UseEmptyProfile();
    QApplication application(argc, argv);

    const fixture::TempDir demo;
    fixture::MakeDemoTree(demo, false);
    fixture::SetProfile("Drives", "C", "/");
    fixture::PinDrive('D', demo.path(), "fixed");

    CTallymapApp app;
    if (!app.InitInstance())
        return 1;
    CMainFrame& frame = *app.MainFrame();
    CTallymapView& tree = *frame.Tree();
    if (!QTest::qWaitFor([&] { return tree.Desktop() != nullptr; }, 5000))
        return 1;
    QTreeWidgetItem* drive = ChildNamed(tree.Desktop(), "D:");
    if (!drive || !tree.ExpandItem(drive))
        return 1;
    tree.setCurrentItem(drive);  // as a click does: the branch is scanned
    if (!QTest::qWaitFor([&] { return app.Document()->HaveResults(); }, 30000))
        return 1;
    tree.ExpandItem(ChildNamed(drive, "Music"));
    QTest::qWait(300);

    const QPixmap shot = frame.screen()->grabWindow(frame.winId());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::printf("%dx%d written to %s\n", shot.width(), shot.height(), argv[1]);
    return 0;
}
