/*
 * Turns branches into open descriptors and answers what lies behind them: existence, sub-folders,
 * drive space. OpenNative walks a native path following links and serves the drive's own folder
 * and PathExists; OpenFolder starts from that drive descriptor and continues through
 * OpenSubFolder, which refuses links. The listing functions hand the resulting descriptor to
 * ForEachSubFolder along with a read buffer they own. The open counter is shared by all threads,
 * and the letters come from the current table in Drives().
 */
#include "FileSystem.h"

#include "sys/DirReader.h"
#include "Drives.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <optional>

namespace platform {
namespace {

// O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC keeps the descriptor
// out of programs started by exec.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

std::atomic<std::uint64_t> g_folderOpens{0};

// Calls visit(name) for each sub-folder of the folder open on fd until it returns false.
template <typename Visit>
void ForEachSubFolder(int fd, std::vector<char>& buffer, bool skipDotFolders, Visit visit)
{
    DirReader reader(fd, buffer);
    const char* name = nullptr;
    unsigned char type = 0;
    // The visitor runs last, only for names that passed both tests, so its false ends the scan at
    // once.
    while (reader.Next(name, type))
        if (TakesFolder(name, skipDotFolders) && IsDirectoryEntry(fd, name, type) && !visit(name))
            return;
}

bool HasSubFolder(int fd, std::vector<char>& buffer, bool skipDotFolders)
{
    bool found = false;
    ForEachSubFolder(fd, buffer, skipDotFolders, [&](const char*) {
        found = true;
        return false;
    });
    return found;
}

}  // namespace

// Returns a raw descriptor that the caller must own, or -1 with errno left by openat. The count
// goes up before the call, so a failed open counts too. Relaxed order is enough because the number
// guards no other data.
int OpenFolderAt(int dirFd, const char* name, int flags)
{
    g_folderOpens.fetch_add(1, std::memory_order_relaxed);
    return ::openat(dirFd, name, flags);
}

std::uint64_t FolderOpens() { return g_folderOpens.load(std::memory_order_relaxed); }

namespace {

// Opens a native path one name at a time, each relative to the folder before, so a path
// longer than the system's limit still opens. Links on the way are followed, as open does;
// every folder before the last is only looked up (O_PATH needs no read permission).
// A look-up (O_PATH) reads nothing and is no folder open.
int OpenLast(int dirFd, const char* name, int flags)
{
    return (flags & O_PATH) ? ::openat(dirFd, name, flags) : OpenFolderAt(dirFd, name, flags);
}

// For "/mnt/a/." the tail is trimmed, "mnt" is looked up below "/", and "a" is opened below that
// with lastFlags. The result is invalid for a path that is not absolute or as soon as one step
// fails.
UniqueFd OpenNative(std::string_view native, int lastFlags)
{
    if (native.empty() || native.front() != '/')
        return UniqueFd();
    // "folder/." is the folder itself: looking inside it would need a right to search it.
    while (native.size() > 1 && (native.back() == '/' || native.ends_with("/.")))
        native.remove_suffix(native.back() == '/' ? 1 : 2);
    UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string name;
    std::size_t pos = 0;
    for (;;) {
        while (pos < native.size() && native[pos] == '/')
            ++pos;
        // Reached when no name is left at all, as with "/" or "/.". Opening "." from the look-up
        // descriptor gives the root with the flags asked for.
        if (pos >= native.size())
            return UniqueFd(OpenLast(fd.get(), ".", lastFlags));
        const std::size_t end = std::min(native.find('/', pos), native.size());
        name.assign(native.substr(pos, end - pos));
        pos = end;
        const bool last = native.find_first_not_of('/', pos) == std::string_view::npos;
        // openat uses the old descriptor before reset replaces it, so the parent stays open during
        // the step.
        fd.reset(last ? OpenLast(fd.get(), name.c_str(), lastFlags)
                      : ::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd || last)
            return fd;
    }
}

UniqueFd OpenDriveFolder(const Drive& drive, int flags) { return OpenNative(drive.folder, flags); }

}  // namespace

// Links are followed to the end, so a link whose target is missing does not exist here.
bool PathExists(const BranchPath& branch)
{
    const std::optional<std::string> native = NativePath(branch);
    return native && OpenNative(*native, O_PATH | O_CLOEXEC).valid();
}

std::string DriveReadError(char letter)
{
    const Drive* drive = Drives().Find(letter);
    if (!drive)
        return {};
    // errno still holds the reason of the step that failed; another system call before strerror
    // could overwrite it.
    const UniqueFd fd = OpenDriveFolder(*drive, kFolderFlags);
    return fd ? std::string() : std::string(std::strerror(errno));
}

// otherFileSystem tells of the last name opened, not of the whole way: entering a mount and then a
// plain folder inside it leaves it false. Without a drive, or after a failed step, the descriptor
// is invalid.
OpenedFolder OpenFolder(const BranchPath& branch)
{
    OpenedFolder result;
    const Drive* drive = branch.letter ? Drives().Find(branch.letter) : nullptr;
    if (!drive)
        return result;
    // The drive's own folder may be reached through links; below it nothing is followed.
    UniqueFd fd = OpenDriveFolder(*drive, kFolderFlags);
    for (const std::string& name : branch.names) {
        if (!fd)
            break;
        if (name.empty() || name == ".")
            continue;
        // O_NOFOLLOW guards only the last component of a path, so a name with a slash could pass
        // through a link in its first part.
        if (name == ".." || name.find('/') != std::string::npos)
            return {};
        OpenedFolder child = OpenSubFolder(fd.get(), name.c_str());
        result.otherFileSystem = child.otherFileSystem;
        fd = std::move(child.fd);
    }
    result.fd = std::move(fd);
    return result;
}

OpenedFolder OpenSubFolder(int parentFd, const char* name)
{
    OpenedFolder result;
    result.fd.reset(OpenFolderAt(parentFd, name, kFolderFlags | O_NOFOLLOW));
    struct stat parent, self;
    // Device numbers are compared, so a bind mount of the same file system is not reported. A
    // failed open or fstat gives false.
    result.otherFileSystem = result.fd && ::fstat(parentFd, &parent) == 0 &&
                             ::fstat(result.fd.get(), &self) == 0 && parent.st_dev != self.st_dev;
    return result;
}

bool CanEnter(const BranchPath& branch) { return OpenFolder(branch).fd.valid(); }

// Measures the file system of the drive's own folder; the branch's names play no part.
VolumeSpace QueryVolume(const BranchPath& branch)
{
    VolumeSpace space;
    const Drive* drive = branch.letter ? Drives().Find(branch.letter) : nullptr;
    struct statvfs vfs;
    const UniqueFd fd = drive ? OpenDriveFolder(*drive, O_PATH | O_CLOEXEC) : UniqueFd();
    if (fd && ::fstatvfs(fd.get(), &vfs) == 0) {
        // Widened before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, which
        // does not fit in 32 bits.
        space.capacity = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
        space.free = std::uint64_t(vfs.f_bfree) * vfs.f_frsize;
    }
    return space;
}

std::vector<std::string> ListSubFolders(const BranchPath& branch, const ScanOptions& options)
{
    return ListSubFolders(std::move(OpenFolder(branch).fd), options);
}

std::vector<std::string> ListSubFolders(UniqueFd folder, const ScanOptions& options)
{
    std::vector<std::string> names;
    if (!folder)
        return names;
    std::vector<char> buffer(kDirBufferSize);
    ForEachSubFolder(folder.get(), buffer, options.skipDotFolders, [&](const char* name) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

std::vector<SubFolder> ListSubFoldersMarked(const BranchPath& branch, const ScanOptions& options)
{
    std::vector<SubFolder> folders;
    OpenedFolder folder = OpenFolder(branch);
    if (!folder.fd)
        return folders;
    std::vector<char> buffer(kDirBufferSize);
    const bool skipDot = options.skipDotFolders;
    ForEachSubFolder(folder.fd.get(), buffer, skipDot, [&](const char* name) {
        folders.push_back({name, false});
        return true;
    });
    // A second pass, because HasSubFolder reuses the buffer; probing during the first scan would
    // overwrite the entries still being read. A child that cannot be opened stays false.
    for (SubFolder& sub : folders) {
        const OpenedFolder child = OpenSubFolder(folder.fd.get(), sub.name.c_str());
        sub.hasSubFolders = child.fd && HasSubFolder(child.fd.get(), buffer, skipDot);
    }
    return folders;
}

// The result runs parallel to names, have[i] answering names[i]; every entry is false when the
// branch cannot be opened.
std::vector<bool> HaveSubFolders(const BranchPath& branch, const std::vector<std::string>& names,
                                 const ScanOptions& options)
{
    std::vector<bool> have(names.size(), false);
    OpenedFolder folder = OpenFolder(branch);
    if (!folder.fd)
        return have;
    std::vector<char> buffer(kDirBufferSize);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const OpenedFolder child = OpenSubFolder(folder.fd.get(), names[i].c_str());
        have[i] = child.fd && HasSubFolder(child.fd.get(), buffer, options.skipDotFolders);
    }
    return have;
}

bool HasSubFolders(const BranchPath& branch, const ScanOptions& options)
{
    OpenedFolder folder = OpenFolder(branch);
    std::vector<char> buffer(kDirBufferSize);
    return folder.fd && HasSubFolder(folder.fd.get(), buffer, options.skipDotFolders);
}

bool IsPseudoFileSystem(int fd)
{
    struct statfs fs;
    // A failed query counts as an ordinary file system.
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case EFIVARFS_MAGIC:
    case 0x19800202:  // mqueue
    case 0x62656570:  // configfs
        return true;
    default:
        return false;
    }
}

// With a limit of 1024 and 13 entries read, 10 descriptors are open and 1014 remain. The result
// can be negative when the limit was lowered below what is already open.
long FreeDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 256;
    long open = 64;  // a guess, when the list cannot be read
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        open = 0;
        while (::readdir(dir))
            ++open;
        ::closedir(dir);
        open -= 3;  // ".", ".." and the list's own descriptor
    }
    // An unlimited setting is taken as 1,048,576 so that the subtraction works on a finite number.
    const long cur = limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : long(limit.rlim_cur);
    return cur - open;
}

}  // namespace platform
