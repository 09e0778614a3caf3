#pragma once

// Opening a folder with the desktop's folder handler when no file manager answers on the
// session bus: the handler the desktop names for inode/directory, or when that is this
// program, another one that lists inode/directory in its desktop entry (a file manager
// first). Names are bytes throughout: a folder whose name is not UTF-8 opens itself.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A file: URI of the bytes of a local path: every byte but the unreserved ones and the
// slashes percent-encoded, so a name that is not UTF-8 names itself and not a look-alike.
std::string FileUri(const std::string& native);

// What of a desktop entry ([Desktop Entry] group) launching it needs.
struct DesktopEntry {
    std::string id;    // the desktop file id: "org.example.Files.desktop"
    std::string path;  // the file it was read from
    std::string type;
    std::string name;
    std::string icon;
    std::string exec;  // unescaped as a string; its own quoting is still in it
    std::string tryExec;
    std::vector<std::string> mimeTypes;
    std::vector<std::string> categories;
    bool hidden = false;  // Hidden=true: as if it were not installed
};
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path, const std::string& id);

// The folders desktop entries are found in, most important first: $XDG_DATA_HOME (by
// default ~/.local/share) and then each of $XDG_DATA_DIRS (/usr/local/share:/usr/share),
// each with "/applications".
std::vector<std::string> ApplicationDirs();

// The command line the entry's Exec key gives for opening the folder native: the program
// first. Nothing when Exec is malformed, has a field code the desktop entry format does not
// know, or takes no file at all (such a handler would not open the folder).
std::optional<std::vector<std::string>> ExecCommandLine(const DesktopEntry& entry,
                                                        const std::string& native);

// What the desktop names as the handler of inode/directory (xdg-mime query default
// inode/directory): a desktop file id, or empty when it names none or xdg-mime is missing.
std::string DefaultFolderHandlerId();

// The handler to open folders with, never this program: defaultId's entry unless it is
// ours, else the first other entry of ApplicationDirs listing inode/directory, those in the
// FileManager category first. Ours: the id ownId, or an Exec whose program is named
// ownProgram, is the running program itself or the one that runs it as its window. Only entries
// whose program is installed (and TryExec's, when it has one) and whose Exec opens a file count.
std::optional<DesktopEntry> ChooseFolderHandler(const std::string& defaultId,
                                                const std::string& ownId,
                                                const std::string& ownProgram);

// Starts argv (argv[0] looked up in PATH) so that it is not our child once started and
// outlives us; false with the reason when it cannot.
bool StartDetached(const std::vector<std::string>& argv, std::string& reason);

}  // namespace platform
