#include "WholeFile.h"

#include "UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <system_error>

namespace platform {
namespace {

// ".NAME.tallymap-PID-XXXXXX.tmp": recognisably ours, and it says who wrote it.
constexpr std::string_view kMark = ".tallymap-";
constexpr std::string_view kTmpEnd = ".tmp";
constexpr std::size_t kNameCut = 200;  // leaves room for the rest within a 255-byte name
constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
// A writer holds its temporary only while it writes the text; one untouched this long is
// debris once its process is gone, and after a day whatever the process id now names.
constexpr std::time_t kStaleSeconds = 60;
constexpr std::time_t kAbandonedSeconds = 24 * 60 * 60;

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

std::string TemporaryPrefix(std::string_view name)
{
    return "." + std::string(name.substr(0, kNameCut)) + std::string(kMark);
}

// The writer's process id if entry is a temporary of ours for the target with this prefix,
// else 0.
long TemporaryPid(std::string_view entry, std::string_view prefix)
{
    if (!entry.starts_with(prefix) || !entry.ends_with(kTmpEnd))
        return 0;
    entry.remove_prefix(prefix.size());
    entry.remove_suffix(kTmpEnd.size());
    if (entry.size() < kRandomLetters + 2 || entry[entry.size() - kRandomLetters - 1] != '-')
        return 0;
    if (entry.substr(entry.size() - kRandomLetters).find_first_not_of(kLetters) !=
        std::string_view::npos)
        return 0;
    const std::string_view digits = entry.substr(0, entry.size() - kRandomLetters - 1);
    long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || digits[0] == '-' ||
        pid <= 0 || pid > INT_MAX)
        return 0;
    return pid;
}

bool ProcessGone(long pid)
{
    // Ours are removed before a call returns, so one with our own id is a former process's.
    if (pid == long(::getpid()))
        return true;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void RemoveStaleTemporaries(int dirFd, std::string_view name)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, Closer> dir(::fdopendir(listFd));
    if (!dir) {
        ::close(listFd);
        return;
    }
    const std::string prefix = TemporaryPrefix(name);
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(dir.get())) {
        const long pid = TemporaryPid(e->d_name, prefix);
        if (pid == 0)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const std::time_t age = now - st.st_mtime;
        if (age >= kAbandonedSeconds || (age >= kStaleSeconds && ProcessGone(pid)))
            (void)::unlinkat(dirFd, e->d_name, 0);
    }
}

// The folder and the file name of a path; a bare name lies in the current folder.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Through symbolic links to the file they name, as writing the file in place would, even
// when that file does not exist yet.
std::string ThroughLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) >= link.size())
            break;
        link.resize(std::size_t(n));
        const std::size_t slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? link
                                                            : path.substr(0, slash + 1) + link;
    }
    return path;
}

bool WriteAll(int fd, std::string_view text)
{
    off_t offset = 0;
    while (!text.empty()) {
        const ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(std::size_t(n));
        offset += n;
    }
    return true;
}

// A new file in the folder under a name nobody else uses.
UniqueFd CreateTemporary(int dirFd, std::string_view name, mode_t mode, std::string& tempName)
{
    static std::mt19937_64 random{std::random_device{}()};
    const std::string prefix = TemporaryPrefix(name) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = prefix;
        for (std::size_t i = 0; i < kRandomLetters; ++i)
            tempName += kLetters[random() % kLetters.size()];
        tempName += kTmpEnd;
        const int fd =
            ::openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return UniqueFd(fd);
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

// Owner and group first: changing them clears the set-id bits that the mode then restores.
void KeepOwnerAndMode(int fd, const struct stat& target)
{
    struct stat own {};
    if (::fstat(fd, &own) == 0 && (own.st_uid != target.st_uid || own.st_gid != target.st_gid)) {
        if (::fchown(fd, target.st_uid, target.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), target.st_gid);  // a group of ours, at least
    }
    (void)::fchmod(fd, target.st_mode & 07777);
}

// The target has other names: its own inode takes the text, so they all see it.
bool WriteInPlace(const std::string& target, std::string_view text, std::string& reason)
{
    const UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "Not a regular file";
        return false;
    }
    // Room first, so a full disk is found before the old text is touched.
    if (off_t(text.size()) > st.st_size) {
        if (const int error = ::posix_fallocate(fd.get(), 0, off_t(text.size())); error != 0) {
            (void)::ftruncate(fd.get(), st.st_size);
            reason = ErrorText(error);
            return false;
        }
    }
    if (!WriteAll(fd.get(), text) || ::ftruncate(fd.get(), off_t(text.size())) != 0 ||
        ::fsync(fd.get()) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    return true;
}

} // namespace

bool WriteWholeFile(const std::string& path, std::string_view text, std::string& reason)
{
    reason.clear();
    if (path.empty()) {
        reason = ErrorText(ENOENT);
        return false;
    }
    const std::string target = ThroughLinks(path);

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        reason = ErrorText(errno);
        return false;
    }
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            reason = ErrorText(EISDIR);
            return false;
        }
        // Renaming over a device or a pipe would replace it rather than write to it.
        if (!S_ISREG(st.st_mode)) {
            reason = "Not a regular file";
            return false;
        }
        // A rename would replace a file the user may not write; the user's wish stands.
        if (::access(target.c_str(), W_OK) != 0) {
            reason = errno == EACCES && (st.st_mode & 0222) == 0 ? "The file is read-only"
                                                                 : ErrorText(errno);
            return false;
        }
    }

    std::string folder, name;
    SplitPath(target, folder, name);
    if (name.empty()) {
        reason = ErrorText(EISDIR);
        return false;
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == EACCES)  // a folder we may write but not list
        dir = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        reason = ErrorText(errno);
        return false;
    }
    RemoveStaleTemporaries(dir.get(), name);

    if (exists && st.st_nlink > 1)
        return WriteInPlace(target, text, reason);

    // An existing file's temporary starts private and takes the target's mode once its
    // owner is set; a new one is as any new file (the umask applies).
    std::string tempName;
    UniqueFd fd = CreateTemporary(dir.get(), name, exists ? 0600 : 0666, tempName);
    if (!fd) {
        reason = ErrorText(errno);
        return false;
    }
    const auto fail = [&](int error) {
        fd.reset();
        ::unlinkat(dir.get(), tempName.c_str(), 0);
        reason = ErrorText(error);
        return false;
    };
    if (exists)
        KeepOwnerAndMode(fd.get(), st);
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        return fail(errno);
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::renameat(dir.get(), tempName.c_str(), dir.get(), name.c_str()) != 0)
        return fail(errno);

    // The new name is durable once the folder is on disk too; the file is complete either way.
    (void)::fsync(dir.get());
    return true;
}

} // namespace platform
