#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "sys/UniqueFd.h"

// The desktop's trash, as the freedesktop.org trash layout has it, done over descriptors:
// the entry is moved by renameat from the folder that was held open since the user was
// asked, never found again by its path's text. The library calls (Qt's moveToTrash, GLib's)
// take a path, which another program may swap between the question and the answer; they
// also write Path= unencoded and fall back to the current folder when there is no home
// trash, so they are not used.
namespace platform {

// Where the trash folders are looked for; Here() reads them from the environment.
struct TrashPlaces {
    std::string dataHome;  // $XDG_DATA_HOME when absolute, else $HOME/.local/share
    uid_t uid = 0;
    static TrashPlaces Here();
};

// One entry in a trash, with what is needed to put it back (Undo) while the descriptors
// stay open.
struct TrashedEntry {
    UniqueFd parent;  // the folder it came from, as held at the question
    std::string name;
    dev_t dev = 0;  // the entry's own identity, checked before either move
    ino_t ino = 0;
    UniqueFd trashDir;  // the trash folder itself (directorysizes lives there)
    UniqueFd files;     // its files/ and info/
    UniqueFd info;
    std::string trashName;  // the entry's name in files/; info/ holds trashName + ".trashinfo"
    std::string filesPath;  // native, absolute: files/trashName, where it lies now
    std::string infoPath;   // and its information file
    bool isFolder = false;
    // directorysizes as it was before a folder's move grew it (absent: sizesExisted false),
    // so that the figures of a scanned tree holding the trash can follow.
    std::string sizesPath;  // native, absolute; empty when it was not touched
    bool sizesExisted = false;
    std::uint64_t sizesBytes = 0;  // st_size before
    std::uint64_t sizesDisk = 0;   // st_blocks x 512 before
};

struct TrashResult {
    bool ok = false;
    std::string error;  // why not, in plain words, when !ok; nothing was changed then
    // No trash on the entry's own file system could be used: Delete Permanently is the
    // way left (the trash never copies across file systems).
    bool noTrashHere = false;
    TrashedEntry entry;  // when ok
};

// Moves parentFd/name into the trash of the file system it lies on: the home trash when it
// is on the same mount as the home trash, else the mount's top folder's .Trash/$uid (a
// real folder with the sticky bit, not a link) or .Trash-$uid (made 0700 when missing,
// refused when a link or not the user's). The home trash, and missing folders on the way
// to it, are made (0700) only when it is the one used; a relative or empty dataHome means
// no home trash. The information file comes first (O_EXCL, Path= percent-encoded from the
// raw bytes, DeletionDate= local time), then the rename; a folder's entry in
// directorysizes follows, diskBytes its size on disk (a cache: when it cannot be written
// the move still stands, and nothing says so). The entry at name must still be dev/ino.
// nativePath names the entry in messages.
TrashResult MoveToTrash(int parentFd, const std::string& name, dev_t dev, ino_t ino,
                        std::uint64_t diskBytes, const std::string& nativePath,
                        const TrashPlaces& places = TrashPlaces::Here());

// Puts a trashed entry back under its name in the folder it came from, with no replacing:
// refused, with the reason, when that name is taken now ("Something named NAME now lies in
// FOLDER; nothing was moved.") or the trash no longer holds it. Its information file and
// directorysizes line go. Empty when it went back.
std::string RestoreFromTrash(const TrashedEntry& entry);

// "a%20b" for "a b": the bytes of a path as a Path= line holds them. A-Z a-z 0-9 - . _ ~
// and '/' stay; every other byte, UTF-8 or not, becomes %XX in upper case.
std::string PercentEncodePath(const std::string& path);
// The other way round; malformed escapes stay as they are.
std::string PercentDecodePath(const std::string& text);

}  // namespace platform
