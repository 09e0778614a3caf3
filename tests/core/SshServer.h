#pragma once

#include "Fixture.h"

#include <QProcess>

#include <string>
#include <vector>

namespace fixture {

// A real OpenSSH server of the test's own on a free port of 127.0.0.1: a host key and a
// client key made for it, the client key authorised for the user the tests run as, and
// commands run there with remotePath as their PATH. clientArgs() gives ssh a configuration
// of its own (-F) in which the host "tallymap-test" is this server.
class SshServer {
public:
    explicit SshServer(const std::string& remotePath);
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // Empty when the server listens; else why it could not start (the test skips then).
    const std::string& problem() const { return m_problem; }
    static constexpr const char* kHost = "tallymap-test";
    std::vector<std::string> clientArgs() const { return {"-F", m_dir / "ssh_config"}; }
    // The same server, logged in to with a key it does not accept.
    std::vector<std::string> wrongKeyArgs() const { return {"-F", m_dir / "ssh_config_wrong"}; }
    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }
    // Kills the server's per-connection processes, as a connection lost mid-stream does.
    // How many were killed.
    int KillSessions();
    // Runs command there through ssh; its standard output.
    std::string Run(const std::string& command) const;

private:
    bool Start(const std::string& remotePath);

    TempDir m_dir;
    QProcess m_sshd;
    int m_port = 0;
    std::string m_problem;
};

// A port of 127.0.0.1 that nothing listens on (as far as can be known).
int FreePort();
// The processes whose parent is pid, with their names.
struct ChildProcess {
    int pid;
    std::string name;
};
std::vector<ChildProcess> ChildrenOf(int pid);

}  // namespace fixture
