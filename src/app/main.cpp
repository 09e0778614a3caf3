#include "CommandLine.h"
#include "Headless.h"
#include "TallymapApp.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The arguments as the bytes they are: a path need not be valid in any encoding.
std::vector<std::string> RawArguments(int argc, char* argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    // --help and --version are answered before the window system starts, so they work
    // without a display.
    const CommandLine early = ParseCommandLine(RawArguments(argc, argv));
    if (early.action == CommandLine::Action::Help || early.action == CommandLine::Action::Version) {
        Print(stdout, early.text);
        return 0;
    }
    // The commands for servers and scripts need no display at all: an event loop of their
    // own delivers the scan's messages.
    if (early.action == CommandLine::Action::Report) {
        const QCoreApplication core(argc, argv);
        return early.openFile ? headless::RunOpenReport(early.openFiles, early.lf)
                              : headless::RunReport(*early.path, early.lf);
    }
    if (early.action == CommandLine::Action::Export)
        return headless::RunExport(*early.exportFile, *early.path, early.ownFiles);
    if (early.action == CommandLine::Action::Merge)
        return headless::RunMerge(*early.mergeFile, early.mergeParts);
    if (early.action == CommandLine::Action::Compare) {
        const QCoreApplication core(argc, argv);
        return headless::RunCompare(*early.compareFile, *early.path, early.top);
    }
    // A usage error with no display to open a window on is answered here: the window
    // system would only abort. With a display, it may be one of the window system's own
    // options, which the application object takes off first.
    if (early.action == CommandLine::Action::Error && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        Print(stderr, early.text);
        return 2;
    }
    QApplication application(argc, argv);
    // Now without the window system's own options, which the application has taken out of
    // argc and argv.
    const CommandLine line = ParseCommandLine(RawArguments(argc, argv));
    if (line.action == CommandLine::Action::Error) {
        Print(stderr, line.text);
        return 2;
    }
    CTallymapApp theApp;
    if (!theApp.InitInstance())
        return 1;
    if (line.path)
        theApp.OpenStartFolder(*line.path);
    if (line.openFile)
        theApp.OpenStartScanFile(line.openFiles);
    return application.exec();
}
