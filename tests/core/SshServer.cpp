/*
 * Runs a private sshd for the tests and talks to it through the ssh client. The constructor hands
 * over to Start, which makes keys, writes the server's configuration, then tries free ports until
 * the child process answers, and only then writes the client configurations, since they carry the
 * port. A failure is kept as text in m_problem instead of being thrown. KillSessions finds the
 * connection processes by walking parent links in /proc from the listener's pid, so it works only
 * while the listener runs, and the destructor calls it first for that reason.
 */
#include "SshServer.h"

#include <QStringList>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace fixture {
namespace {

using namespace std::chrono_literals;

// fromStdString reads the bytes as UTF-8, so an argument in another encoding would not reach the
// program unchanged.
QStringList Args(const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    return list;
}

// Runs a program to its end; true when it exited with 0.
bool RunProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    // Standard error goes straight to the test's own, so the program's complaint shows beside the
    // shorter text kept in m_problem.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // waitForFinished is false both for a program that could not start and for one still running
    // after 30 seconds; the exit code counts only after a normal exit, not after a crash.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Probes by making a real connection and closing it at once, so sshd sees a client that leaves
// without logging in.
bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

void WriteText(const std::string& path, const std::string& text)
{
    // The stream is a temporary, destroyed at the end of the statement: the file is flushed and
    // closed before a program started next reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

// Binds with port 0, which lets the kernel choose, and reads the choice back with getsockname. The
// socket is closed before returning, so the port is not reserved and another program can take it;
// Start retries because of that. Returns 0 on failure.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Finds direct children only; KillSessions repeats the call to go deeper. Without a readable /proc
// the result is empty.
std::vector<ChildProcess> ChildrenOf(int pid)
{
    std::vector<ChildProcess> children;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return children;
    while (const dirent* e = ::readdir(proc.get())) {
        const int child = std::atoi(e->d_name);
        // atoi gives 0 for names such as "self" or "meminfo", which leaves just the process
        // folders.
        if (child <= 0)
            continue;
        // Empty when the process ended since the listing.
        const std::string stat = ReadBytes("/proc/" + std::string(e->d_name) + "/stat");
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        // In "12 (a b) S 7 ..." close is 7, the blank after the state is at close + 3 = 10, and
        // the number read from 11 is the parent, 7. The name is what stands between the
        // parentheses, "a b".
        const int parent = std::atoi(stat.c_str() + stat.find(' ', close + 3) + 1);
        if (parent == pid)
            children.push_back({child, stat.substr(open + 1, close - open - 1)});
    }
    return children;
}

SshServer::SshServer(const std::string& remotePath)
{
    if (!Start(remotePath) && m_problem.empty())
        m_problem = "sshd could not be started";
}

SshServer::~SshServer()
{
    // Must come before the listener stops: once it exits, its children get another parent and
    // can't be found from its pid.
    KillSessions();
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000)) {
            m_sshd.kill();
            m_sshd.waitForFinished(5000);
        }
    }
}

// The steps depend on each other: keys before the files that name them, the server's configuration
// before sshd starts, the clients' after the port is known.
bool SshServer::Start(const std::string& remotePath)
{
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    if (::access("/usr/sbin/sshd", X_OK) != 0) {
        m_problem = "sshd is not installed (Debian's openssh-server; scripts/install-deps)";
        return false;
    }
    for (const char* key : {"host_key", "client_key", "wrong_key"})
        if (!RunProgram(QStringLiteral("ssh-keygen"),
                        {"-q", "-t", "ed25519", "-N", "", "-C", "tallymap-test", "-f",
                         QString::fromStdString(m_dir / key)})) {
            m_problem = "ssh-keygen could not make a key";
            return false;
        }
    // Only client_key is authorised; wrong_key is made the same way but left out, which is what
    // makes wrongKeyArgs() fail to log in.
    WriteText(m_dir / "authorized_keys", ReadBytes(m_dir / "client_key.pub"));
    // sshd's privilege separation wants its empty folder, which a fresh machine may lack.
    if (::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST)
        m_problem = std::string("/run/sshd could not be made: ") + std::strerror(errno) + "\n";
    MakeDirs(m_dir / "remote-config");
    // The effective user is the one ssh logs in as, because sshd runs with that user's rights.
    const passwd* user = ::getpwuid(::geteuid());
    const std::string userName = user ? user->pw_name : "root";
    // Only the test's key, for root too, and the remote PATH of the test's choice. The
    // profile of whatever runs there is one of its own, never the user's.
    WriteText(m_dir / "sshd_config", "ListenAddress 127.0.0.1\n"
                                     "HostKey " +
                                         m_dir / "host_key" +
                                         "\n"
                                         "PidFile none\n"
                                         "AuthorizedKeysFile " +
                                         m_dir / "authorized_keys" +
                                         "\n"
                                         "PermitRootLogin prohibit-password\n"
                                         "PubkeyAuthentication yes\n"
                                         "PasswordAuthentication no\n"
                                         "KbdInteractiveAuthentication no\n"
                                         "StrictModes no\n"
                                         "UsePAM no\n"
                                         "PrintMotd no\n"
                                         "PrintLastLog no\n"
                                         "SetEnv PATH=" +
                                         remotePath +
                                         " XDG_CONFIG_HOME=" + m_dir / "remote-config" + "\n");
    const std::string log = m_dir / "sshd.log";
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreePort();
        m_sshd.setStandardOutputFile(QProcess::nullDevice());
        // With -e the server logs to standard error, and each start truncates this file, so the
        // log holds the last attempt only.
        m_sshd.setStandardErrorFile(QString::fromStdString(log));
        // -D keeps sshd in the foreground; otherwise it would fork away and m_sshd would lose
        // track of the listener.
        m_sshd.start(sshd, {"-D", "-e", "-f", QString::fromStdString(m_dir / "sshd_config"), "-p",
                            QString::number(m_port)});
        if (!m_sshd.waitForStarted(10000))
            break;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (m_sshd.state() == QProcess::Running && !Listening(m_port) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        // Both are needed: another program holding the port would answer the probe even though
        // sshd had exited.
        if (m_sshd.state() == QProcess::Running && Listening(m_port)) {
            // Drops a message left by a failed mkdir, since an empty m_problem is what tells a
            // test that the server is usable.
            m_problem.clear();
            for (const auto& [file, key] : {std::pair{"ssh_config", "client_key"},
                                            std::pair{"ssh_config_wrong", "wrong_key"}})
                WriteText(m_dir / file, std::string("Host ") + kHost + "\n" +
                                            "    HostName 127.0.0.1\n"
                                            "    Port " +
                                            std::to_string(m_port) +
                                            "\n"
                                            "    User " +
                                            userName +
                                            "\n"
                                            "    IdentityFile " +
                                            m_dir / key +
                                            "\n"
                                            "Host *\n"
                                            "    IdentitiesOnly yes\n"
                                            "    UserKnownHostsFile " +
                                            m_dir / "known_hosts" +
                                            "\n"
                                            "    GlobalKnownHostsFile /dev/null\n"
                                            "    StrictHostKeyChecking accept-new\n"
                                            "    ControlMaster no\n"
                                            "    ControlPath none\n"
                                            "    ConnectTimeout 20\n");
            return true;
        }
        // Another program may have taken the port in between: try another.
        m_sshd.kill();
        // The process must have ended before the next round can start m_sshd again.
        m_sshd.waitForFinished(5000);
    }
    // Appended, so an earlier /run/sshd message stays in front of the log as a likely cause.
    m_problem += "sshd did not start listening:\n" + ReadBytes(log);
    return false;
}

int SshServer::KillSessions()
{
    if (m_sshd.state() == QProcess::NotRunning)
        return 0;
    // Every sshd below the listener serves one connection: all found first, then killed.
    std::vector<int> sessions;
    std::vector<int> parents = {int(m_sshd.processId())};
    while (!parents.empty()) {
        const int parent = parents.back();
        parents.pop_back();
        for (const ChildProcess& child : ChildrenOf(parent))
            if (child.name == "sshd") {
                // A session may have an sshd child of its own, so each one found is searched in
                // turn. Killing during the walk would cut the parent links that lead to the rest.
                parents.push_back(child.pid);
                sessions.push_back(child.pid);
            }
    }
    int killed = 0;
    for (const int pid : sessions)
        killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
    return killed;
}

std::string SshServer::Run(const std::string& command) const
{
    QProcess p;
    std::vector<std::string> args = clientArgs();
    // BatchMode makes ssh fail instead of waiting for a password, -T asks for no terminal, which
    // could alter the output, and "--" ends the options before the host.
    args.insert(args.end(), {"-T", "-o", "BatchMode=yes", "--", kHost, command});
    p.start(QStringLiteral("ssh"), Args(args));
    p.waitForFinished(30000);
    // Only the output comes back: a failed login or command shows as missing text, not as an
    // error.
    return p.readAllStandardOutput().toStdString();
}

}  // namespace fixture
