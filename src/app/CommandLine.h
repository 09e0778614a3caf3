#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the command line asks of the program. Parsing needs no application object, so
// --help and --version are answered before any window system starts. An option is one
// entry in ParseCommandLine and, where it carries something, one field here.
struct CommandLine {
    enum class Action {
        Run,      // start the window (with path as the branch when one is given)
        Help,     // print text to standard output and end
        Version,  // the same
        Error,    // print text to standard error and end with a failure
        Report,   // without a window: print the report of path (or of openFile's scan)
        Export,   // without a window: write the scan file exportFile of path
        Compare,  // without a window: what changed since the scan compareFile, in path
        Merge,    // without a window: the scan files mergeParts as one, written to mergeFile
        History,  // without a window: the remembered scans of path, one a line
    };
    Action action = Action::Run;
    QString text;
    std::optional<std::string> path;         // the folder to open, in the file system's bytes
    std::optional<std::string> openFile;     // a scan file to open
    std::optional<std::string> exportFile;   // the scan file to write
    std::optional<std::string> compareFile;  // the earlier scan to compare with
    std::size_t top = 20;                    // with --compare: how many folders to print
    std::vector<std::string> openFiles;      // every --open, in order: several are merged
    bool ownFiles = false;                   // with --export: the folder's own files only
    std::optional<std::string> mergeFile;    // the scan file --merge writes
    std::vector<std::string> mergeParts;     // the scan files it merges
    bool crlf = false;                       // the report with CR LF line ends, as the file has
    int depth = 0;                           // with --history: 1 adds the sub-folders' lines
};

// arguments as main() has them, bytes as they are: the program's name first. Paths come out
// byte for byte, so a name that is not valid UTF-8 stays the name it is.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
