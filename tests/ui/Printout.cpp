// Makes docs/printout.png: the first page of the entry list printed by the real Print
// command after a scan of a small demo tree, rendered at 60 dpi.
//   QT_QPA_PLATFORM=offscreen build/tests/ui/gui_printout docs/printout.png
#include "DemoTree.h"
#include "res/Resource.h"
#include "TallymapApp.h"
#include "document/TallymapDoc.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "frame/PrintJob.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    fixture::UseEmptyProfile();
    QApplication application(argc, argv);

    const fixture::TempDir demo;
    fixture::MakeDemoTree(demo, true);
    fixture::PinDrive('D', demo.path(), "fixed");

    CTallymapApp app;
    if (!app.InitInstance() || !ScanInWindow(app, "D:"))
        return 1;
    CMainFrame& frame = *app.MainFrame();

    const std::string pdf = demo / "printout.pdf";
    frame.PrintJob().Printer().setOutputFileName(QString::fromStdString(pdf));
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()))
            dlg->accept();
    });
    answer.start(20);
    frame.Commands().OnCommand(res::ID_FILE_PRINT);
    answer.stop();

    // pdftoppm names its output after a prefix; take the one page it makes.
    const std::string prefix = demo / "page";
    if (QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                           QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                           QStringLiteral("1"), QStringLiteral("-singlefile"),
                           QString::fromStdString(pdf), QString::fromStdString(prefix)}) != 0)
        return 1;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QFile::remove(out);
    if (!QFile::copy(QString::fromStdString(prefix + ".png"), out))
        return 1;
    std::printf("page 1 written to %s\n", argv[1]);
    return 0;
}
