#include "Trash.h"

#include "FileSystem.h"
#include "sys/WholeFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2, RENAME_NOREPLACE
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kOwnFolderFlags = kFolderFlags | O_NOFOLLOW;
// Look-ups only: the walk to a mount's top and the way to the data home need no right to
// read the folders they pass.
constexpr int kLookUpFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::size_t kNameMax = 255;  // bytes in one name, NAME_MAX
constexpr const char* kSizesName = "directorysizes";

std::string ErrorText(int error) { return std::generic_category().message(error); }

// What the choice of a trash and the checks need of a file, from one statx.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    std::uint64_t mountId = 0;  // 0 where the system does not tell
    bool mountRootKnown = false;
    bool mountRoot = false;
};

bool StatAt(int dirFd, const char* name, int flags, Identity& id)
{
    struct statx sx;
    constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID;
    if (::statx(dirFd, name, flags, kMask, &sx) != 0)
        return false;
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = sx.stx_ino;
    id.mode = sx.stx_mode;
    id.uid = sx.stx_uid;
    id.mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    id.mountRootKnown = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    id.mountRoot = id.mountRootKnown && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

bool StatFd(int fd, Identity& id) { return StatAt(fd, "", AT_EMPTY_PATH, id); }

// A bind mount shares st_dev with the file system it shows, yet a rename across it fails:
// only the mount id tells them apart.
bool SameMount(const Identity& a, const Identity& b)
{
    if (a.mountId != 0 && b.mountId != 0)
        return a.mountId == b.mountId;
    return a.dev == b.dev;
}

bool IsEntry(int dirFd, const std::string& name, dev_t dev, ino_t ino)
{
    struct stat st;
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev &&
           st.st_ino == ino;
}

int RenameNoReplace(int fromFd, const std::string& from, int toFd, const std::string& to)
{
    return ::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE);
}

// Where a held folder lies now, as the kernel has it: the caller's text may be stale.
bool PathOf(int fd, std::string& path, int& error)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            error = errno;
            return false;
        }
        if (std::size_t(n) < buffer.size()) {
            buffer.resize(std::size_t(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (buffer.empty() || buffer.front() != '/') {
        error = ENOENT;  // an anonymous or unreachable folder: it has no path to tell
        return false;
    }
    path = std::move(buffer);
    return true;
}

std::string PathOr(int fd, const std::string& otherwise)
{
    std::string path;
    int error = 0;
    return PathOf(fd, path, error) ? path : otherwise;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The name in files/ for the nth try: the entry's own, then NAME.2, NAME.3 ...; cut so that
// its information file's name still fits in one name.
std::string TrashNameFor(const std::string& name, unsigned n)
{
    const std::string suffix = n <= 1 ? std::string() : "." + std::to_string(n);
    const std::size_t room = kNameMax - kInfoSuffix.size() - suffix.size();
    if (name.size() <= room)
        return name + suffix;
    std::size_t cut = room;
    if (IsUtf8(name))
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
    return name.substr(0, cut) + suffix;
}

std::string DeletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Opens name in the folder dirFd as a trash folder: made 0700 when missing, no link
// followed. Empty, with why in words, when it cannot be used.
UniqueFd TrashFolder(int dirFd, const char* name, std::string& why)
{
    if (::mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST) {
        why = "cannot be made: " + ErrorText(errno);
        return UniqueFd();
    }
    UniqueFd fd(OpenFolderAt(dirFd, name, kOwnFolderFlags));
    if (fd)
        return fd;
    const int error = errno;
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        why = "is a symbolic link";
    else if (error == ENOTDIR)
        why = "is not a folder";
    else
        why = "cannot be opened: " + ErrorText(error);
    return UniqueFd();
}

// A trash folder ready for a move: the folder, its files/ and info/, and for a top folder's
// trash that top folder, which Path= is relative to.
struct Trash {
    UniqueFd dir, files, info;
    UniqueFd top;
};

// The files/ and info/ of an opened trash folder, on the entry's own mount. A reason names
// the trash as label + at ("/home/u/.local/share/Trash", or ".Trash-1000" " at /mnt/x").
bool FinishTrash(Trash& trash, const Identity& entry, const std::string& label,
                 const std::string& at, std::string& reason, bool& otherMount)
{
    std::string why;
    for (const auto& [fd, name] : {std::pair{&trash.files, "files"}, {&trash.info, "info"}}) {
        *fd = TrashFolder(trash.dir.get(), name, why);
        if (!*fd) {
            reason = label + "/" + name + at + " " + why;
            return false;
        }
    }
    Identity files;
    if (!StatFd(trash.files.get(), files) || !SameMount(files, entry)) {
        reason = label + at + " lies on another mount";
        otherMount = true;
        return false;
    }
    return true;
}

// The nearest folder of path that exists, followed through links: the home trash's mount is
// known before anything is made for it.
bool NearestExisting(std::string path, Identity& id)
{
    for (;;) {
        if (StatAt(AT_FDCWD, path.c_str(), 0, id))
            return true;
        if (errno != ENOENT || path == "/")
            return false;
        const std::size_t slash = path.find_last_of('/');
        path.erase(slash == 0 ? 1 : slash);
    }
}

// The data home, with the folders missing on the way made 0700. Links are followed: the
// path is the user's own setting.
UniqueFd OpenDataHome(const std::string& dataHome, std::string& reason)
{
    UniqueFd fd(::open(dataHome.c_str(), kLookUpFlags));
    if (fd || errno != ENOENT) {
        if (!fd)
            reason = dataHome + " cannot be opened: " + ErrorText(errno);
        return fd;
    }
    fd.reset(::open("/", kLookUpFlags));
    std::string sofar;
    for (std::size_t pos = 0; fd && pos < dataHome.size();) {
        const std::size_t end = std::min(dataHome.find('/', pos), dataHome.size());
        const std::string name = dataHome.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty())
            continue;
        sofar += "/" + name;
        UniqueFd next(::openat(fd.get(), name.c_str(), kLookUpFlags));
        if (!next && errno == ENOENT) {
            if (::mkdirat(fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                reason = sofar + " cannot be made: " + ErrorText(errno);
                return UniqueFd();
            }
            next.reset(::openat(fd.get(), name.c_str(), kLookUpFlags));
        }
        if (!next) {
            reason = sofar + " cannot be opened: " + ErrorText(errno);
            return UniqueFd();
        }
        fd = std::move(next);
    }
    return fd;
}

bool OpenHomeTrash(const std::string& dataHome, const Identity& entry, Trash& trash,
                   std::string& reason, bool& otherMount)
{
    const UniqueFd home = OpenDataHome(dataHome, reason);
    if (!home)
        return false;
    const std::string label = Join(dataHome, "Trash");
    std::string why;
    trash.dir = TrashFolder(home.get(), "Trash", why);
    if (!trash.dir) {
        reason = label + " " + why;
        return false;
    }
    return FinishTrash(trash, entry, label, "", reason, otherMount);
}

// The top folder of the mount the folder fd lies on, found by descriptors alone: up through
// ".." until a mount's root.
UniqueFd MountTop(int fd, std::string& reason)
{
    UniqueFd here(::openat(fd, ".", kLookUpFlags));
    Identity id;
    if (!here || !StatFd(here.get(), id)) {
        reason = ErrorText(errno);
        return UniqueFd();
    }
    for (int depth = 0; depth < 65536; ++depth) {
        if (id.mountRoot)
            return here;
        UniqueFd up(::openat(here.get(), "..", kLookUpFlags));
        Identity above;
        if (!up || !StatFd(up.get(), above)) {
            const std::string why = ErrorText(errno);
            reason =
                "the folder above " + PathOr(here.get(), "it") + " cannot be looked at: " + why;
            return UniqueFd();
        }
        // The process's root is its own "..", whether or not the system marks mount roots.
        if ((above.dev == id.dev && above.ino == id.ino) ||
            (!id.mountRootKnown && !SameMount(above, id)))
            return here;
        here = std::move(up);
        id = above;
    }
    reason = "it lies too deep";
    return UniqueFd();
}

// The trash folder name in dirFd, made when missing; it must be the user's.
bool UseTopTrash(int dirFd, const std::string& name, const std::string& label,
                 const std::string& at, uid_t uid, const Identity& entry, Trash& trash,
                 std::string& reason)
{
    std::string why;
    trash.dir = TrashFolder(dirFd, name.c_str(), why);
    struct stat st;
    if (trash.dir ? ::fstat(trash.dir.get(), &st) != 0 || st.st_uid != uid
                  : ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(st.st_mode) && st.st_uid != uid) {
        trash.dir.reset();
        why = "is not yours";  // rather than that it cannot be opened
    }
    if (!trash.dir) {
        reason = label + at + " " + why;
        return false;
    }
    bool otherMount = false;
    if (FinishTrash(trash, entry, label, at, reason, otherMount))
        return true;
    trash = Trash();
    return false;
}

// $top/.Trash/$uid when .Trash is a real folder with the sticky bit, else $top/.Trash-$uid.
// reasons gathers why each could not be used.
bool OpenTopTrash(int topFd, const std::string& topPath, uid_t uid, const Identity& entry,
                  Trash& trash, std::vector<std::string>& reasons)
{
    const std::string uidText = std::to_string(uid);
    const std::string at = " at " + topPath;
    std::string reason;
    struct stat st;
    if (::fstatat(topFd, ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0) {
        UniqueFd shared;
        if (S_ISLNK(st.st_mode))
            reason = "is a symbolic link";
        else if (!S_ISDIR(st.st_mode))
            reason = "is not a folder";
        else if (!(st.st_mode & S_ISVTX))
            // Looked for again below, on what was opened.
            reason = "lacks the sticky bit";  // NOLINT(bugprone-branch-clone)
        else if (shared.reset(::openat(topFd, ".Trash", kLookUpFlags | O_NOFOLLOW)); !shared)
            reason = "cannot be opened: " + ErrorText(errno);
        // Checked again on what was opened: the name may have been swapped in between.
        else if (::fstat(shared.get(), &st) != 0 || !(st.st_mode & S_ISVTX))
            reason = "lacks the sticky bit";
        if (!reason.empty())
            reasons.push_back(".Trash" + at + " " + reason);
        else if (UseTopTrash(shared.get(), uidText, ".Trash/" + uidText, at, uid, entry, trash,
                             reason))
            return true;
        else
            reasons.push_back(reason);
    }
    const std::string own = ".Trash-" + uidText;
    if (UseTopTrash(topFd, own, own, at, uid, entry, trash, reason))
        return true;
    reasons.push_back(reason);
    return false;
}

bool ReadAll(int fd, std::string& text)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, std::size_t(n));
    }
}

// Rewrites the trash's directorysizes whole, its lines kept but any of encodedName, with
// line added. A cache: a failure changes nothing else, and leaves no temporary behind.
bool RewriteDirectorySizes(int trashDir, const std::string& encodedName, const std::string& line)
{
    std::string old;
    // Not blocking on a pipe planted under that name: only a plain file is read.
    const UniqueFd in(
        ::openat(trashDir, kSizesName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (in ? ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(in.get(), old)
           : errno != ENOENT)
        return false;
    std::string text;
    for (std::size_t pos = 0; pos < old.size();) {
        const std::size_t end = std::min(old.find('\n', pos), old.size());
        const std::string_view kept(old.data() + pos, end - pos);
        pos = end + 1;
        // SIZE MTIME NAME: a name is encoded, so it holds no space.
        const std::size_t first = kept.find(' ');
        const std::size_t second = first == kept.npos ? first : kept.find(' ', first + 1);
        if (kept.empty() ||
            (second != kept.npos && kept.substr(second + 1) == std::string_view(encodedName)))
            continue;
        text.append(kept).push_back('\n');
    }
    text += line;
    if (text == old || (!in && text.empty()))
        return true;

    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = "." + std::string(kSizesName) + ".tallymap-" +
                                      std::to_string(::getpid()) + "-" +
                                      std::to_string(random() % 1000000);
        UniqueFd out(::openat(trashDir, temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno == EEXIST)
            continue;
        if (!out)
            return false;
        off_t at = 0;
        const bool written = WriteAll(out.get(), text, at) && ::close(out.release()) == 0 &&
                             ::renameat(trashDir, temporary.c_str(), trashDir, kSizesName) == 0;
        if (!written)
            ::unlinkat(trashDir, temporary.c_str(), 0);
        return written;
    }
    return false;
}

TrashResult Refused(std::string error, bool noTrashHere = false)
{
    TrashResult result;
    result.error = std::move(error);
    result.noTrashHere = noTrashHere;
    return result;
}

}  // namespace

TrashPlaces TrashPlaces::Here()
{
    TrashPlaces places;
    places.uid = ::getuid();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        places.dataHome = dataHome;
        return places;
    }
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable) {
        home = variable;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(places.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    // A relative home stays relative: MoveToTrash then has no home trash.
    if (!home.empty())
        places.dataHome = home + "/.local/share";
    return places;
}

TrashResult MoveToTrash(int parentFd, const std::string& name, dev_t dev, ino_t ino,
                        std::uint64_t diskBytes, const std::string& nativePath,
                        const TrashPlaces& places)
{
    const std::string cannot = "Cannot move " + nativePath + " to the trash: ";
    if (name.empty() || name == "." || name == ".." || name.find('/') != name.npos)
        return Refused(cannot + "it has no name of its own in its folder.");
    Identity entry;
    if (!StatAt(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW, entry))
        return Refused(cannot + ErrorText(errno) + ".");
    if (entry.dev != dev || entry.ino != ino)
        return Refused(nativePath + " has been replaced since you were asked; nothing was moved.");
    if (entry.mountRoot)
        return Refused(cannot + "another file system is mounted there.");

    std::string parentPath;
    int error = 0;
    if (!PathOf(parentFd, parentPath, error))
        return Refused(cannot + "where its folder lies cannot be told: " + ErrorText(error) + ".");

    // The home trash when the data home (or what exists of it) is on the entry's own mount.
    Trash trash;
    bool bHome = false;
    Identity nearest;
    const std::string& dataHome = places.dataHome;
    if (!dataHome.empty() && dataHome.front() == '/' && NearestExisting(dataHome, nearest) &&
        SameMount(nearest, entry)) {
        std::string reason;
        bool otherMount = false;
        bHome = OpenHomeTrash(dataHome, entry, trash, reason, otherMount);
        // A Trash that is a mount of its own leaves the top folder's trash.
        if (!bHome && !otherMount)
            return Refused(cannot + reason + ".", true);
    }
    std::vector<std::string> reasons;
    std::string topPath;
    if (!bHome) {
        trash = Trash();
        std::string reason;
        trash.top = MountTop(parentFd, reason);
        if (!trash.top)
            return Refused(cannot + "the top folder of its file system cannot be found: " + reason +
                               ".",
                           true);
        if (!PathOf(trash.top.get(), topPath, error))
            return Refused(cannot + "where its file system's top folder lies cannot be told: " +
                               ErrorText(error) + ".",
                           true);
        if (!OpenTopTrash(trash.top.get(), topPath, places.uid, entry, trash, reasons)) {
            std::string why;
            for (const std::string& r : reasons)
                why += (why.empty() ? "" : "; ") + r;
            return Refused(
                cannot + "no trash folder can be used on that file system (" + why + ").", true);
        }
    }

    // Path=: absolute in the home trash, else below the top folder.
    std::string original = Join(parentPath, name);
    if (!bHome) {
        if (parentPath == topPath)
            original = name;
        else if (topPath == "/")
            original = original.substr(1);
        else if (parentPath.starts_with(topPath + "/"))
            original = original.substr(topPath.size() + 1);
        else
            return Refused(cannot + parentPath + " does not lie below " + topPath + ".");
    }
    std::string filesFolder, infoFolder;
    if (!PathOf(trash.files.get(), filesFolder, error) ||
        !PathOf(trash.info.get(), infoFolder, error))
        return Refused(cannot + "where the trash lies cannot be told: " + ErrorText(error) + ".");
    UniqueFd parent(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    if (!parent)
        return Refused(cannot + ErrorText(errno) + ".");
    const std::string text = "[Trash Info]\nPath=" + PercentEncodePath(original) +
                             "\nDeletionDate=" + DeletionDate() + "\n";

    for (unsigned n = 1; n < 100000; ++n) {
        const std::string trashName = TrashNameFor(name, n);
        const std::string infoName = trashName + std::string(kInfoSuffix);
        const std::string infoPath = Join(infoFolder, infoName);
        // The information file comes first, so that no entry ever lies in files/ untold.
        UniqueFd info(::openat(trash.info.get(), infoName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info && errno == EEXIST)
            continue;
        if (!info)
            return Refused(cannot + infoPath + " cannot be made: " + ErrorText(errno) + ".");
        off_t at = 0;
        error = WriteAll(info.get(), text, at) ? 0 : errno;
        if (::close(info.release()) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            return Refused(cannot + infoPath + " cannot be written: " + ErrorText(error) + ".");
        }
        const auto dropInfo = [&] { ::unlinkat(trash.info.get(), infoName.c_str(), 0); };
        if (!IsEntry(parentFd, name, dev, ino)) {
            dropInfo();
            return Refused(nativePath +
                           " has been replaced since you were asked; nothing was moved.");
        }
        if (RenameNoReplace(parentFd, name, trash.files.get(), trashName) != 0) {
            error = errno;
            dropInfo();
            if (error == EEXIST)
                continue;  // files/ holds one of that name with no information file
            if (error == EXDEV)
                return Refused(cannot + "the trash lies on another file system.", true);
            if (error == EINVAL && filesFolder.starts_with(Join(parentPath, name) + "/"))
                return Refused(cannot + "the trash lies inside it.");
            return Refused(cannot + ErrorText(error) + ".");
        }
        // Between the check and the rename another entry may have taken the name.
        if (!IsEntry(trash.files.get(), trashName, dev, ino)) {
            if (RenameNoReplace(trash.files.get(), trashName, parentFd, name) != 0) {
                const std::string why = ErrorText(errno);
                return Refused(nativePath +
                               " was replaced as it was moved; what took its place "
                               "now lies in the trash as " +
                               Join(filesFolder, trashName) + " (" + why + ").");
            }
            dropInfo();
            return Refused(nativePath +
                           " has been replaced since you were asked; nothing was moved.");
        }

        TrashResult result;
        result.ok = true;
        TrashedEntry& out = result.entry;
        out.isFolder = S_ISDIR(entry.mode);
        if (out.isFolder) {
            // What directorysizes was before, so that a scanned tree holding the trash can
            // follow its growth.
            struct stat info, before;
            const bool existed =
                ::fstatat(trash.dir.get(), kSizesName, &before, AT_SYMLINK_NOFOLLOW) == 0;
            std::string trashFolder;
            if (::fstatat(trash.info.get(), infoName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                PathOf(trash.dir.get(), trashFolder, error) &&
                RewriteDirectorySizes(trash.dir.get(), PercentEncodePath(trashName),
                                      std::to_string(diskBytes) + " " +
                                          std::to_string(info.st_mtim.tv_sec) + " " +
                                          PercentEncodePath(trashName) + "\n")) {
                out.sizesPath = Join(trashFolder, kSizesName);
                out.sizesExisted = existed;
                out.sizesBytes = existed ? std::uint64_t(before.st_size) : 0;
                out.sizesDisk = existed ? std::uint64_t(before.st_blocks) * 512 : 0;
            }
        }
        out.parent = std::move(parent);
        out.name = name;
        out.dev = dev;
        out.ino = ino;
        out.trashDir = std::move(trash.dir);
        out.files = std::move(trash.files);
        out.info = std::move(trash.info);
        out.trashName = trashName;
        out.filesPath = Join(filesFolder, trashName);
        out.infoPath = infoPath;
        return result;
    }
    return Refused(cannot + "the trash holds too many entries of that name.");
}

std::string RestoreFromTrash(const TrashedEntry& entry)
{
    if (!entry.parent || !entry.files || !entry.info)
        return "There is nothing to put back.";
    const std::string folder = PathOr(entry.parent.get(), "its folder");
    const std::string original = Join(folder, entry.name);
    if (!IsEntry(entry.files.get(), entry.trashName, entry.dev, entry.ino))
        return "The trash no longer holds " + original + ".";
    if (RenameNoReplace(entry.files.get(), entry.trashName, entry.parent.get(), entry.name) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return "Something named " + entry.name + " now lies in " + folder +
                   "; nothing was moved.";
        return "Cannot put " + original + " back from the trash: " + ErrorText(error) + ".";
    }
    if (!IsEntry(entry.parent.get(), entry.name, entry.dev, entry.ino)) {
        (void)RenameNoReplace(entry.parent.get(), entry.name, entry.files.get(), entry.trashName);
        return "The trash no longer holds " + original + ".";
    }
    // The entry is back: what is left of its record is the trash's own tidying.
    ::unlinkat(entry.info.get(), (entry.trashName + std::string(kInfoSuffix)).c_str(), 0);
    if (entry.isFolder && entry.trashDir)
        RewriteDirectorySizes(entry.trashDir.get(), PercentEncodePath(entry.trashName), "");
    return "";
}

std::string PercentEncodePath(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~' || b == '/') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::string PercentDecodePath(const std::string& text)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out.push_back(char(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace platform
