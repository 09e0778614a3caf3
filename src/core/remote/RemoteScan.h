#pragma once

#include "sys/UniqueFd.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A folder on another machine, scanned there and streamed back over OpenSSH's client with
// the user's own configuration, keys and agent. The remote side runs tallymap --export, or
// else ncdu -o-; what it writes is the scan file the readers take.
namespace platform {

struct RemoteSource {
    std::string destination;  // as typed for ssh: [user@]host, an alias of the ssh config, ...
    std::string path;         // the folder on that machine; relative to the login's home
    // Given to ssh before the destination (a configuration file of its own: -F FILE).
    std::vector<std::string> sshArgs;

    bool empty() const { return destination.empty(); }
    // host:path, as messages and the tree name it.
    std::string Text() const { return destination + ":" + path; }
    bool operator==(const RemoteSource&) const = default;
};

// Why source cannot be scanned as given (no destination, one ssh would read as an option,
// no path), or empty when it can.
std::string RemoteSourceProblem(const RemoteSource& source);

// word as one word for a POSIX shell: in single quotes, each ' written as '\''.
std::string ShellQuote(std::string_view word);
// The remote shell's command for path: tallymap when it is there, else ncdu, else it ends
// with kNoScannerStatus. A path beginning "~/" is taken from $HOME; one beginning with '-'
// is given as "./-...", so that neither program reads it as an option. The program is ended
// when the command's standard input ends (the connection closed, ssh gone), however long it
// has written nothing; the command ends with its status.
std::string RemoteScanCommand(std::string_view path);
inline constexpr int kNoScannerStatus = 121;

// The askpass program ssh is to ask for a password with, or empty when there is none to use:
// SSH_ASKPASS when it is set, else the first of the usual programs (ssh-askpass, ksshaskpass,
// ...) found in searchPath. It is used only with a display to show it on.
std::string FindAskpass(const char* sshAskpass, const char* searchPath, bool haveDisplay);

// The arguments ssh runs with: no terminal, source's own arguments,
// BatchMode when no password can be asked for, "--", the destination, the command.
std::vector<std::string> SshArguments(const RemoteSource& source, bool batchMode);

// How ssh ended.
struct SshExit {
    bool exited = false;  // with status; else killed by signal (0: still running)
    int status = 0;
    int signal = 0;
};

// One ssh run: started in a session of its own, so that it never reads the terminal the
// program was started from and Kill reaches whatever it started. Its standard output is a
// pipe to read; its standard error is kept for the message; its standard input is a pipe
// held open, unwritten, until Kill, whose end ends the remote command. The destructor kills
// and reaps it, so no ssh outlives the run nor is left a zombie.
class SshProcess {
public:
    SshProcess() = default;
    ~SshProcess();
    SshProcess(const SshProcess&) = delete;
    SshProcess& operator=(const SshProcess&) = delete;

    // Starts ssh for source; false with error set when it could not be started. The
    // environment asks for a password through askpass when FindAskpass names one.
    bool Start(const RemoteSource& source, std::string& error);
    // True when ssh may not ask for a password (no askpass): the message then says so.
    bool BatchMode() const { return m_bBatch; }
    // The read end of ssh's standard output.
    int Output() const { return m_out.get(); }
    void CloseOutput() { m_out.reset(); }
    // Ends ssh and what it started: SIGTERM, then SIGKILL if it lingers. Reaps it.
    void Kill();
    // Waits for ssh to end while keepWaiting() says so (asked every few milliseconds), then
    // kills it when it has not ended.
    SshExit Wait(const std::function<bool()>& keepWaiting);
    const SshExit& Exit() const { return m_exit; }
    // The end of what ssh wrote to its standard error, without the notes of hosts added
    // to the known ones.
    std::string ErrorText() const;

private:
    bool Reap(bool block);

    pid_t m_pid = -1;
    bool m_bBatch = true;
    UniqueFd m_out;
    UniqueFd m_err;
    UniqueFd m_in;  // the write end of ssh's standard input
    SshExit m_exit;
};

// What the user is told when a remote scan gave no whole scan file: from how ssh ended, what
// it said, and readError (the reader's reason, "" when the reader was not at fault).
// received: bytes that had arrived.
std::string RemoteFailureText(const RemoteSource& source, const SshExit& exit,
                              const std::string& sshSaid, const std::string& readError,
                              unsigned long long received, bool batchMode);

}  // namespace platform
