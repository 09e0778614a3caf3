// The program without a window when memory runs out during a walk: a message and status 1,
// not the end of the program, each run in a process of its own under `ulimit -v`.
#include "Fixture.h"

#include "sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The program with arguments (no quotes in them), its address space held to limitKiB, as on
// a server: no display. glibc's one arena makes the address space what the heap holds, not a
// reservation of 64 MiB for each thread that allocates, and stacks of 1 MiB let the walkers'
// threads start within a few MiB.
Outcome Limited(std::uint64_t limitKiB, const std::string& arguments)
{
    const fixture::TempDir io;
    const std::string line =
        "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; ulimit -s 1024 && ulimit -v " +
        std::to_string(limitKiB) + " && MALLOC_ARENA_MAX=1 exec '" + TALLYMAP_BINARY + "' " +
        arguments + " >'" + io / "out" + "' 2>'" + io / "err" + "' </dev/null";
    Outcome run;
    const int status = std::system(line.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = fixture::ReadBytes(io / "out");
    run.err = fixture::ReadBytes(io / "err");
    return run;
}

// The least address space, to a MiB, in which the arguments run to status 0: what the program
// and a walk of a small folder need. Nothing when even 2 GiB is not enough.
std::optional<std::uint64_t> LeastThatRuns(const std::string& arguments)
{
    std::uint64_t fails = 16u << 10, runs = 2u << 20;
    if (Limited(runs, arguments).status != 0)
        return std::nullopt;
    while (runs - fails > 1024) {
        const std::uint64_t mid = (fails + runs) / 2;
        (Limited(mid, arguments).status == 0 ? runs : fails) = mid;
    }
    return runs;
}

std::vector<std::string> Listed(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

// A walk needing more memory than there is, on the document's worker, on the export's own
// thread or on the walkers' threads: stderr says so, the status is 1, and an export leaves
// nothing behind. The limit is what a small folder's run needs plus 6 MiB; the folder walked
// needs some 15 to 45 MiB more (a sub-folder of 60,000 files with long names: its record; and
// 120,000 files with a second name each, which a walk holds once each).
TEST(LowMemoryTest, AWalkShortOfMemoryEndsWithAMessageAndStatusOne)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any limit leaves";
#endif
    fixture::UseEmptyProfile();
    const fixture::TempDir dir;
    fixture::MakeDirs(dir / "small/a");
    fixture::MakeFile(dir / "small/a/f", 100);
    fixture::MakeDirs(dir / "tree/heavy/files");
    const std::string files = dir / "tree/heavy/files";
    const std::string longName(200, 'n');
    for (int i = 0; i < 60000; ++i) {
        const platform::UniqueFd fd(
            ::open((files + "/" + longName + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
        ASSERT_TRUE(fd);
    }
    // A report keeps no files by name: what its walk holds per file is each file with several
    // names.
    fixture::MakeDirs(dir / "tree/linked/a");
    fixture::MakeDirs(dir / "tree/linked/b");
    for (int i = 0; i < 120000; ++i) {
        const std::string name = "/" + std::to_string(i);
        const std::string first = dir / "tree/linked/a" + name;
        ASSERT_TRUE(platform::UniqueFd(::open(first.c_str(), O_CREAT | O_WRONLY, 0644)));
        ASSERT_EQ(::link(first.c_str(), (dir / "tree/linked/b" + name).c_str()), 0);
    }
    const std::string out = dir / "out";
    fixture::MakeDirs(out);
    constexpr std::uint64_t kMarginKiB = 6u << 10;
    const std::string report = "--report";
    const std::string exportTo = "--export '" + out + "/scan.json'";
    // A report's walkers keep few files each by name: its walk on the walkers' own threads
    // would need a tree of many folders, whose making takes long. The export's record of the
    // heavy folder is made on a walker's thread all the same.
    const struct {
        const char* threads;
        const std::string& command;
    } cases[] = {{"1", report}, {"1", exportTo}, {"4", exportTo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Threads=") + c.threads + " " + c.command);
        fixture::SetProfile("Option", "Threads", c.threads);
        const std::optional<std::uint64_t> least =
            LeastThatRuns(c.command + " '" + (dir / "small") + "'");
        ASSERT_TRUE(least) << "the program does not run even in 2 GiB";
        ::unlink((out + "/scan.json").c_str());  // the small folder's
        const Outcome run = Limited(*least + kMarginKiB, c.command + " '" + (dir / "tree") + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.rfind("tallymap: Not enough memory to scan ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("tree"), std::string::npos) << run.err;
        EXPECT_EQ(Listed(out), std::vector<std::string>{}) << "the export left a file";
    }
}
