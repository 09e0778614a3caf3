/*
 * Starts other programs and measures them, with small helpers for profiles, run lists and dropping
 * caches. FindProgram turns a bare name into the path RunChild needs, since posix_spawn does not
 * search PATH. RunChild spawns the program, drains its output when there is a callback, reaps it
 * with wait4 and fills a ChildResult from the clock and the kernel's accounting. A program that
 * cannot start is reported through the result's error text, with started left false.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <filesystem>

extern char** environ;

namespace bench {
namespace {

// Owns one descriptor and closes it on destruction, so the early returns in RunChild leak no pipe
// end. Copying is deleted because two owners would close the same number twice. -1 means nothing
// is held.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// posix_spawn's attribute objects need their destroy calls whatever happens.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The bound is <= so that a trailing colon still yields its empty entry: for "/bin:" (size 5)
    // the second pass starts at 5, tries "./name", and start becomes 6, which ends the loop.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty entry means the current folder.
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        candidate += '/';
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

ChildResult RunChild(const std::vector<std::string>& args,
                     const std::function<void(const char*, std::size_t)>& onOutput)
{
    ChildResult result;
    if (args.empty()) {
        result.error = "no program given";
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the child from holding both pipe ends; only the copy that dup2 puts on
    // its standard output survives the exec, because a duplicate does not inherit the flag.
    if (onOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

    SpawnActions file;
    posix_spawn_file_actions_addopen(&file.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (onOutput)
        posix_spawn_file_actions_adddup2(&file.actions, writeEnd.get(), STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&file.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &file.actions, nullptr, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        result.error = args[0] + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;
    writeEnd.reset();  // so the read below ends when the child closes its side

    if (onOutput) {
        char buffer[64 * 1024];
        for (;;) {
            // An interrupted read is retried; end of output or any other error leaves the loop.
            const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
            if (n > 0)
                onOutput(buffer, std::size_t(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    int status = 0;
    struct rusage usage {};
    // Waiting comes after draining: a child that fills the pipe would block on its write and never
    // exit if this side waited first.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
                        double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    result.maxRssKib = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

double ProcessRow::Best() const
{
    return seconds.empty() ? 0.0 : *std::min_element(seconds.begin(), seconds.end());
}

std::string ThreadsProfile(const std::string& parent, int threads)
{
    const std::string home = parent + "/threads" + std::to_string(threads);
    std::filesystem::create_directories(home + "/Tallymap");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a child can read it. For parent "p" and 0 threads it is p/threads0/Tallymap/Tallymap.ini,
    // and "p/threads0" is returned.
    std::ofstream(home + "/Tallymap/Tallymap.ini") << "[Option]\nThreads=" << threads << "\n";
    return home;
}

std::string RunsText(const std::vector<double>& seconds)
{
    std::string runs;
    for (const double s : seconds) {
        char one[24];
        std::snprintf(one, sizeof one, " %.3f", s);
        runs += one;
    }
    return runs;
}

// Empties the page, dentry and inode caches; false with the reason when it cannot.
bool DropCaches(std::string& why)
{
    if (::geteuid() != 0) {
        why = "not running as root";
        return false;
    }
    ::sync();
    // The sync before this matters because the kernel drops only clean pages; dirty ones would
    // stay cached.
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    // The stream buffers its text, so a refused write may show only on closing; the state is
    // therefore tested afterwards.
    out.close();
    if (!out) {
        why = "cannot write /proc/sys/vm/drop_caches";
        return false;
    }
    return true;
}

}  // namespace bench
