#pragma once

#include <cstddef>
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

// Prints to stdout the text Save Results would write with nativePath as the branch; CR LF
// line ends as the file has, or LF with lf.
int RunReport(const std::string& nativePath, bool lf);
// The same for the top folder of a scan file (the JSON export other tools write).
int RunOpenReport(const std::string& scanFile, bool lf);
// The same for several scan files merged into one tree (formats::NcduMerge).
int RunOpenReport(const std::vector<std::string>& scanFiles, bool lf);
// Writes the JSON export of the whole tree below nativePath to file ("-": stdout), whole
// or not at all, with a line of progress on stderr when it is a terminal.
// ownFiles: the folder's own files only, none of its sub-folders.
int RunExport(const std::string& file, const std::string& nativePath, bool ownFiles = false);
// Writes the scan files parts merged into one to file ("-": stdout), whole or not at all.
int RunMerge(const std::string& file, const std::vector<std::string>& parts);
// Prints the top folders that grew or shrank the most below the folder two scans share:
// oldFile a scan file, now a folder (scanned now) or a second scan file. One line each,
// largest change first: the change, the bytes then, the bytes now, the folder's path.
int RunCompare(const std::string& oldFile, const std::string& now, std::size_t top);

}  // namespace headless
