#pragma once

#include "fs/FolderLocation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The program without its window: the same document and options as the window, a host that
// writes to the terminal. For servers and scripts.
namespace headless {

// Exit statuses: 0 done, 1 done but some folders could not be read (how many, and the first
// few, on stderr; the output holds all the rest), 2 the path or file could not be used (the
// reason is on stderr).
inline constexpr int kOk = 0;
inline constexpr int kSomeUnreadable = 1;
inline constexpr int kCannotUse = 2;
// How many of the unreadable folders stderr names.
inline constexpr std::size_t kUnreadableNamed = 5;

// Prints to stdout the text Save Results would write with nativePath as the branch, with LF
// line ends, or CR LF as the file has them with crlf.
int RunReport(const std::string& nativePath, bool crlf);
// The same for the top folder of a scan file (the JSON export other tools write).
int RunOpenReport(const std::string& scanFile, bool crlf);
// The same for several scan files merged into one tree (formats::NcduMerge).
int RunOpenReport(const std::vector<std::string>& scanFiles, bool crlf);
// Scan files named on the command line that are not regular files (a named pipe, /dev/stdin,
// the shell's <(...)) are read as "-" reads standard input: such a file is opened, waiting for
// its writer as the shell's tools do, put in standard input's place, and its path becomes "-".
// Folders, regular files and names not there are left to the reader's own messages. kOk, or
// kCannotUse with the reason on stderr: standard input asked for twice, or a file that cannot
// be opened.
int ReadStreamsAsStandardInput(const std::vector<std::string*>& paths);
// Writes the JSON export of the whole tree below nativePath to file ("-": stdout), whole
// or not at all; a pipe or device as file (a named pipe, /dev/stdout, the shell's >(...)) is
// written as it goes. A line of progress on stderr when it is a terminal.
// ownFiles: the folder's own files only, none of its sub-folders.
int RunExport(const std::string& file, const std::string& nativePath, bool ownFiles = false);
// Writes the scan files parts merged into one to file ("-": stdout), whole or not at all; a
// pipe or device as file is written as it goes.
int RunMerge(const std::string& file, const std::vector<std::string>& parts);
// Prints the top folders that grew or shrank the most below the folder two scans share:
// oldFile a scan file, now a folder (scanned now) or a second scan file. One line each,
// largest change first: the change, the bytes then, the bytes now, the folder's path.
int RunCompare(const std::string& oldFile, const std::string& now, std::size_t top);
// Prints nativePath's remembered scans, oldest first, one a line, tab-separated: the time
// (local, YYYY-MM-DD HH:MM:SS), bytes, space on disk, files and the change in bytes since the
// line before ("-" where a figure is not known). With depth 1, each scan's line is followed
// by a line per sub-folder, by name: its path, then the same. The scans of a folder above it serve
// where their summaries reach it. kCannotUse when there are none.
int RunHistory(const std::string& nativePath, int depth);

// Where nativePath lies in the drive letters; nothing, with the reason on stderr, when it
// cannot be used.
std::optional<platform::LocatedFolder> LocateOrSay(const std::string& nativePath);

}  // namespace headless
