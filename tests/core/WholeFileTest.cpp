// The all-or-nothing writer under attack and interruption: links planted in shared folders,
// and signals that end the writing process part-way.
#include "Fixture.h"
#include "FolderNames.h"

#include "document/ExportWalk.h"
#include "formats/NcduJson.h"
#include "sys/WholeFile.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using fixture::FolderNames;
using fixture::ReadBytes;
using fixture::WriteBytes;

constexpr const char* kForeignLink = "The file is a link that another user made in a shared folder";

class WholeFileTest : public ::testing::Test {
protected:
    const fixture::TempDir dir;
    std::string reason;
};

// A link to a file of ours, made in a folder of the given mode and owner and then given to
// the link's owner: whether writing through it reaches the file or is refused.
TEST_F(WholeFileTest, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "a link of another user needs root and user nobody";
    const uid_t other = nobody->pw_uid;
    const struct {
        const char* label;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link in /tmp's kind of folder", 01777, 0, other, false},
        {"our own link there", 01777, 0, 0, true},
        {"another user's link in their own shared folder", 01777, other, other, true},
        {"another user's link in a folder without the sticky bit", 0777, 0, other, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string shared = dir / ("shared" + std::to_string(n));
        const std::string victim = dir / ("victim" + std::to_string(n++) + ".txt");
        fixture::MakeDirs(shared);
        WriteBytes(victim, "precious");
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const std::string link = shared + "/out.json";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);

        // The single write and the export's piecewise one.
        EXPECT_EQ(platform::WriteWholeFile(link, "new", reason), c.followed) << reason;
        EXPECT_EQ(ReadBytes(victim), c.followed ? "new" : "precious");
        std::string error;
        const bool exported =
            WriteNcduExport(link, dir / "shared0", platform::ScanOptions{}, error);
        EXPECT_EQ(exported, c.followed) << error;
        if (!c.followed) {
            EXPECT_EQ(reason, kForeignLink);
            EXPECT_EQ(error, link + ": " + kForeignLink);
            EXPECT_EQ(ReadBytes(victim), "precious");
        } else {
            EXPECT_EQ(ReadBytes(victim).substr(0, 3), "[1,");
        }
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(FolderNames(shared), std::set<std::string>{"out.json"});
    }
}

// A writer part-way through is ended by a signal: the earlier file stays whole and the
// folder holds nothing else, whether its temporary had a name or not.
TEST_F(WholeFileTest, ASignalPartWayLeavesTheEarlierFileAndNothingElse)
{
    const struct {
        int signal;
        bool unnamed;
    } cases[] = {
        {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true},
        {SIGTERM, true}, {SIGHUP, true},   {SIGKILL, true},
    };
    const std::string path = dir / "results.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(::strsignal(c.signal)) + (c.unnamed ? ", unnamed" : ", named"));
        WriteBytes(path, "earlier");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            platform::UseUnnamedTemporaries(c.unnamed);
            platform::RemoveTemporariesOnSignals();
            platform::WholeFileWriter file;
            std::string why;
            if (!file.Open(path, why) || !file.Write(std::string(100000, 'x'), why))
                ::_exit(2);
            (void)!::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        const bool wrote = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        // Part-way: a named temporary is there to be removed, an unnamed one is not to be seen.
        const std::size_t seen = FolderNames(dir.path()).size();
        ::kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(wrote) << "the writer did not start";
        if (c.unnamed && seen == 2)
            GTEST_SKIP() << "this file system has no unnamed files";
        EXPECT_EQ(seen, c.unnamed ? 1u : 2u);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(ReadBytes(path), "earlier");
        EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"results.json"});
    }
}

// An unnamed temporary becomes the file as a named one does: mode, content, nothing else.
TEST_F(WholeFileTest, BothKindsOfTemporaryGiveTheSameFile)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        platform::UseUnnamedTemporaries(unnamed);
        const std::string path = dir / "results.json";
        WriteBytes(path, "earlier");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        platform::WholeFileWriter file;
        ASSERT_TRUE(file.Open(path, reason)) << reason;
        ASSERT_TRUE(file.Write("first ", reason)) << reason;
        ASSERT_TRUE(file.Write("second", reason)) << reason;
        EXPECT_EQ(ReadBytes(path), "earlier");
        ASSERT_TRUE(file.Commit(reason)) << reason;
        EXPECT_EQ(ReadBytes(path), "first second");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"results.json"});
    }
    platform::UseUnnamedTemporaries(true);
}

}  // namespace
