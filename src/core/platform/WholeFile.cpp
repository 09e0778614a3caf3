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
#include <functional>
#include <system_error>
#include <vector>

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

std::string ErrorText(int error) { return std::generic_category().message(error); }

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
        path =
            link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return path;
}

bool WriteAll(int fd, std::string_view text, off_t& offset)
{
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

// A new file in the folder under a name nobody else uses; readable, to be copied from.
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
            ::openat(dirFd, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

// The target has other names: its own inode takes the size bytes that write puts at the
// start of the descriptor it is given, so they all see them.
bool WriteInPlace(const std::string& target, off_t size, const std::function<bool(int)>& write,
                  std::string& reason)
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
    if (size > st.st_size) {
        if (const int error = ::posix_fallocate(fd.get(), 0, size); error != 0) {
            (void)::ftruncate(fd.get(), st.st_size);
            reason = ErrorText(error);
            return false;
        }
    }
    if (!write(fd.get()) || ::ftruncate(fd.get(), size) != 0 || ::fsync(fd.get()) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    return true;
}

// Copies the first size bytes of one file to the start of another.
bool CopyAll(int from, int to, off_t size)
{
    std::vector<char> buffer(1 << 20);
    for (off_t offset = 0; offset < size;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // shorter than written
            return false;
        }
        off_t at = offset;
        if (!WriteAll(to, std::string_view(buffer.data(), std::size_t(n)), at))
            return false;
        offset = at;
    }
    return true;
}

// Where a whole file goes, checked as WriteWholeFile documents it.
struct Target {
    std::string path;  // through links
    std::string name;
    struct stat st {};
    bool exists = false;
    UniqueFd dir;
};

bool PrepareTarget(const std::string& path, Target& t, std::string& reason)
{
    reason.clear();
    if (path.empty()) {
        reason = ErrorText(ENOENT);
        return false;
    }
    t.path = ThroughLinks(path);

    t.exists = ::stat(t.path.c_str(), &t.st) == 0;
    if (!t.exists && errno != ENOENT) {
        reason = ErrorText(errno);
        return false;
    }
    if (t.exists) {
        if (S_ISDIR(t.st.st_mode)) {
            reason = ErrorText(EISDIR);
            return false;
        }
        // Renaming over a device or a pipe would replace it rather than write to it.
        if (!S_ISREG(t.st.st_mode)) {
            reason = "Not a regular file";
            return false;
        }
        // A rename would replace a file the user may not write; the user's wish stands.
        if (::access(t.path.c_str(), W_OK) != 0) {
            reason = errno == EACCES && (t.st.st_mode & 0222) == 0 ? "The file is read-only"
                                                                   : ErrorText(errno);
            return false;
        }
    }

    std::string folder;
    SplitPath(t.path, folder, t.name);
    if (t.name.empty()) {
        reason = ErrorText(EISDIR);
        return false;
    }
    t.dir = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!t.dir && errno == EACCES)  // a folder we may write but not list
        t.dir = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!t.dir) {
        reason = ErrorText(errno);
        return false;
    }
    RemoveStaleTemporaries(t.dir.get(), t.name);
    return true;
}

// An existing file's temporary starts private and takes the target's mode once its owner
// is set; a new one is as any new file (the umask applies).
UniqueFd CreateTemporaryFor(const Target& t, std::string& tempName)
{
    UniqueFd fd = CreateTemporary(t.dir.get(), t.name, t.exists ? 0600 : 0666, tempName);
    if (fd && t.exists && t.st.st_nlink == 1)
        KeepOwnerAndMode(fd.get(), t.st);
    return fd;
}

// Flushes and closes the complete temporary and renames it over the target.
bool RenameOver(const Target& t, UniqueFd& fd, const std::string& tempName, std::string& reason)
{
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0 ||
        ::renameat(t.dir.get(), tempName.c_str(), t.dir.get(), t.name.c_str()) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    // The new name is durable once the folder is on disk too; the file is complete either way.
    (void)::fsync(t.dir.get());
    return true;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view text, std::string& reason)
{
    Target t;
    if (!PrepareTarget(path, t, reason))
        return false;
    if (t.exists && t.st.st_nlink > 1) {
        return WriteInPlace(
            t.path, off_t(text.size()),
            [&](int fd) {
                off_t offset = 0;
                return WriteAll(fd, text, offset);
            },
            reason);
    }

    std::string tempName;
    UniqueFd fd = CreateTemporaryFor(t, tempName);
    if (!fd) {
        reason = ErrorText(errno);
        return false;
    }
    off_t offset = 0;
    bool ok = WriteAll(fd.get(), text, offset);
    if (!ok)
        reason = ErrorText(errno);
    else
        ok = RenameOver(t, fd, tempName, reason);
    if (!ok) {
        fd.reset();
        ::unlinkat(t.dir.get(), tempName.c_str(), 0);
    }
    return ok;
}

struct WholeFileWriter::State {
    Target target;
    UniqueFd fd;
    std::string tempName;
    off_t size = 0;
};

WholeFileWriter::WholeFileWriter() = default;

WholeFileWriter::~WholeFileWriter() { Discard(); }

void WholeFileWriter::Discard()
{
    if (m_state) {
        m_state->fd.reset();
        ::unlinkat(m_state->target.dir.get(), m_state->tempName.c_str(), 0);
        m_state.reset();
    }
}

bool WholeFileWriter::Open(const std::string& path, std::string& reason)
{
    Discard();
    auto state = std::make_unique<State>();
    if (!PrepareTarget(path, state->target, reason))
        return false;
    state->fd = CreateTemporaryFor(state->target, state->tempName);
    if (!state->fd) {
        reason = ErrorText(errno);
        return false;
    }
    m_state = std::move(state);
    return true;
}

bool WholeFileWriter::Write(std::string_view piece, std::string& reason)
{
    if (!m_state) {
        reason = ErrorText(EBADF);
        return false;
    }
    if (!WriteAll(m_state->fd.get(), piece, m_state->size)) {
        reason = ErrorText(errno);
        Discard();
        return false;
    }
    return true;
}

bool WholeFileWriter::Commit(std::string& reason)
{
    if (!m_state) {
        reason = ErrorText(EBADF);
        return false;
    }
    State& s = *m_state;
    bool ok;
    if (s.target.exists && s.target.st.st_nlink > 1) {
        // Complete in the temporary first, then copied into the file every name shares.
        ok = ::fsync(s.fd.get()) == 0;
        if (!ok)
            reason = ErrorText(errno);
        else
            ok = WriteInPlace(
                s.target.path, s.size, [&](int to) { return CopyAll(s.fd.get(), to, s.size); },
                reason);
        Discard();
        return ok;
    }
    ok = RenameOver(s.target, s.fd, s.tempName, reason);
    if (ok)
        m_state.reset();
    else
        Discard();
    return ok;
}

}  // namespace platform
