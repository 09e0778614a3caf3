#include "CommandLine.h"
#include "Headless.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QList>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Whether the window system Qt would start needs a display that nothing names: it would only
// abort. A platform that needs none (offscreen, minimal, a framebuffer), or one named on the
// command line, is Qt's to try; so is a Wayland socket at its default place.
bool NoDisplay(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return false;
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-platform", "--platform", "-display", "--display"})
            if (std::strcmp(argv[i], option) == 0)
                return false;
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    bool wayland = platforms.isEmpty();  // a Wayland session's default
    // "name:options", several separated by ";", tried in order.
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').front().trimmed();
        if (name == "xcb" || name.isEmpty())
            continue;
        if (!name.startsWith("wayland"))
            return false;
        wayland = true;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !(wayland && !runtime.isEmpty() &&
             QFileInfo::exists(QString::fromLocal8Bit(runtime + "/wayland-0")));
}

// The window is a program of its own, so that the commands without one start without loading
// what only the window needs (its libraries take most of a start-up). It lies beside this
// one in the build, and in the installed libexec folder.
int RunWindow(char* argv[])
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path folder = ec ? std::filesystem::path() : self.parent_path();
    for (const char* place : {"tallymap-window", TALLYMAP_WINDOW_FROM_BIN}) {
        const std::string window = (folder / place).lexically_normal().string();
        if (::access(window.c_str(), X_OK) == 0) {
            ::execv(window.c_str(), argv);
            std::fprintf(stderr, "tallymap: cannot start the window: %s: %s\n", window.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    std::fprintf(stderr,
                 "tallymap: cannot start the window: tallymap-window is not installed "
                 "beside %s\n",
                 self.c_str());
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    // --help and --version are answered before the window system starts, so they work
    // without a display.
    CommandLine early = ParseCommandLine(RawArguments(argc, argv));
    if (early.action == CommandLine::Action::Help || early.action == CommandLine::Action::Version) {
        Print(stdout, early.text);
        return 0;
    }
    // A usage error, or the window asked for, with no display to open it on is answered
    // here: the window system would only abort. With a display, an error may be one of the
    // window system's own options, which the application object takes off first.
    const bool window =
        early.action == CommandLine::Action::Run || early.action == CommandLine::Action::Error;
    if (window && NoDisplay(argc, argv)) {
        Print(stderr, early.action == CommandLine::Action::Error
                          ? early.text
                          : QStringLiteral("tallymap: no display; use --report, --export or "
                                           "--compare without a window\n"));
        return 2;
    }
    // A scan file named on the command line that is a pipe or a device (<(...), a named
    // pipe, /dev/stdin) is read as standard input is. The window's Open Scan File still
    // refuses one: its worker could wait for a writer past any Stop, and a file picked in a
    // dialog is meant to be a file.
    if (early.action == CommandLine::Action::Report && early.openFiles.size() == 1) {
        if (const int status = headless::ReadStreamsAsStandardInput({&early.openFiles.front()}))
            return status;
    }
    if (early.action == CommandLine::Action::Compare) {
        if (const int status =
                headless::ReadStreamsAsStandardInput({&*early.compareFile, &*early.path}))
            return status;
    }
    // The commands for servers and scripts need no display at all: an event loop of their
    // own delivers the scan's messages.
    if (early.action == CommandLine::Action::Report) {
        const QCoreApplication core(argc, argv);
        return early.openFile ? headless::RunOpenReport(early.openFiles, early.crlf)
                              : headless::RunReport(*early.path, early.crlf);
    }
    if (early.action == CommandLine::Action::Export)
        return headless::RunExport(*early.exportFile, *early.path, early.ownFiles);
    if (early.action == CommandLine::Action::Merge)
        return headless::RunMerge(*early.mergeFile, early.mergeParts);
    if (early.action == CommandLine::Action::History)
        return headless::RunHistory(*early.path, early.depth);
    if (early.action == CommandLine::Action::Compare) {
        const QCoreApplication core(argc, argv);
        return headless::RunCompare(*early.compareFile, *early.path, early.top);
    }
    // The window, and an error that may be one of the window system's own options, which
    // its application object takes off first.
    return RunWindow(argv);
}
