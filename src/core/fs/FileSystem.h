#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BranchPath.h"
#include "ScanOptions.h"
#include "sys/UniqueFd.h"

// File-system calls on branches: a drive letter and the names as found below its folder.
// Text forms ("C:\a\b") are parsed once, where they come in (BranchPath::Parse).
namespace platform {

// The presence test: the path names something that exists. It goes one name at a time,
// relative to the folder before, so a folder that cannot be read still exists and a path
// longer than the system's limit still resolves.
bool PathExists(const BranchPath& branch);

// Why the drive's own folder cannot be opened, or empty when it can (or does not exist).
std::string DriveReadError(char letter);

struct OpenedFolder {
    UniqueFd fd;
    bool otherFileSystem = false;  // the last step entered another file system (a mount point)
};

// Opens a folder one name at a time below the drive's folder, following no symbolic link
// there; length and depth have no limit of their own. None of the names is split or
// trimmed; ".." is refused.
OpenedFolder OpenFolder(const BranchPath& branch);

// The "can be entered" test: the folder opens as a directory. The process's current
// directory is never changed.
bool CanEnter(const BranchPath& branch);

struct VolumeSpace {
    std::uint64_t capacity = 0;  // f_blocks x f_frsize
    std::uint64_t free = 0;      // f_bfree x f_frsize: all free space
};
// The space of the branch's drive; both figures 0 when the query fails.
VolumeSpace QueryVolume(const BranchPath& branch);

// Opens the sub-folder name of the folder open on parentFd, following no link; tells whether
// that enters another file system.
OpenedFolder OpenSubFolder(int parentFd, const char* name);

// Opens a directory relative to dirFd (AT_FDCWD for an absolute name) with flags, counting
// the open: every folder the platform layer opens goes through here.
int OpenFolderAt(int dirFd, const char* name, int flags);
// Folders opened so far by this process (a test shows that a step touched none).
std::uint64_t FolderOpens();

// Names of the sub-folders of a folder, as found, in enumeration order; symbolic links left
// out, and names beginning with '.' when options.skipDotFolders asks. Empty when the folder
// cannot be read.
std::vector<std::string> ListSubFolders(const BranchPath& branch, const ScanOptions& options = {});
// The same of a folder opened already, which it closes; it reads nothing global (the drive
// map), so it may run on another thread.
std::vector<std::string> ListSubFolders(UniqueFd folder, const ScanOptions& options = {});

// The same list, each name with whether that folder has a sub-folder itself: one open of
// the folder serves them all.
struct SubFolder {
    std::string name;
    bool hasSubFolders = false;
};
std::vector<SubFolder> ListSubFoldersMarked(const BranchPath& branch,
                                            const ScanOptions& options = {});
// Whether each of names, sub-folders of branch, has a sub-folder itself: the branch is
// opened once for all of them.
std::vector<bool> HaveSubFolders(const BranchPath& branch, const std::vector<std::string>& names,
                                 const ScanOptions& options = {});
// Stops at the first sub-folder found.
bool HasSubFolders(const BranchPath& branch, const ScanOptions& options = {});

// Descriptors this process may still open: its soft limit less those open now.
long FreeDescriptors();

// True for file systems whose folders count as empty (proc, sysfs, ...).
bool IsPseudoFileSystem(int fd);

}  // namespace platform
