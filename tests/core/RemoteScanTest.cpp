// Open Remote Folder's engine: the remote command and its quoting in a real shell, the
// arguments ssh gets, and whole scans through a real sshd started for the test, whose remote
// side runs this build's tallymap (or ncdu, or a stand-in that streams without end).
#include "Fixture.h"
#include "SshServer.h"

#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "remote/RemoteScan.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using How = CTallymapDoc::Showing::How;

// A name for every way a shell could be made to run something: quotes of both kinds, a
// command substitution of both spellings, a separator and a newline.
std::string HostileName(const std::string& marker)
{
    return "it's \"$(touch " + marker + "1)\"; touch " + marker + "2 `touch " + marker +
           "3`\nline two";
}

void MakeScript(const std::string& path, const std::string& body)
{
    fixture::WriteBytes(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs the event loop until done() or the timeout; whether done() came true.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = 30s)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Ended, or ended and not yet reaped by its parent.
bool ProcessEnded(int pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    const std::string stat = fixture::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class RemoteScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        // No display and no askpass: ssh may not ask for a password, as on a server.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SSH_ASKPASS");
    }

    // Opens source and waits for the scan; the showing the open returned.
    CTallymapDoc::Showing Open(const platform::RemoteSource& source)
    {
        const CTallymapDoc::Showing showing = doc.ScanFileDrives().OpenRemoteFolder(source);
        if (showing.how == How::Scanning) {
            EXPECT_TRUE(WaitForScan(doc, 90s));
        }
        return showing;
    }
    platform::RemoteSource Source(const fixture::SshServer& server, const std::string& path)
    {
        return {fixture::SshServer::kHost, path, server.clientArgs()};
    }
    // A folder of the test's holding only links to the given programs, for a remote PATH.
    std::string BinWith(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& links)
    {
        const std::string bin = dir / name;
        fixture::MakeDirs(bin);
        for (const auto& [program, target] : links)
            EXPECT_EQ(::symlink(target.c_str(), (bin + "/" + program).c_str()), 0);
        return bin;
    }
    // A stand-in for tallymap that gives its pid, then streams a scan without end.
    std::string EndlessBin()
    {
        const std::string bin = dir / "endless";
        fixture::MakeDirs(bin);
        MakeScript(bin + "/tallymap", "echo $$ > " + dir / "remote.pid" +
                                          "\n"
                                          "printf '[1,2,{},[{\"name\":\"/endless\"}'\n"
                                          "i=0\n"
                                          "while :; do\n"
                                          "  printf ',{\"name\":\"f%d\",\"asize\":1}\\n' $i\n"
                                          "  i=$((i+1))\n"
                                          "  [ $((i % 500)) -eq 0 ] && sleep 0.02\n"
                                          "done\n");
        return bin;
    }
    int RemotePid() { return std::atoi(fixture::ReadBytes(dir / "remote.pid").c_str()); }
    // The open failed with a message holding each of says, and nothing was opened.
    void ExpectOpenedNothing(const std::vector<const char*>& says)
    {
        EXPECT_EQ(doc.ScanFailure().kind, ScanError::Kind::ScanFileUnreadable);
        const std::string& text = doc.ScanFailure().text;
        for (const char* part : says)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
        EXPECT_TRUE(doc.ScanFileDrives().ScanFiles().empty());
        EXPECT_FALSE(doc.HaveResults());
    }

    fixture::TempDir dir;
    CTallymapDoc doc;
};

#define SKIP_WITHOUT(server)                                                                       \
    if (!(server).problem().empty())                                                               \
    GTEST_SKIP() << "no sshd for the test: " << (server).problem()

// The command the remote shell runs, in the shells a login may have: whatever the path holds,
// the program gets it as one argument, and a path that looks like an option is not one.
TEST_F(RemoteScanTest, TheRemoteShellGivesThePathAsOneArgument)
{
    const std::string marker = dir / "ran";
    const std::string args = dir / "args";
    const std::string withTallymap = dir / "t", withNcdu = dir / "n", withNeither = dir / "none";
    for (const std::string& bin : {withTallymap, withNcdu, withNeither})
        fixture::MakeDirs(bin);
    const std::string record = "printf '%s\\n' \"$@\" > " + args + "\n";
    MakeScript(withTallymap + "/tallymap", record);
    MakeScript(withNcdu + "/ncdu", record);
    const struct {
        std::string path;
        std::string given;
    } cases[] = {
        {"/srv/data", "/srv/data"}, {HostileName(marker), HostileName(marker)},
        {"-rf", "./-rf"},           {"~/my files", "/home/someone/my files"},
        {"~", "/home/someone"},     {"~user/x", "~user/x"},
    };
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        for (const auto& c : cases) {
            for (const auto& [bin, program] :
                 {std::pair{withTallymap, "--export\n-\n"}, std::pair{withNcdu, "-o-\n-x\n"}}) {
                SCOPED_TRACE(std::string(shell) + " " + bin + " " + c.path);
                ::unlink(args.c_str());
                QProcess sh;
                QProcessEnvironment env;
                env.insert("PATH", QString::fromStdString(bin));
                env.insert("HOME", "/home/someone");
                sh.setProcessEnvironment(env);
                sh.start(shell,
                         {"-c", QString::fromStdString(platform::RemoteScanCommand(c.path))});
                ASSERT_TRUE(sh.waitForFinished(10000));
                EXPECT_EQ(sh.exitCode(), 0);
                EXPECT_EQ(fixture::ReadBytes(args), std::string(program) + c.given + "\n");
            }
        }
        QProcess sh;
        QProcessEnvironment env;
        env.insert("PATH", QString::fromStdString(withNeither));
        sh.setProcessEnvironment(env);
        sh.start(shell, {"-c", QString::fromStdString(platform::RemoteScanCommand("/x"))});
        ASSERT_TRUE(sh.waitForFinished(10000));
        EXPECT_EQ(sh.exitCode(), platform::kNoScannerStatus) << shell;
    }
    for (const char* n : {"1", "2", "3"})
        EXPECT_FALSE(Exists(marker + n)) << "a name ran a command";
}

TEST_F(RemoteScanTest, SshGetsTheDestinationAsOneArgumentAfterItsOptions)
{
    const platform::RemoteSource source{"me@host", "/p", {"-F", "/cfg"}};
    const std::string command = platform::RemoteScanCommand("/p");
    EXPECT_EQ(platform::SshArguments(source, true),
              (std::vector<std::string>{"ssh", "-F", "/cfg", "-T", "-x", "-o", "BatchMode=yes",
                                        "--", "me@host", command}));
    EXPECT_EQ(
        platform::SshArguments(source, false),
        (std::vector<std::string>{"ssh", "-F", "/cfg", "-T", "-x", "--", "me@host", command}));
}

// A destination that ssh would read as an option is refused before anything runs.
TEST_F(RemoteScanTest, WhatCannotBeADestinationOrAPathIsRefusedBeforeSshRuns)
{
    const std::string marker = dir / "proxy-ran";
    const struct {
        platform::RemoteSource source;
        const char* says;  // nullptr: usable
    } cases[] = {
        {{"-oProxyCommand=touch " + marker, "/", {}}, "begins with \"-\""},
        {{"", "/", {}}, "Give the machine"},
        {{"host\n-oProxyCommand=x", "/", {}}, "control character"},
        {{"two words", "/", {}}, "blank"},
        {{"host", "", {}}, "Give the folder"},
        {{"me@host", "/", {}}, nullptr},
        {{"ssh://me@host:2222", "~/x", {}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.destination);
        const std::string problem = platform::RemoteSourceProblem(c.source);
        if (!c.says) {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        const CTallymapDoc::Showing showing = doc.ScanFileDrives().OpenRemoteFolder(c.source);
        EXPECT_EQ(showing.how, How::Refused);
        EXPECT_NE(showing.error.text.find(problem), std::string::npos) << showing.error.text;
        EXPECT_FALSE(doc.IsScanning());
    }
    EXPECT_FALSE(Exists(marker));
}

TEST_F(RemoteScanTest, AskpassIsUsedWhereOneIsInstalledAndThereIsADisplay)
{
    const std::string bin = dir / "bin";
    fixture::MakeDirs(bin);
    MakeScript(bin + "/ksshaskpass", "echo secret\n");
    fixture::WriteBytes(bin + "/ssh-askpass", "not a program");  // not executable: passed over
    const std::string path = "/nonexistent:" + bin;
    EXPECT_EQ(platform::FindAskpass(nullptr, path.c_str(), true), bin + "/ksshaskpass");
    EXPECT_EQ(platform::FindAskpass("/opt/my-askpass", path.c_str(), true), "/opt/my-askpass");
    EXPECT_EQ(platform::FindAskpass("", path.c_str(), true), bin + "/ksshaskpass");
    EXPECT_EQ(platform::FindAskpass("/opt/my-askpass", path.c_str(), false), "");
    EXPECT_EQ(platform::FindAskpass(nullptr, "/nonexistent", true), "");
}

// ssh runs in a session of its own (no terminal to prompt on), asks for a password through
// askpass where one is installed and there is a display, and else runs in BatchMode, and
// the message then says to use a key or the agent.
TEST_F(RemoteScanTest, PasswordsAreAskedForThroughAskpassOnlyWhereOneCanShow)
{
    const std::string bin = dir / "bin";
    const std::string seen = dir / "seen";
    fixture::MakeDirs(bin);
    MakeScript(bin + "/ssh", "{ printf '%s\\n' \"$@\"; echo \"ASKPASS=${SSH_ASKPASS-unset}\"\n"
                             "  echo \"REQUIRE=${SSH_ASKPASS_REQUIRE-unset}\"\n"
                             "  echo \"SESSION=$(cut -d' ' -f6 /proc/$$/stat) PID=$$\"; } > " +
                                 seen +
                                 "\n"
                                 "echo 'me@host: Permission denied (publickey,password).' >&2\n"
                                 "exit 255\n");
    MakeScript(bin + "/ssh-askpass", "exit 1\n");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "with a display" : "without one");
        if (display)
            ::setenv("DISPLAY", ":99", 1);
        else
            ::unsetenv("DISPLAY");
        ASSERT_EQ(Open({"me@host", "/x", {}}).how, How::Scanning);
        const std::string args = fixture::ReadBytes(seen);
        EXPECT_EQ(args.find("-o\nBatchMode=yes\n") == std::string::npos, display) << args;
        EXPECT_NE(args.find(display ? "ASKPASS=" + bin + "/ssh-askpass\nREQUIRE=prefer\n"
                                    : std::string("ASKPASS=unset\n")),
                  std::string::npos)
            << args;
        const std::size_t session = args.find("SESSION=");
        ASSERT_NE(session, std::string::npos);
        EXPECT_EQ(std::atoi(args.c_str() + session + 8),
                  std::atoi(args.c_str() + args.find("PID=") + 4))
            << "ssh is no session leader: it could prompt on the terminal";
        ExpectOpenedNothing({"ssh could not log in to me@host",
                             display ? "Check the user name, the key or the password"
                                     : "use a key, and for a key with a passphrase the agent"});
    }
    ::unsetenv("DISPLAY");
    ::setenv("PATH", oldPath.c_str(), 1);
}

// The same folder scanned here and there, through sshd with the build's tallymap and with
// ncdu on the remote side, gives the same figures, drilled into the same, and ReScan scans
// it there again.
TEST_F(RemoteScanTest, AFolderScannedThroughSshdHasTheFiguresOfAScanHere)
{
    const std::string root = dir / "tree";
    fixture::MakeDirs(root + "/alpha/inner");
    fixture::MakeDirs(root + "/beta");
    fixture::MakeDirs(root + "/.hidden");
    fixture::MakeDirs(root + "/empty");
    fixture::MakeFile(root + "/loose.bin", 300);
    fixture::MakeFile(root + "/alpha/a1", 100000);
    fixture::MakeFile(root + "/alpha/a2", 2000);
    fixture::MakeFile(root + "/alpha/inner/i", 50);
    fixture::MakeFile(root + "/beta/b", 7);
    fixture::MakeFile(root + "/.hidden/h", 11);
    fixture::PinDrive('T', root);
    CTallymapDoc local;
    fixture::ScanRecorder localRecorder(local);
    fixture::Scan(local, localRecorder, "T:");
    const CScanResults here = local.Results();
    fixture::Scan(local, localRecorder, "T:\\alpha");
    const CScanResults hereAlpha = local.Results();
    ASSERT_EQ(here.m_dBranchBytes, 102368);

    const struct {
        const char* program;
        std::string target;
    } remotes[] = {{"tallymap", TALLYMAP_BINARY}, {"ncdu", "/usr/bin/ncdu"}};
    for (const auto& remote : remotes) {
        SCOPED_TRACE(remote.program);
        if (!Exists(remote.target)) {
            ADD_FAILURE() << remote.target << " is not installed";
            continue;
        }
        // Only that program: tallymap first, the system's after it; ncdu alone.
        const std::string bin = BinWith(remote.program, {{remote.program, remote.target}});
        fixture::SshServer server(std::string(remote.program) == "tallymap" ? bin + ":/usr/bin:/bin"
                                                                            : bin);
        SKIP_WITHOUT(server);
        if (std::string(remote.program) == "ncdu" && !server.Run("command -v tallymap").empty())
            GTEST_SKIP() << "a login script there puts a tallymap in the remote PATH";

        CTallymapDoc there;
        fixture::ScanRecorder recorder(there);
        const platform::RemoteSource source = Source(server, root);
        ASSERT_EQ(there.ScanFileDrives().OpenRemoteFolder(source).how, How::Scanning);
        recorder.Pump();
        ASSERT_FALSE(there.ScanFailure()) << there.ScanFailure().text;
        ASSERT_EQ(there.ScanFileDrives().ScanFiles().size(), 1u);
        const CScanFileDrives::ScanFile& drive = there.ScanFileDrives().ScanFiles().back();
        EXPECT_EQ(drive.remote, source);
        EXPECT_EQ(drive.path, std::string("tallymap-test:") + root);
        EXPECT_EQ(drive.rootPath, root);
        EXPECT_EQ(fixture::Names(there.Results()), fixture::Names(here));
        EXPECT_EQ(fixture::Sizes(there.Results()), fixture::Sizes(here));
        EXPECT_EQ(there.Results().m_nFileCount, here.m_nFileCount);
        ASSERT_FALSE(recorder.progressTexts.empty());
        EXPECT_EQ(recorder.progressTexts.back().rfind("tallymap-test:" + root + " (", 0), 0u)
            << recorder.progressTexts.back();
        EXPECT_NE(recorder.progressTexts.back().find(" received, "), std::string::npos);

        const std::string letter(1, drive.letter);
        there.SetBranch(fixture::At(letter + ":\\alpha"));
        ASSERT_EQ(there.ShowBranch().how, How::Shown);
        EXPECT_EQ(fixture::Names(there.Results()), fixture::Names(hereAlpha));
        EXPECT_EQ(fixture::Sizes(there.Results()), fixture::Sizes(hereAlpha));

        // ReScan asks the remote side again: a file added there shows.
        fixture::MakeFile(root + "/alpha/new", 1000);
        ASSERT_EQ(recorder.Rescan().how, How::Scanning);
        recorder.Pump();
        ASSERT_FALSE(there.ScanFailure()) << there.ScanFailure().text;
        EXPECT_EQ(there.Results().m_dBranchBytes, hereAlpha.m_dBranchBytes + 1000);
        ::unlink((root + "/alpha/new").c_str());
    }
}

// A folder whose name would run commands if the shell read it is scanned as the folder it
// names, and nothing runs.
TEST_F(RemoteScanTest, AHostilePathIsScannedAsTheFolderItNames)
{
    const std::string bin = BinWith("bin", {{"tallymap", TALLYMAP_BINARY}});
    fixture::SshServer server(bin + ":/usr/bin:/bin");
    SKIP_WITHOUT(server);
    const std::string marker = dir / "ran";
    const std::string root = dir / HostileName(marker);
    fixture::MakeDirs(root + "/sub");
    fixture::MakeFile(root + "/sub/f", 4321);
    fixture::MakeFile(root + "/g", 9);

    const CTallymapDoc::Showing showing = Open(Source(server, root));
    ASSERT_EQ(showing.how, How::Scanning);
    ASSERT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    ASSERT_EQ(doc.ScanFileDrives().ScanFiles().size(), 1u);
    EXPECT_EQ(doc.ScanFileDrives().ScanFiles().back().rootPath, root);
    EXPECT_EQ(doc.Results().m_dBranchBytes, 4330);
    EXPECT_EQ(fixture::Names(doc.Results()), (std::vector<std::string>{"sub", "..Files"}));
    for (const char* n : {"1", "2", "3"})
        EXPECT_FALSE(Exists(marker + n)) << "the path ran a command on the remote side";
}

TEST_F(RemoteScanTest, ARemoteWithNeitherProgramIsToldNamingBoth)
{
    const std::string bin = BinWith("nothing", {});
    fixture::SshServer server(bin);
    SKIP_WITHOUT(server);
    if (!server.Run("command -v tallymap; command -v ncdu").empty())
        GTEST_SKIP() << "a login script there puts tallymap or ncdu in the remote PATH";
    Open(Source(server, dir.path()));
    ExpectOpenedNothing({"Neither tallymap nor ncdu was found on tallymap-test"});
}

// What the remote side says when it fails, and what ssh says when it cannot log in or get
// there: each its own message, and nothing opened.
TEST_F(RemoteScanTest, FailuresThereAndOnTheWayAreToldApart)
{
    const std::string bin = BinWith("bin", {{"tallymap", TALLYMAP_BINARY}});
    fixture::SshServer server(bin + ":/usr/bin:/bin");
    SKIP_WITHOUT(server);
    const std::string closedPort = server.dir() / "ssh_config_closed";
    fixture::WriteBytes(closedPort, "Host tallymap-test\n    HostName 127.0.0.1\n    Port " +
                                        std::to_string(fixture::FreePort()) +
                                        "\n    BatchMode yes\n");
    // A host whose key is not known yet, where ssh may not ask whether to accept it.
    const std::string unknownKey = server.dir() / "ssh_config_unknown_key";
    fixture::WriteBytes(unknownKey, "Host tallymap-test\n    HostName 127.0.0.1\n    Port " +
                                        std::to_string(server.port()) +
                                        "\n    UserKnownHostsFile /dev/null\n"
                                        "    GlobalKnownHostsFile /dev/null\n"
                                        "    StrictHostKeyChecking ask\n");
    const struct {
        platform::RemoteSource source;
        std::vector<const char*> says;
    } cases[] = {
        {Source(server, dir / "no such folder"),
         {"The remote folder tallymap-test:", "could not be opened",
          "The scan on tallymap-test failed", "ssh said:", "no such folder"}},
        {{"tallymap-test", dir.path(), server.wrongKeyArgs()},
         {"ssh could not log in to tallymap-test", "use a key", "agent (ssh-add)",
          "Permission denied"}},
        {{"tallymap-test", dir.path(), {"-F", closedPort}},
         {"tallymap-test could not be reached", "Connection refused"}},
        {{"tallymap-test", dir.path(), {"-F", unknownKey}},
         {"The host key of tallymap-test could not be verified", "in a terminal"}},
        {{"no-such-host.invalid", dir.path(), server.clientArgs()},
         {"The host no-such-host.invalid is not known"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.Text());
        ASSERT_EQ(Open(c.source).how, How::Scanning);
        ExpectOpenedNothing(c.says);
    }
}

// The connection dies while a scan streams: the message says so, and nothing half-read opens.
TEST_F(RemoteScanTest, AConnectionLostMidStreamOpensNothing)
{
    fixture::SshServer server(EndlessBin() + ":/usr/bin:/bin");
    SKIP_WITHOUT(server);
    ASSERT_EQ(doc.ScanFileDrives().OpenRemoteFolder(Source(server, "/endless")).how, How::Scanning);
    ASSERT_TRUE(PumpUntil([&] { return doc.ScanFileDrives().Job().Counts().files > 5000; }))
        << doc.ScanFailure().text;
    EXPECT_GT(server.KillSessions(), 0);
    ASSERT_TRUE(WaitForScan(doc, 60s));
    ExpectOpenedNothing({"The connection to tallymap-test was lost"});
}

// The stream is read as a file is: a name longer than any system makes is refused where it
// starts, without waiting for its end, and nothing is opened.
TEST_F(RemoteScanTest, ANameLongerThanAnySystemMakesIsRefusedWhereItStarts)
{
    const std::string bin = dir / "long-name";
    fixture::MakeDirs(bin);
    // Long but with an end, after which the file is whole: read without a bound, it opens.
    MakeScript(bin + "/tallymap", "printf '[1,2,{},[{\"name\":\"/x\"},{\"name\":\"'\n"
                                  "head -c 8388608 /dev/zero | tr '\\0' a\n"
                                  "printf '\"}]]'\n");
    fixture::SshServer server(bin + ":/usr/bin:/bin");
    SKIP_WITHOUT(server);
    ASSERT_EQ(Open(Source(server, "/x")).how, How::Scanning);
    ExpectOpenedNothing({"What came from tallymap-test is not a whole scan file: a name longer "
                         "than 4096 bytes at byte 31"});
}

// Stop kills ssh, which ends the remote command; no ssh is left behind, not even a zombie.
TEST_F(RemoteScanTest, StopEndsTheRemoteCommand)
{
    fixture::SshServer server(EndlessBin() + ":/usr/bin:/bin");
    SKIP_WITHOUT(server);
    ASSERT_EQ(doc.ScanFileDrives().OpenRemoteFolder(Source(server, "/endless")).how, How::Scanning);
    ASSERT_TRUE(PumpUntil([&] { return doc.ScanFileDrives().Job().Counts().files > 2000; }));
    const int remote = RemotePid();
    ASSERT_GT(remote, 0);
    EXPECT_FALSE(ProcessEnded(remote));
    StopScan(doc);
    ASSERT_TRUE(WaitForScan(doc, 30s));
    EXPECT_EQ(doc.ScanFailure().kind, ScanError::Kind::Stopped);
    EXPECT_TRUE(doc.ScanFileDrives().ScanFiles().empty());
    EXPECT_TRUE(PumpUntil([&] { return ProcessEnded(remote); }, 20s))
        << "the remote command still runs";
    for (const fixture::ChildProcess& child : fixture::ChildrenOf(int(::getpid())))
        EXPECT_NE(child.name, "ssh") << "ssh " << child.pid << " was left behind";
}

// Stop while the remote command has written nothing yet (a scan's first folders can take
// long): without a terminal sshd signals nothing, but the command ends all the same, and so
// does the shell that ran it.
TEST_F(RemoteScanTest, StopEndsARemoteCommandThatWritesNothing)
{
    const std::string bin = dir / "silent";
    fixture::MakeDirs(bin);
    MakeScript(bin + "/tallymap", "while :; do sleep 1; done\n");
    fixture::SshServer server(bin + ":/usr/bin:/bin");
    SKIP_WITHOUT(server);
    // Every remote process of this scan names the folder: the shell's command and the stand-in.
    const std::string marker = dir / "folder-of-this-test";
    const auto remaining = [&] {
        std::vector<int> pids;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string cmdline = fixture::ReadBytes(entry.path() / "cmdline");
            if (cmdline.find(marker) != std::string::npos && !ProcessEnded(std::stoi(name)))
                pids.push_back(std::stoi(name));
        }
        return pids;
    };
    ASSERT_EQ(doc.ScanFileDrives().OpenRemoteFolder(Source(server, marker)).how, How::Scanning);
    ASSERT_TRUE(PumpUntil([&] { return remaining().size() >= 2; })) << "the scan never started";
    StopScan(doc);
    ASSERT_TRUE(WaitForScan(doc, 30s));
    EXPECT_EQ(doc.ScanFailure().kind, ScanError::Kind::Stopped);
    EXPECT_TRUE(PumpUntil([&] { return remaining().empty(); }, 20s))
        << remaining().size() << " remote processes still run";
    for (const int pid : remaining())
        ::kill(pid, SIGKILL);
}

}  // namespace
