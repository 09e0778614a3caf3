#include "Fixture.h"

#include "document/ExportWalk.h"
#include "formats/NcduJson.h"
#include "fs/FileSystem.h"
#include "kept/KeptLookup.h"
#include "scan/OrderedOutput.h"
#include "scan/ScanEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <thread>

using fixture::MakeDirs;
using fixture::MakeFile;
using fixture::TempDir;
using platform::KeptTotals;

namespace {

// Keeps every progress text, and checks that each says truly how much of it is the text
// before: what a consumer keeping only the last text would copy is counted.
struct ProgressRecorder final : platform::FolderVisitor {
    // Takes no lock, so it relies on the engine handing over one text at a time, even when several
    // walkers run.
    bool FolderSummed(const platform::ProgressText& progress) override
    {
        // A reference into paths, good only until emplace_back below, which may move the strings.
        // Before the first text the last one counts as empty, so same has to be 0 then.
        const std::string& last = paths.empty() ? kNone : paths.back();
        EXPECT_LE(progress.same, std::min(last.size(), progress.text.size()));
        EXPECT_EQ(progress.text.substr(0, progress.same),
                  std::string_view(last).substr(0, progress.same));
        // kept is built from the changes alone, so its equality with the full text shows that a
        // consumer needs nothing else. After "T:\a\b", the text "T:\a\c" with same at 5 copies one
        // byte.
        progress.ApplyTo(kept);
        EXPECT_EQ(kept, progress.text);
        const std::size_t copied = progress.text.size() - progress.same;
        mostCopied = std::max(mostCopied, copied);
        totalCopied += copied;
        paths.emplace_back(progress.text);
        return true;
    }
    // A named empty string lets the choice above bind to an existing object instead of making a
    // copy of the last path for each text.
    static inline const std::string kNone;
    std::vector<std::string> paths;
    std::string kept;
    // The longest single tail and the sum of all tails. The deep chain test puts bounds on both,
    // to show that the cost of a text does not grow with the length of its path.
    std::size_t mostCopied = 0, totalCopied = 0;
};

// One finished scan. Index i of entries is also the index into result.entryBytes and
// result.entryFiles, so the three must stay together.
struct EngineScan {
    std::vector<std::string> entries;
    platform::ScanResult result;
    KeptTotals kept;
    std::vector<std::string> progress;
    std::size_t mostCopied = 0, totalCopied = 0;
};

// The threads argument replaces whatever options.threads held; 0 lets the engine choose. keepLimit
// is the largest number of folders below the scanned one for which totals are kept, and past it
// kept comes back empty.
EngineScan Scan(const std::string& branch, int threads, platform::ScanOptions options = {},
                std::uint64_t keepLimit = 4000000)
{
    EngineScan scan;
    options.threads = threads;
    const platform::BranchPath at = platform::BranchPath::Parse(branch);
    // The entries are listed with the same options as the walk uses, so a rule such as
    // skipDotFolders holds for the top level too.
    const platform::ScanRequest request{
        branch, platform::ListSubFolders(at, options), options, keepLimit, {}};
    scan.entries = request.entries;
    ProgressRecorder progress;
    platform::ScanEngine engine;
    // Has to come before Run: it sets the live counts back to zero.
    engine.Prepare();
    scan.result = engine.Run(request, progress, &scan.kept);
    scan.progress = progress.paths;
    scan.mostCopied = progress.mostCopied;
    scan.totalCopied = progress.totalCopied;
    return scan;
}

// The kept figures of every folder by its path below the scanned one ("" for itself).
struct FolderFigures {
    // bytesBelow and filesBelow cover the whole subtree, the folder's own files included; ownBytes
    // covers only the files directly in it.
    std::uint64_t bytesBelow, ownBytes, filesBelow;
    std::uint32_t flags;
    std::vector<std::string> children;
    // Compares the children in order as well, so two scans that list the same sub-folders in
    // another order are not equal.
    bool operator==(const FolderFigures&) const = default;
};
// Follows the firstChild and nextSibling links from folder 0 and keys each folder by its path, so
// a comparison does not depend on where a folder sits in the array. A folder a holding b gives the
// keys "", "\a" and "\a\b".
std::map<std::string, FolderFigures> Flatten(const KeptTotals& kept)
{
    std::map<std::string, FolderFigures> out;
    // Empty totals have no folder 0 to start from.
    if (kept.empty())
        return out;
    // A stack of its own rather than recursion, because the chains tested here are thousands of
    // levels deep and each would take a call frame.
    std::vector<std::pair<std::uint32_t, std::string>> stack{{0, ""}};
    while (!stack.empty()) {
        // A copy, not a reference: pop_back removes the element, and path is still needed for the
        // children pushed below.
        const auto [i, path] = stack.back();
        stack.pop_back();
        const KeptTotals::Folder& f = kept.folders[i];
        FolderFigures figures{f.bytesBelow, f.ownBytes, f.filesBelow, f.flags, {}};
        // kNone ends the chain of siblings; a folder without sub-folders has it as firstChild at
        // once.
        for (std::uint32_t c = f.firstChild; c != KeptTotals::kNone;
             c = kept.folders[c].nextSibling) {
            figures.children.emplace_back(kept.Name(c));
            stack.emplace_back(c, path + "\\" + std::string(kept.Name(c)));
        }
        out[path] = figures;
    }
    return out;
}

// Takes a copy, so the caller's list keeps its order. Used where two scans must name the same
// paths but may have met them in a different order.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Everything but the progress texts must not depend on the number of walkers.
void ExpectSameScan(const EngineScan& a, const EngineScan& b)
{
    // Compared first because the per-entry figures that follow only mean the same thing when the
    // entries stand in the same order.
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.result.entryBytes, b.result.entryBytes);
    EXPECT_EQ(a.result.entryFiles, b.result.entryFiles);
    EXPECT_EQ(a.result.looseBytes, b.result.looseBytes);
    EXPECT_EQ(a.result.looseFiles, b.result.looseFiles);
    EXPECT_EQ(a.result.branchBytes, b.result.branchBytes);
    EXPECT_EQ(a.result.files, b.result.files);
    EXPECT_EQ(a.result.folders, b.result.folders);
    EXPECT_EQ(a.result.unreadable, b.result.unreadable);
    // Only the set of paths is compared: which unreadable folder is met first may depend on the
    // walkers.
    EXPECT_EQ(Sorted(a.result.unreadablePaths), Sorted(b.result.unreadablePaths));
    EXPECT_EQ(a.result.kept, b.result.kept);
    EXPECT_EQ(Flatten(a.kept), Flatten(b.kept));
}

// Makes exactly that many folders below root. A seed gives the same tree on every run, since the
// output of mt19937 is fixed by the standard and no library distribution is used. Each new folder
// gets 0 to maxFiles - 1 files, so maxFiles must be at least 1.
void MakeRandomTree(const std::string& root, int folders, unsigned seed, int maxFiles = 5)
{
    std::mt19937 random(seed);
    std::vector<std::string> all{root};
    MakeDirs(root);
    for (int i = 0; i < folders; ++i) {
        // The parent is any folder made so far, root included, which gives branches of uneven
        // depth. At the first step root is the only choice, so d0 always lies directly in it.
        const std::string parent = all[random() % all.size()];
        // The running number keeps every name unique, even when two folders share a parent.
        const std::string child = parent + "/d" + std::to_string(i);
        MakeDirs(child);
        all.push_back(child);
        for (unsigned f = random() % unsigned(maxFiles); f > 0; --f)
            MakeFile(child + "/f" + std::to_string(f), random() % 100000);
    }
    // The folders' files go below root only, so these three are all the loose files a scan of root
    // finds.
    for (int f = 0; f < 3; ++f)
        MakeFile(root + "/loose" + std::to_string(f), random() % 1000);
}

// A chain of depth folders named "level", each holding a 2-byte file.
void MakeDeepChain(const std::string& top, int depth)
{
    // The top folder gets no file, so a depth of 300 makes 301 folders, 300 files and 600 bytes.
    MakeDirs(top);
    // Every step works relative to an open folder. A full path would pass PATH_MAX, 4096 bytes on
    // Linux, after some 700 levels of "/level".
    platform::UniqueFd fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd.get(), "level", 0755), 0);
        platform::UniqueFd child(::openat(fd.get(), "level", O_RDONLY | O_DIRECTORY));
        const int file = ::openat(child.get(), "f", O_WRONLY | O_CREAT, 0644);
        // Sets the length without writing any data, which is enough for a test of byte sizes.
        ASSERT_EQ(::ftruncate(file, 2), 0);
        ::close(file);
        // The new folder becomes the parent of the next level, so the names passed stay one
        // component long.
        fd = std::move(child);
    }
}

// Asks for each number below 4096 whether it is open. Listing /proc/self/fd instead would open a
// descriptor and count it too.
int OpenDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        n += ::fcntl(fd, F_GETFD) != -1;
    return n;
}

// The number of threads the kernel counts for this process, or -1 if the status file has no such
// line.
int ThreadCount()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "Threads:") {
            int n = 0;
            in >> n;
            return n;
        }
        // Skips the rest of the line, so only the first word of a line is ever taken for a key.
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

// Lowers the soft descriptor limit to what is open now plus spare, while it lives.
class FewDescriptors {
public:
    explicit FewDescriptors(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        // The hard limit is carried over unchanged. Lowering it could not be undone without
        // privilege, and the destructor may run while the test acts as user nobody.
        rlimit low = m_old;
        // Never above the old limit: with 10 descriptors open and 80 to spare it becomes 90,
        // unless it was lower already.
        low.rlim_cur = std::min<rlim_t>(m_old.rlim_cur, rlim_t(OpenDescriptors() + spare));
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

// A small tmpfs on a folder, taken away again when it goes.
class TmpfsMount {
public:
    explicit TmpfsMount(std::string folder) : m_folder(std::move(folder))
    {
        // Mounting needs privilege, so a failure is only noted; the tests ask mounted() and leave
        // out that part.
        m_mounted = ::mount("tallymap-test", m_folder.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TmpfsMount()
    {
        // A folder that was never mounted is left alone. As a local of the test this object goes
        // before the fixture's temporary folder, so the mount is gone when the tree is removed.
        if (m_mounted)
            ::umount(m_folder.c_str());
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// What du says for a folder, less the folders' own sizes it adds (the walk counts files only).
std::uint64_t DuOfFiles(const std::string& options, const std::string& folder, bool blocks)
{
    // The folder is put between single quotes and so must not contain one itself. The options have
    // to make du print one total in bytes.
    std::string command = "du " + options + " '" + folder + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return 0;
    }
    unsigned long long total = 0;
    if (std::fscanf(pipe, "%llu", &total) != 1)
        ADD_FAILURE() << "no figure from " << command;
    ::pclose(pipe);
    // A second walk takes off what du added for each folder, the top one included. If du says 4196
    // for a folder of 4096 bytes with one file of 100, 100 is left.
    std::vector<std::string> stack{folder};
    while (!stack.empty()) {
        const std::string path = stack.back();
        stack.pop_back();
        struct stat st;
        ::lstat(path.c_str(), &st);
        // blocks has to match the options given to du: allocated space, which st_blocks counts in
        // units of 512 bytes, or the apparent size.
        total -= blocks ? std::uint64_t(st.st_blocks) * 512 : std::uint64_t(st.st_size);
        if (DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                struct stat sub;
                // lstat does not follow links, so a link to a folder is no folder here and cannot
                // lead the walk in a circle.
                if (name != "." && name != ".." &&
                    ::lstat((path + "/" + name).c_str(), &sub) == 0 && S_ISDIR(sub.st_mode))
                    stack.push_back(path + "/" + name);
            }
            ::closedir(d);
        }
    }
    return total;
}

// Takes a path in the form of Flatten's keys, each name with a backslash before it. "\a\b" gives a
// and b; the empty path of the scanned folder gives no parts.
std::vector<std::string> Split(const std::string& below)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos < below.size()) {
        // The search starts after the backslash at pos; when no other follows, npos is cut to the
        // length and the last name runs to the end.
        const std::size_t end = std::min(below.find('\\', pos + 1), below.size());
        parts.push_back(below.substr(pos + 1, end - pos - 1));
        pos = end;
    }
    return parts;
}

// Each figure du prints for paths, in order; du counts a file of several links once over
// all of them, in the first path that holds a name of it.
std::vector<std::uint64_t> Du(const std::string& options, const std::vector<std::string>& paths,
                              const std::string& runAs = {})
{
    std::string command = runAs + "du " + options;
    for (const std::string& path : paths)
        command += " '" + path + "'";
    command += " 2>/dev/null";  // what it cannot read, it says; the figures stay on stdout
    std::vector<std::uint64_t> figures;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return figures;
    }
    unsigned long long figure = 0;
    char name[4096];
    while (std::fscanf(pipe, "%llu\t%4095[^\n]\n", &figure, name) == 2)
        figures.push_back(figure);
    ::pclose(pipe);
    EXPECT_EQ(figures.size(), paths.size()) << command;
    return figures;
}

// Measures the space allocated to files instead of their lengths.
platform::ScanOptions OnDisk()
{
    platform::ScanOptions options;
    options.diskUsage = true;
    return options;
}

// Every test gets a temporary folder of its own, with the scanned tree in root and T: standing for
// it.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::UseEmptyProfile();
        // One level below dir, so that files a test writes into dir, such as exports, are not part
        // of the tree being scanned.
        root = dir / "r";
        MakeDirs(root);
        ::chmod(dir.path().c_str(), 0755);  // user nobody walks it too
        fixture::PinDrive('T', root);
    }

    TempDir dir;
    std::string root;
};

// Holds the one-walker scan against a recursion written apart from the engine, then the scans with
// more walkers against that one.
TEST_F(EngineTest, OneTwoAndManyWalkersGiveTheSameFiguresOnARandomTree)
{
    MakeRandomTree(root, 600, 11);
    const EngineScan one = Scan("T:", 1);
    // One walker is the single walk: one progress text per folder, in the order of the
    // two-listing recursion, entry after entry.
    fixture::ReferenceScan ref;
    for (const std::string& name : one.entries)
        fixture::ReferenceSum(root + "/" + name, "T:\\" + name, ref);
    EXPECT_EQ(one.progress, ref.progress);
    // The recursion is started on each entry, so it never sees the files loose in the root; they
    // are taken off before comparing.
    EXPECT_EQ(double(one.result.branchBytes - one.result.looseBytes), ref.bytes);
    EXPECT_EQ(long(one.result.files - one.result.looseFiles), ref.files);
    // The scanned folder itself is not in this count, but the kept totals do hold it, at index 0;
    // hence the one more below.
    EXPECT_EQ(one.result.folders, ref.progress.size());
    EXPECT_EQ(one.result.looseFiles, 3u);
    EXPECT_EQ(one.result.walkers, 1);
    ASSERT_TRUE(one.result.kept);
    EXPECT_EQ(one.kept.folders.size(), ref.progress.size() + 1);
    EXPECT_EQ(one.kept.folders[0].bytesBelow, one.result.branchBytes);
    EXPECT_EQ(one.kept.folders[0].filesBelow, one.result.files);
    EXPECT_EQ(one.kept.folders[0].ownBytes, one.result.looseBytes);
    EXPECT_EQ(one.kept.drive, "T:");
    // Empty because the whole drive was scanned. A scan of "T:\x" would have x here.
    EXPECT_TRUE(one.kept.rootComponents.empty());

    // The number of walkers that a request for 0 threads comes to on this machine.
    const int many = platform::ScanEngine::WalkersFor(0);
    EXPECT_GE(many, 1);
    EXPECT_LE(many, platform::ScanEngine::kMaxAutoWalkers);
    for (const int threads : {2, 8, 0}) {
        SCOPED_TRACE(threads);
        const EngineScan scan = Scan("T:", threads);
        ExpectSameScan(one, scan);
        EXPECT_EQ(scan.result.walkers, threads == 0 ? many : threads);
        // Progress with several walkers: a few of the folders read, never a made-up one.
        const std::map<std::string, FolderFigures> folders = Flatten(scan.kept);
        // Cutting off the two bytes of "T:" turns "T:\d0" into "\d0", the form of Flatten's keys.
        for (const std::string& path : scan.progress)
            EXPECT_TRUE(folders.count(path.substr(2))) << path;
        EXPECT_LE(scan.progress.size(), ref.progress.size());
    }
}

// One engine serves both rounds, so the second also shows that Prepare clears the counts the first
// left behind.
TEST_F(EngineTest, LiveCountsEndAtTheResultAndStartAfresh)
{
    MakeRandomTree(root, 80, 5);
    platform::ScanEngine engine;
    for (const int threads : {1, 4}) {
        platform::ScanRequest request{"T:", platform::ListSubFolders({'T', {}}), {}, 4000000, {}};
        request.options.threads = threads;
        ProgressRecorder progress;
        engine.Prepare();
        EXPECT_EQ(engine.LiveCounts().folders, 0u);
        const platform::ScanResult result = engine.Run(request, progress);
        const platform::ScanEngine::Counts counts = engine.LiveCounts();
        EXPECT_EQ(counts.folders, result.folders);
        EXPECT_EQ(counts.files, result.files);
        // branchBytes includes the files loose in the scanned folder, so the live count has to
        // include them too.
        EXPECT_EQ(counts.bytes, result.branchBytes);
        EXPECT_GT(counts.seconds, 0.0);
        EXPECT_LE(engine.StartTime(), std::chrono::steady_clock::now());
    }
}

TEST_F(EngineTest, AwkwardTreeGivesTheSameFiguresAtOneTwoAndManyWalkers)
{
    constexpr int kDepth = 3000;  // far past the descriptors each walker may hold
    MakeDeepChain(root + "/deep", kDepth);
    MakeRandomTree(root + "/wide", 150, 3);
    MakeDirs(root + "/links");
    ASSERT_EQ(::symlink("../wide", (root + "/links/up").c_str()), 0);  // 7 bytes, not followed
    ASSERT_EQ(::symlink(".", (root + "/links/self").c_str()), 0);      // 1 byte
    ASSERT_EQ(::mkfifo((root + "/links/fifo").c_str(), 0644), 0);      // never opened
    MakeFile(root + "/links/plain", 5);
    MakeDirs(root + "/locked/inside");
    MakeFile(root + "/locked/inside/f", 1000);
    MakeDirs(root + "/listonly/sub");
    MakeFile(root + "/listonly/f", 100);
    MakeFile(root + "/listonly/sub/g", 100);
    ::chmod((root + "/locked").c_str(), 0);
    ::chmod((root + "/listonly").c_str(), 0444);  // listed, not entered
    MakeDirs(root + "/wide/shut/inner");
    ::chmod((root + "/wide/shut").c_str(), 0);
    MakeDirs(root + "/mnt");
    const TmpfsMount mount(root + "/mnt");
    if (mount.mounted()) {
        MakeDirs(root + "/mnt/on-tmpfs");
        MakeFile(root + "/mnt/on-tmpfs/f", 50000);
    }

    std::vector<EngineScan> scans;
    {
        const fixture::ActingAsNobody nobody;
        if (!nobody.ok())
            GTEST_SKIP() << "cannot act as user nobody: folder modes do not hold for root";
        const FewDescriptors few(80);
        for (const int threads : {1, 2, 0})
            scans.push_back(Scan("T:", threads));
    }
    // On disk, what du gives the entries when it too cannot open or read some folders (run
    // as the same user): their own blocks count, another file system's do not.
    const std::string asNobody =
        ::getuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    std::vector<std::string> entryPaths;
    for (const std::string& name : scans[0].entries)
        entryPaths.push_back(root + "/" + name);
    const std::vector<std::uint64_t> duEntries = Du("-x -B1 -s", entryPaths, asNobody);
    const std::uint64_t duBranch = Du("-x -B1 -s", {root}, asNobody)[0];
    for (const EngineScan& scan : scans) {
        EXPECT_EQ(scan.result.otherEntryBytes, duEntries);
        EXPECT_EQ(scan.result.otherBranchBytes, duBranch);
    }
    const EngineScan& one = scans[0];
    const auto entry = [&](const std::string& name) {
        const auto it = std::find(one.entries.begin(), one.entries.end(), name);
        EXPECT_NE(it, one.entries.end()) << name;
        return std::size_t(it - one.entries.begin());
    };
    EXPECT_EQ(one.result.entryFiles[entry("deep")], std::uint64_t(kDepth));
    EXPECT_EQ(one.result.entryBytes[entry("deep")], 2u * kDepth);
    EXPECT_EQ(one.result.entryBytes[entry("links")], 5u + 7 + 1);
    EXPECT_EQ(one.result.entryFiles[entry("links")], 4u);
    EXPECT_EQ(one.result.entryBytes[entry("locked")], 0u);
    EXPECT_EQ(one.result.entryBytes[entry("listonly")], 0u);
    EXPECT_EQ(one.result.entryBytes[entry("mnt")], 0u);
    // locked and wide\d5 cannot be opened; listonly is listed, but neither its file nor its
    // sub-folder can be reached.
    EXPECT_EQ(one.result.unreadable, 4u);
    EXPECT_EQ(Sorted(one.result.unreadablePaths),
              (std::vector<std::string>{"T:\\listonly", "T:\\listonly\\sub", "T:\\locked",
                                        "T:\\wide\\shut"}));
    const std::map<std::string, FolderFigures> kept = Flatten(one.kept);
    EXPECT_EQ(kept.at("\\locked").flags, KeptTotals::kUnreadable);
    EXPECT_EQ(kept.at("\\listonly").flags, KeptTotals::kUnreadable);
    if (mount.mounted()) {
        EXPECT_EQ(kept.at("\\mnt").flags, KeptTotals::kOtherFileSystem);
    }
    EXPECT_EQ(kept.at("\\links").children, std::vector<std::string>{});
    for (std::size_t i = 1; i < scans.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameScan(one, scans[i]);
    }
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here; the other-file-system case is untested";
}

// Checks the cost of progress texts where it would show most: the deepest path has 7 + 5,000 * 6 =
// 30,007 bytes, while each step down adds only the 6 of "\level".
TEST_F(EngineTest, ADeepChainHandsOnEachTextInConstantWorkAndInWalkOrder)
{
    constexpr int kDepth = 5000;
    MakeDeepChain(root + "/deep", kDepth);
    MakeRandomTree(root + "/wide", 120, 8);
    const EngineScan one = Scan("T:", 1);
    // The texts of before: every folder's whole path, in the order of the two-listing
    // recursion, entry after entry.
    std::vector<std::string> expected;
    for (const std::string& name : one.entries) {
        // The paths of the chain outgrow PATH_MAX, so its texts are put together by hand instead
        // of by a walk that opens full paths.
        if (name == "deep") {
            std::string path = "T:\\deep";
            expected.push_back(path);
            for (int i = 0; i < kDepth; ++i)
                expected.push_back(path += "\\level");
        } else {
            fixture::ReferenceScan ref;
            fixture::ReferenceSum(root + "/" + name, "T:\\" + name, ref);
            expected.insert(expected.end(), ref.progress.begin(), ref.progress.end());
        }
    }
    ASSERT_EQ(one.progress.size(), expected.size());
    EXPECT_TRUE(one.progress == expected);  // not printed: 5,000 paths of up to 30,000 bytes
    // Whoever keeps the last text copies a backslash and a name per folder, never the path.
    EXPECT_LE(one.mostCopied, std::size_t(NAME_MAX) + 1);
    // There are 5,001 + 121 = 5,122 texts, so at most 81,952 bytes may be copied. Copying every
    // path of the chain whole would come to about 75 million.
    EXPECT_LE(one.totalCopied, 16 * expected.size());
    EXPECT_EQ(one.result.entryBytes[std::size_t(
                  std::find(one.entries.begin(), one.entries.end(), "deep") - one.entries.begin())],
              2u * kDepth);
}

TEST_F(EngineTest, WithoutProgressEachFolderOneWalkerHandsOnOnlyWhatIsTakenAndCountsAlike)
{
    // A chain, flat entries and a random tree: the figures never depend on who follows.
    MakeDeepChain(root + "/deep", 300);
    for (int i = 0; i < 200; ++i)
        MakeDirs(root + "/e" + std::to_string(i));
    MakeRandomTree(root + "/wide", 200, 5);
    const EngineScan each = Scan("T:", 1);
    platform::ScanOptions now;
    now.progressEachFolder = false;
    const EngineScan some = Scan("T:", 1, now);
    ExpectSameScan(each, some);
    // A text now and then, each one that of a folder walked, in walk order.
    ASSERT_FALSE(some.progress.empty());
    EXPECT_LT(some.progress.size(), each.progress.size());
    auto at = each.progress.begin();
    for (const std::string& text : some.progress) {
        at = std::find(at, each.progress.end(), text);
        ASSERT_NE(at, each.progress.end()) << text;
    }

    // Nobody takes them: none is handed on, and the walk never waits for one.
    struct Refusing final : platform::FolderVisitor {
        bool FolderSummed(const platform::ProgressText&) override
        {
            ++calls;
            return true;
        }
        bool CanTakeProgress() override { return false; }
        int calls = 0;
    } refusing;
    now.threads = 1;
    platform::ScanRequest request{"T:", each.entries, now, 4000000, {}};
    platform::ScanEngine engine;
    engine.Prepare();
    KeptTotals kept;
    const platform::ScanResult result = engine.Run(request, refusing, &kept);
    EXPECT_EQ(refusing.calls, 0);
    EXPECT_EQ(result.branchBytes, each.result.branchBytes);
    EXPECT_EQ(result.folders, each.result.folders);
    EXPECT_EQ(Flatten(kept), Flatten(each.kept));
}

// Wide, shallow trees put many small folders side by side, so the walkers have to share siblings
// rather than depth.
TEST_F(EngineTest, FlatFoldersAreSharedInBatchesWithTheSameFiguresAtAnyNumberOfWalkers)
{
    // A flat entry, a flat branch (its entries are shared the same way), a chain, and folders
    // that cannot be read among them.
    for (int i = 0; i < 1500; ++i) {
        const std::string sub = root + "/flat/s" + std::to_string(i);
        MakeDirs(sub);
        // Each file has its own size, so figures credited to the wrong folder show up in the
        // comparison.
        MakeFile(sub + "/f", std::uint64_t(i));
        // Fifteen of the 1,500 folders, numbers 0 to 1,400, also get a small tree, so the work per
        // sibling is uneven.
        if (i % 100 == 0)
            MakeRandomTree(sub + "/t", 20, unsigned(i));
    }
    for (int i = 0; i < 400; ++i) {
        MakeDirs(root + "/e" + std::to_string(i));
        MakeFile(root + "/e" + std::to_string(i) + "/g", 3);
    }
    MakeDeepChain(root + "/chain", 300);
    MakeDirs(root + "/e7/shut/inner");
    MakeDirs(root + "/flat/s3/shut");
    ::chmod((root + "/e7/shut").c_str(), 0);
    ::chmod((root + "/flat/s3/shut").c_str(), 0);
    std::vector<EngineScan> scans;
    bool modesHold = false;
    {
        const fixture::ActingAsNobody nobody;
        // The test goes on without the switch of user; the modes then may not bind, and the
        // expected counts below take that into account.
        modesHold = nobody.ok();
        for (const int threads : {1, 2, 7, 0})
            scans.push_back(Scan("T:", threads, OnDisk()));
    }
    ::chmod((root + "/e7/shut").c_str(), 0755);
    ::chmod((root + "/flat/s3/shut").c_str(), 0755);
    // flat and its 1,500 folders, 15 trees of 21, the 400 entries, the two shut folders and the
    // chain's 301. A folder that cannot be read still counts itself; e7\shut\inner is reached only
    // if the modes do not hold.
    EXPECT_EQ(scans[0].result.folders, 1u + 1500 + 15 * 21 + 400 + 2 + 301 + (modesHold ? 0 : 1));
    EXPECT_EQ(scans[0].result.unreadable, modesHold ? 2u : 0u);
    for (std::size_t i = 1; i < scans.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameScan(scans[0], scans[i]);
    }
}

TEST_F(EngineTest, ACombHandedFromWalkerToWalkerNamesItsUnreadableFoldersAsOneWalkerDoes)
{
    // Each level holds the next and a leaf; every 40th leaf cannot be read.
    std::string level = root + "/comb";
    std::vector<std::string> locked;
    // Adds 5 bytes of path per level, about 2,000 in all, so ordinary paths still work at the
    // bottom.
    for (int i = 0; i < 400; ++i) {
        MakeDirs(level + "/leaf");
        MakeFile(level + "/leaf/f", std::uint64_t(i));
        // Levels 7, 47 and so on up to 367, which makes ten leaves.
        if (i % 40 == 7)
            locked.push_back(level + "/leaf");
        level += "/next";
    }
    for (const std::string& folder : locked)
        ::chmod(folder.c_str(), 0);
    std::vector<EngineScan> scans;
    bool modesHold = false;
    {
        const fixture::ActingAsNobody nobody;
        modesHold = nobody.ok();
        for (const int threads : {1, 8})
            scans.push_back(Scan("T:", threads));
    }
    for (const std::string& folder : locked)
        ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(scans[0].result.unreadable, modesHold ? locked.size() : 0u);
    // Ten folders are fewer than the number of paths the list keeps, so each one must be named.
    EXPECT_EQ(scans[0].result.unreadablePaths.size(), scans[0].result.unreadable);
    ExpectSameScan(scans[0], scans[1]);
    // Also checks the texts of the eight walkers: a path put together wrongly after a branch
    // changed hands would name no existing folder.
    const std::map<std::string, FolderFigures> folders = Flatten(scans[1].kept);
    for (const std::string& path : scans[1].progress)
        EXPECT_TRUE(folders.count(path.substr(2))) << path;
}

// sysfs serves as a tree whose entries must be counted as folders but not walked.
TEST_F(EngineTest, EntriesOnAPseudoFileSystemCountAsEmptyAtAnyNumberOfWalkers)
{
    fixture::PinDrive('P', "/sys/kernel");
    const EngineScan one = Scan("P:", 1);
    if (one.entries.empty())
        GTEST_SKIP() << "/sys/kernel lists no folders here";
    EXPECT_EQ(one.result.branchBytes, 0u);
    // Each entry counts as one folder and nothing below it is added.
    EXPECT_EQ(one.result.folders, one.entries.size());
    ASSERT_TRUE(one.result.kept);
    for (std::uint32_t c = one.kept.folders[0].firstChild; c != KeptTotals::kNone;
         c = one.kept.folders[c].nextSibling)
        EXPECT_EQ(one.kept.folders[c].flags & KeptTotals::kOtherFileSystem,
                  KeptTotals::kOtherFileSystem);
    ExpectSameScan(one, Scan("P:", 0));
}

// Runs body in a child process whose descriptor limit is limit; what it printed and whether
// it exited 0.
std::pair<bool, std::string> WithDescriptorLimit(rlim_t limit,
                                                 const std::function<std::string()>& body)
{
    // The child writes its text to out[1] and the parent reads it from out[0].
    int out[2];
    if (::pipe(out) != 0)
        return {false, "no pipe"};
    // Text still in the stdio buffers would be copied by fork and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // Reads the hard limit so that only the soft one changes. The limit belongs to the child,
        // so nothing has to be restored in the parent.
        rlimit low{};
        ::getrlimit(RLIMIT_NOFILE, &low);
        low.rlim_cur = limit;
        const std::string text = ::setrlimit(RLIMIT_NOFILE, &low) == 0 ? body() : "no setrlimit";
        // The text goes out in one write, and a short write counts as failure. The _exit that
        // follows skips destructors, so the child does not remove the temporary folder the parent
        // still uses.
        const bool written = ::write(out[1], text.data(), text.size()) == ssize_t(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // The read ends when no write end is left open, which is why the parent closed its own first.
    // Reading comes before waitpid so that the child cannot hang on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The test of pid matters: after a failed fork status may still be 0, which would look like a
    // clean exit.
    return {pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, text};
}

TEST_F(EngineTest, UnderALowDescriptorLimitTheSingleWalkAndTheExportLoseNothing)
{
    constexpr int kDepth = 10000;
    MakeDeepChain(root + "/deep", kDepth);
    MakeRandomTree(root + "/wide", 200, 12);
    const EngineScan full = Scan("T:", 1);
    ASSERT_EQ(full.result.unreadable, 0u);
    const std::string expected = std::to_string(full.result.branchBytes) + " " +
                                 std::to_string(full.result.folders) + " 0 ok";
    const std::string exportFile = dir / "deep.json";
    const auto scan = [&](int threads) {
        return [&, threads] {
            const EngineScan scan = Scan("T:", threads);
            return std::to_string(scan.result.branchBytes) + " " +
                   std::to_string(scan.result.folders) + " " +
                   std::to_string(scan.result.unreadable) +
                   (scan.result.outOfDescriptors ? " starved" : "") +
                   (scan.result.stopped ? " stopped" : " ok");
        };
    };
    const auto exportTree = [&] {
        std::string error;
        formats::NcduExportCounts counts;
        if (!WriteNcduExport(exportFile, root, {}, error, {}, &counts))
            return error;
        return std::to_string(counts.folders) + " " + std::to_string(counts.unreadable);
    };
    const std::string exported = std::to_string(full.result.folders + 1) + " 0";
    // The parent's descriptors; the child has one more, its end of the pipe.
    const rlim_t open = rlim_t(OpenDescriptors());
    for (const rlim_t limit : {rlim_t(64), rlim_t(24), open + 8}) {
        SCOPED_TRACE(limit);
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(threads);
            const auto [ok, text] = WithDescriptorLimit(limit, scan(threads));
            EXPECT_TRUE(ok);
            EXPECT_EQ(text, expected);
        }
        const auto [ok, text] = WithDescriptorLimit(limit, exportTree);
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, exported);
    }
    // With hardly any to spare, both say so: the scan stops and the export fails, neither
    // passes folders by as unreadable.
    for (const rlim_t limit : {open + 1, open + 2}) {
        const auto [scanOk, scanText] = WithDescriptorLimit(limit, scan(1));
        EXPECT_TRUE(scanOk);
        EXPECT_TRUE(scanText.ends_with(" 0 starved stopped")) << limit << ": " << scanText;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime needs a descriptor of its own (a pipe) to look at memory it
    // checks; with none left it reports the check itself as failed.
    GTEST_SKIP() << "the export with no descriptor to spare needs one the sanitizer takes";
#endif
    const auto [exportOk, exportText] = WithDescriptorLimit(open + 3, exportTree);
    EXPECT_TRUE(exportOk);
    EXPECT_NE(exportText.find("Too many open files"), std::string::npos) << exportText;
}

TEST_F(EngineTest, DotFoldersAreTakenUnlessTheLiteralRuleIsAsked)
{
    MakeDirs(root + "/.cache");
    MakeFile(root + "/.cache/c", 100);
    MakeDirs(root + "/.git/objects");
    MakeFile(root + "/.git/objects/o", 1000);
    MakeDirs(root + "/..Files");  // a folder like any other, whatever its name
    MakeFile(root + "/..Files/x", 50);
    MakeDirs(root + "/src/.git");
    MakeFile(root + "/src/.git/p", 3);
    MakeFile(root + "/src/s", 20);
    MakeFile(root + "/.profile", 7);  // a file: always counted

    platform::ScanOptions literal;
    literal.skipDotFolders = true;
    // entries holds the expected bytes per entry, total the same plus the 7 loose bytes of
    // .profile.
    struct Case {
        platform::ScanOptions options;
        std::map<std::string, std::uint64_t> entries;
        std::uint64_t total;
    };
    // By default 50 + 100 + 1000 + 23 + 7 = 1180. With the literal rule "..Files" goes as well,
    // since its name begins with a dot, and src loses the 3 bytes in its .git: 20 + 7 = 27.
    for (const Case& c :
         {Case{{}, {{"..Files", 50}, {".cache", 100}, {".git", 1000}, {"src", 23}}, 1180},
          Case{literal, {{"src", 20}}, 27}}) {
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(std::to_string(c.options.skipDotFolders) + " " + std::to_string(threads));
            const EngineScan scan = Scan("T:", threads, c.options);
            std::map<std::string, std::uint64_t> entries;
            for (std::size_t i = 0; i < scan.entries.size(); ++i)
                entries[scan.entries[i]] = scan.result.entryBytes[i];
            EXPECT_EQ(entries, c.entries);
            EXPECT_EQ(scan.result.looseBytes, 7u);
            EXPECT_EQ(scan.result.branchBytes, c.total);
            EXPECT_EQ(scan.kept.options.skipDotFolders, c.options.skipDotFolders);
            // A skipped folder is absent from the kept totals, not present with zero bytes.
            EXPECT_EQ(Flatten(scan.kept).count("\\src\\.git"), c.options.skipDotFolders ? 0u : 1u);
        }
    }
}

// Space on disk is du's figure: folders' own blocks (empty ones too) in the folder and
// every one above it, sparse files by their blocks, a file of several links once, in the
// first entry listed that holds it. Byte sizes are du's apparent sizes less the folders'.
TEST_F(EngineTest, SpaceOnDiskAgreesWithDu)
{
    const std::string b = root + "/b";
    MakeDirs(b + "/in");
    MakeDirs(b + "/second");
    MakeDirs(root + "/out");
    for (int i = 0; i < 11; ++i)
        MakeDirs(b + "/empty/e" + std::to_string(i));
    MakeDirs(b + "/nested/a/b/c/d");
    {
        // Sparse: 64 MiB long, one block written.
        const int fd = ::open((b + "/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 8 << 20), 1);
        ::close(fd);
        std::ofstream(b + "/small") << std::string(100, 's');
        std::ofstream(b + "/in/x") << std::string(10000, 'x');
        std::ofstream(b + "/nested/a/b/y") << std::string(5000, 'y');
    }
    // Two names of one file: one inside the branch, one outside it.
    ASSERT_EQ(::link((b + "/in/x").c_str(), (root + "/out/x").c_str()), 0);
    ::sync();

    for (const int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        const EngineScan bytes = Scan("T:\\b", threads);
        EXPECT_EQ(bytes.result.branchBytes, DuOfFiles("-sb", b, false));
        const EngineScan onDisk = Scan("T:\\b", threads, OnDisk());
        EXPECT_EQ(onDisk.result.branchBytes, Du("-x -B1 -s", {b})[0]);
        EXPECT_LT(onDisk.result.branchBytes, bytes.result.branchBytes);  // the sparse file
        EXPECT_EQ(onDisk.result.files, 4u);
        // Either scan holds the other measure too.
        EXPECT_EQ(bytes.result.otherBranchBytes, onDisk.result.branchBytes);
        EXPECT_EQ(onDisk.result.otherBranchBytes, bytes.result.branchBytes);
        EXPECT_EQ(bytes.result.otherEntryBytes, onDisk.result.entryBytes);
        EXPECT_EQ(onDisk.result.otherEntryBytes, bytes.result.entryBytes);
        EXPECT_EQ(bytes.result.otherLooseBytes, onDisk.result.looseBytes);
    }

    // A second name inside the branch, in another entry: on disk the file counts once, in
    // the first entry listed that holds it, as du counts it over the entries in that order;
    // the branch's own blocks go with its loose files. Byte sizes count every name.
    ASSERT_EQ(::link((b + "/in/x").c_str(), (b + "/second/x").c_str()), 0);
    const EngineScan one = Scan("T:\\b", 1, OnDisk());
    EXPECT_EQ(one.result.branchBytes, Du("-x -B1 -s", {b})[0]);
    EXPECT_EQ(Scan("T:\\b", 1).result.branchBytes, DuOfFiles("-sbl", b, false));
    EXPECT_EQ(one.result.files, 4u);
    std::vector<std::string> entryPaths;
    for (const std::string& name : one.entries)
        entryPaths.push_back(b + "/" + name);
    const std::vector<std::uint64_t> perEntry = Du("-x -B1 -s", entryPaths);
    EXPECT_EQ(one.result.entryBytes, perEntry);
    std::uint64_t entriesOnDisk = 0;
    for (const std::uint64_t figure : perEntry)
        entriesOnDisk += figure;
    struct stat st;
    ::lstat(b.c_str(), &st);
    EXPECT_EQ(one.result.looseBytes, one.result.branchBytes - entriesOnDisk);
    EXPECT_GE(one.result.looseBytes, std::uint64_t(st.st_blocks) * 512);
    ExpectSameScan(one, Scan("T:\\b", 0, OnDisk()));

    // The kept totals give every folder what du gives it alone, the linked file in both
    // folders, and the branch's entries from them count it in the first alone.
    const std::map<std::string, FolderFigures> kept = Flatten(one.kept);
    for (const std::string below :
         {"", "\\in", "\\second", "\\empty", "\\empty\\e3", "\\nested", "\\nested\\a\\b"}) {
        std::string native = b + below;
        std::replace(native.begin(), native.end(), '\\', '/');
        EXPECT_EQ(kept.at(below).bytesBelow, Du("-x -B1 -s", {native})[0]) << below;
    }
    const platform::KeptListing listing = platform::ListKeptFolder(one.kept, 0);
    ASSERT_EQ(listing.children.size(), one.entries.size());
    for (std::size_t i = 0; i < listing.children.size(); ++i)
        EXPECT_EQ(listing.children[i].bytes, perEntry[i]) << one.entries[i];
    EXPECT_EQ(listing.bytesBelow, one.result.branchBytes);
    EXPECT_EQ(listing.ownBytes, one.result.looseBytes);
    EXPECT_EQ(listing.ownFiles, one.result.looseFiles);

    // Turned to byte sizes, the same totals are a byte scan's.
    KeptTotals turned = one.kept;
    ASSERT_TRUE(turned.UseMeasure(false));
    EXPECT_EQ(Flatten(turned), Flatten(Scan("T:\\b", 1).kept));
    ASSERT_TRUE(turned.UseMeasure(true));
    EXPECT_EQ(Flatten(turned), kept);
}

// The scan file gives each folder its own blocks as "dsize", as ncdu writes it, and read
// back on disk (or by byte sizes and turned) it gives every folder the scan's figures.
TEST_F(EngineTest, AScanFileGivesTheFiguresOnDiskOfTheScan)
{
    for (int i = 0; i < 11; ++i)
        MakeDirs(root + "/empty/e" + std::to_string(i) + "/deeper");
    MakeDirs(root + "/files/sub");
    std::ofstream(root + "/files/a") << std::string(9000, 'a');
    std::ofstream(root + "/files/sub/b") << std::string(300, 'b');
    ASSERT_EQ(::link((root + "/files/a").c_str(), (root + "/empty/e3/a").c_str()), 0);
    {
        const int fd = ::open((root + "/files/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::ftruncate(fd, 16 << 20), 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 4 << 20), 1);
        ::close(fd);
    }
    ::sync();
    const std::string file = dir / "scan.json";
    std::string error;
    ASSERT_TRUE(WriteNcduExport(file, root, {}, error)) << error;

    // Every folder's "dsize" is its own blocks.
    class Folders final : public formats::NcduSink {
    public:
        void BeginFolder(const formats::NcduEntry& folder) override
        {
            path.emplace_back(folder.name);
            std::string native;
            for (const std::string& part : path)
                native += (native.empty() ? "" : "/") + part;
            struct stat st;
            EXPECT_EQ(::lstat(native.c_str(), &st), 0) << native;
            EXPECT_EQ(folder.dsize, std::uint64_t(st.st_blocks) * 512) << native;
            ++count;
        }
        void EndFolder() override { path.pop_back(); }
        void Entry(const formats::NcduEntry&) override {}
        std::vector<std::string> path;
        int count = 0;
    } folders;
    formats::NcduScanInfo info;
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(formats::ParseNcduExport(fd.get(), folders, info, error)) << error;
    EXPECT_EQ(folders.count, 1 + 1 + 11 * 2 + 2);  // the root, empty, e*, e*/deeper, files

    for (const int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        const EngineScan scan = Scan("T:", threads, OnDisk());
        EXPECT_EQ(scan.result.branchBytes, Du("-x -B1 -s", {root})[0]);
        KeptTotals read;
        ASSERT_TRUE(formats::ReadNcduExport(file, OnDisk(), read, info, error)) << error;
        EXPECT_EQ(Flatten(read), Flatten(scan.kept));
        KeptTotals turned;
        ASSERT_TRUE(formats::ReadNcduExport(file, {}, turned, info, error)) << error;
        EXPECT_EQ(Flatten(turned), Flatten(Scan("T:", threads).kept));
        ASSERT_TRUE(turned.UseMeasure(true));
        EXPECT_EQ(Flatten(turned), Flatten(scan.kept));
    }
}

// Picks folders at random and compares the listing made from the kept totals with a real scan of
// the same folder, in both measures.
TEST_F(EngineTest, DrillDownFromKeptTotalsGivesWhatAScanGivesAndOpensNoFolder)
{
    MakeRandomTree(root, 300, 21);
    // Files with several names across the tree, for the space-on-disk measure.
    std::mt19937 random(4);
    // Scanned before the links are made, only to learn the folder names; the links add files but
    // no folders, so the names stay right.
    const std::map<std::string, FolderFigures> shape = Flatten(Scan("T:", 1).kept);
    std::vector<std::string> folders;
    for (const auto& [path, figures] : shape)
        folders.push_back(path);
    for (int i = 0; i < 40; ++i) {
        std::string target = folders[random() % folders.size()];
        // Flatten's keys use backslashes; with slashes they can be put after root to give a real
        // path. The key of the scanned folder is empty and gives root itself.
        std::replace(target.begin(), target.end(), '\\', '/');
        std::string from = folders[random() % folders.size()];
        std::replace(from.begin(), from.end(), '\\', '/');
        const std::string name = root + from + "/linked" + std::to_string(i);
        std::ofstream(name) << std::string(std::size_t(random() % 20000), 'l');
        // The running number keeps the two names apart from all others, even when both land in the
        // same folder.
        ASSERT_EQ(::link(name.c_str(), (root + target + "/alias" + std::to_string(i)).c_str()), 0);
    }
    ::sync();

    for (const platform::ScanOptions& options : {platform::ScanOptions{}, OnDisk()}) {
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(std::to_string(options.diskUsage) + " " + std::to_string(threads));
            const EngineScan whole = Scan("T:", threads, options);
            ASSERT_TRUE(whole.result.kept);
            EXPECT_EQ(whole.kept.options.diskUsage, options.diskUsage);
            const std::map<std::string, FolderFigures> wholeFolders = Flatten(whole.kept);
            // Down into some folders and back up to the scanned one.
            std::vector<std::string> picks{""};
            for (int i = 0; i < 12; ++i)
                picks.push_back(folders[random() % folders.size()]);
            for (const std::string& below : picks) {
                SCOPED_TRACE(below);
                // A counter of folders opened: if it is unchanged after the look-up and the
                // listing, both were answered from memory.
                const std::uint64_t opens = platform::FolderOpens();
                // The lower-case letter is on purpose: the drive has to match whatever its case.
                const std::uint32_t at = platform::FindKeptFolder(whole.kept, "t:", Split(below));
                ASSERT_NE(at, KeptTotals::kNone);
                const platform::KeptListing listing = platform::ListKeptFolder(whole.kept, at);
                EXPECT_EQ(platform::FolderOpens(), opens);  // nothing read from the disk

                const EngineScan real = Scan("T:" + below, threads, options);
                std::vector<std::string> names;
                std::vector<std::uint64_t> bytes, files;
                for (const platform::KeptChild& child : listing.children) {
                    names.emplace_back(child.name);
                    bytes.push_back(child.bytes);
                    files.push_back(child.files);
                }
                // Compared as lists, so the kept children must also come in the order in which a
                // scan lists its entries.
                EXPECT_EQ(names, real.entries);
                EXPECT_EQ(bytes, real.result.entryBytes);
                EXPECT_EQ(files, real.result.entryFiles);
                EXPECT_EQ(listing.ownBytes, real.result.looseBytes);
                EXPECT_EQ(listing.ownFiles, real.result.looseFiles);
                EXPECT_EQ(listing.bytesBelow, real.result.branchBytes);
                EXPECT_EQ(listing.filesBelow, real.result.files);
                // A scan made there keeps the same figures for everything below it.
                for (const auto& [path, figures] : Flatten(real.kept))
                    EXPECT_EQ(figures, wholeFolders.at(below + path)) << path;
            }
        }
    }

    const EngineScan whole = Scan("T:", 0);
    // Three ways to miss: an unknown name, another drive and, further down, a folder above the
    // scanned one. Each gives kNone, not the nearest folder.
    EXPECT_EQ(platform::FindKeptFolder(whole.kept, "T:", {"no-such-folder"}), KeptTotals::kNone);
    EXPECT_EQ(platform::FindKeptFolder(whole.kept, "U:", {}), KeptTotals::kNone);
    const EngineScan below = Scan("T:\\" + whole.entries[0], 0);
    EXPECT_EQ(below.kept.rootComponents, std::vector<std::string>{whole.entries[0]});
    EXPECT_EQ(platform::FindKeptFolder(below.kept, "T:", {}), KeptTotals::kNone);  // above it
    // Index 0 is the scanned folder, and it is found by its whole path from the drive, not by the
    // empty path.
    EXPECT_EQ(platform::FindKeptFolder(below.kept, "T:", {whole.entries[0]}), 0u);
}

// What find says lies below a folder: the names that are not folders, the folders, and the
// newest modification time of the former.
platform::KeptBelow FindBelow(const std::string& folder)
{
    platform::KeptBelow below;
    const auto lines = [](const std::string& command) {
        std::vector<std::string> out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "cannot run " << command;
            return out;
        }
        char line[64];
        while (std::fgets(line, sizeof line, pipe))
            out.emplace_back(line);
        ::pclose(pipe);
        return out;
    };
    const std::vector<std::string> times =
        lines("find '" + folder + "' -mindepth 1 ! -type d -printf '%Ts\\n'");
    below.files = times.size();
    for (const std::string& t : times)
        below.newest = std::max(below.newest, std::int64_t(std::stoll(t)));
    below.folders = lines("find '" + folder + "' -mindepth 1 -type d").size();
    return below;
}

// Each kept folder's figures below it by its path below the scanned one ("" for itself).
std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::int64_t>> BelowByPath(
    const KeptTotals& kept)
{
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::int64_t>> out;
    std::vector<std::pair<std::uint32_t, std::string>> stack{{0, ""}};
    while (!kept.empty() && !stack.empty()) {
        const auto [i, path] = stack.back();
        stack.pop_back();
        const platform::KeptBelow below = platform::SumKeptBelow(kept, i);
        out[path] = {below.files, below.folders, below.newest};
        for (std::uint32_t c = kept.folders[i].firstChild; c != KeptTotals::kNone;
             c = kept.folders[c].nextSibling)
            stack.emplace_back(c, path + "/" + std::string(kept.Name(c)));
    }
    return out;
}

TEST_F(EngineTest, FoldersAndNewestTimeBelowAgreeWithFindAtOneAndManyWalkersAndFromAScanFile)
{
    MakeRandomTree(root, 120, 31);
    MakeDirs(root + "/empty/deeper");  // no file below: no time
    ASSERT_EQ(::symlink("nowhere", (root + "/d0/link").c_str()), 0);
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_symlink() || !e.is_directory())
            names.push_back(e.path().string());
    for (const std::string& name : names) {
        // Spread over decades, some past 2^31 seconds (2038), which a 32-bit time would lose.
        const timespec times[2] = {{0, 0}, {time_t(random() % 4000000000u), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    }

    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::int64_t>> found;
    for (const auto& [path, figures] : BelowByPath(Scan("T:", 1).kept)) {
        const platform::KeptBelow below = FindBelow(root + path);
        found[path] = {below.files, below.folders, below.newest};
    }
    ASSERT_EQ(found.size(), 123u);  // the root, d0..d119, empty, deeper
    EXPECT_EQ(std::get<2>(found.at("/empty")), KeptTotals::kNoTime);

    for (const platform::ScanOptions& options : {platform::ScanOptions{}, OnDisk()}) {
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(std::to_string(options.diskUsage) + " " + std::to_string(threads));
            const EngineScan scan = Scan("T:", threads, options);
            ASSERT_TRUE(scan.result.kept);
            EXPECT_EQ(BelowByPath(scan.kept), found);
            // The loose files of the scanned folder alone.
            const platform::KeptListing listing = platform::ListKeptFolder(scan.kept, 0);
            EXPECT_EQ(listing.ownNames, 3u);
            std::int64_t newest = KeptTotals::kNoTime;
            for (int f = 0; f < 3; ++f) {
                struct stat st;
                ASSERT_EQ(::lstat((root + "/loose" + std::to_string(f)).c_str(), &st), 0);
                newest = std::max(newest, std::int64_t(st.st_mtime));
            }
            EXPECT_EQ(listing.ownNewest, newest);
        }
    }

    // A scan file with the times, as the tool that writes them with -e makes it; and one
    // without, which gives none.
    const std::string file = dir / "scan.json";
    ASSERT_EQ(std::system(("ncdu -0 -e -x -o '" + file + "' '" + root + "'").c_str()), 0);
    KeptTotals read;
    formats::NcduScanInfo info;
    std::string error;
    ASSERT_TRUE(formats::ReadNcduExport(file, {}, read, info, error)) << error;
    EXPECT_EQ(BelowByPath(read), found);
    ASSERT_EQ(std::system(("ncdu -0 -x -o '" + file + "' '" + root + "'").c_str()), 0);
    ASSERT_TRUE(formats::ReadNcduExport(file, {}, read, info, error)) << error;
    EXPECT_EQ(std::get<2>(BelowByPath(read).at("")), KeptTotals::kNoTime);
}

TEST_F(EngineTest, KeptTotalsStopAtTheFolderLimit)
{
    MakeRandomTree(root, 50, 2);
    for (const int threads : {1, 0}) {
        const EngineScan all = Scan("T:", threads);
        const std::uint64_t folders = all.result.folders;
        ASSERT_EQ(folders, 50u);
        // The limit is inclusive and leaves out the scanned folder: 50 folders fit a limit of 50.
        EXPECT_TRUE(Scan("T:", threads, {}, folders).result.kept);
        // One too few drops the kept totals altogether rather than leaving a part of the tree.
        const EngineScan over = Scan("T:", threads, {}, folders - 1);
        EXPECT_FALSE(over.result.kept);
        EXPECT_TRUE(over.kept.empty());
        EXPECT_EQ(over.result.branchBytes, all.result.branchBytes);  // the scan itself is whole
    }
}

TEST_F(EngineTest, UnreadableFoldersAreCountedWithTheFirstTwentyPaths)
{
    for (int i = 0; i < 25; ++i) {
        const std::string folder = root + "/lock" + std::to_string(100 + i);
        MakeDirs(folder + "/in");
        MakeFile(folder + "/in/f", 10);
        ::chmod(folder.c_str(), 0);
    }
    MakeDirs(root + "/open/sub");
    MakeFile(root + "/open/sub/f", 10);
    // Held to the end of the test, after every folder has been made and locked.
    const fixture::ActingAsNobody nobody;
    if (!nobody.ok())
        GTEST_SKIP() << "cannot act as user nobody: folder modes do not hold for root";
    for (const int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        const EngineScan scan = Scan("T:", threads);
        // The count goes on past the number of paths kept, so it must not be taken from the length
        // of the list.
        EXPECT_EQ(scan.result.unreadable, 25u);
        ASSERT_EQ(scan.result.unreadablePaths.size(), platform::UnreadableList::kPathsKept);
        for (const std::string& path : scan.result.unreadablePaths)
            EXPECT_TRUE(path.starts_with("T:\\lock")) << path;
        EXPECT_EQ(scan.result.branchBytes, 10u);
        // The 25 locked folders, open and open\sub. The folder in each locked one is never seen.
        EXPECT_EQ(scan.result.folders, 27u);
    }
}

// Stops a scan from another thread and checks that no thread or descriptor outlives Run.
TEST_F(EngineTest, StopMidWalkJoinsEveryWalkerAndKeepsWhatWasSummed)
{
    MakeRandomTree(root, 5000, 9, 4);
    // A full scan gives the bound that a stopped one has to stay below.
    const std::uint64_t total = Scan("T:", 1).result.folders;
    std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first one
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        const int threadsBefore = ThreadCount();
        const int descriptorsBefore = OpenDescriptors();
        platform::ScanEngine engine;
        platform::ScanRequest request{"T:", platform::ListSubFolders({'T', {}}), {}, 4000000, {}};
        request.options.threads = threads;
        ProgressRecorder progress;
        KeptTotals kept;
        platform::ScanResult result;
        // Called before the worker starts, so the wait below begins with the counts at zero.
        engine.Prepare();
        std::thread worker([&] { result = engine.Run(request, progress, &kept); });
        // Waits for the first folder to be counted; a stop before that could leave nothing to
        // expect from the result.
        while (engine.LiveCounts().folders == 0)
            std::this_thread::yield();
        engine.RequestStop();
        // result, progress and kept are written by the worker without a lock, so they may be read
        // only after the join.
        worker.join();
        EXPECT_TRUE(result.stopped);
        EXPECT_GT(result.folders, 0u);
        EXPECT_LT(result.folders, total);
        EXPECT_TRUE(kept.empty());  // a part of the tree is not a tree to drill into
        EXPECT_EQ(engine.LiveCounts().folders, result.folders);
        // A thread joined may still be counted by the kernel for a moment while it is
        // taken down; one left running would stay.
        for (int wait = 0; wait < 100 && ThreadCount() > threadsBefore; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ThreadCount(), threadsBefore);
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    }
}

}  // namespace

// ---- The export written by the scan's walkers

namespace {

// The file below its first line (which holds the time of writing).
std::string ExportBody(const std::string& file)
{
    const std::string text = fixture::ReadBytes(file);
    // Keeps the text from the first line break on; a file without one gives an empty body.
    return text.substr(std::min(text.find('\n'), text.size()));
}

}  // namespace

TEST_F(EngineTest, TheExportIsTheSameFileAtOneTwoAndManyWalkersAndWithinATinyBudget)
{
    MakeRandomTree(root + "/wide", 400, 21, 8);
    MakeDeepChain(root + "/deep", 300);  // past the few descriptors each walker holds
    for (const std::string name : {"quote\"d", "back\\slash", "new\nline", "\x7f\xff\x01raw"}) {
        MakeDirs(root + "/names/" + name);
        MakeFile(root + "/names/" + name + "/" + name, 3);
    }
    ASSERT_EQ(::link((root + "/wide/loose0").c_str(), (root + "/names/linked").c_str()), 0);
    MakeDirs(root + "/odd");
    ASSERT_EQ(::symlink("../wide", (root + "/odd/up").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/odd/fifo").c_str(), 0644), 0);
    MakeDirs(root + "/locked/inside");
    MakeDirs(root + "/listonly/sub");
    MakeFile(root + "/listonly/f", 100);
    ::chmod((root + "/locked").c_str(), 0);
    ::chmod((root + "/listonly").c_str(), 0444);
    MakeDirs(root + "/mnt");
    const TmpfsMount mount(root + "/mnt");
    if (mount.mounted())
        MakeFile(root + "/mnt/f", 5000);

    const std::string out = dir / "out";
    MakeDirs(out);
    ::chmod(out.c_str(), 0777);
    const fixture::ActingAsNobody nobody;  // where it cannot, the folder modes do not bind
    struct Run {
        int threads;
        std::size_t budget;
    };
    std::vector<std::string> bodies;
    std::vector<formats::NcduExportCounts> counts;
    for (const Run run : {Run{1, platform::OrderedOutput::kDefaultBudget},
                          Run{2, platform::OrderedOutput::kDefaultBudget},
                          Run{0, platform::OrderedOutput::kDefaultBudget}, Run{0, 1}, Run{2, 1},
                          Run{0, 16 << 10}}) {
        SCOPED_TRACE(std::to_string(run.threads) + " walkers, budget " +
                     std::to_string(run.budget));
        platform::ScanOptions options;
        options.threads = run.threads;
        const std::string file = out + "/" + std::to_string(bodies.size()) + ".json";
        std::string error;
        formats::NcduExportCounts c;
        ASSERT_TRUE(WriteNcduExport(file, root, options, error, {}, &c, run.budget)) << error;
        bodies.push_back(ExportBody(file));
        counts.push_back(c);
        if (run.budget == 1 && platform::ScanEngine::WalkersFor(run.threads) > 1)
            EXPECT_GT(c.waits, 0u);  // the walkers were held for the writer
        if (run.budget < platform::OrderedOutput::kDefaultBudget && run.threads != 1)
            EXPECT_GT(c.spilled, 0u);  // records waited on disk
    }
    // The records spilled left nothing beside the files.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, bodies.size());
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        EXPECT_TRUE(bodies[i] == bodies[0]) << "export " << i << " differs";
        EXPECT_EQ(counts[i].folders, counts[0].folders);
        EXPECT_EQ(counts[i].files, counts[0].files);
        EXPECT_EQ(counts[i].unreadable, counts[0].unreadable);
    }
    EXPECT_EQ(counts[0].waits, 0u);
    EXPECT_EQ(counts[0].folders, 1 + 401 + 301 + 5 + 1 + 1 + 2 + 1);  // locked: only itself
    if (nobody.ok())
        EXPECT_EQ(counts[0].unreadable, 3u);  // locked, listonly, listonly/sub
    // Names as raw bytes with the format's escapes, the link, the mount point excluded.
    const std::string& body = bodies[0];
    EXPECT_NE(body.find("\"name\":\"quote\\\"d\""), std::string::npos);
    EXPECT_NE(body.find("\"name\":\"back\\\\slash\""), std::string::npos);
    EXPECT_NE(body.find("\"name\":\"new\\nline\""), std::string::npos);
    EXPECT_NE(body.find("\"name\":\"\\u007f\xff\\u0001raw\""), std::string::npos);
    EXPECT_NE(body.find("\"hlnkc\":true,\"nlink\":2"), std::string::npos);
    if (mount.mounted())
        EXPECT_NE(body.find("\"name\":\"mnt\",\"dev\":"), std::string::npos);
    // Tree order: a folder's files, then its sub-folders as listed.
    const std::size_t deep = body.find("\"name\":\"deep\"");
    ASSERT_NE(deep, std::string::npos);
    EXPECT_LT(body.find("\"name\":\"level\"", deep), body.find("\"name\":\"f\"", deep + 200));

    // Stopped while walkers wait at the budget: every walker ends, nothing is left.
    platform::ScanOptions many;
    std::string error;
    const std::string stopped = out + "/stopped.json";
    const auto stop = [](const formats::NcduExportProgress& p) { return p.folders < 50; };
    EXPECT_FALSE(WriteNcduExport(stopped, root, many, error, stop, nullptr, 1));
    EXPECT_EQ(error, "Cancelled");
    EXPECT_NE(::access(stopped.c_str(), F_OK), 0);
}

namespace {

// Keeps what the writer sends out; the test puts each folder's record together itself.
class KeptOutput final : public platform::OrderedFormat {
public:
    std::string written;
    void BeginFolder(std::string&, std::string_view, const struct stat*, Kind) override {}
    void HeaderEnd(std::string&, bool) override {}
    void File(std::string&, const char*, const struct stat*, dev_t) override {}
    void EndFolder(std::string& out) override { out += ']'; }
    bool Write(std::string_view bytes) override
    {
        written.append(bytes);
        return true;
    }
    bool FolderWritten(std::string_view, std::uint64_t, std::uint64_t) override { return true; }
};

// A folder's record as a scan file has it: a line per file.
std::string FolderRecord(int folder, int files)
{
    std::string text = ",\n[{\"name\":\"folder_" + std::to_string(folder) + "\"}";
    for (int f = 0; f < files; ++f)
        text += ",\n{\"name\":\"report_" + std::to_string(f * 37 % 101) +
                ".pdf\",\"asize\":" + std::to_string(f * 7919 % 100003) + "}";
    return text;
}

}  // namespace

TEST_F(EngineTest, RecordsThatWaitForTheirTurnAreHeldPackedPlainOrSpilledAndGoOutAsTheyWere)
{
    // A spill file on a full file system: what cannot go there is held as without one.
    const std::string full = dir / "full";
    MakeDirs(full);
    const TmpfsMount mount(full);
    if (mount.mounted()) {
        std::ofstream filler(full + "/filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 64 && filler; ++i)
            filler.write(block.data(), std::streamsize(block.size()));
    }
    enum class Hold { Packed, Plain, Spilled, SpillFull };
    for (const Hold hold : {Hold::Packed, Hold::Plain, Hold::Spilled, Hold::SpillFull}) {
        SCOPED_TRACE(int(hold));
        if (hold == Hold::SpillFull && !mount.mounted())
            continue;
        KeptOutput format;
        // Spilled: records past a far share of 200 bytes go to the file.
        const bool spill = hold == Hold::Spilled || hold == Hold::SpillFull;
        platform::OrderedOutput order(format, "/r",
                                      spill ? 200 * platform::OrderedOutput::kFarShare
                                            : platform::OrderedOutput::kDefaultBudget);
        if (hold == Hold::Plain)
            order.HoldPlain();
        if (spill) {
            ASSERT_TRUE(order.SpillTo(hold == Hold::Spilled ? dir.path() : full));
        }
        platform::OrderNode& top = order.Root();
        const int files[] = {50, 40, 2, 60};  // the third too short to pack or spill
        platform::MakeChildren(top, 4,
                               [](std::uint32_t i) { return "folder_" + std::to_string(i); });
        std::string records[5];
        records[0] = FolderRecord(0, 3);
        std::string expected = records[0];
        for (int i = 0; i < 4; ++i) {
            records[i + 1] = FolderRecord(i + 1, files[i]);
            expected += records[i + 1] + "]";
        }
        expected += "]";
        const std::size_t large = records[2].size() + records[4].size();
        const std::size_t small = records[3].size(), first = records[0].size();

        order.Complete(top, records[0]);
        EXPECT_TRUE(records[0].empty());  // taken
        ASSERT_TRUE(order.Drain());       // the root went out: the first sub-folder is awaited
        for (const int i : {3, 1, 2})
            order.Complete(top.children[i], records[i + 1]);
        const bool packed = hold == Hold::Packed || hold == Hold::SpillFull;
        EXPECT_EQ(order.Packed(), packed ? 2u : 0u);
        EXPECT_EQ(order.PackedFrom(), packed ? large : 0u);
        EXPECT_EQ(order.Spilled(), hold == Hold::Spilled ? large : 0u);
        if (hold == Hold::Plain)
            EXPECT_EQ(order.PeakHeld(), large + small);
        else if (hold == Hold::Spilled)
            EXPECT_EQ(order.PeakHeld(), std::max(first, small));  // the root waited too
        else
            EXPECT_LT(order.PeakHeld(), large / 2 + 200);
        order.Complete(top.children[0], records[1]);  // awaited: not held, out at once
        ASSERT_TRUE(order.Drain());
        EXPECT_TRUE(order.Finished());
        EXPECT_TRUE(format.written == expected);
    }

    // A spill file cut short under it: the output fails and says why.
    KeptOutput format;
    platform::OrderedOutput order(format, "/r", 1);
    ASSERT_TRUE(order.SpillTo(dir.path()));
    platform::OrderNode& top = order.Root();
    platform::MakeChildren(top, 2, [](std::uint32_t i) { return "f" + std::to_string(i); });
    std::string record = FolderRecord(0, 3);
    order.Complete(top, record);
    ASSERT_TRUE(order.Drain());  // the root, spilled and read back
    const std::uint64_t before = order.Spilled();
    record = FolderRecord(2, 30);
    order.Complete(top.children[1], record);
    ASSERT_EQ(order.Spilled(), before + FolderRecord(2, 30).size());
    bool cut = false;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.starts_with(dir.path() + "/") && target.ends_with(" (deleted)"))
            cut |= ::truncate(fd.path().c_str(), 0) == 0;
    }
    ASSERT_TRUE(cut);
    record = FolderRecord(1, 3);
    order.Complete(top.children[0], record);
    EXPECT_FALSE(order.Drain());
    EXPECT_FALSE(order.Finished());
    EXPECT_EQ(order.FailureReason(), "its temporary file could not be read back: cut short");
}

// Records held plain (the window's scan file) let walkers far ahead of the writer go on to
// the whole budget, not only to its far share; past the budget they are held as always, and
// the folder the writer waits for may be read whatever is held.
TEST_F(EngineTest, PlainRecordsLetWalkersFarAheadTakeTheWholeBudget)
{
    std::mt19937 random(7);
    std::string noise(2000, ' ');  // packing cannot shrink it
    for (char& c : noise)
        c = char(random());
    constexpr std::size_t kBudget = 5000;  // far share 1,000
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain);
        KeptOutput format;
        platform::OrderedOutput order(format, "/r", kBudget);
        if (plain)
            order.HoldPlain();
        platform::OrderNode& top = order.Root();
        platform::MakeChildren(top, 4, [](std::uint32_t i) { return "f" + std::to_string(i); });
        std::string record = FolderRecord(0, 1);
        order.Complete(top, record);
        ASSERT_TRUE(order.Drain());  // the first sub-folder is awaited
        record = noise;
        order.Complete(top.children[3], record);
        EXPECT_EQ(order.PastFarShare(), !plain);
        EXPECT_EQ(order.MayRead(top.children[1]), plain);
        record = noise + noise;
        order.Complete(top.children[2], record);
        EXPECT_FALSE(order.MayRead(top.children[1]));
        EXPECT_TRUE(order.MayRead(top.children[0]));
        for (const int i : {0, 1}) {
            record = FolderRecord(i + 1, 2);
            order.Complete(top.children[i], record);
        }
        ASSERT_TRUE(order.Drain());
        EXPECT_TRUE(order.Finished());
    }
}

TEST_F(EngineTest, OneWalkMakesTheTotalsTheKeptTotalsAndTheScanFile)
{
    MakeRandomTree(root, 300, 31, 6);
    ASSERT_EQ(::link((root + "/loose0").c_str(), (root + "/d0/linked").c_str()), 0);
    std::string error;
    const std::string reference = dir / "reference.json";
    ASSERT_TRUE(WriteNcduExport(reference, root, {}, error)) << error;
    // With a tiny budget the walkers are held for the writer and help each other: the same
    // totals, kept totals and file.
    struct Run {
        int threads;
        std::size_t budget;
    };
    for (const Run run :
         {Run{1, platform::OrderedOutput::kDefaultBudget},
          Run{0, platform::OrderedOutput::kDefaultBudget}, Run{0, 1}, Run{0, 8 << 10}}) {
        const int threads = run.threads;
        SCOPED_TRACE(std::to_string(threads) + " walkers, budget " + std::to_string(run.budget));
        const EngineScan plain = Scan("T:", threads, OnDisk());

        EngineScan both;
        platform::ScanOptions options = OnDisk();
        options.threads = threads;
        const platform::ScanRequest listed{
            "T:", platform::ListSubFolders(platform::BranchPath::Parse("T:"), options), options};
        platform::ScanRequest request = listed;
        formats::NcduScanFile file;
        const std::string out =
            dir / ("both" + std::to_string(threads) + "-" + std::to_string(run.budget) + ".json");
        ASSERT_TRUE(file.Open(out, root, error, {}, run.budget)) << error;
        request.order = &file.Order();
        both.entries = request.entries;
        ProgressRecorder progress;
        platform::ScanEngine engine;
        engine.Prepare();
        both.result = engine.Run(request, progress, &both.kept);
        ASSERT_TRUE(file.Finish(both.result, error)) << error;

        ExpectSameScan(plain, both);
        EXPECT_TRUE(ExportBody(out) == ExportBody(reference));
        EXPECT_EQ(file.Counts().folders, plain.result.folders + 1);
    }
}
