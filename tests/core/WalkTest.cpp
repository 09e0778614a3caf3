/*
 * Tests a folder walker on real trees built in temporary folders. A small helper opens a folder,
 * runs the walk under a Windows-style label such as T:\e, and returns the totals, while a visitor
 * collects the label of each folder reported. The results are held against hand-computed sums, or
 * against a separate reference scan of the same tree, whose folder order must match as well.
 * Further tests limit descriptors, delete folders during the walk, stop it early, or mount a file
 * system inside the tree.
 */
#include "Fixture.h"

#include "fs/FileSystem.h"
#include "scan/Walk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <random>

using fixture::MakeDirs;
using fixture::MakeFile;
using fixture::TempDir;

namespace {

// The path is stored before the callback runs, so a callback that looks at paths.size() already
// counts the current folder. Without a callback the answer is true and the walk goes on.
struct Recorder final : platform::FolderVisitor {
    bool FolderSummed(const platform::ProgressText& progress) override
    {
        paths.emplace_back(progress.text);
        if (onFolder)
            return onFolder(progress.text);
        return true;
    }
    std::vector<std::string> paths;
    std::function<bool(std::string_view)> onFolder;
};

struct Totals {
    double size = 0, branch = 0;
    long files = 0;
    // The result points into this object, so the Totals must stay in place until the walk has
    // finished with it.
    platform::SizeTotals refs() { return {&size, &branch, &files}; }
};

platform::UniqueFd OpenDir(const std::string& path)
{
    return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Walks a folder as the scan walks one entry.
Totals Walk(const std::string& native, const std::string& label, Recorder& recorder,
            bool countAsEmpty = false)
{
    Totals totals;
    platform::FolderWalker walker;
    walker.SumTree(OpenDir(native), label, totals.refs(), recorder, countAsEmpty);
    return totals;
}

// Probes each number with F_GETFD, which fails on a closed descriptor and opens nothing itself, so
// the count does not disturb what it measures. Descriptors from 4096 up are not seen.
int OpenDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        n += ::fcntl(fd, F_GETFD) != -1;
    return n;
}

TEST(WalkTest, CountsEveryKindOfFileAndFollowsNoLink)
{
    TempDir dir;
    const std::string e = dir / "e";
    MakeDirs(e + "/sub/deeper");
    MakeDirs(e + "/.git/objects");
    MakeFile(e + "/plain", 10);
    MakeFile(e + "/.profile", 20);                // dot-files count
    MakeFile(e + "/.git/objects/pack", 1000000);  // and dot-folders
    // The size is past 32 bits, and since the file is sparse, the expected sum shows that length
    // is counted rather than disk blocks.
    MakeFile(e + "/sub/huge", 5368709120ull);     // 5 GiB, sparse
    MakeFile(e + "/sub/deeper/x", 3);
    ASSERT_EQ(::symlink("sub", (e + "/tosub").c_str()), 0);   // size 3, not followed
    ASSERT_EQ(::symlink(".", (e + "/sub/loop").c_str()), 0);  // a loop: size 1
    ASSERT_EQ(::mkfifo((e + "/fifo").c_str(), 0644), 0);      // never opened
    // Names that are not valid UTF-8, or that hold the label's own separator or a line break, must
    // still be counted.
    const std::string names[] = {"not\xff\xfeutf8", "back\\slash", "new\nline"};
    for (const std::string& name : names)
        MakeFile(e + "/sub/" + name, 100);
    // A socket, bound to a short path and moved into the tree.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path holds about a hundred bytes, hence the short name for bind. Closing the socket
    // leaves its file behind, which can then be renamed like any other.
    const std::string sockPath = dir / "s";
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);
    ASSERT_EQ(::rename(sockPath.c_str(), (e + "/sock").c_str()), 0);

    Recorder recorder;
    const Totals t = Walk(e, "T:\\e", recorder);
    // In order: plain, .profile, pack, huge, x, the links tosub and loop, the fifo, three odd
    // names of 100 each, and the socket. That makes 12 files; folders add no size of their own.
    const double expected = 10 + 20 + 1000000 + 5368709120.0 + 3 + 3 + 1 + 0 + 300 + 0;
    EXPECT_EQ(t.size, expected);
    EXPECT_EQ(t.branch, expected);
    EXPECT_EQ(t.files, 12);
    fixture::ReferenceScan ref;
    fixture::ReferenceSum(e, "T:\\e", ref);
    EXPECT_EQ(recorder.paths, ref.progress);
    EXPECT_EQ(recorder.paths.size(), 5u);  // e, sub, deeper, .git, objects
    EXPECT_EQ(t.size, ref.bytes);
}

TEST(WalkTest, OrderMatchesTwoListingRecursion)
{
    TempDir dir;
    // A fixed seed gives the same tree shape on every run. Parents are drawn from all folders made
    // so far, so the tree grows both wide and deep.
    std::mt19937 random(7);
    std::vector<std::string> folders{dir / "e"};
    MakeDirs(folders[0]);
    for (int i = 0; i < 300; ++i) {
        const std::string parent = folders[random() % folders.size()];
        const std::string child = parent + "/d" + std::to_string(i);
        MakeDirs(child);
        folders.push_back(child);
        for (unsigned f = random() % 4; f > 0; --f)
            MakeFile(child + "/f" + std::to_string(f), random() % 5000);
    }
    Recorder recorder;
    const Totals t = Walk(folders[0], "T:\\e", recorder);
    fixture::ReferenceScan ref;
    fixture::ReferenceSum(folders[0], "T:\\e", ref);
    EXPECT_EQ(recorder.paths, ref.progress);
    EXPECT_EQ(t.size, ref.bytes);
    EXPECT_EQ(t.files, ref.files);
}

TEST(WalkTest, DeepTreeBeyondPathMaxWithFewDescriptors)
{
    TempDir dir;
    const int depth = 5000;
    const std::string name = "level-of-a-deep-tree";  // 5000 of these pass PATH_MAX many times
    MakeDirs(dir / "e");
    {
        platform::UniqueFd fd = OpenDir(dir / "e");
        // Each step is relative to the current folder, because a full path would soon pass
        // PATH_MAX and be refused: 5000 levels of 21 characters come to about 105000.
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(::mkdirat(fd.get(), name.c_str(), 0755), 0);
            platform::UniqueFd child(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY));
            const int file = ::openat(child.get(), "f", O_WRONLY | O_CREAT, 0644);
            ASSERT_EQ(::ftruncate(file, 2), 0);
            ::close(file);
            if (i == depth / 2) {  // a side branch halfway, reached only after coming back up
                ASSERT_EQ(::mkdirat(child.get(), "side", 0755), 0);
            }
            fd = std::move(child);
        }
    }
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    // Leaves room for roughly 80 more descriptors, so a walk that held one per level would run out
    // long before level 5000. The minimum keeps the limit from being raised.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, OpenDescriptors() + 80);
    ::setrlimit(RLIMIT_NOFILE, &low);
    const int before = OpenDescriptors();
    const std::uint64_t opensBefore = platform::FolderOpens();

    Recorder recorder;
    const Totals t = Walk(dir / "e", "T:\\e", recorder);
    ::setrlimit(RLIMIT_NOFILE, &old);
    // Each folder opened once; going back up reopens only the folder with the side branch
    // still to visit (a few opens of many levels each), not every level on the way.
    EXPECT_LE(platform::FolderOpens() - opensBefore, std::uint64_t(depth + 2 + 8));

    EXPECT_EQ(t.files, depth);
    EXPECT_EQ(t.size, 2.0 * depth);
    // The 5000 levels plus e and side. Each level holds one 2-byte file, hence 5000 files and
    // 10000 bytes.
    ASSERT_EQ(recorder.paths.size(), std::size_t(depth + 2));
    // Index 5000 is the deepest level if side is visited last, or level 4999 if side comes first;
    // either label is far longer than PATH_MAX.
    EXPECT_GT(recorder.paths[depth].size(), std::size_t(PATH_MAX));
    EXPECT_EQ(std::count_if(recorder.paths.begin(), recorder.paths.end(),
                            [](const std::string& p) { return p.ends_with("\\side"); }),
              1);
    EXPECT_EQ(OpenDescriptors(), before);  // nothing leaked
}

TEST(WalkTest, FoldersThatVanishOrCannotBeReadCountWhatWasRead)
{
    TempDir dir;
    const std::string e = dir / "e";
    for (const char* sub : {"a", "b", "c"}) {
        MakeDirs(e + "/" + sub + "/inner");
        MakeFile(e + "/" + sub + "/inner/f", 1000);
    }
    Recorder recorder;
    // As soon as the first sub-folder is summed, the others go away.
    recorder.onFolder = [&](std::string_view path) {
        // Entry one is e and entry two the first sub-folder, whichever the directory order gives.
        // Acting at that count alone matters: at the next call the label ends in "inner", whose
        // last letter matches none of the three, and the survivor would be removed too.
        if (recorder.paths.size() == 2)
            for (const char* sub : {"a", "b", "c"})
                if (path.substr(path.size() - 1) != sub)
                    fixture::RemoveTree(e + "/" + sub);
        return true;
    };
    const Totals t = Walk(e, "T:\\e", recorder);
    EXPECT_EQ(t.files, 1);
    EXPECT_EQ(t.size, 1000);
    // These are e, the surviving sub-folder with its inner, and the two removed ones, whose own
    // inner folders are never reached.
    EXPECT_EQ(recorder.paths.size(), 5u);  // the gone ones are still visited, empty

    if (::geteuid() != 0) {  // root reads every folder whatever its mode
        MakeDirs(e + "/locked/inside");
        MakeFile(e + "/locked/inside/f", 5);
        MakeFile(e + "/open", 7);
        ::chmod((e + "/locked").c_str(), 0);
        Recorder again;
        const Totals u = Walk(e, "T:\\e", again);
        // The locked folder must still be reported, and being unable to read it must not keep the
        // 7 bytes of open from being counted.
        EXPECT_GE(u.size, 7);
        EXPECT_NE(std::find(again.paths.begin(), again.paths.end(), "T:\\e\\locked"),
                  again.paths.end());
    }
}

TEST(WalkTest, StopsWhenVisitorSaysSoAndAMountIsAnEmptyFolder)
{
    TempDir dir;
    const std::string e = dir / "e";
    MakeDirs(e + "/x/y/z");
    Recorder stopper;
    stopper.onFolder = [](std::string_view) { return false; };
    Walk(e, "T:\\e", stopper);
    // The refusal comes at e itself, so x, y and z are never reported.
    EXPECT_EQ(stopper.paths.size(), 1u);

    Recorder empty;
    MakeFile(e + "/x/f", 9);
    // With countAsEmpty set, x is reported once with size 0, although it holds a 9-byte file and
    // the folder y.
    const Totals t = Walk(e + "/x", "T:\\e\\x", empty, true);
    EXPECT_EQ(t.size, 0);
    EXPECT_EQ(empty.paths, std::vector<std::string>{"T:\\e\\x"});

    MakeDirs(e + "/mnt");
    // Mounting needs privileges. The checks above have already run by the time the test is
    // skipped.
    if (::mount("tallymap-test", (e + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here; the mount-point rule is untested";
    MakeDirs(e + "/mnt/on-tmpfs");
    MakeFile(e + "/mnt/on-tmpfs/f", 50000);
    Recorder recorder;
    const Totals u = Walk(e, "T:\\e", recorder);
    ::umount((e + "/mnt").c_str());
    // Only x/f counts. The 50000 bytes on the tmpfs are left out, while the mount point itself is
    // still reported as a folder.
    EXPECT_EQ(u.size, 9);
    EXPECT_NE(std::find(recorder.paths.begin(), recorder.paths.end(), "T:\\e\\mnt"),
              recorder.paths.end());
    EXPECT_EQ(std::find(recorder.paths.begin(), recorder.paths.end(), "T:\\e\\mnt\\on-tmpfs"),
              recorder.paths.end());
}

}  // namespace
