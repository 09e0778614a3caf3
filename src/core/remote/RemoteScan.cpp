/*
 * Runs a folder scan on another machine through the ssh client and words the message for a run
 * that failed. RemoteScanCommand builds the remote shell line, SshArguments wraps it, and
 * SshProcess::Start spawns ssh with pipes for input and output and a memory file for its errors.
 * Start does not check the source itself, so RemoteSourceProblem belongs before it. Once the
 * output has been read, Wait gives the exit, which goes with ErrorText to RemoteFailureText. The
 * process methods share m_pid: it is -1 while there is no child to reap, and Reap alone sets it
 * back to that.
 */
#include "RemoteScan.h"

#include "sys/SpawnAttributes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {
namespace {

using namespace std::chrono_literals;

// The cast matters where char is signed: the bytes of a UTF-8 name would be negative there,
// compare below 0x20 and be taken for control characters.
bool HasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// stat follows symbolic links, so a link to a program counts. The test for a regular file is
// needed because a folder passes X_OK too when it may be entered.
bool IsExecutable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool Contains(const std::string& text, std::string_view what)
{
    return text.find(what) != std::string::npos;
}

std::string WithSaid(std::string text, const std::string& said)
{
    if (!said.empty())
        text += "\n\nssh said:\n" + said;
    return text;
}

}  // namespace

std::string RemoteSourceProblem(const RemoteSource& source)
{
    // Must come first: front() below has no meaning on an empty string.
    if (source.destination.empty())
        return "Give the machine to scan, as you would give it to ssh ([user@]host).";
    // ssh would take it for an option, whatever follows.
    if (source.destination.front() == '-')
        return "The destination " + source.destination +
               " begins with \"-\", which ssh would "
               "take for an option.";
    if (HasControl(source.destination) || source.destination.find(' ') != std::string::npos)
        return "The destination holds a blank or a control character: no host is named so.";
    if (source.path.empty())
        return "Give the folder to scan on " + source.destination + ".";
    // The path travels inside a C string argument, which would end at the NUL and cut the command
    // off there. Other control characters are allowed in a path, since ShellQuote keeps them
    // literal.
    if (source.path.find('\0') != std::string::npos)
        return "The folder's path holds a NUL character: no folder is named so.";
    return {};
}

// A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
// added and the word opened again: it's becomes 'it'\''s'. An empty word becomes '', which the
// shell still counts as an argument.
std::string ShellQuote(std::string_view word)
{
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string RemoteScanCommand(std::string_view path)
{
    // The path is one word whatever it holds: quotes, $(), ;, newlines stay names.
    std::string word;
    // A quoted ~ is not expanded by the shell, so $HOME takes its place, in double quotes to stay
    // one word if it holds blanks. "~/my dir" becomes "$HOME"/'my dir'. A form such as "~ann" is
    // not expanded: it falls to the last case and is a plain name.
    if (path == "~")
        word = "\"$HOME\"";
    else if (path.starts_with("~/"))
        word = "\"$HOME\"/" + ShellQuote(path.substr(2));
    else if (!path.empty() && path.front() == '-')
        word = ShellQuote("./" + std::string(path));
    else
        word = ShellQuote(path);
    // Without a terminal sshd signals nothing when the connection goes, and a scan that
    // writes nothing for a while would never learn of it: the scan runs in the background,
    // and a watcher reading the channel, which we hold open until the end, ends it at EOF.
    // The scan's output stays the channel's, byte for byte, and its status the shell's. The
    // names are no special parameter of any shell a login may have (zsh has $status).
    return "if command -v tallymap >/dev/null 2>&1; then set -- tallymap --export -; "
           "elif command -v ncdu >/dev/null 2>&1; then set -- ncdu -o- -x; "
           "else echo 'neither tallymap nor ncdu is installed here' >&2; exit " +
           std::to_string(kNoScannerStatus) + "; fi; exec 3<&0 0</dev/null; \"$@\" " + word +
           " 3<&- & tm_scan=$!; (while read -r tm_line; do :; done; kill $tm_scan) <&3 "
           ">/dev/null 2>&1 & tm_watch=$!; exec 3<&-; wait $tm_scan; tm_rc=$?; "
           "kill $tm_watch 2>/dev/null; exit $tm_rc";
}

// The names are the outer loop, so their order counts before that of the folders: ssh-askpass in
// the last folder of searchPath wins over ksshaskpass in the first. A non-empty sshAskpass is
// returned as it is, without a look at whether it can be run.
std::string FindAskpass(const char* sshAskpass, const char* searchPath, bool haveDisplay)
{
    if (!haveDisplay)
        return {};
    if (sshAskpass && *sshAskpass)
        return sshAskpass;
    static constexpr const char* kNames[] = {"ssh-askpass", "ksshaskpass", "lxqt-openssh-askpass",
                                             "gnome-ssh-askpass", "x11-ssh-askpass"};
    const std::string dirs = searchPath ? searchPath : "";
    for (const char* name : kNames) {
        std::size_t start = 0;
        while (start <= dirs.size()) {
            // find gives npos after the last colon, which min turns into the end of the string.
            // With "/a:/b" the entries are 0 to 2 and 3 to 5; start then becomes 6, past the size
            // of 5, and the loop ends.
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string dir = dirs.substr(start, end - start);
            // An empty entry is the current folder, which is no place to find a program in.
            if (!dir.empty() && IsExecutable(dir + "/" + name))
                return dir + "/" + name;
            start = end + 1;
        }
    }
    return {};
}

// The order matters. ssh keeps the first value it gets for an option, so the source's own
// arguments win over the BatchMode set here. Options have to stand before "--", and the remote
// command is one single argument, which ssh hands to the login's shell as it is.
std::vector<std::string> SshArguments(const RemoteSource& source, bool batchMode)
{
    std::vector<std::string> args = {"ssh"};
    args.insert(args.end(), source.sshArgs.begin(), source.sshArgs.end());
    // No terminal: the stream is the scan file's bytes. No X11 forwarding: nothing to show.
    args.insert(args.end(), {"-T", "-x"});
    if (batchMode)
        args.insert(args.end(), {"-o", "BatchMode=yes"});
    args.insert(args.end(), {"--", source.destination, RemoteScanCommand(source.path)});
    return args;
}

SshProcess::~SshProcess() { Kill(); }

bool SshProcess::Start(const RemoteSource& source, std::string& error)
{
    // An earlier run is ended first. Kill records that run's end in m_exit through Reap, so m_exit
    // can be cleared only afterwards.
    Kill();
    m_exit = {};
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string askpass = FindAskpass(std::getenv("SSH_ASKPASS"), std::getenv("PATH"),
                                            (display && *display) || (wayland && *wayland));
    m_bBatch = askpass.empty();

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry = *e;
        // The inherited entries are left out because the new ones are added at the end: with two
        // of the same name, getenv would commonly find the old one first. In batch mode the
        // environment is passed on unchanged.
        if (!m_bBatch &&
            (entry.starts_with("SSH_ASKPASS=") || entry.starts_with("SSH_ASKPASS_REQUIRE=")))
            continue;
        env.emplace_back(entry);
    }
    if (!m_bBatch) {
        env.push_back("SSH_ASKPASS=" + askpass);
        env.push_back("SSH_ASKPASS_REQUIRE=prefer");
    }
    const std::vector<std::string> args = SshArguments(source, m_bBatch);
    // These arrays only point into the strings of args and env, so neither vector may change or go
    // away before posix_spawnp has returned.
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // O_CLOEXEC keeps our ends out of ssh; the copies made by dup2 below do not carry the flag.
    // Without it ssh would inherit the write end of its own input and could not see that input end
    // when we close ours.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "no pipe for ssh: " + std::generic_category().message(errno);
        return false;
    }
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    // Its standard input, which nothing is written to: open while we hold the other end, so
    // that the remote side learns of our end only when the run ends (see RemoteScanCommand).
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "no pipe for ssh: " + std::generic_category().message(errno);
        return false;
    }
    UniqueFd inRead(pipeFds[0]), inWrite(pipeFds[1]);
    // Kept whole whatever ssh writes, so that it never waits for us to read it.
    m_err.reset(::memfd_create("ssh-stderr", MFD_CLOEXEC));
    // Without a memory file ssh's messages are dropped: /dev/null has size 0, so ErrorText gives
    // an empty text.
    if (!m_err)
        m_err.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    if (m_err)
        posix_spawn_file_actions_adddup2(&actions, m_err.get(), STDERR_FILENO);
    // A session of its own: no terminal to prompt on, and one group for Kill.
    const FreshSpawnAttributes attr;
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so rc is examined here and not errno.
    const int rc = ::posix_spawnp(&pid, "ssh", &actions, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = rc == ENOENT ? std::string("ssh, OpenSSH's client, is not installed here "
                                           "(Debian's package openssh-client).")
                             : "ssh could not be started: " + std::generic_category().message(rc);
        return false;
    }
    // The members are set only once ssh runs, so after a failure m_pid is still -1 and Kill does
    // nothing. writeEnd and inRead stay local on purpose: as long as this process held writeEnd, a
    // reader of m_out would not see the end of the stream.
    m_pid = pid;
    m_out = std::move(readEnd);
    m_in = std::move(inWrite);
    return true;
}

// Collects the child's status into m_exit, and returns false only while it still runs. With no
// child it returns true and leaves m_exit as it was, so the last result can be read again.
bool SshProcess::Reap(bool block)
{
    if (m_pid < 0)
        return true;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // waitpid gives 0 only with WNOHANG, for a child that has not ended yet.
    if (r == 0)
        return false;
    // If waitpid failed, m_exit stays cleared: not exited, and signal 0.
    m_exit = {};
    if (r == m_pid && WIFEXITED(status)) {
        m_exit.exited = true;
        m_exit.status = WEXITSTATUS(status);
    } else if (r == m_pid && WIFSIGNALED(status)) {
        m_exit.signal = WTERMSIG(status);
    }
    // Once reaped, the number may be given to another process. Forgetting it here keeps Kill from
    // signalling a stranger.
    m_pid = -1;
    return true;
}

void SshProcess::Kill()
{
    if (m_pid < 0)
        return;
    // ssh has been told to end: what it still writes goes nowhere, and the remote side sees
    // the end of its input even if ssh lingers.
    m_out.reset();
    m_in.reset();
    // Its group, so that what it started (a ProxyCommand) ends too.
    if (::kill(-m_pid, SIGTERM) != 0)
        ::kill(m_pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + 2s;
    // Looks every 5 ms, so a quick end costs little time, and gives ssh two seconds to go by
    // itself. SIGKILL cannot be caught or ignored, which is why the blocking Reap may follow it.
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= until) {
            if (::kill(-m_pid, SIGKILL) != 0)
                ::kill(m_pid, SIGKILL);
            Reap(true);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// An empty keepWaiting waits without a limit. The output should have been read to its end or
// closed before: ssh blocks on a full pipe and would not end. Both ways out of the loop pass
// through Reap, so m_exit is this run's.
SshExit SshProcess::Wait(const std::function<bool()>& keepWaiting)
{
    while (!Reap(false)) {
        if (keepWaiting && !keepWaiting()) {
            Kill();
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return m_exit;
}

std::string SshProcess::ErrorText() const
{
    struct stat st {};
    if (!m_err || ::fstat(m_err.get(), &st) != 0 || st.st_size <= 0)
        return {};
    constexpr off_t kTail = 16 * 1024;
    // Only the last 16 KiB are read: of 20000 bytes, those from 3616 on. The first line may then
    // be a cut one.
    const off_t from = std::max<off_t>(0, st.st_size - kTail);
    std::string text(std::size_t(st.st_size - from), '\0');
    // pread leaves the file offset alone. The offset is shared with ssh's standard error, so a
    // plain read would move the place ssh writes to next.
    const ssize_t n = ::pread(m_err.get(), text.data(), text.size(), from);
    text.resize(n > 0 ? std::size_t(n) : 0);
    // The last lines that say something.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Done before the test for emptiness, so that a line of nothing but blanks and carriage
        // returns is dropped too.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && !line.starts_with("Warning: Permanently added"))
            lines.push_back(std::move(line));
    }
    constexpr std::size_t kLines = 8;
    std::string said;
    // With 11 lines i starts at 3 and the last 8 are kept; with 8 or fewer it starts at 0.
    for (std::size_t i = lines.size() > kLines ? lines.size() - kLines : 0; i < lines.size(); ++i)
        said += (said.empty() ? "" : "\n") + lines[i];
    return said;
}

// The first case that fits decides, so the order is part of the result: the special exit statuses
// come before the general one, and readError is used only when ssh's end explains nothing. The
// causes are told apart by ssh's English phrases; a text with none of them gets the general "could
// not connect".
std::string RemoteFailureText(const RemoteSource& source, const SshExit& exit,
                              const std::string& sshSaid, const std::string& readError,
                              unsigned long long received, bool batchMode)
{
    const std::string& host = source.destination;
    if (exit.exited && exit.status == kNoScannerStatus)
        return "Neither tallymap nor ncdu was found on " + host +
               ". Install one of them there, in the PATH that a command run by ssh gets.";
    if (exit.exited && exit.status == 255) {
        // ssh's own failures: its words tell which.
        if (Contains(sshSaid, "Permission denied") || Contains(sshSaid, "Too many authentication"))
            return WithSaid(
                "ssh could not log in to " + host + "." +
                    (batchMode ? std::string(" No password can be asked for here (no askpass "
                                             "program is installed): use a key, and for a key "
                                             "with a passphrase the agent (ssh-add).")
                               : std::string(" Check the user name, the key or the password.")),
                sshSaid);
        if (Contains(sshSaid, "Could not resolve hostname") ||
            Contains(sshSaid, "Name or service not known"))
            return WithSaid("The host " + host + " is not known: its name could not be resolved.",
                            sshSaid);
        if (Contains(sshSaid, "Host key verification failed"))
            return WithSaid("The host key of " + host +
                                " could not be verified. Connect to it once with ssh in a "
                                "terminal to check the key and accept it.",
                            sshSaid);
        if (Contains(sshSaid, "Connection refused") || Contains(sshSaid, "No route to host") ||
            Contains(sshSaid, "Network is unreachable") || Contains(sshSaid, "timed out"))
            return WithSaid(host + " could not be reached.", sshSaid);
        // Bytes that arrived show that the login had worked and the scan had begun, so this is a
        // lost connection even when ssh gave no reason.
        if (received > 0 || Contains(sshSaid, "closed by") || Contains(sshSaid, "Broken pipe") ||
            Contains(sshSaid, "reset by peer"))
            return WithSaid(
                "The connection to " + host + " was lost before the whole scan had come.", sshSaid);
        return WithSaid("ssh could not connect to " + host + ".", sshSaid);
    }
    // ssh passes on the remote command's own status, so this is the scanner or the shell failing
    // over there, not the connection.
    if (exit.exited && exit.status != 0)
        return WithSaid("The scan on " + host + " failed (exit status " +
                            std::to_string(exit.status) + ").",
                        sshSaid);
    if (!exit.exited && exit.signal != 0)
        return WithSaid("ssh was ended by signal " + std::to_string(exit.signal) +
                            " before the whole scan had come from " + host + ".",
                        sshSaid);
    // Left for an ssh that ended with status 0, or whose end is not known: the stream itself was
    // at fault.
    return WithSaid("What came from " + host + " is not a whole scan file: " + readError, sshSaid);
}

}  // namespace platform
