// The program run without a window, as on a server: --report, --export and --open, each in a
// process of its own with no display at all.
#include "Fixture.h"
#include "FolderNames.h"

#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "kept/RememberedScans.h"
#include "kept/ScanSummary.h"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// What writes the program's standard input through a pipe, as "feeder | tallymap" does.
struct Feeder {
    QString program;
    QStringList arguments;
};

Outcome Tallymap(const QStringList& arguments, const std::optional<Feeder>& feeder = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);  // the profile's folder (XDG_CONFIG_HOME) is the test's
    QProcess feeding;
    if (feeder) {
        feeding.setProcessEnvironment(env);
        feeding.setStandardOutputProcess(&p);
        feeding.start(feeder->program, feeder->arguments);
    }
    p.start(QStringLiteral(TALLYMAP_BINARY), arguments);
    Outcome run;
    const bool ended = p.waitForFinished(60000);
    if (feeder)
        feeding.waitForFinished(60000);
    if (!ended)
        return run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

// The program run by the shell with the arguments as raw bytes (QProcess would take them as
// text), as user nobody when asNobody; nothing when that cannot be. No argument may hold a
// quote.
std::optional<Outcome> RunBytes(const std::vector<std::string>& arguments, bool asNobody = false)
{
    const fixture::TempDir io;
    if (::chmod(io.path().c_str(), 0777) != 0)
        return std::nullopt;
    std::string command = std::string("'") + TALLYMAP_BINARY + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " >'" + (io / "out") + "' 2>'" + (io / "err") + "' </dev/null; echo $?";
    const auto run = [&command] {
        std::string text;
        if (std::FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[64];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
                text.append(buffer, n);
            ::pclose(p);
        }
        return text;
    };
    const std::optional<std::string> status = asNobody ? fixture::AsNobody(run) : run();
    if (!status || status->empty())
        return std::nullopt;
    return Outcome{std::stoi(*status), fixture::ReadBytes(io / "out"),
                   fixture::ReadBytes(io / "err")};
}

// What the shell command prints as user nobody; nothing when that cannot be.
std::optional<std::string> OutputAsNobody(const std::string& command)
{
    return fixture::AsNobody([&command] {
        std::string text;
        if (std::FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[512];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
                text.append(buffer, n);
            ::pclose(p);
        }
        return text;
    });
}

// A bash script with $T standing for the program, run without a display: its status, its
// standard output read to the end (until every writer has closed it, a process
// substitution's too) and its standard error.
Outcome Bash(const std::string& script)
{
    const fixture::TempDir io;
    fixture::WriteBytes(io / "script", "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM\nT='" +
                                           std::string(TALLYMAP_BINARY) + "'\n{\n" + script +
                                           "\n} 2>'" + (io / "err") + "' </dev/null\n");
    Outcome run;
    std::FILE* p = ::popen(("bash '" + (io / "script") + "'").c_str(), "r");
    if (!p)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        run.out.append(buffer, n);
    const int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = fixture::ReadBytes(io / "err");
    return run;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string WithoutCr(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// A scan file but for its first line, which holds the time it was made.
std::string Body(const std::string& scanFile) { return scanFile.substr(scanFile.find('\n') + 1); }

bool HaveNcdu() { return std::system("command -v ncdu >/dev/null 2>&1") == 0; }

// The report below its drive-space lines, which change as other tests write.
std::string Entries(const std::string& report)
{
    const std::size_t branch = report.find("Branch:");
    return branch == std::string::npos ? std::string() : report.substr(branch);
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        fixture::MakeDirs(dir / "Alpha/Inner");
        fixture::MakeFile(dir / "Alpha/Inner/x", 4000);
        fixture::MakeDirs(dir / "BETA");
        fixture::MakeFile(dir / "BETA/y", 300);
        fixture::MakeFile(dir / "loose", 10);
        fixture::PinDrive('H', dir.path(), "fixed");
    }
    fixture::TempDir dir;
};

// The report's lines end in LF, so that grep's "$" finds their ends; --crlf gives the bytes
// Save Results writes, and --lf, which asked for LF before it was the default, still works.
TEST_F(HeadlessTest, ReportEndsLinesInLfAndCrlfGivesWhatSaveResultsWrites)
{
    CTallymapDoc doc;
    fixture::ScanRecorder recorder(doc);
    fixture::Scan(doc, recorder, "H:");
    const std::string saved = BuildExportText(doc.Results(), doc.Options().m_nUnits);
    ASSERT_NE(saved.find("\r\n"), std::string::npos);
    const QString folder = QString::fromStdString(dir.path());

    const Outcome crlf = Tallymap({QStringLiteral("--report"), folder, QStringLiteral("--crlf")});
    ASSERT_EQ(crlf.status, 0) << crlf.err;
    EXPECT_EQ(Entries(crlf.out), Entries(saved));
    EXPECT_EQ(crlf.out.substr(0, crlf.out.find("\r\n")), "Size of branch = 4,310");

    for (const QStringList& arguments :
         {QStringList{"--report", folder}, QStringList{"--report", "--lf", folder}}) {
        const Outcome lf = Tallymap(arguments);
        ASSERT_EQ(lf.status, 0) << lf.err;
        EXPECT_EQ(lf.out.find('\r'), std::string::npos) << arguments.join(' ').toStdString();
        EXPECT_EQ(Entries(lf.out), WithoutCr(Entries(saved)));
        EXPECT_EQ(lf.out.substr(0, lf.out.find('\n')), "Size of branch = 4,310");
    }
    const Outcome grep =
        Bash("$T --report " + Quoted(dir / "Alpha") + " | grep -c $'^Inner\\t4,000$'");
    EXPECT_EQ(grep.out, "1\n") << grep.err;
}

TEST_F(HeadlessTest, PathsAndFilesThatCannotBeUsedGiveStatusTwo)
{
    const fixture::TempDir other;
    fixture::MakeFile(other / "bad.json", 0);
    {
        std::FILE* f = std::fopen((other / "bad.json").c_str(), "w");
        std::fputs("[1,2,{\"progname\":\"x\"},[{\"name\":\"/r\"}", f);
        std::fclose(f);
    }
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"--report", QString::fromStdString(dir / "missing")}, "no such folder"},
        {{"--report", QString::fromStdString(dir / "loose")}, "not a folder"},
        {{"--export", QString::fromStdString(other / "x.json"),
          QString::fromStdString(dir / "nope")},
         "no such folder"},
        {{"--open", QString::fromStdString(other / "bad.json"), "--report"}, "at byte"},
        {{"--open", QString::fromStdString(other / "none.json"), "--report"}, "none.json"},
        // A folder is no stream to write to.
        {{"--export", QString::fromStdString(other.path()), QString::fromStdString(dir.path())},
         "Is a directory"},
    };
    for (const auto& c : cases) {
        const Outcome run = Tallymap(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments.join(' ').toStdString();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_FALSE(fixture::ReadBytes(other / "x.json").size());  // nothing written

    // Usage errors need no display either: a message named as the runtime errors are, and
    // status 2, not the window system's abort.
    for (const QStringList& arguments :
         {QStringList{"--bogus"}, QStringList{"--report"}, QStringList{"--lf"},
          QStringList{"--crlf"}, QStringList{"--report", "x", "--lf", "--crlf"},
          QStringList{"--compare", "a.json"}, QStringList{"--top", "0", "--compare", "a", "b"},
          QStringList{"a", "b"}, QStringList{"--merge", "m.json"}, QStringList{"--history"},
          QStringList{"--depth", "1", "a"}, QStringList{"--history", "--depth", "2", "a"},
          QStringList{"--history", "--report", "a"}}) {
        const Outcome run = Tallymap(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.rfind("tallymap: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nTry --help for the options.\n"), std::string::npos) << run.err;
    }
}

// The window asked for where there is no display to show it on: a message and status 2
// before the window system would abort; a platform that needs no display still starts it.
TEST_F(HeadlessTest, TheWindowWithoutADisplaySaysSo)
{
    const fixture::TempDir runtime;  // no Wayland socket at its default place
    const auto run = [&runtime](const QStringList& arguments, const char* platform) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (platform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TALLYMAP_BINARY), arguments);
        Outcome outcome;
        if (!p.waitForFinished(1500)) {
            p.kill();
            p.waitForFinished();
            return outcome;  // still running: the window came up
        }
        outcome.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        outcome.err = p.readAllStandardError().toStdString();
        return outcome;
    };
    const QString folder = QString::fromStdString(dir.path());
    const struct {
        QStringList arguments;
        const char* platform;
    } cases[] = {
        {{}, nullptr}, {{folder}, nullptr}, {{"--open", folder + "/scan.json"}, nullptr},
        {{}, "xcb"},   {{}, "wayland;xcb"},
    };
    for (const auto& c : cases) {
        const Outcome refused = run(c.arguments, c.platform);
        EXPECT_EQ(refused.status, 2) << c.arguments.join(' ').toStdString() << " " << c.platform;
        EXPECT_EQ(refused.err,
                  "tallymap: no display; use --report, --export or --compare without a window\n");
    }
    const Outcome offscreen = run({}, "offscreen");
    EXPECT_EQ(offscreen.status, -1) << offscreen.err;
}

// What keeps a scan from starting reaches the command as a value: the window's message on
// stderr, on one line, and status 2.
TEST_F(HeadlessTest, AFolderThatCannotBeEnteredIsRefusedWithTheWindowsText)
{
    fixture::MakeDirs(dir / "locked");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0700), 0);  // found, but not to be read
    const std::string command = std::string("'") + TALLYMAP_BINARY + "' --report '" +
                                (dir / "locked") + "' 2>&1; echo \"status=$?\"";
    const std::optional<std::string> out = OutputAsNobody(command);
    if (!out)
        GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_NE(out->find("tallymap: Cannot Re-Scan Path "), std::string::npos) << *out;
    EXPECT_NE(out->find("\\locked: Hit F5 to Refresh Tree\nstatus=2\n"), std::string::npos) << *out;
}

// An export read back with --open reports what the folder itself reports.
TEST_F(HeadlessTest, ExportOpensAgainWithTheSameEntries)
{
    const fixture::TempDir out;
    const std::string file = out / "scan.json";
    const Outcome exported = Tallymap({QStringLiteral("--export"), QString::fromStdString(file),
                                       QString::fromStdString(dir.path())});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const Outcome opened = Tallymap(
        {QStringLiteral("--open"), QString::fromStdString(file), QStringLiteral("--report")});
    ASSERT_EQ(opened.status, 0) << opened.err;
    const Outcome live = Tallymap({QStringLiteral("--report"), QString::fromStdString(dir.path())});
    ASSERT_EQ(live.status, 0) << live.err;
    // The entries alike; the scan file's drive is a letter of its own with no known space.
    std::string fromFile = Entries(opened.out), fromDisk = Entries(live.out);
    ASSERT_FALSE(fromFile.empty());
    EXPECT_EQ(fromFile.substr(fromFile.find('\n')), fromDisk.substr(fromDisk.find('\n')));
    EXPECT_NE(opened.out.find(": capacity = unknown\n"), std::string::npos) << opened.out;
    EXPECT_EQ(opened.out.substr(0, opened.out.find('\n')), live.out.substr(0, live.out.find('\n')));
}

// A folder that allows no new file (0555, root's) holding a file the user may write: the
// export is made whole elsewhere, then written over that file, which ncdu reads as it reads
// the same export written the usual way. Where that cannot be, the message says why.
TEST_F(HeadlessTest, AnExportIntoAFolderThatAllowsNoNewFileRewritesTheFileThatIsThere)
{
    if (!HaveNcdu())
        GTEST_SKIP() << "ncdu is not installed (scripts/install-deps)";
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root, to give the file to user nobody";
    const fixture::TempDir out;
    const std::string locked = out / "locked", target = locked + "/scan.json";
    const std::string before(100000, 'x');  // longer than the export: its end must go
    fixture::MakeDirs(locked);
    fixture::WriteBytes(target, before);
    ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    for (const std::string& path : {dir.path(), out.path()})
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    ASSERT_EQ(Bash("$T --export " + Quoted(out / "usual.json") + " " + Quoted(dir.path())).status,
              0);
    const Outcome expected = Bash("ncdu -f " + Quoted(out / "usual.json") + " -o- 2>/dev/null");
    ASSERT_EQ(expected.status, 0);
    ASSERT_NE(expected.out.find("\"name\":\"Inner\""), std::string::npos) << expected.out;

    const struct {
        std::string tmpdir, file;
        std::string said;  // on stderr, after "tallymap: FILE: "; empty: written
    } cases[] = {
        {"/tmp", target, ""},
        {"/no/such/folder", target,
         "Permission denied (its folder allows no temporary file beside it, and "
         "/no/such/folder none either: No such file or directory)"},
        {"/tmp", locked + "/new.json", "Permission denied"},  // nothing to write over
    };
    for (const auto& c : cases) {
        fixture::WriteBytes(out / "before", before);  // as root: the file stays nobody's
        ASSERT_EQ(Bash("cat " + Quoted(out / "before") + " >" + Quoted(target)).status, 0);
        const std::string command = "cd / && TMPDIR=" + Quoted(c.tmpdir) + " '" + TALLYMAP_BINARY +
                                    "' --export " + Quoted(c.file) + " " + Quoted(dir.path()) +
                                    " 2>&1; echo \"status=$?\"";
        const std::optional<std::string> run = OutputAsNobody(command);
        ASSERT_TRUE(run) << "cannot run as user nobody";
        if (c.said.empty()) {
            EXPECT_EQ(*run, "status=0\n") << c.tmpdir;
            const Outcome read = Bash("ncdu -f " + Quoted(target) + " -o- 2>/dev/null");
            EXPECT_EQ(read.status, 0);
            EXPECT_EQ(Body(read.out), Body(expected.out));
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, nobody->pw_uid);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        } else {
            EXPECT_EQ(*run, "tallymap: " + c.file + ": " + c.said + "\nstatus=2\n") << c.tmpdir;
            EXPECT_EQ(fixture::ReadBytes(target), before) << c.file;
        }
        EXPECT_EQ(fixture::FolderNames(locked), std::set<std::string>{"scan.json"}) << c.file;
    }
}

// "--open -" reads the scan file from a pipe on standard input as it comes: our own export,
// ncdu's, and compressed ones, each reported as the file itself is; so are compressed files
// --export writes.
TEST_F(HeadlessTest, AScanFileOnStandardInputReportsAsTheFileDoes)
{
    const fixture::TempDir out;
    const std::string file = out / "scan.json";
    const QString folder = QString::fromStdString(dir.path());
    ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(file), folder}).status,
              0);
    const Outcome fromFile = Tallymap(
        {QStringLiteral("--open"), QString::fromStdString(file), QStringLiteral("--report")});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const QString sh = QStringLiteral("/bin/sh"), c = QStringLiteral("-c");
    const QString quoted = QString::fromStdString("'" + file + "'");
    std::vector<Feeder> feeders = {
        {QStringLiteral(TALLYMAP_BINARY),
         {QStringLiteral("--export"), QStringLiteral("-"), folder}},
        {sh, {c, QStringLiteral("gzip -c ") + quoted}},
        {sh, {c, QStringLiteral("zstd -q -c ") + quoted}},
    };
    if (std::system("command -v ncdu >/dev/null 2>&1") == 0)
        feeders.push_back(
            {QStringLiteral("ncdu"), {QStringLiteral("-o-"), QStringLiteral("-x"), folder}});
    // A name ending .zst or .gz is written compressed, and opens as the plain file does.
    for (const char* name : {"scan.json.zst", "scan.json.gz"}) {
        const QString packed = QString::fromStdString(out / name);
        ASSERT_EQ(Tallymap({QStringLiteral("--export"), packed, folder}).status, 0);
        EXPECT_NE(fixture::ReadBytes(out / name).substr(0, 4),
                  fixture::ReadBytes(file).substr(0, 4));
        const Outcome opened =
            Tallymap({QStringLiteral("--open"), packed, QStringLiteral("--report")});
        ASSERT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(opened.out, fromFile.out) << name;
    }
    for (const Feeder& feeder : feeders) {
        SCOPED_TRACE((feeder.program + " " + feeder.arguments.join(' ')).toStdString());
        const Outcome run = Tallymap(
            {QStringLiteral("--open"), QStringLiteral("-"), QStringLiteral("--report")}, feeder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, fromFile.out);
    }

    // Cut short, a compressed stream gives a message and no figures.
    const Outcome cut = Tallymap(
        {QStringLiteral("--open"), QStringLiteral("-"), QStringLiteral("--report")},
        Feeder{sh, {c, QStringLiteral("gzip -c ") + quoted + QStringLiteral(" | head -c 40")}});
    EXPECT_EQ(cut.status, 2);
    EXPECT_TRUE(cut.out.empty()) << cut.out;
    EXPECT_EQ(cut.err, "tallymap: The scan file on standard input could not be opened: the "
                       "compressed data ends before its end mark: the file is cut short\n");
}

// A path that is not valid UTF-8 names itself, not the sibling its U+FFFD form would name:
// for --report, --export and --open alike.
TEST_F(HeadlessTest, ArgumentsAreTakenAsBytes)
{
    fixture::MakeDirs(dir / "inv\xff");
    fixture::MakeFile(dir / "inv\xff/x", 1234);
    fixture::MakeDirs(dir / "inv\xef\xbf\xbd");
    fixture::MakeFile(dir / "inv\xef\xbf\xbd/y", 99);
    const fixture::TempDir out;
    const std::string file = out / "s\xfe.json";
    const std::optional<Outcome> report = RunBytes({"--report", dir / "inv\xff"});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 0) << report->err;
    EXPECT_EQ(report->out.substr(0, report->out.find('\n')), "Size of branch = 1,234");
    const std::optional<Outcome> exported = RunBytes({"--export", file, dir / "inv\xff"});
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->status, 0) << exported->err;
    const std::optional<Outcome> opened = RunBytes({"--open", file, "--report"});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 0) << opened->err;
    EXPECT_EQ(opened->out.substr(0, opened->out.find('\n')), "Size of branch = 1,234");
}

// A scan file that is a pipe is read as standard input is: a process substitution, /dev/stdin,
// a named pipe whose writer comes after the reader, a compressed stream; for --open and for
// --compare. Standard input goes to one of them only.
TEST_F(HeadlessTest, AScanFileThatIsAPipeIsReadAsStandardInputIs)
{
    const fixture::TempDir out;
    const std::string file = out / "scan.json";
    ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(file),
                        QString::fromStdString(dir.path())})
                  .status,
              0);
    const Outcome fromFile = Tallymap(
        {QStringLiteral("--open"), QString::fromStdString(file), QStringLiteral("--report")});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const std::string f = Quoted(file), fifo = Quoted(out / "fifo");
    for (const std::string& script : {
             "$T --open <(cat " + f + ") --report",
             "cat " + f + " | $T --open /dev/stdin --report",
             "$T --open <(gzip -c " + f + ") --report",
             // The writer gives up rather than wait for a reader that refused the pipe.
             "mkfifo " + fifo + " && { $T --open " + fifo + " --report & sleep 0.2; timeout 30 " +
                 "dd status=none if=" + f + " of=" + fifo + "; wait $!; }",
         }) {
        const Outcome run = Bash(script);
        EXPECT_EQ(run.status, 0) << script << "\n" << run.err;
        EXPECT_EQ(run.out, fromFile.out) << script;
    }

    fixture::MakeFile(dir / "BETA/grown", 5000);
    const Outcome compared = Tallymap({QStringLiteral("--compare"), QString::fromStdString(file),
                                       QString::fromStdString(dir.path())});
    ASSERT_EQ(compared.status, 0) << compared.err;
    ASSERT_NE(compared.out.find("+5000\t300\t5300\t" + dir / "BETA" + "\n"), std::string::npos)
        << compared.out;
    const Outcome piped = Bash("$T --compare <(cat " + f + ") " + Quoted(dir.path()));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, compared.out);

    const Outcome twice = Bash("$T --compare - <(cat " + f + ") <" + f);
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("only one scan file can be read as a stream, and standard input "
                             "is one already\n"),
              std::string::npos)
        << twice.err;
}

// An export to /dev/stdout, to a process substitution or to a named pipe is written as it
// goes and read by the peer tool as it comes, byte for byte the export a regular file gets
// (and a merge's the same way); stderr, not a terminal, stays empty.
TEST_F(HeadlessTest, AnExportToAPipeIsWrittenAsAStreamThatNcduReads)
{
    if (!HaveNcdu())
        GTEST_SKIP() << "ncdu is not installed (scripts/install-deps)";
    const fixture::TempDir out;
    const std::string file = out / "scan.json";
    const std::string d = Quoted(dir.path()), fifo = Quoted(out / "fifo");
    ASSERT_EQ(Bash("$T --export " + Quoted(file) + " " + d).status, 0);
    const Outcome expected = Bash("ncdu -f " + Quoted(file) + " -o- 2>/dev/null");
    ASSERT_EQ(expected.status, 0);
    ASSERT_NE(expected.out.find("\"name\":\"Inner\""), std::string::npos) << expected.out;

    // Our own bytes first: the stream is the file.
    const Outcome raw = Bash("$T --export /dev/stdout " + d + " | cat");
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(Body(raw.out), Body(fixture::ReadBytes(file)));
    for (const std::string& script : {
             "$T --export /dev/stdout " + d + " | ncdu -f - -o- 2>/dev/null",
             "$T --export >(ncdu -f - -o- 2>/dev/null) " + d,
             // --merge streams as --export does; one part merges to itself.
             "$T --merge /dev/stdout " + Quoted(file) + " | ncdu -f - -o- 2>/dev/null",
             "mkfifo " + fifo + " && { timeout 30 ncdu -f " + fifo + " -o- 2>/dev/null & $T " +
                 "--export " + fifo + " " + d + "; }",
         }) {
        const Outcome run = Bash(script);
        EXPECT_EQ(run.status, 0) << script << "\n" << run.err;
        EXPECT_EQ(run.err, "") << script;
        EXPECT_EQ(Body(run.out), Body(expected.out)) << script;
    }
}

// On a terminal the progress line tells items, bytes and the time taken before the folder,
// fits the terminal's width by cutting the path's start, and shows no control character of a
// name; the line is cleared at the end.
TEST_F(HeadlessTest, ProgressOnATerminalShowsItemsBytesAndTimeOnOneLine)
{
    const std::string root = dir / (std::string(60, 'n') + "\x1b[31m" + std::string(20, 'm'));
    fixture::MakeDirs(root + "/sub");
    fixture::MakeFile(root + "/sub/f", 2500);
    const fixture::TempDir out;
    const std::string file = out / "scan.json";
    // Made before the fork: the child may only call what is safe there.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TALLYMAP_BINARY, option = "--export", target = file, folder = root;
    argv = {program.data(), option.data(), target.data(), folder.data(), nullptr};
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 60;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            text.append(buffer, std::size_t(n));
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    const std::string clear = "\r\x1b[K";
    ASSERT_GE(text.size(), clear.size());
    EXPECT_EQ(text.substr(text.size() - clear.size()), clear);
    // The name's escape shows as "?"; the end of the path stays.
    const std::regex line(
        R"(^[0-9,]+ items?, [0-9.,]+ (B|KB|MB) in 0:[0-5][0-9]  \.\.\.[^\x1b]*\?\[31m[^\x1b]*$)");
    int shown = 0;
    for (std::size_t at = 0; (at = text.find(clear, at)) != std::string::npos;) {
        at += clear.size();
        const std::string piece = text.substr(at, text.find(clear, at) - at);
        if (piece.empty())
            continue;
        ++shown;
        EXPECT_LE(piece.size(), 59u) << piece;
        EXPECT_TRUE(std::regex_match(piece, line)) << piece;
    }
    EXPECT_GT(shown, 0) << text;
}  // Folders that cannot be read: the output is whole but for them, stderr says how many and
// names them, and the status is 1, as du does.
TEST_F(HeadlessTest, UnreadableFoldersAreNamedOnStderrWithStatusOne)
{
    fixture::MakeDirs(dir / "locked/inner");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const char* name : {"Alpha", "Alpha/Inner", "BETA"})
        ASSERT_EQ(::chmod((dir / name).c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0700), 0);  // found, but not to be read
    const std::optional<Outcome> report = RunBytes({"--report", dir.path()}, true);
    if (!report)
        GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(report->status, 1) << report->err;
    EXPECT_EQ(report->err.rfind("tallymap: 1 folder could not be read\ntallymap: cannot read ", 0),
              0u)
        << report->err;
    EXPECT_NE(report->err.find("locked\n"), std::string::npos) << report->err;
    EXPECT_EQ(report->out.substr(0, report->out.find('\n')), "Size of branch = 4,310");

    const std::optional<Outcome> exported = RunBytes({"--export", "-", dir.path()}, true);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->status, 1) << exported->err;
    EXPECT_EQ(exported->err, "tallymap: 1 folder could not be read\ntallymap: cannot read " +
                                 (dir / "locked") + "\n");
    EXPECT_NE(exported->out.find("\"name\":\"BETA\""), std::string::npos);
    EXPECT_EQ(exported->out.back(), ']');
}

}  // namespace

namespace {

// What --compare must print, as lines, from two walks; in no particular order.
std::multiset<std::string> ExpectedChanges(const std::map<std::string, std::uint64_t>& then,
                                           const std::map<std::string, std::uint64_t>& now,
                                           const std::string& root)
{
    std::set<std::string> paths;
    for (const auto& [path, size] : then)
        paths.insert(path);
    for (const auto& [path, size] : now)
        paths.insert(path);
    std::multiset<std::string> lines;
    for (const std::string& path : paths) {
        const auto a = then.find(path), b = now.find(path);
        const std::uint64_t x = a == then.end() ? 0 : a->second;
        const std::uint64_t y = b == now.end() ? 0 : b->second;
        if (x == y && (a == then.end()) == (b == now.end()))
            continue;
        char figures[96];
        std::snprintf(figures, sizeof figures, "%+lld\t%llu\t%llu\t", (long long)y - (long long)x,
                      (unsigned long long)x, (unsigned long long)y);
        lines.insert(figures + root + "/" + path);
    }
    return lines;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

// A tree scanned, changed (a folder grown, one shrunk, one removed, one added, a file moved
// across folders) and compared: every folder's change is the difference of two walks, the
// largest first, whichever tool wrote the earlier scan.
TEST_F(HeadlessTest, CompareListsWhatEachFolderGainedOrLostSinceTheScanFile)
{
    const std::string root = dir.path();
    fixture::AddFoldersToChange(root);
    const fixture::TempDir out;
    const Outcome ours =
        Tallymap({QStringLiteral("--export"), QString::fromStdString(out / "ours.json"),
                  QString::fromStdString(root)});
    ASSERT_EQ(ours.status, 0) << ours.err;
    const bool haveNcdu =
        std::system(
            ("ncdu -o '" + (out / "ncdu.json") + "' '" + root + "' >/dev/null 2>&1").c_str()) == 0;
    const std::map<std::string, std::uint64_t> then = fixture::FolderBytes(root);
    fixture::ChangeFolders(root);
    const std::map<std::string, std::uint64_t> now = fixture::FolderBytes(root);
    const std::multiset<std::string> expected = ExpectedChanges(then, now, root);
    ASSERT_EQ(expected.size(), 7u);  // Alpha, Alpha/Inner, BETA, shrinks, shrinks/deep, goes, new

    std::vector<std::string> files{out / "ours.json"};
    if (haveNcdu)
        files.push_back(out / "ncdu.json");
    for (const std::string& old : files) {
        const Outcome run = Tallymap({QStringLiteral("--compare"), QString::fromStdString(old),
                                      QString::fromStdString(root)});
        ASSERT_EQ(run.status, 0) << old << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expected) << old;
        for (std::size_t i = 1; i < lines.size(); ++i)  // largest change first
            EXPECT_GE(std::llabs(std::atoll(lines[i - 1].c_str())),
                      std::llabs(std::atoll(lines[i].c_str())));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "-8000\t9000\t1000\t" + root + "/shrinks") << old;
    }
    // A second scan file as the later side, --top, and an earlier scan of another folder.
    ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(out / "now.json"),
                        QString::fromStdString(root)})
                  .status,
              0);
    const Outcome two = Tallymap(
        {QStringLiteral("--compare"), QString::fromStdString(out / "ours.json"),
         QString::fromStdString(out / "now.json"), QStringLiteral("--top"), QStringLiteral("2")});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(Lines(two.out).size(), 2u);
    EXPECT_EQ(Lines(two.out).front(), "-8000\t9000\t1000\t" + root + "/shrinks");
    ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(out / "alpha.json"),
                        QString::fromStdString(dir / "Alpha")})
                  .status,
              0);
    const Outcome other =
        Tallymap({QStringLiteral("--compare"), QString::fromStdString(out / "alpha.json"),
                  QString::fromStdString(dir / "BETA")});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("neither is nor holds"), std::string::npos) << other.err;
}

// The earlier file is read while the later side is walked: a fault in the file is still the
// one told, alone, whatever becomes of the other side, and a fault of the other side is told
// when the file is sound.
TEST_F(HeadlessTest, CompareTellsTheEarlierFilesFaultFirstThoughBothSidesRunAtOnce)
{
    const std::string root = dir.path();
    fixture::AddFoldersToChange(root);
    const fixture::TempDir out;
    const std::string bad = out / "bad.json", good = out / "good.json";
    {
        std::ofstream(bad) << "[1,0,{\"progname\":\"x\"},[{\"name\":\"/a\"},{\"name\":";
    }
    ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(good),
                        QString::fromStdString(root)})
                  .status,
              0);
    const std::string missing = root + "/no-such-folder";
    struct Case {
        std::string old, now, blamed;
    };
    for (const Case& c : {Case{bad, root, bad}, Case{bad, missing, bad},
                          Case{good, missing, missing}, Case{bad, good, bad}}) {
        const Outcome run = Tallymap({QStringLiteral("--compare"), QString::fromStdString(c.old),
                                      QString::fromStdString(c.now)});
        EXPECT_EQ(run.status, 2) << c.old << " " << c.now;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("tallymap: " + c.blamed + ": ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// With every full scan kept and one kept per branch, --compare against the scan kept before
// runs again and again: it keeps no scan of its own, so it prunes nothing.
TEST_F(HeadlessTest, CompareKeepsNoScanAndSoNeverRemovesTheOneItComparesWith)
{
    fixture::SetProfile("Option", "RememberScans", "1");
    fixture::SetProfile("Option", "RememberedScans", "1");
    const std::string folder = platform::RememberedScansFolder();
    std::string reason;
    ASSERT_TRUE(platform::MakeRememberedScansFolder(folder, reason)) << reason;
    const std::string kept = folder + "/" + platform::RememberedScanName("H:", 1700000000);
    ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(kept),
                        QString::fromStdString(dir.path())})
                  .status,
              0);
    const std::set<std::string> before = fixture::FolderNames(folder);
    fixture::MakeFile(dir / "BETA/grown", 700);
    for (int run = 0; run < 3; ++run) {
        const Outcome compared =
            Tallymap({QStringLiteral("--compare"), QString::fromStdString(kept),
                      QString::fromStdString(dir.path())});
        ASSERT_EQ(compared.status, 0) << "run " << run << ": " << compared.err;
        EXPECT_NE(compared.out.find("+700\t300\t1000\t" + dir / "BETA\n"), std::string::npos)
            << compared.out;
        EXPECT_EQ(fixture::FolderNames(folder), before) << "run " << run;
    }
    ::unlink(kept.c_str());
}

// A folder removed, or made, with folders of its own below it is one line, its size: not a
// line for each folder it held.
TEST_F(HeadlessTest, CompareListsAFolderGoneOrNewAsAWholeOnceWithoutWhatItHeld)
{
    const std::string root = dir.path();
    for (const char* sub : {"gone/a/deep", "gone/b", "gone/c"})
        fixture::MakeDirs(root + "/" + sub);
    fixture::MakeFile(root + "/gone/a/deep/x", 6000);
    fixture::MakeFile(root + "/gone/b/y", 5000);
    const fixture::TempDir out;
    ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(out / "then.json"),
                        QString::fromStdString(root)})
                  .status,
              0);
    fixture::RemoveTree(root + "/gone");
    fixture::MakeDirs(root + "/came/p/q");
    fixture::MakeFile(root + "/came/p/q/z", 2000);
    const Outcome run =
        Tallymap({QStringLiteral("--compare"), QString::fromStdString(out / "then.json"),
                  QString::fromStdString(root)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"-11000\t11000\t0\t" + root + "/gone",
                                                        "+2000\t0\t2000\t" + root + "/came"}));
}

namespace {

// Bytes and files below root as an independent walk counts them: regular files only.
std::string WalkedTotals(const std::string& root)
{
    std::uint64_t bytes = 0, files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.is_symlink()) {
            bytes += e.file_size();
            ++files;
        }
    return std::to_string(bytes) + "\t" + std::to_string(files);
}

// A line of --history without its space on disk, which only the walk knows: time, bytes,
// files, change.
std::vector<std::string> WithoutDisk(const std::string& out, bool prefixed = false)
{
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out)) {
        std::vector<std::string> f;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        const std::size_t d = prefixed ? 3 : 2;  // the space on disk's field
        if (f.size() != d + 3 || f[d].find_first_not_of("0123456789") != std::string::npos) {
            lines.push_back("malformed: " + line);
            continue;
        }
        f.erase(f.begin() + std::ptrdiff_t(d));
        std::string joined;
        for (const std::string& field : f)
            joined += (joined.empty() ? "" : "\t") + field;
        lines.push_back(joined);
    }
    return lines;
}

}  // namespace

// Scans kept of a tree that grew, shrank, lost a folder and gained one: --history gives each
// scan's totals as an independent walk counts them, a folder above the one asked for serves
// where its summaries reach, and scans kept without a summary are read once.
TEST_F(HeadlessTest, HistoryGivesEachRememberedScansTotalsOldestFirst)
{
    const char* const tz = std::getenv("TZ");
    const std::string savedTz = tz ? tz : "";
    ::setenv("TZ", "UTC", 1);
    const std::string folder = platform::RememberedScansFolder();
    std::string reason;
    ASSERT_TRUE(platform::MakeRememberedScansFolder(folder, reason)) << reason;
    const std::string root = dir.path();
    std::vector<std::string> expected, scans, walked;
    const auto keep = [&](std::int64_t at) {
        scans.push_back(folder + "/" + platform::RememberedScanName("H:", at));
        ASSERT_EQ(Tallymap({QStringLiteral("--export"), QString::fromStdString(scans.back()),
                            QString::fromStdString(root)})
                      .status,
                  0);
        walked.push_back(WalkedTotals(root));
    };
    keep(1798113600);                              // 2026-12-24 12:00:00
    fixture::MakeFile(root + "/Alpha/big", 5000);  // grown
    ::unlink((root + "/BETA/y").c_str());          // shrunk
    fixture::MakeFile(root + "/BETA/y2", 100);
    fixture::MakeDirs(root + "/Gamma");  // added
    fixture::MakeFile(root + "/Gamma/z", 50);
    keep(1798117200);
    fixture::RemoveTree(root + "/BETA");  // removed
    keep(1798120800);

    const Outcome run = Tallymap({QStringLiteral("--history"), QString::fromStdString(root)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(WithoutDisk(run.out),
              (std::vector<std::string>{"2026-12-24 12:00:00\t" + walked[0] + "\t-",
                                        "2026-12-24 13:00:00\t" + walked[1] + "\t+4850",
                                        "2026-12-24 14:00:00\t" + walked[2] + "\t-100"}));
    EXPECT_EQ(walked[0], "4310\t3");

    const Outcome deep = Tallymap({QStringLiteral("--history"), QString::fromStdString(root),
                                   QStringLiteral("--depth"), QStringLiteral("1")});
    ASSERT_EQ(deep.status, 0) << deep.err;
    const std::vector<std::string> lines = Lines(deep.out);
    std::string subs;
    for (const std::string& line : lines)
        if (line.compare(0, root.size(), root) == 0)
            subs += line + "\n";
    EXPECT_EQ(WithoutDisk(subs, true),
              (std::vector<std::string>{root + "/Alpha\t2026-12-24 12:00:00\t4000\t1\t-",
                                        root + "/BETA\t2026-12-24 12:00:00\t300\t1\t-",
                                        root + "/Alpha\t2026-12-24 13:00:00\t9000\t2\t+5000",
                                        root + "/BETA\t2026-12-24 13:00:00\t100\t1\t-200",
                                        root + "/Gamma\t2026-12-24 13:00:00\t50\t1\t-",
                                        root + "/Alpha\t2026-12-24 14:00:00\t9000\t2\t+0",
                                        root + "/Gamma\t2026-12-24 14:00:00\t50\t1\t+0"}));
    EXPECT_EQ(lines.size(), 10u);

    // Summarised once: the scan files are no longer read (damaged now, the answer stands).
    for (const std::string& scan : scans) {
        EXPECT_TRUE(std::filesystem::exists(platform::SummaryPathFor(scan))) << scan;
        fixture::WriteBytes(scan, "not a scan file");
    }
    const Outcome again = Tallymap({QStringLiteral("--history"), QString::fromStdString(root)});
    EXPECT_EQ(again.out, run.out);
    EXPECT_EQ(again.status, 0) << again.err;

    // A folder below: the drive's summaries hold it; deeper than they reach, nothing.
    const Outcome alpha =
        Tallymap({QStringLiteral("--history"), QString::fromStdString(root + "/Alpha/Inner")});
    ASSERT_EQ(alpha.status, 0) << alpha.err;
    EXPECT_EQ(WithoutDisk(alpha.out),
              (std::vector<std::string>{"2026-12-24 12:00:00\t4000\t1\t-",
                                        "2026-12-24 13:00:00\t4000\t1\t+0",
                                        "2026-12-24 14:00:00\t4000\t1\t+0"}));
    fixture::MakeDirs(root + "/Alpha/Inner/Deep");
    const Outcome none =
        Tallymap({QStringLiteral("--history"), QString::fromStdString(root + "/Alpha/Inner/Deep")});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no remembered scans of this folder"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");

    for (const std::string& scan : scans) {
        ::unlink(scan.c_str());
        ::unlink(platform::SummaryPathFor(scan).c_str());
    }
    if (tz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
}
