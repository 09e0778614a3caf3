#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The application profile: one INI file, Tallymap.ini, under the user's configuration
// folder ($XDG_CONFIG_HOME/Tallymap, default ~/.config/Tallymap).
//
// It is the user's file, edited by hand, so it is read as written and never rewritten:
// - "[Section]" opens a section; "key=value" sets a key; a line whose first non-blank is ';'
//   or '#' is a comment; anything else is kept and ignored.
// - Section and key names match regardless of ASCII case, and the first "key=" of a
//   section wins (a section given twice is searched in file order).
// - A value is the rest of the line after the first '=', blanks (spaces, tabs) trimmed
//   and one pair of surrounding double quotes removed; nothing else is special, so
//   backslashes, quotes, ';', '#' and ',' inside a value are its own bytes.
// - A write changes only its key's line (or adds the key after the last key of its section,
//   or the section at the end of the file), leaves every other byte as it was, and replaces
//   the file whole or not at all; a write that would change nothing writes nothing.
// - The file is read once and kept, and read again only when it changed on disk (another
//   inode, size or time), so an edit made while the program runs is seen.
namespace platform {

// A missing value, or one that is not a whole number, reads as nDefault.
int GetProfileInt(std::string_view section, std::string_view key, int nDefault);
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view strDefault);
// The store is written at once. False, with the file left as it was, when it cannot be
// written or the value cannot be kept on one line (it holds a CR, LF or NUL); then
// ProfileWriteError says why.
bool WriteProfileInt(std::string_view section, std::string_view key, int nValue);
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);

// The keys of a section in file order, each with its value as read; a key given twice
// appears once, as read.
std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view section);

// Why the latest write of this thread that failed did so, in a text the window can show:
// "The file is read-only", "The file is larger than 16 MB", "Not a regular file" (a pipe or
// device in its place), "Is a directory", the system's error text otherwise.
std::string ProfileWriteError();

// Tests: how many times the file has been read from disk so far.
std::uint64_t ProfileFileReads();

// Where the profile file lives.
std::string ProfileFilePath();

// Tests and the benchmark: use folder in place of $XDG_CONFIG_HOME (the profile is then
// folder/Tallymap/Tallymap.ini); empty goes back to the environment. Call it before the
// profile is used, from the thread that uses it.
void SetProfileConfigHome(std::string folder);

}  // namespace platform
