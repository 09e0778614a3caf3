// --merge and several --open without a window, and the README's recipe of a folder scanned in
// parts at once by GNU parallel, each in processes of their own.
#include "Fixture.h"
#include "ScanEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ShellRun {
    int status = -1;
    std::string out, err;
};

// A shell command line with $T standing for the program, run in folder without a display;
// its exit status and what it wrote.
ShellRun Shell(const std::string& folder, const std::string& command)
{
    const fixture::TempDir io;
    // As on a server: no display, and no platform plugin asked for.
    const std::string line = "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; cd '" + folder +
                             "' && T='" + TALLYMAP_BINARY + "' && { " + command + "; } >'" +
                             io / "out" + "' 2>'" + io / "err" + "' </dev/null";
    ShellRun run;
    const int status = std::system(line.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = fixture::ReadBytes(io / "out");
    run.err = fixture::ReadBytes(io / "err");
    return run;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class MergeHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        // Four sub-folders, one of them hidden and one with a blank in its name; loose files
        // beside them, one a symbolic link to a sub-folder (a file to the walk); one file
        // linked from two of the parts.
        const std::string p = dir / "P";
        fixture::MakeDirs(p + "/alpha/inner/deeper");
        fixture::MakeFile(p + "/alpha/inner/deeper/x", 4000);
        fixture::MakeFile(p + "/alpha/a", 500);
        fixture::MakeDirs(p + "/.hidden");
        fixture::MakeFile(p + "/.hidden/h", 70);
        fixture::MakeDirs(p + "/with blank/empty");
        fixture::WriteBytes(p + "/with blank/shared", std::string(3000, 's'));
        fixture::MakeDirs(p + "/zeta");
        ASSERT_EQ(::link((p + "/with blank/shared").c_str(), (p + "/zeta/shared too").c_str()), 0);
        fixture::MakeFile(p + "/zeta/own", 1);  // no two entries of one size: ties list as found
        fixture::MakeFile(p + "/loose", 10);
        fixture::WriteBytes(p + "/written", std::string(5000, 'w'));
        ASSERT_EQ(::symlink("alpha", (p + "/to alpha").c_str()), 0);
    }
    fixture::TempDir dir;
};

TEST_F(MergeHeadlessTest, AMergeOfFourSubFolderScansMadeInParallelEqualsTheScanOfTheirParent)
{
    if (std::system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps installs it)";
    // The README's recipe as it stands there, four exports at once.
    const ShellRun parts = Shell(dir.path(), R"(mkdir parts &&
        $T --export parts/0.json --own-files P &&
        find P -mindepth 1 -maxdepth 1 -type d -print0 |
            parallel -0 -j4 "$T" --export parts/{#}.json {} &&
        $T --merge all.json parts/*.json &&
        $T --export whole.json P)");
    ASSERT_EQ(parts.status, 0) << parts.err;
    for (const char* part : {"parts/1.json", "parts/2.json", "parts/3.json", "parts/4.json"})
        EXPECT_TRUE(Exists(dir / part)) << part;
    EXPECT_FALSE(Exists(dir / "parts/5.json"));
    const auto merged = fixture::ScanFileEntries(dir / "all.json");
    const auto whole = fixture::ScanFileEntries(dir / "whole.json");
    ASSERT_TRUE(merged && whole);
    EXPECT_EQ(*merged, *whole);  // same entries, same fields, so the same totals
    EXPECT_EQ(whole->size(), 17u);

    // Merged in memory by several --open, the report is that of the parent's scan.
    const ShellRun together = Shell(dir.path(), R"($T --report --lf --open parts/3.json \
        --open parts/0.json --open parts/1.json --open parts/4.json --open parts/2.json)");
    const ShellRun one = Shell(dir.path(), "$T --report --lf --open whole.json");
    ASSERT_EQ(together.status, 0) << together.err;
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(together.out, one.out);
    EXPECT_NE(one.out.find("Size of branch = 15,586"), std::string::npos) << one.out;
}

TEST_F(MergeHeadlessTest, TheMergeGoesToStandardOutputOrCompressedAndRefusesPartsByName)
{
    const ShellRun made = Shell(dir.path(), R"($T --export a.json P/alpha &&
        $T --export z.json P/zeta && $T --export p.json P &&
        $T --merge - z.json a.json > out.json && $T --merge out.json.zst a.json z.json &&
        zstd -q -d -c out.json.zst > unpacked.json)");
    ASSERT_EQ(made.status, 0) << made.err;
    const auto out = fixture::ScanFileEntries(dir / "out.json");
    ASSERT_TRUE(out);
    EXPECT_EQ(out, fixture::ScanFileEntries(dir / "unpacked.json"));
    // Their common folder is the top one.
    EXPECT_NE(fixture::ReadBytes(dir / "out.json").find("\n[{\"name\":\"" + dir.path() + "/P\""),
              std::string::npos);

    struct Case {
        const char* command;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"$T --merge m.json p.json a.json", {"p.json and a.json overlap"}},
        {"$T --merge m.json a.json a.json", {"a.json and a.json are both scans of"}},
        {"$T --merge m.json a.json P/loose", {"P/loose: it is not a scan file"}},
        {"$T --report --open p.json --open a.json", {"overlap", "p.json", "a.json"}},
        {"$T --merge m.json", {"--merge takes"}},
        {"$T --merge m.json --report a.json z.json", {"--merge takes"}},
        {"$T --own-files --report P", {"--own-files goes with --export"}},
    };
    for (const Case& c : cases) {
        const ShellRun run = Shell(dir.path(), c.command);
        EXPECT_EQ(run.status, 2) << c.command;
        for (const std::string& text : c.said)
            EXPECT_NE(run.err.find(text), std::string::npos) << c.command << ": " << run.err;
        EXPECT_FALSE(Exists(dir / "m.json")) << c.command;
    }
}

}  // namespace
