#include "CommandLine.h"
#include "Headless.h"
#include "TallymapApp.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

// The window, started by the program (main.cpp) for the command lines that ask for it, with
// the same arguments; the commands without a window never load this.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Now without the window system's own options, which the application has taken out of
    // argc and argv.
    CommandLine line = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (line.action == CommandLine::Action::Error) {
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (line.openFiles.size() == 1) {
        if (const int status = headless::ReadStreamsAsStandardInput({&line.openFiles.front()}))
            return status;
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
