// The program run without a window, as on a server: --report, --export and --open, each in a
// process of its own with no display at all.
#include "Fixture.h"

#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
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

TEST_F(HeadlessTest, ReportPrintsWhatSaveResultsWrites)
{
    CTallymapDoc doc;
    fixture::ScanRecorder recorder(doc);
    fixture::Scan(doc, recorder, "H:");
    const std::string saved = BuildExportText(doc.Results(), doc.Options().m_nUnits);

    const Outcome crlf = Tallymap({QStringLiteral("--report"), QString::fromStdString(dir.path())});
    ASSERT_EQ(crlf.status, 0) << crlf.err;
    EXPECT_EQ(Entries(crlf.out), Entries(saved));
    EXPECT_EQ(crlf.out.substr(0, crlf.out.find("\r\n")), "Size of branch = 4,310");

    const Outcome lf = Tallymap({QStringLiteral("--report"), QStringLiteral("--lf"),
                                 QString::fromStdString(dir / "Alpha")});
    ASSERT_EQ(lf.status, 0) << lf.err;
    EXPECT_EQ(lf.out.find('\r'), std::string::npos);
    EXPECT_NE(lf.out.find("Branch:\tH:\\Alpha\n\nInner\t4,000\n..Files\t0\n"), std::string::npos)
        << lf.out;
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
    };
    for (const auto& c : cases) {
        const Outcome run = Tallymap(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments.join(' ').toStdString();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_FALSE(fixture::ReadBytes(other / "x.json").size());  // nothing written

    // Usage errors need no display either: a message and status 2, not the window system's
    // abort.
    for (const QStringList& arguments :
         {QStringList{"--bogus"}, QStringList{"--report"}, QStringList{"--lf"},
          QStringList{"--compare", "a.json"}, QStringList{"--top", "0", "--compare", "a", "b"},
          QStringList{"a", "b"}}) {
        const Outcome run = Tallymap(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_NE(run.err.find("Try --help"), std::string::npos) << run.err;
    }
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
    const std::optional<std::string> out = fixture::AsNobody([&command] {
        std::string text;
        if (std::FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[512];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
                text.append(buffer, n);
            ::pclose(p);
        }
        return text;
    });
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
    EXPECT_EQ(fromFile.substr(fromFile.find("\r\n")), fromDisk.substr(fromDisk.find("\r\n")));
    EXPECT_NE(opened.out.find(": capacity = unknown\r\n"), std::string::npos) << opened.out;
    EXPECT_EQ(opened.out.substr(0, opened.out.find("\r\n")),
              live.out.substr(0, live.out.find("\r\n")));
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
    EXPECT_EQ(report->out.substr(0, report->out.find("\r\n")), "Size of branch = 1,234");
    const std::optional<Outcome> exported = RunBytes({"--export", file, dir / "inv\xff"});
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->status, 0) << exported->err;
    const std::optional<Outcome> opened = RunBytes({"--open", file, "--report"});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 0) << opened->err;
    EXPECT_EQ(opened->out.substr(0, opened->out.find("\r\n")), "Size of branch = 1,234");
}

// A pipe in the scan file's place is refused at once, with nothing waiting for a writer.
TEST_F(HeadlessTest, AScanFileThatIsAPipeIsRefusedAtOnce)
{
    const std::string fifo = dir / "scan.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::optional<Outcome> run = RunBytes({"--open", fifo, "--report"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 2);
    EXPECT_EQ(run->err, "tallymap: The scan file " + fifo +
                            " could not be opened: it is a pipe, not a regular file\n");
    EXPECT_TRUE(run->out.empty());
}

// Folders that cannot be read: the output is whole but for them, stderr says how many and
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
    EXPECT_EQ(report->out.substr(0, report->out.find("\r\n")), "Size of branch = 4,310");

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
