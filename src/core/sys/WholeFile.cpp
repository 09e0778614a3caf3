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
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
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
constexpr const char* kForeignLink = "The file is a link that another user made in a shared folder";

std::atomic<bool> g_unnamedTemporaries{true};

// The named temporaries in being, for the signal handler to remove: a fixed table that the
// handler reads without locks. A slot is claimed through inUse; dirFd is set last and
// cleared first, so the handler sees a whole name or none.
struct SignalSlot {
    std::atomic<bool> inUse{false};
    std::atomic<int> dirFd{-1};
    char name[256] = {};
};
constexpr int kSignalSlots = 16;
SignalSlot g_signalSlots[kSignalSlots];

extern "C" void RemoveTemporariesAndDie(int signal)
{
    for (SignalSlot& slot : g_signalSlots)
        if (const int dirFd = slot.dirFd.load(std::memory_order_acquire); dirFd >= 0)
            (void)::unlinkat(dirFd, slot.name, 0);
    // SA_RESETHAND put the default back: the process ends as the signal says.
    (void)::raise(signal);
}

// While it lives, a signal that ends the process removes the named temporary first.
class SignalGuard {
public:
    SignalGuard() = default;
    SignalGuard(int dirFd, const std::string& name)
    {
        if (name.size() >= sizeof SignalSlot::name)
            return;
        for (SignalSlot& slot : g_signalSlots) {
            bool free = false;
            if (slot.inUse.compare_exchange_strong(free, true)) {
                std::memcpy(slot.name, name.c_str(), name.size() + 1);
                slot.dirFd.store(dirFd, std::memory_order_release);
                m_slot = &slot;
                return;
            }
        }
    }
    ~SignalGuard() { Release(); }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    SignalGuard(SignalGuard&& other) noexcept : m_slot(std::exchange(other.m_slot, nullptr)) {}
    SignalGuard& operator=(SignalGuard&& other) noexcept
    {
        Release();
        m_slot = std::exchange(other.m_slot, nullptr);
        return *this;
    }

private:
    void Release()
    {
        if (m_slot) {
            m_slot->dirFd.store(-1, std::memory_order_release);
            m_slot->inUse.store(false);
            m_slot = nullptr;
        }
    }
    SignalSlot* m_slot = nullptr;
};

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

// A link in a folder that everyone may write and only owners may delete from (/tmp) is
// followed only when it is ours or the folder owner's: anyone could have planted it there,
// to point our write at a file of ours. The kernel's protected-symlinks rule, applied even
// where that rule is off, since our rename would replace the target and not write through.
bool MayFollow(const std::string& linkPath, const struct stat& link)
{
    std::string folder, name;
    SplitPath(linkPath, folder, name);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0)
        return false;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Through symbolic links to the file they name, as writing the file in place would, even
// when that file does not exist yet. False, with reason, for a link not to be followed.
bool ThroughLinks(std::string& path, std::string& reason)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        if (!MayFollow(path, st)) {
            reason = kForeignLink;
            return false;
        }
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) >= link.size())
            return true;
        link.resize(std::size_t(n));
        const std::size_t slash = path.rfind('/');
        path =
            link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return true;
}

// The temporary: an unnamed file where the file system has them (O_TMPFILE), given a name
// only for the moment of the rename, so that nothing is left however the process ends;
// else a file under a name nobody else uses, removed on the signals that end a process.
struct Temporary {
    UniqueFd fd;
    std::string name;  // given at once when named, at the rename when unnamed
    bool unnamed = false;
    bool linked = false;  // has a name in the folder now
    SignalGuard guard;
};

std::string NewTemporaryName(std::string_view target)
{
    static std::mt19937_64 random{std::random_device{}()};
    std::string name = TemporaryPrefix(target) + std::to_string(::getpid()) + "-";
    for (std::size_t i = 0; i < kRandomLetters; ++i)
        name += kLetters[random() % kLetters.size()];
    return name + std::string(kTmpEnd);
}

// Readable, to be copied from.
bool CreateTemporary(int dirFd, std::string_view target, mode_t mode, Temporary& temp)
{
    // Linking an unnamed file in needs /proc (or a capability, tried second).
    if (g_unnamedTemporaries.load() && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp.fd = UniqueFd(fd);
            temp.unnamed = true;
            return true;
        }
        // Not on this file system (EOPNOTSUPP, EISDIR on old kernels): a named one.
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.name = NewTemporaryName(target);
        const int fd =
            ::openat(dirFd, temp.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Only once it is ours: the name could have been another's until now.
            temp.guard = SignalGuard(dirFd, temp.name);
            temp.fd = UniqueFd(fd);
            temp.linked = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Gives an unnamed temporary a name in the folder, for the rename.
bool LinkTemporary(int dirFd, std::string_view target, Temporary& temp)
{
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.name = NewTemporaryName(target);
        if (::linkat(AT_FDCWD, self.c_str(), dirFd, temp.name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST &&
             ::linkat(temp.fd.get(), "", dirFd, temp.name.c_str(), AT_EMPTY_PATH) == 0)) {
            temp.guard = SignalGuard(dirFd, temp.name);
            temp.linked = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Closes the temporary and removes its name, if it has one.
void DropTemporary(int dirFd, Temporary& temp)
{
    temp.fd.reset();
    if (temp.linked)
        (void)::unlinkat(dirFd, temp.name.c_str(), 0);
    temp.linked = false;
    temp.guard = SignalGuard();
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
                  std::string& reason, bool* touched = nullptr)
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
    if (touched)
        *touched = true;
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
    t.path = path;
    if (!ThroughLinks(t.path, reason))
        return false;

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
bool CreateTemporaryFor(const Target& t, Temporary& temp)
{
    if (!CreateTemporary(t.dir.get(), t.name, t.exists ? 0600 : 0666, temp))
        return false;
    if (t.exists && t.st.st_nlink == 1)
        KeepOwnerAndMode(temp.fd.get(), t.st);
    return true;
}

// A temporary where no rename can take it (TMPDIR, else /var/tmp, as for any scratch file
// too large for memory): for a target whose folder allows no new name. Its bytes are copied
// in, so it needs no name at all.
bool CreateAsideTemporary(Temporary& temp, std::string& folder)
{
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : "/var/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = folder + "/.tallymap-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            (void)::unlink(name.c_str());
    }
    temp.fd = UniqueFd(fd);
    return temp.fd.valid();
}

// Flushes the complete temporary and renames it over the target; the temporary is gone
// either way.
bool RenameOver(const Target& t, Temporary& temp, std::string& reason)
{
    const bool ok = ::fsync(temp.fd.get()) == 0 &&
                    (temp.linked || LinkTemporary(t.dir.get(), t.name, temp)) &&
                    ::close(temp.fd.release()) == 0 &&
                    ::renameat(t.dir.get(), temp.name.c_str(), t.dir.get(), t.name.c_str()) == 0;
    if (!ok) {
        reason = ErrorText(errno);
        DropTemporary(t.dir.get(), temp);
        return false;
    }
    temp.linked = false;
    temp.guard = SignalGuard();
    // The new name is durable once the folder is on disk too; the file is complete either way.
    (void)::fsync(t.dir.get());
    return true;
}

}  // namespace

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

void RemoveTemporariesOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // One the user set aside (nohup) stays so.
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndDie;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(signal, &action, nullptr);
    }
}

TargetKind OpenStreamTarget(const std::string& path, UniqueFd& fd, std::string& reason)
{
    reason.clear();
    // The kernel follows /dev/stdout and /proc/self/fd/N to what the descriptor holds, which
    // readlink cannot name (pipe:[N]); the links on the way are checked all the same.
    std::string through = path;
    if (!ThroughLinks(through, reason))
        return TargetKind::Refused;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 ||
        !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)))
        return TargetKind::File;
    if (S_ISSOCK(st.st_mode)) {
        // A socket cannot be opened by its name, but /dev/stdout may be one (a service's
        // output to the journal): the descriptor it names is written to itself.
        for (const int own : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat held {};
            if (::fstat(own, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino) {
                fd = UniqueFd(::fcntl(own, F_DUPFD_CLOEXEC, 0));
                if (!fd) {
                    reason = ErrorText(errno);
                    return TargetKind::Refused;
                }
                return TargetKind::Stream;
            }
        }
        reason = "The file is a socket, which cannot be opened for writing";
        return TargetKind::Refused;
    }
    for (;;) {
        fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (fd || errno != EINTR)
            break;
    }
    if (!fd) {
        reason = ErrorText(errno);
        return TargetKind::Refused;
    }
    return TargetKind::Stream;
}

void UseUnnamedTemporaries(bool use) { g_unnamedTemporaries.store(use); }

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

    Temporary temp;
    if (!CreateTemporaryFor(t, temp)) {
        reason = ErrorText(errno);
        return false;
    }
    off_t offset = 0;
    if (!WriteAll(temp.fd.get(), text, offset)) {
        reason = ErrorText(errno);
        DropTemporary(t.dir.get(), temp);
        return false;
    }
    return RenameOver(t, temp, reason);
}

struct WholeFileWriter::State {
    Target target;
    Temporary temp;
    off_t size = 0;
    bool aside = false;  // the temporary is elsewhere: its folder allows none beside the target
};

WholeFileWriter::WholeFileWriter() = default;

WholeFileWriter::~WholeFileWriter() { Discard(); }

void WholeFileWriter::Discard()
{
    if (m_state) {
        DropTemporary(m_state->target.dir.get(), m_state->temp);
        m_state.reset();
    }
}

bool WholeFileWriter::Open(const std::string& path, std::string& reason)
{
    Discard();
    auto state = std::make_unique<State>();
    if (!PrepareTarget(path, state->target, reason))
        return false;
    if (!CreateTemporaryFor(state->target, state->temp)) {
        const int error = errno;
        reason = ErrorText(error);
        // A file we may write in a folder we may not (0555): written in place at the end,
        // as for a file of several names, once the whole is ready elsewhere. A spill of
        // records kept back for that would still need the whole text at hand, so a plain
        // temporary it is.
        if (!state->target.exists || (error != EACCES && error != EPERM))
            return false;
        std::string folder;
        if (!CreateAsideTemporary(state->temp, folder)) {
            reason += " (its folder allows no temporary file beside it, and " + folder +
                      " none either: " + ErrorText(errno) + ")";
            return false;
        }
        state->aside = true;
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
    if (!WriteAll(m_state->temp.fd.get(), piece, m_state->size)) {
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
    if (s.aside || (s.target.exists && s.target.st.st_nlink > 1)) {
        // Complete in the temporary first, then copied into the file every name shares.
        ok = ::fsync(s.temp.fd.get()) == 0;
        bool touched = false;
        if (!ok)
            reason = ErrorText(errno);
        else
            ok = WriteInPlace(
                s.target.path, s.size, [&](int to) { return CopyAll(s.temp.fd.get(), to, s.size); },
                reason, &touched);
        if (!ok && s.aside)
            reason += touched ? " (its folder allows no temporary file, so it was being "
                                "rewritten in place and may now be incomplete)"
                              : " (its folder allows no temporary file; the file is as it was)";
    } else {
        ok = RenameOver(s.target, s.temp, reason);
    }
    Discard();
    return ok;
}

}  // namespace platform
