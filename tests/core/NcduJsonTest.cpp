// The scan file other disk-usage tools exchange: what we write, what we read, checked against
// the real ncdu (and gdu when it is installed) and against a plain walk of the same tree.
#include "Fixture.h"
#include "Seeds.h"

#include "document/ExportWalk.h"
#include "formats/NcduJson.h"
#include "kept/KeptLookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

using fixture::MakeDirs;
using fixture::MakeFile;
using fixture::TempDir;
using platform::KeptTotals;

namespace {
// Every text the tests read is a seed for the scan-file fuzz target.
std::string_view Seed(std::string_view text)
{
    // The text comes back unchanged, so the call can wrap an argument in place. The result is a
    // view: the text behind it must outlive its use.
    fixture::KeepSeed("scan-file", text);
    return text;
}
}  // namespace

namespace {

// For paths handed to the shell. They may hold spaces, but not a single quote, which would end the
// quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool HaveProgram(const char* name)
{
    // The shell's own lookup answers through its exit status; name goes in unquoted, so it must be
    // a plain program name.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

using fixture::Capture;

// Runs body in a child process; unprivileged, with no capabilities left, so that permissions
// bind even for root. body's result is the child's exit status.
int RunInChild(const std::function<int()>& body, bool unprivileged = false)
{
    // A forked child inherits unwritten stdio text and could write it a second time, for example
    // into the file a test puts in place of standard output.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // _Exit skips exit handlers and static destructors, so the child does not run cleanup that
    // belongs to the parent. Expectations failing inside body are lost with the child; its status
    // is the only report.
    if (pid == 0 && !unprivileged)
        std::_Exit(body());
    if (pid == 0) {
        // This must come before the capset below, as dropping from the bounding set itself needs a
        // capability. Numbers the kernel does not know merely fail.
        for (int cap = 0; cap < 64; ++cap)
            ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);  // so that programs it starts get none
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface splits the 64 capability bits over two structs. Left at zero,
        // they clear the effective, permitted and inheritable sets; pid 0 means the caller.
        __user_cap_data_struct data[2] = {};
        ::syscall(SYS_capset, &header, data);
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status lies in 0 to 255, so -1 for a child ended by a signal cannot be mistaken for
    // a result of body.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int OpenDescriptors()
{
    int n = 0;
    // F_GETFD fails on a closed number, so each open one adds 1. Descriptors numbered 4096 or
    // higher would not be counted.
    for (int fd = 0; fd < 4096; ++fd)
        n += ::fcntl(fd, F_GETFD) != -1;
    return n;
}

// A tmpfs on a folder for as long as the object lives, where this process may mount.
class TmpfsMount {
public:
    explicit TmpfsMount(std::string path) : m_path(std::move(path))
    {
        // Mounting needs privileges, so failure is an ordinary outcome: mounted() then tells the
        // tests to leave out what depends on a second file system.
        m_mounted = ::mount("tallymap-test", m_path.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount(m_path.c_str());
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// Every entry of a parsed export by its path below the root (names joined with '/'; the
// root is ""), with each fact the file gives.
struct Recorder final : formats::NcduSink {
    void BeginFolder(const formats::NcduEntry& e) override
    {
        // The path is taken before the name is pushed: with names still empty it is "", which
        // marks the root, and otherwise the folder must not appear as its own parent.
        const std::string path = Path(e.name);
        names.emplace_back(e.name);
        Record(path, "folder", e);
    }
    void EndFolder() override { names.pop_back(); }
    void Entry(const formats::NcduEntry& e) override { Record(Path(e.name), "entry", e); }

    std::string Path(std::string_view name) const
    {
        if (names.empty())
            return "";
        std::string path;
        // Starts at 1 to leave out the root's name: with "/r" and "sub" open, entry "f" becomes
        // "sub/f".
        for (std::size_t i = 1; i < names.size(); ++i)
            path += names[i] + "/";
        return path + std::string(name);
    }
    void Record(const std::string& path, const char* kind, const formats::NcduEntry& e)
    {
        std::ostringstream facts;
        facts << kind << " asize=" << e.asize << " dsize=" << e.dsize << " dev=" << e.dev;
        // The inode is written only when the file gave one, so a missing number and a number of 0
        // stay different facts.
        if (e.hasIno)
            facts << " ino=" << e.ino;
        facts << " nlink=" << e.nlink << (e.hlnkc ? " hlnkc" : "")
              << (e.readError ? " read_error" : "") << (e.notreg ? " notreg" : "");
        if (!e.excluded.empty())
            facts << " excluded=" << e.excluded;
        // A path may occur once. Exports with two folders of one name therefore cannot go through
        // this recorder without failing the test.
        EXPECT_TRUE(entries.emplace(path, facts.str()).second) << "twice: " << path;
    }

    std::vector<std::string> names;
    std::map<std::string, std::string> entries;
};

std::map<std::string, std::string> Entries(const std::string& file)
{
    Recorder recorder;
    formats::NcduScanInfo info;
    std::string error;
    // The temporary string from ReadBytes lives until the end of this full expression, which
    // covers the whole parse of the view on it. The recorder copies what it keeps.
    EXPECT_TRUE(formats::ParseNcduExportText(Seed(fixture::ReadBytes(file)), recorder, info, error))
        << error;
    return recorder.entries;
}

// Per-folder totals by path below the root, as a plain recursive walk finds them.
struct Totals {
    // below includes own and what the sub-folders hold; files counts the same range as below.
    // flags takes the bits of KeptTotals, so results of both kinds compare directly.
    std::uint64_t below = 0, own = 0, files = 0;
    std::uint32_t flags = 0;
    bool operator==(const Totals&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Totals& t)
{
    return os << "{below " << t.below << ", own " << t.own << ", files " << t.files << ", flags "
              << t.flags << "}";
}
using TotalsByPath = std::map<std::string, Totals>;

struct WalkRule {
    bool diskUsage = false;
    bool skipDotFolders = false;
};

// A file with several links, on disk: the folders its names lie in, and its bytes.
struct LinkedFile {
    std::set<std::string> folders;
    std::uint64_t bytes = 0;
};

void ReferenceWalk(const std::string& native, const std::string& key, dev_t dev,
                   const WalkRule& rule, std::map<std::pair<dev_t, ino_t>, LinkedFile>& linked,
                   TotalsByPath& out)
{
    Totals& me = out[key];
    // On disk a folder's own blocks count, as du counts them.
    struct stat self;
    if (rule.diskUsage && ::lstat(native.c_str(), &self) == 0) {
        me.own += std::uint64_t(self.st_blocks) * 512;
        me.below += std::uint64_t(self.st_blocks) * 512;
    }
    std::vector<std::pair<std::string, struct stat>> listing;
    if (DIR* dir = ::opendir(native.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            struct stat st;
            if (name != "." && name != ".." && ::lstat((native + "/" + name).c_str(), &st) == 0)
                listing.emplace_back(name, st);
        }
        ::closedir(dir);
    }
    for (const auto& [name, st] : listing) {
        if (!S_ISDIR(st.st_mode)) {
            if (rule.diskUsage && st.st_nlink > 1) {
                LinkedFile& file = linked[{st.st_dev, st.st_ino}];
                file.folders.insert(key);
                file.bytes = std::uint64_t(st.st_blocks) * 512;
                continue;
            }
            const std::uint64_t size =
                rule.diskUsage ? std::uint64_t(st.st_blocks) * 512 : st.st_size;
            me.own += size;
            me.below += size;
            ++me.files;
            continue;
        }
        if (rule.skipDotFolders && name[0] == '.')
            continue;
        const std::string childKey = key.empty() ? name : key + "/" + name;
        if (st.st_dev != dev) {
            out[childKey].flags = KeptTotals::kOtherFileSystem;
            continue;
        }
        ReferenceWalk(native + "/" + name, childKey, dev, rule, linked, out);
        me.below += out[childKey].below;
        me.files += out[childKey].files;
    }
}

// Whether folder a is b or lies below it.
bool Within(const std::string& a, const std::string& b)
{
    // The slash keeps "ab" from counting as below "a". An empty b is the root, which contains
    // every path.
    return b.empty() || a == b || a.rfind(b + "/", 0) == 0;
}

// Per-folder totals by path below the root, as a plain recursive walk finds them. On disk a
// file with several links counts once in each folder that holds a name of it, and in a
// folder's own bytes when no folder below holds one.
TotalsByPath Reference(const std::string& root, const WalkRule& rule)
{
    struct stat st;
    EXPECT_EQ(::stat(root.c_str(), &st), 0);
    std::map<std::pair<dev_t, ino_t>, LinkedFile> linked;
    TotalsByPath out;
    ReferenceWalk(root, "", st.st_dev, rule, linked, out);
    // Say a file has names in "sub" and "sub/deep". The root, "sub" and "sub/deep" each gain its
    // bytes and one file, once. Its own bytes go to "sub/deep" alone, because "sub" has a name
    // further down.
    for (const auto& [id, file] : linked) {
        for (auto& [path, totals] : out) {
            bool holds = false, below = false;
            for (const std::string& folder : file.folders) {
                holds |= Within(folder, path);
                below |= folder != path && Within(folder, path);
            }
            if (holds) {
                totals.below += file.bytes;
                ++totals.files;
            }
            // Both names in one folder, as with "written" and "written-again" in the root, still
            // give that folder the bytes as its own: nothing below it holds a name.
            if (file.folders.count(path) && !below)
                totals.own += file.bytes;
        }
    }
    return out;
}

TotalsByPath ByPath(const KeptTotals& kept)
{
    TotalsByPath out;
    // Climbs the parent links from each folder and puts names in front until it meets the one
    // without a parent. That one, the root, gets the key "", as in the reference walk.
    for (std::uint32_t i = 0; i < kept.folders.size(); ++i) {
        std::string key;
        for (std::uint32_t f = i; kept.folders[f].parent != KeptTotals::kNone;
             f = kept.folders[f].parent)
            key = std::string(kept.Name(f)) + (key.empty() ? "" : "/" + key);
        const KeptTotals::Folder& folder = kept.folders[i];
        // Two folders of one name in the same parent would share a key, so such a file fails here.
        EXPECT_TRUE(out.emplace(key, Totals{folder.bytesBelow, folder.ownBytes, folder.filesBelow,
                                            folder.flags})
                        .second)
            << "twice: " << key;
    }
    return out;
}

TotalsByPath Read(const std::string& file, const WalkRule& rule, std::string* rootPath = nullptr)
{
    platform::ScanOptions options;
    options.diskUsage = rule.diskUsage;
    options.skipDotFolders = rule.skipDotFolders;
    KeptTotals kept;
    formats::NcduScanInfo info;
    std::string error;
    // Called just to keep the bytes; the reader below opens the file itself. Compressed files are
    // kept in their packed form.
    Seed(fixture::ReadBytes(file));
    // A function that returns a value cannot use ASSERT, so after a failed read the caller goes on
    // to compare whatever kept holds.
    EXPECT_TRUE(formats::ReadNcduExport(file, options, kept, info, error)) << error;
    if (rootPath)
        *rootPath = info.rootPath;
    return ByPath(kept);
}

void ExpectSameTotals(const TotalsByPath& read, const TotalsByPath& expected)
{
    // Goes through the expected folders for missing or differing ones; the second loop goes the
    // other way, since an extra folder would not show up here.
    for (const auto& [path, totals] : expected) {
        const auto it = read.find(path);
        if (it == read.end())
            ADD_FAILURE() << "missing folder " << path;
        else
            EXPECT_EQ(it->second, totals) << "folder \"" << path << "\"";
    }
    for (const auto& [path, totals] : read)
        EXPECT_TRUE(expected.count(path)) << "extra folder " << path;
}

// Names that are not valid UTF-8 or need escapes, as folder and file names.
const std::vector<std::string> kAwkwardNames = {
    "bad\xff\xfeutf8", "\xc3(",           "over\xe0\x80\xaflong",  "sur\xed\xa0\x80x", "q\"uote",
    "back\\slash",     "ctl\x01\x1f\x7f", "tab\tnl\ncr\rbs\bff\f", "\xc3\xbcn\xc3\xaf"};

// Everything a scan meets: sparse and written files, links of both kinds, a FIFO, dot-names,
// awkward names, an empty folder, a folder that cannot be read and, where this process may
// mount, a mount point.
class InteropTree {
public:
    InteropTree() : root(dir / "tree")
    {
        MakeDirs(root + "/sub/deep");
        MakeDirs(root + "/empty");
        MakeDirs(root + "/.git/objects");
        MakeDirs(root + "/locked");
        MakeDirs(root + "/mnt");
        fixture::WriteBytes(root + "/written", std::string(10000, 'x'));  // takes blocks
        MakeFile(root + "/sparse", 5000000);                              // takes none
        fixture::WriteBytes(root + "/sub/deep/f", "data");
        fixture::WriteBytes(root + "/sub/linked", "hard linked");
        ::link((root + "/sub/linked").c_str(), (root + "/sub/deep/other-name").c_str());
        ::link((root + "/written").c_str(), (root + "/written-again").c_str());
        ::symlink("written", (root + "/symlink").c_str());
        ::mkfifo((root + "/fifo").c_str(), 0644);
        MakeFile(root + "/.profile", 20);
        MakeFile(root + "/.git/objects/pack", 1000000);
        // Each name is tried as a file in the root and as a folder under sub with a file inside,
        // so escaping is tested both at the end and in the middle of a path. The size is the
        // name's length in bytes.
        for (const std::string& name : kAwkwardNames) {
            MakeFile(root + "/" + name, name.size());
            MakeDirs(root + "/sub/" + name);
            MakeFile(root + "/sub/" + name + "/inside", 7);
        }
        ::chmod((root + "/locked").c_str(), 0);
        // The mount comes after the folder is made, and the file in it is made only on a real
        // mount. Otherwise it would be an ordinary file of the tree and change the totals.
        mount = std::make_unique<TmpfsMount>(root + "/mnt");
        if (mount->mounted())
            MakeFile(root + "/mnt/on-tmpfs", 50000);
    }

    // What the folders hold read back, as the plain walk finds them; it reads the locked
    // folder (empty) as root does, so its mark is added here.
    TotalsByPath Expected(const WalkRule& rule, bool lockedUnreadable) const
    {
        TotalsByPath totals = Reference(root, rule);
        if (lockedUnreadable)
            totals["locked"].flags |= KeptTotals::kUnreadable;
        return totals;
    }

    // Member order counts. root is built from dir, and destruction runs backwards, so the tmpfs is
    // unmounted before dir removes the tree.
    TempDir dir;
    std::string root;
    std::unique_ptr<TmpfsMount> mount;
};

// Our export and ncdu's of the same tree, both made without privileges; tells whether the
// locked folder really was out of reach.
bool ExportBoth(const InteropTree& tree, const std::string& ours, const std::string& theirs,
                const platform::ScanOptions& options = {})
{
    const int status = RunInChild(
        [&] {
            std::string error;
            if (!WriteNcduExport(ours, tree.root, options, error))
                return 1;
            if (std::system(
                    ("ncdu -x -0 -o " + Quoted(theirs) + " " + Quoted(tree.root)).c_str()) != 0)
                return 2;
            const int fd = ::open((tree.root + "/locked").c_str(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0)
                ::close(fd);
            return fd < 0 ? 0 : 10;
        },
        true);
    EXPECT_TRUE(status == 0 || status == 10) << "export failed: " << status;
    return status == 0;
}

class NcduInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveProgram("ncdu"))
            GTEST_SKIP() << "ncdu is not installed (scripts/install-deps installs it)";
    }
};

TEST_F(NcduInteropTest, OurExportIsNcdusOwnEntryForEntryAndNcduReadsItBackUnchanged)
{
    InteropTree tree;
    // The exports lie beside the tree, not in it, so neither tool finds its own output while
    // walking.
    const std::string ours = tree.dir / "ours.json", theirs = tree.dir / "ncdu.json";
    const bool locked = ExportBoth(tree, ours, theirs);

    const auto ourEntries = Entries(ours);
    // Both maps are keyed by path, so the order in which the tools list a folder plays no part
    // here.
    EXPECT_EQ(ourEntries, Entries(theirs));
    EXPECT_NE(ourEntries.at("fifo").find("notreg"), std::string::npos);
    EXPECT_NE(ourEntries.at("written-again").find(" nlink=2 hlnkc"), std::string::npos);
    if (locked) {
        EXPECT_NE(ourEntries.at("locked").find("read_error"), std::string::npos);
    }
    if (tree.mount->mounted()) {
        EXPECT_NE(ourEntries.at("mnt").find("excluded=othfs"), std::string::npos);
        EXPECT_FALSE(ourEntries.count("mnt/on-tmpfs"));
    }
    for (const std::string& name : kAwkwardNames) {
        // Two exports that both lacked a name would still be equal, so each awkward name is looked
        // up on its own.
        EXPECT_TRUE(ourEntries.count(name)) << name;
        EXPECT_TRUE(ourEntries.count("sub/" + name + "/inside")) << name;
    }

    // ncdu's own export of what it read from ours: the same bytes below the header line,
    // but that ncdu 1.x writes every exclusion it read back as "pattern" (its own too).
    std::string text = fixture::ReadBytes(ours);
    EXPECT_EQ(text.rfind("[1,2,{\"progname\":\"tallymap\",", 0), 0u);
    // ncdu reads our file with -f and writes it out again with "-o -", without scanning the disk.
    const auto again = Capture("ncdu -0 -f " + Quoted(ours) + " -o -");
    ASSERT_TRUE(again);
    const std::string othfs = "\"excluded\":\"othfs\"";
    // The new text does not contain the one searched for, so each round leaves one match fewer and
    // the loop ends.
    for (std::size_t at; (at = text.find(othfs)) != std::string::npos;)
        text.replace(at, othfs.size(), "\"excluded\":\"pattern\"");
    // The comparison starts at the first line break, as the first line names the program that
    // wrote the file and so must differ.
    EXPECT_EQ(again->substr(again->find('\n')), text.substr(text.find('\n')));
}

TEST_F(NcduInteropTest, ExportsOfEitherToolOpenWithTheTotalsOfAPlainWalk)
{
    InteropTree tree;
    const std::string ours = tree.dir / "ours.json", theirs = tree.dir / "ncdu.json";
    const bool locked = ExportBoth(tree, ours, theirs);

    for (const bool diskUsage : {false, true}) {
        SCOPED_TRACE(diskUsage ? "space on disk" : "byte sizes");
        std::string rootPath;
        // WalkRule takes diskUsage first, so {diskUsage} leaves the dot rule off. The same
        // expected totals serve both files, whichever tool wrote them.
        ExpectSameTotals(Read(theirs, {diskUsage}, &rootPath), tree.Expected({diskUsage}, locked));
        EXPECT_EQ(rootPath, tree.root);
        ExpectSameTotals(Read(ours, {diskUsage}, &rootPath), tree.Expected({diskUsage}, locked));
        EXPECT_EQ(rootPath, tree.root);
    }
    const TotalsByPath bytes = Read(ours, {});
    EXPECT_EQ(bytes.at("").below, tree.Expected({}, locked).at("").below);
    EXPECT_GT(bytes.at(".git").below, 0u);  // dot-folders are taken by default
    EXPECT_EQ(bytes.at("locked").flags, locked ? KeptTotals::kUnreadable : 0u);
    if (tree.mount->mounted()) {
        EXPECT_EQ(bytes.at("mnt"), (Totals{0, 0, 0, KeptTotals::kOtherFileSystem}));
    }

    // The literal dot rule, writing and reading: the dot-folder is neither in the file nor
    // in the totals read from ncdu's file, whose export has it.
    platform::ScanOptions literal;
    literal.skipDotFolders = true;
    const std::string dotless = tree.dir / "dotless.json";
    // This also writes ncdu's file anew. ncdu knows nothing of the option, so its file still holds
    // the dot-folder, which the reading side has to leave out below.
    ExportBoth(tree, dotless, theirs, literal);
    EXPECT_FALSE(Entries(dotless).count(".git"));
    EXPECT_TRUE(Entries(dotless).count(".profile"));
    const TotalsByPath expected = tree.Expected({false, true}, locked);
    EXPECT_FALSE(expected.count(".git"));
    ExpectSameTotals(Read(theirs, {false, true}), expected);
    // Read without the dot rule: the totals can match only if the folder was already left out in
    // writing.
    ExpectSameTotals(Read(dotless, {}), expected);
}

TEST_F(NcduInteropTest, ADeepTreeKeepsFewDescriptorsAndSurvivesTheRoundTrip)
{
    TempDir dir;
    std::string deepest = dir / "deep";
    for (int i = 0; i < 150; ++i)
        deepest += "/level" + std::to_string(i % 7);
    MakeDirs(deepest);
    MakeFile(deepest + "/bottom", 123);
    MakeFile(dir / "deep/level0/top", 1);
    MakeDirs(dir / "deep/level0/sibling");  // taken after the deep chain is done

    const int before = OpenDescriptors();
    int most = 0;
    std::uint64_t calls = 0;
    const auto progress = [&](const formats::NcduExportProgress& p) {
        most = std::max(most, OpenDescriptors());
        ++calls;
        return p.folders > 0;
    };
    std::string error;
    formats::NcduExportCounts counts;
    const std::string file = dir / "deep.json";
    ASSERT_TRUE(WriteNcduExport(file, dir / "deep", {}, error, progress, &counts)) << error;
    EXPECT_LE(most - before, 64 + 2);  // the walk's descriptors, the file and the listing
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(counts.folders, 152u);
    EXPECT_EQ(counts.files, 2u);
    EXPECT_EQ(calls, counts.folders);

    const TotalsByPath read = Read(file, {});
    EXPECT_EQ(read.size(), 152u);
    EXPECT_EQ(read.at(""), (Totals{124, 0, 2, 0}));
    EXPECT_EQ(read.at("level0"), (Totals{124, 1, 2, 0}));
    EXPECT_TRUE(read.count("level0/sibling"));

    const auto again = Capture("ncdu -0 -f " + Quoted(file) + " -o -");
    ASSERT_TRUE(again);
    const std::string text = fixture::ReadBytes(file);
    EXPECT_EQ(again->substr(again->find('\n')), text.substr(text.find('\n')));
}

TEST_F(NcduInteropTest, AFolderThatListsButCannotBeEnteredIsMarkedAsTheWalkMarksIt)
{
    TempDir dir;
    MakeDirs(dir / "tree/nox/inner");
    MakeFile(dir / "tree/nox/f", 5);
    MakeFile(dir / "tree/g", 7);
    ::chmod((dir / "tree/nox").c_str(), 0644);  // names can be read, nothing looked at
    const std::string file = dir / "ours.json";
    const int status = RunInChild(
        [&] {
            std::string error;
            formats::NcduExportCounts counts;
            if (!WriteNcduExport(file, dir / "tree", {}, error, {}, &counts))
                return 1;
            return ::access((dir / "tree/nox/f").c_str(), F_OK) == 0 ? 10 : int(counts.unreadable);
        },
        true);
    if (status == 10)
        GTEST_SKIP() << "permissions do not bind here";
    EXPECT_EQ(status, 2);  // nox, and inner that cannot be opened
    const TotalsByPath read = Read(file, {});
    EXPECT_EQ(read.at(""), (Totals{7, 7, 1, 0}));
    EXPECT_EQ(read.at("nox"), (Totals{0, 0, 0, KeptTotals::kUnreadable}));
    EXPECT_EQ(read.at("nox/inner"), (Totals{0, 0, 0, KeptTotals::kUnreadable}));
    EXPECT_TRUE(Capture("ncdu -0 -f " + Quoted(file) + " -o /dev/null"));
}

TEST(GduInteropTest, GduExportOpensWithTheTotalsOfAPlainWalk)
{
    if (!HaveProgram("gdu"))
        GTEST_SKIP() << "gdu is not installed";
    // gdu writes names that are not valid UTF-8 as U+FFFD, so this tree has none.
    TempDir dir;
    const std::string root = dir / "tree";
    MakeDirs(root + "/a/b/c");
    MakeDirs(root + "/empty");
    fixture::WriteBytes(root + "/a/written", std::string(3000, 'y'));
    MakeFile(root + "/a/b/sparse", 7777777);
    MakeFile(root + "/a/b/c/q\"uote back\\slash tab\t\x01 \xc3\xbc", 5);
    ::symlink("a/written", (root + "/symlink").c_str());
    ::link((root + "/a/written").c_str(), (root + "/a/b/c/again").c_str());
    const std::string file = dir / "gdu.json";
    ASSERT_EQ(
        std::system(("gdu -n -x -o " + Quoted(file) + " " + Quoted(root) + " >/dev/null").c_str()),
        0);
    std::string rootPath;
    // By byte sizes, so the linked file counts at both names: 3000 twice, 7777777, 5 and 9 for the
    // link's own text "a/written" make 7783791 in 5 files.
    ExpectSameTotals(Read(file, {}, &rootPath), Reference(root, {}));
    EXPECT_EQ(rootPath, root);
}

// ---- Compressed scan files

bool StartsWith(const std::string& file, std::string_view magic)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return fixture::ReadBytes(file).rfind(magic, 0) == 0;
}
constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::string_view kZstdMagic = "\x28\xb5\x2f\xfd";

// gzip and zstd files, by the tools and by our own writer, read as the plain file does; what
// they are is told by their first bytes, so the names here say otherwise.
TEST_F(NcduInteropTest, CompressedFilesOfEveryWriterReadAsThePlainOne)
{
    ASSERT_TRUE(HaveProgram("zstd")) << "zstd is not installed (scripts/install-deps installs it)";
    InteropTree tree;
    const std::string ours = tree.dir / "ours.json", theirs = tree.dir / "ncdu.json";
    ExportBoth(tree, ours, theirs);
    const std::string byGzip = tree.dir / "gzip-made.zst", byZstd = tree.dir / "zstd-made.json";
    ASSERT_EQ(std::system(("gzip -c " + Quoted(theirs) + " >" + Quoted(byGzip)).c_str()), 0);
    ASSERT_EQ(std::system(("zstd -q -c " + Quoted(theirs) + " >" + Quoted(byZstd)).c_str()), 0);
    const std::string ourGzip = tree.dir / "ours.json.gz", ourZstd = tree.dir / "ours.json.zst";
    // Without privileges, as the plain ones were made.
    ASSERT_EQ(RunInChild(
                  [&] {
                      std::string error;
                      return WriteNcduExport(ourGzip, tree.root, {}, error) &&
                                     WriteNcduExport(ourZstd, tree.root, {}, error)
                                 ? 0
                                 : 1;
                  },
                  true),
              0);
    EXPECT_TRUE(StartsWith(ourGzip, kGzipMagic));
    EXPECT_TRUE(StartsWith(ourZstd, kZstdMagic));

    for (const bool diskUsage : {false, true}) {
        SCOPED_TRACE(diskUsage ? "space on disk" : "byte sizes");
        const TotalsByPath plain = Read(theirs, {diskUsage});
        ASSERT_FALSE(plain.empty());
        for (const std::string& file : {byGzip, byZstd, ourGzip, ourZstd}) {
            SCOPED_TRACE(file);
            EXPECT_EQ(Read(file, {diskUsage}), plain);
        }
    }
    // The tools unpack ours to what the plain export holds.
    for (const auto& [file, tool] : {std::pair{ourGzip, "gzip"}, std::pair{ourZstd, "zstd"}}) {
        const auto text = Capture(std::string(tool) + " -dc " + Quoted(file));
        ASSERT_TRUE(text) << tool;
        fixture::WriteBytes(tree.dir / "unpacked.json", *text);
        EXPECT_EQ(Entries(tree.dir / "unpacked.json"), Entries(ours)) << tool;
    }
}

// ncdu 2 compresses its export with -c (zstd); ncdu 1 has no such option.
TEST_F(NcduInteropTest, NcdusOwnCompressedExportReadsAsItsPlainOne)
{
    const auto help = Capture("ncdu --help 2>&1");
    // The help text decides, not a version number. An ncdu whose help fails counts as one without
    // the option.
    if (!help || help->find("--compress") == std::string::npos)
        GTEST_SKIP() << "the installed ncdu cannot compress its export (ncdu 2 can, with -c)";
    InteropTree tree;
    const std::string plain = tree.dir / "plain.json", packed = tree.dir / "packed.json";
    ASSERT_EQ(std::system(("ncdu -x -0 -o " + Quoted(plain) + " " + Quoted(tree.root)).c_str()), 0);
    ASSERT_EQ(std::system(("ncdu -x -0 -c -o " + Quoted(packed) + " " + Quoted(tree.root)).c_str()),
              0);
    EXPECT_TRUE(StartsWith(packed, kZstdMagic));
    EXPECT_EQ(Read(packed, {}), Read(plain, {}));
}

// A compressed file cut short or damaged is refused with what is wrong, and nothing read.
TEST(NcduCompressedTest, ACutOrDamagedFileIsRefusedWithNoFigures)
{
    ASSERT_TRUE(HaveProgram("zstd")) << "zstd is not installed (scripts/install-deps installs it)";
    TempDir dir;
    std::string text = "[1,2,{},[{\"name\":\"/r\"}";
    // Twenty thousand folders with one file each. The sizes jump about, for instance 2944 for i =
    // 13 (102947 less 100003), so the text does not pack down to almost nothing.
    for (int i = 0; i < 20000; ++i)
        text += ",[{\"name\":\"d" + std::to_string(i) +
                "\"},{\"name\":\"f\",\"asize\":" + std::to_string(i * 7919 % 100003) + "}]";
    text += "]]";
    const std::string plain = dir / "plain.json";
    fixture::WriteBytes(plain, text);
    const struct Case {
        const char* tool;
        bool cut;  // else a byte in the middle flipped
        const char* says;
    } cases[] = {
        {"gzip", true, "the compressed data ends before its end mark"},
        {"zstd", true, "the compressed data ends before its end mark"},
        {"gzip", false, "the compressed data is damaged"},
        {"zstd", false, "the compressed data is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + (c.cut ? " cut" : " damaged"));
        auto bytes = Capture(std::string(c.tool) + " -c " + Quoted(plain));
        // The size check makes sure that the middle, where the file is cut or changed, lies well
        // inside the data and not in the format's header.
        ASSERT_TRUE(bytes && bytes->size() > 1000);
        if (c.cut)
            bytes->resize(bytes->size() / 2);
        else
            (*bytes)[bytes->size() / 2] ^= 0x55;
        // The name has no ending that could hint at a format, so the first bytes alone tell it.
        const std::string file = dir / "bad";
        fixture::WriteBytes(file, *bytes);
        KeptTotals kept;
        formats::NcduScanInfo info;
        std::string error;
        EXPECT_FALSE(formats::ReadNcduExport(file, {}, kept, info, error));
        // Only the start of the message is fixed; the reader may add more after it.
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
        // Half of the file could be unpacked and parsed before the fault shows, yet none of those
        // folders may remain.
        EXPECT_TRUE(kept.folders.empty());
        EXPECT_TRUE(info.rootPath.empty());
    }
}

// A compressed file of 100,000 or of 1,000,000 files reads in the same little memory: a
// child whose address space may grow by less than the plain text reads both.
TEST(NcduCompressedTest, MemoryStaysFlatFromATenthOfAMillionFilesToAMillion)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators reserve address space of their own";
#endif
    ASSERT_TRUE(HaveProgram("zstd")) << "zstd is not installed (scripts/install-deps installs it)";
    // 24 MiB. The reader must manage with this much new address space for either file.
    constexpr rlim_t kMargin = 24u << 20;
    TempDir dir;
    // Ten folders of files with long names; the plain text of the large one is about 60 MB.
    const auto write = [&](const std::string& file, const char* tool, int files) {
        // The packer reads the text from this pipe, so the full plain text never exists in memory
        // or on disk.
        FILE* out = ::popen((std::string(tool) + " -c >" + Quoted(file)).c_str(), "w");
        // 0 stands for failure, here and when the packer ends badly; the caller asserts more than
        // 0.
        if (!out)
            return std::uint64_t(0);
        std::uint64_t plainBytes = 0;
        const auto put = [&](const std::string& s) {
            plainBytes += s.size();
            std::fwrite(s.data(), 1, s.size(), out);
        };
        put("[1,2,{},[{\"name\":\"/big\"}");
        for (int d = 0; d < 10; ++d) {
            put(",[{\"name\":\"folder" + std::to_string(d) + "\"}");
            std::string chunk;
            // Both counts divide by 10, so the ten folders together hold exactly files entries.
            for (int f = 0; f < files / 10; ++f) {
                chunk += ",{\"name\":\"a-file-with-a-fairly-long-name-" + std::to_string(f) +
                         "\",\"asize\":10}";
                // Passing the text on in pieces of about 1 MiB keeps this process small, and the
                // child starts from its size.
                if (chunk.size() > (1 << 20)) {
                    put(chunk);
                    chunk.clear();
                }
            }
            put(chunk + "]");
        }
        put("]]");
        return ::pclose(out) == 0 ? plainBytes : 0;
    };
    for (const char* tool : {"gzip -1", "zstd -q"}) {
        SCOPED_TRACE(tool);
        for (const int files : {100000, 1000000}) {
            const std::string file = dir / "big";
            const std::uint64_t plainBytes = write(file, tool, files);
            ASSERT_GT(plainBytes, 0u);
            // The large text must exceed twice the margin, 48 MiB. Otherwise a reader that loaded
            // all of it might still pass.
            if (files == 1000000)
                ASSERT_GT(plainBytes, 2 * std::uint64_t(kMargin));
            // A limit on address space cannot safely be set on the test process itself, so it
            // lives and dies with a child. Status 1 is a failed read, 2 wrong figures, 3 a limit
            // that could not be set.
            const int status = RunInChild([&] {
                long pages = 0;
                if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                    if (std::fscanf(statm, "%ld", &pages) != 1)
                        pages = 0;
                    std::fclose(statm);
                }
                // The first number in statm is the whole address space in pages. The limit is what
                // the child already has plus the margin, so it bounds growth alone.
                const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + kMargin;
                const rlimit rl{limit, limit};
                if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0)
                    return 3;
                KeptTotals kept;
                formats::NcduScanInfo info;
                std::string error;
                if (!formats::ReadNcduExport(file, {}, kept, info, error))
                    return 1;
                // The root and ten folders make 11. Each file has 10 bytes, so a million of them
                // give 10000000 below the root.
                return kept.folders.size() == 11 && kept.folders[0].filesBelow == unsigned(files) &&
                               kept.folders[0].bytesBelow == 10u * unsigned(files)
                           ? 0
                           : 2;
            });
            EXPECT_EQ(status, 0) << files << " files";
        }
    }
}

// ---- Reading what any writer may put there

TEST(NcduReadTest, MeasuresAndMarksAsTheLiveScanDoes)
{
    // Two names of one file (ino 7 on dev 1), a file of the same ino on another device, a
    // gdu-style link mark without nlink, an excluded pattern, a name that could not be
    // looked at (its folder counts as not fully read), mount points in both forms, an
    // unreadable folder, a dot-folder and folders' own sizes.
    const std::string text =
        "[1,2,{\"progname\":\"x\",\"timestamp\":1700000000,\"extra\":{\"a\":[1,2.5e3,null]}},\n"
        "[{\"name\":\"/data\",\"asize\":4096,\"dsize\":4096,\"dev\":1},\n"
        " {\"name\":\"one\",\"asize\":100,\"dsize\":4096,\"ino\":7,\"hlnkc\":true,\"nlink\":2},\n"
        " {\"name\":\"link\",\"asize\":4,\"notreg\":true},\n"
        " {\"name\":\"pattern\",\"excluded\":\"pattern\"},\n"
        " {\"name\":\"vanished\",\"read_error\":true},\n"
        " {\"name\":\"kern\",\"excluded\":\"kernfs\"},\n"
        " [{\"name\":\"a\",\"asize\":4096,\"dsize\":8192,\"unknown\":\"x\"},\n"
        "  {\"name\":\"two\",\"asize\":100,\"dsize\":4096,\"ino\":7,\"hlnkc\":true,\"nlink\":2},\n"
        "  {\"name\":\"gdu1\",\"asize\":10,\"dsize\":512,\"ino\":9,\"hlnkc\":true},\n"
        "  {\"name\":\"gdu2\",\"asize\":10,\"dsize\":512,\"ino\":9,\"hlnkc\":true}],\n"
        " [{\"name\":\"other\",\"dev\":2},\n"
        "  {\"name\":\"same-ino\",\"asize\":100,\"dsize\":4096,\"ino\":7,\"nlink\":2}],\n"
        " [{\"name\":\"mnt\",\"dev\":3,\"excluded\":\"othfs\"}],\n"
        " [{\"name\":\"locked\",\"asize\":4096,\"read_error\":true}],\n"
        " [{\"name\":\".cache\"},{\"name\":\"big\",\"asize\":1000000,\"dsize\":1000000}]\n"
        "]]\n";
    struct Case {
        platform::ScanOptions options;
        TotalsByPath expected;
    };
    const std::uint32_t other = KeptTotals::kOtherFileSystem, unreadable = KeptTotals::kUnreadable;
    const Case cases[] = {
        {{false, false, 0},
         {{"", {1000324, 104, 7, unreadable}},
          {"kern", {0, 0, 0, other}},
          {"a", {120, 120, 3, 0}},
          {"other", {100, 100, 1, 0}},
          {"mnt", {0, 0, 0, other}},
          {"locked", {0, 0, 0, unreadable}},
          {".cache", {1000000, 1000000, 1, 0}}}},
        // Space on disk: ino 7 on dev 1 once in the root and once in a, not in the root's own
        // bytes (a name lies below it); ino 9 once; the folders' own blocks among their own.
        {{false, true, 0},
         {{"", {1020992, 4096, 5, unreadable}},
          {"kern", {0, 0, 0, other}},
          {"a", {12800, 12800, 2, 0}},
          {"other", {4096, 4096, 1, 0}},
          {"mnt", {0, 0, 0, other}},
          {"locked", {0, 0, 0, unreadable}},
          {".cache", {1000000, 1000000, 1, 0}}}},
        {{true, false, 0},
         {{"", {324, 104, 6, unreadable}},
          {"kern", {0, 0, 0, other}},
          {"a", {120, 120, 3, 0}},
          {"other", {100, 100, 1, 0}},
          {"mnt", {0, 0, 0, other}},
          {"locked", {0, 0, 0, unreadable}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "diskUsage " << c.options.diskUsage << " skipDot "
                                        << c.options.skipDotFolders);
        KeptTotals kept;
        formats::NcduScanInfo info;
        std::string error;
        ASSERT_TRUE(formats::ReadNcduExportText(Seed(text), c.options, kept, info, error)) << error;
        ExpectSameTotals(ByPath(kept), c.expected);
        EXPECT_EQ(info.rootPath, "/data");
        EXPECT_EQ(kept.Name(0), "/data");
        EXPECT_EQ(info.timestamp, 1700000000);
        EXPECT_EQ(kept.scannedAt, 1700000000);
        EXPECT_EQ(info.progname, "x");
        EXPECT_EQ(kept.options.diskUsage, c.options.diskUsage);
        // Folders keep the file's order, through their sibling links.
        std::vector<std::string> children;
        for (std::uint32_t f = kept.folders[0].firstChild; f != KeptTotals::kNone;
             f = kept.folders[f].nextSibling)
            children.emplace_back(kept.Name(f));
        std::vector<std::string> inOrder = {"kern", "a", "other", "mnt", "locked", ".cache"};
        if (c.options.skipDotFolders)
            inOrder.pop_back();
        EXPECT_EQ(children, inOrder);

        // Read by the other measure, the totals turn to this one with no read.
        platform::ScanOptions otherMeasure = c.options;
        otherMeasure.diskUsage = !c.options.diskUsage;
        KeptTotals turned;
        ASSERT_TRUE(formats::ReadNcduExportText(Seed(text), otherMeasure, turned, info, error));
        EXPECT_TRUE(turned.bothMeasures);
        ASSERT_TRUE(turned.UseMeasure(c.options.diskUsage));
        EXPECT_EQ(turned.options, c.options);
        ExpectSameTotals(ByPath(turned), c.expected);
    }
}

TEST(NcduReadTest, EscapesOfOtherWritersDecodeToTheBytesTheyStandFor)
{
    // A pair of halves joins into one character: d83d and de00 give U+1F600, four bytes in UTF-8.
    // A first half followed by anything else is written out alone before what follows. The literal
    // is split before "A" because the compiler would otherwise read that letter as another hex
    // digit of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {R"(\u00e9)", "\xc3\xa9"},
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {R"(\ud83d)", "\xed\xa0\xbd"},  // a lone half: its three bytes
        {R"(\ud83d\n)", "\xed\xa0\xbd\n"},
        {R"(\ud83d\u0041)", "\xed\xa0\xbd"
                            "A"},
        {R"(\/\"\\\b\f\n\r\t\u0001\u007F)", "/\"\\\b\f\n\r\t\x01\x7f"},
        {"raw \xff\xfe bytes \xc3(", "raw \xff\xfe bytes \xc3("},
    };
    for (const auto& [written, bytes] : cases) {
        Recorder recorder;
        formats::NcduScanInfo info;
        std::string error;
        const std::string text = "[1,0,{},[{\"name\":\"/r\"},{\"name\":\"" + written + "\"}]]";
        ASSERT_TRUE(formats::ParseNcduExportText(Seed(text), recorder, info, error))
            << written << error;
        // An entry directly under the root has its bare name as path, so the decoded bytes
        // themselves are the key.
        EXPECT_EQ(recorder.entries.count(bytes), 1u) << written;
    }
}

TEST(NcduReadTest, AMalformedFileSaysWhereAndFillsNothing)
{
    // Holds what a reader has to step over without losing its place: nested metadata with each
    // kind of value, an escaped pair in the root's name, and a further element after the root
    // folder.
    const std::string valid =
        "[1,2,{\"progname\":\"t\",\"k\":[true,false,null,-1.5E+2,{\"x\":\"\\u0041\"}]},"
        "[{\"name\":\"/r\\ud83d\\ude00\",\"dev\":5},{\"name\":\"f\",\"asize\":12,\"hlnkc\":false},"
        "[{\"name\":\"d\"},{\"name\":\"g\",\"dsize\":4096}]],{\"after\":1}]";
    // Positions count from 0 and name the place at fault, not where reading stopped. The entry
    // without a name is reported at byte 22, its opening brace, and 18446744073709551616, which is
    // 2^64 and one too many, at byte 42, its first digit.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{}", "expected '[' at the start of the export at byte 0"},
        {"", "unexpected end of file at byte 0"},
        {"[2,0,{},[{\"name\":\"/\"}]]", "unsupported format version 2 at byte 1"},
        {"[1,2,[],[{\"name\":\"/\"}]]", "expected the metadata object at byte 5"},
        {"[1,2,{},{\"name\":\"/\"}]", "expected the root folder's array at byte 8"},
        {"[1,2,{},[{\"name\":\"/x\\q\"}]]", "bad escape in a string at byte 20"},
        {"[1,2,{},[{\"name\":\"/\\u12g4\"}]]", "expected four hex digits after \\u at byte 23"},
        {"[1,2,{},[{\"name\":\"a\nb\"}]]", "control character in a string at byte 19"},
        {"[1,2,{},[{\"name\":\"/\"},{\"asize\":3}]]", "an entry without a name at byte 22"},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":-1}]]",
         "expected a whole number at byte 42"},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":18446744073709551616}]]",
         "number out of range at byte 42"},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\",\"hlnkc\":yes}]]",
         "expected true or false at byte 42"},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\"}{\"name\":\"b\"}]]",
         "expected ',' or ']' at byte 34"},
        {"[1,2,{},[{\"name\":\"/\"},\"str\"]]", "expected '{' or '[' at byte 22"},
        {"[1,2,{},[{\"name\":\"/\"}]] x", "unexpected data after the export at byte 24"},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":012}]]",
         "a number with a leading zero at byte 42"},
        {"[1,02,{},[{\"name\":\"/\"}]]", "a number with a leading zero at byte 3"},
        {"[1,2,{\"t\":-00},[{\"name\":\"/\"}]]", "a number with a leading zero at byte 10"},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\\u0000b\"}]]", "a name holding NUL at byte 30"},
        {"[1,2,{},[{\"name\":\"/r\\u0000\"}]]", "a name holding NUL at byte 17"},
    };
    platform::KeptTotals kept;
    // Filled beforehand with recognisable contents, so a failed read that clears or partly fills
    // the result shows up, not just one that leaves something in an empty one.
    kept.folders.resize(3);
    kept.names = "untouched";
    const auto unchanged = [&] { return kept.folders.size() == 3 && kept.names == "untouched"; };
    formats::NcduScanInfo info;
    std::string error;
    for (const auto& c : cases) {
        EXPECT_FALSE(formats::ReadNcduExportText(Seed(c.text), {}, kept, info, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
        EXPECT_TRUE(unchanged());
    }
    // Cut anywhere, the file ends too soon exactly there.
    for (std::size_t cut = 0; cut < valid.size(); ++cut) {
        EXPECT_FALSE(formats::ReadNcduExportText(valid.substr(0, cut), {}, kept, info, error));
        EXPECT_EQ(error, "unexpected end of file at byte " + std::to_string(cut)) << cut;
    }
    EXPECT_TRUE(unchanged());
    ASSERT_TRUE(formats::ReadNcduExportText(Seed(valid), {}, kept, info, error)) << error;
    EXPECT_EQ(info.rootPath, "/r\xf0\x9f\x98\x80");
    // The root and d. Entries f and g are files and appear in figures only.
    EXPECT_EQ(kept.folders.size(), 2u);

    // A file is read as a stream: the same error, at the same place, past the first buffer.
    TempDir dir;
    // Left without its closing brackets so that it can be completed or cut below. Each name holds
    // the text's length at that moment, which keeps the names different, as the recorder requires.
    std::string big = "[1,2,{},[{\"name\":\"/big\"}";
    while (big.size() < 3u << 20)
        big += ",\n{\"name\":\"entry \\\"" + std::to_string(big.size()) +
               "\\\" \\u00e9\",\"asize\":1}";
    fixture::WriteBytes(dir / "big.json", big + "]]");
    ASSERT_TRUE(formats::ReadNcduExport(dir / "big.json", {}, kept, info, error)) << error;
    Recorder recorder;
    ASSERT_TRUE(formats::ParseNcduExportText(big + "]]", recorder, info, error));
    // The recorder also lists the root, under "", hence one less.
    EXPECT_EQ(kept.folders[0].filesBelow, recorder.entries.size() - 1);
    fixture::WriteBytes(dir / "cut.json", big.substr(0, (2u << 20) + 5));
    // The read before filled kept, so it is emptied first; that it is still empty afterwards shows
    // that nothing of the 2 MiB already parsed was kept.
    kept.clear();
    EXPECT_FALSE(formats::ReadNcduExport(dir / "cut.json", {}, kept, info, error));
    EXPECT_EQ(error, "unexpected end of file at byte " + std::to_string((2u << 20) + 5));
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(formats::ReadNcduExport(dir / "missing.json", {}, kept, info, error));
    EXPECT_EQ(error, "No such file or directory");
}

// A string is refused as soon as it is longer than any system makes it, where it starts: a
// name (4,096 bytes are taken: other systems' names reach 765), the top folder's path, any
// other string kept, and the fields copied through for a writer.
TEST(NcduReadTest, StringsLongerThanAnySystemMakesAreRefusedWhereTheyStart)
{
    // A sink that copies other fields through, as a merge's writer does.
    struct Copier final : formats::NcduSink {
        void BeginFolder(const formats::NcduEntry&) override {}
        void EndFolder() override {}
        void Entry(const formats::NcduEntry& e) override { other = e.other; }
        bool KeepsOtherFields() const override { return true; }
        std::string other;
    };
    const std::string name(4096, 'n');
    const std::string path = "/" + std::string(128 * 1024 - 1, 'p');
    const std::string field = "\"" + std::string(64 * 1024 - 10, 'v') + "\"";
    const struct {
        std::string text;
        bool copied;          // read by a sink that keeps other fields
        std::string message;  // empty: read whole
    } cases[] = {
        {"[1,2,{},[{\"name\":\"/\"},[{\"name\":\"" + name + "\"}]]]", false, ""},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"" + name + "x\"}]]", false,
         "a name longer than 4096 bytes at byte 30"},
        {"[1,2,{},[{\"name\":\"/\"},[{\"name\":\"" + name + "\\u00e9\"}]]]", false,
         "a name longer than 4096 bytes at byte 31"},
        {"[1,2,{},[{\"name\":\"" + path + "\"}]]", false, ""},
        {"[1,2,{},[{\"name\":\"" + path + "p\"}]]", false,
         "a top folder's path longer than 131072 bytes at byte 17"},
        {"[1,2,{},[{\"name\":\"/\",\"" + name + "k\":1}]]", false,
         "a string longer than 4096 bytes at byte 21"},
        {"[1,2,{\"progname\":\"" + name + "x\"},[{\"name\":\"/\"}]]", false,
         "a string longer than 4096 bytes at byte 17"},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"x\":" + field + "}]]", true, ""},
        {"[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"x\":" + field + ",\"y\":[1,\"" +
             std::string(10, 'w') + "\"]}]]",
         true, "an entry's other fields longer than 65536 bytes at byte 65571"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.empty() ? c.text.substr(0, 40) : c.message);
        formats::NcduScanInfo info;
        std::string error;
        KeptTotals kept;
        Copier copier;
        const bool read = c.copied ? formats::ParseNcduExportText(c.text, copier, info, error)
                                   : formats::ReadNcduExportText(c.text, {}, kept, info, error);
        EXPECT_EQ(read, c.message.empty());
        EXPECT_EQ(error, c.message);
        if (read && c.copied)
            EXPECT_EQ(copier.other, "\"x\":" + field);
        else if (read)
            EXPECT_TRUE(kept.Name(kept.folders.size() - 1) == name || info.rootPath == path);
    }
}

// One endless name in a few KB of zstd is refused with its offset before it fills memory: a
// child whose address space may grow by little more than the decoder needs reads it.
TEST(NcduCompressedTest, AnEndlessNameIsRefusedInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators reserve address space of their own";
#endif
    ASSERT_TRUE(HaveProgram("zstd")) << "zstd is not installed (scripts/install-deps installs it)";
    TempDir dir;
    const std::string file = dir / "long-name.json.zst";
    {
        FILE* out = ::popen(("zstd -q -c >" + Quoted(file)).c_str(), "w");
        ASSERT_NE(out, nullptr);
        const std::string head = "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"";
        std::fwrite(head.data(), 1, head.size(), out);
        const std::string chunk(1 << 20, 'a');
        for (int i = 0; i < 256; ++i)
            std::fwrite(chunk.data(), 1, chunk.size(), out);
        std::fputs("\"}]]", out);
        ASSERT_EQ(::pclose(out), 0);
    }
    ASSERT_LT(fixture::ReadBytes(file).size(), 1u << 20);
    EXPECT_TRUE(fixture::InChild([&] {
        if (!fixture::HoldAddressSpace(24u << 20))
            return false;
        KeptTotals kept;
        formats::NcduScanInfo info;
        std::string error;
        return !formats::ReadNcduExport(file, {}, kept, info, error) &&
               error == "a name longer than 4096 bytes at byte 31" && kept.empty();
    }));
}

// What a file may say that must not turn into wrong figures: folders of one name side by
// side, a folder named as the loose-files entry, a mount point with entries in it, names with
// line breaks, sizes past 2^64.
TEST(NcduReadTest, TheFiguresOfOddButValidFilesStayRight)
{
    const std::string text =
        "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"loose\",\"asize\":1},\n"
        " [{\"name\":\"dup\"},{\"name\":\"f\",\"asize\":10}],\n"
        " [{\"name\":\"dup\"},{\"name\":\"g\",\"asize\":200},[{\"name\":\"inner\"}]],\n"
        " [{\"name\":\"..Files\"},{\"name\":\"h\",\"asize\":3000}],\n"
        " [{\"name\":\"mnt\",\"excluded\":\"othfs\"},{\"name\":\"x\",\"asize\":40000},\n"
        "  [{\"name\":\"deeper\"},{\"name\":\"y\",\"asize\":500000}]],\n"
        " [{\"name\":\"two\\nlines\\u0001\"}]]]";
    KeptTotals kept;
    formats::NcduScanInfo info;
    std::string error;
    ASSERT_TRUE(formats::ReadNcduExportText(Seed(text), {}, kept, info, error)) << error;
    // The text gives no drive, and the searches below ask for "Z:".
    kept.drive = "Z:";

    const platform::KeptListing root = platform::ListKeptFolder(kept, 0);
    // 1 + 10 + 200 + 3000 = 3211 in four files. The 40000 and 500000 listed under the mount point
    // are left out.
    EXPECT_EQ(root.bytesBelow, 3211u);  // nothing of what the mount point lists
    EXPECT_EQ(root.filesBelow, 4u);
    EXPECT_EQ(root.ownBytes, 1u);
    EXPECT_EQ(root.ownFiles, 1u);
    // The ordinal counts folders of the same name in the file's order, so the two dup folders are
    // 0 and 1 and the others are 0.
    std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>> children;
    for (const platform::KeptChild& c : root.children)
        children.emplace_back(c.name, c.ordinal, c.bytes);
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>> expected = {
        {"dup", 0, 10},
        {"dup", 1, 200},
        {"..Files", 0, 3000},
        {"mnt", 0, 0},
        {"two\nlines\x01", 0, 0}};
    EXPECT_EQ(children, expected);
    EXPECT_EQ(kept.folders[root.children[3].folder].flags, KeptTotals::kOtherFileSystem);

    // Each of the two reached by its place among its namesakes; past the last, nothing.
    EXPECT_EQ(platform::FindKeptPath(kept, "Z:", {"dup"}), root.children[0].folder);
    EXPECT_EQ(platform::FindKeptPath(kept, "Z:", {"dup"}, {1}), root.children[1].folder);
    EXPECT_EQ(platform::FindKeptPath(kept, "Z:", {"dup", "inner"}, {1, 0}),
              kept.folders[root.children[1].folder].firstChild);
    // inner lies in the second dup. The search settles on the first and does not go on to its
    // namesake, so it finds nothing.
    EXPECT_EQ(platform::FindKeptPath(kept, "Z:", {"dup", "inner"}), KeptTotals::kNone);
    EXPECT_EQ(platform::FindKeptPath(kept, "Z:", {"dup"}, {2}), KeptTotals::kNone);
    EXPECT_EQ(platform::FindKeptPath(kept, "Z:", {"mnt", "deeper"}), KeptTotals::kNone);

    // Sizes that no disk holds: refused where their sum passes 2^64, in either measure.
    const std::string half = "9223372036854775808";  // 2^63
    // One half lies in the root and one in d, so neither folder's own files overflow. b carries a
    // link count, so the disk measure meets the limit through its handling of linked files.
    const std::string huge = "[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":" + half +
                             ",\"dsize\":" + half +
                             "},[{\"name\":\"d\"},{\"name\":\"b\",\"asize\":" + half +
                             ",\"dsize\":" + half + ",\"ino\":1,\"nlink\":2}]]]";
    for (const bool diskUsage : {false, true}) {
        platform::ScanOptions options;
        options.diskUsage = diskUsage;
        EXPECT_FALSE(formats::ReadNcduExportText(Seed(huge), options, kept, info, error));
        // The text ends in three closing brackets, and the third from the end closes d. That is
        // where the sum of d joins that of the root.
        EXPECT_EQ(error,
                  "sizes that add up past 2^64 bytes at byte " + std::to_string(huge.size() - 3))
            << diskUsage;
    }
    const std::string fits = "[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":" + half +
                             "},{\"name\":\"b\",\"asize\":9223372036854775807}]]";
    ASSERT_TRUE(formats::ReadNcduExportText(Seed(fits), {}, kept, info, error)) << error;
    // 2^63 and 2^63 - 1 add up to 2^64 - 1, the largest value that still fits.
    EXPECT_EQ(kept.folders[0].bytesBelow, ~std::uint64_t(0));
}

// ---- Writing whole or not at all

TEST(NcduWriteTest, AFailedOrStoppedExportLeavesTheEarlierFileAndNothingElse)
{
    TempDir dir;
    MakeDirs(dir / "tree/a");
    for (int i = 0; i < 3000; ++i)
        MakeFile(dir / ("tree/a/file-with-a-long-name-" + std::to_string(i)), i);
    const std::string target = dir / "out.json";
    fixture::WriteBytes(target, "earlier");
    const auto onlyTarget = [&] {
        std::set<std::string> names;
        if (DIR* d = ::opendir(dir.path().c_str())) {
            while (const dirent* e = ::readdir(d))
                names.insert(e->d_name);
            ::closedir(d);
        }
        return names == std::set<std::string>{".", "..", "out.json", "tree"};
    };
    std::string error;

    EXPECT_FALSE(WriteNcduExport(target, dir / "missing", {}, error));
    EXPECT_EQ(error, dir / "missing" + ": No such file or directory");
    EXPECT_FALSE(WriteNcduExport(target, target, {}, error));  // not a folder
    EXPECT_FALSE(WriteNcduExport(dir / "tree", dir / "tree", {}, error));
    EXPECT_EQ(error, dir / "tree" + ": Is a directory");

    const auto stop = [](const formats::NcduExportProgress& p) { return p.folders < 2; };
    EXPECT_FALSE(WriteNcduExport(target, dir / "tree", {}, error, stop));
    EXPECT_EQ(error, "Cancelled");
    EXPECT_EQ(fixture::ReadBytes(target), "earlier");
    EXPECT_TRUE(onlyTarget());

    // Out of room halfway (a file size limit in a child process).
    const int status = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason;
        const bool ok = WriteNcduExport(target, dir / "tree", {}, reason);
        return !ok && reason == target + ": File too large" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fixture::ReadBytes(target), "earlier");
    EXPECT_TRUE(onlyTarget());

    ASSERT_TRUE(WriteNcduExport(target, dir / "tree", {}, error)) << error;
    EXPECT_EQ(Read(target, {}).at(""), (Totals{2999 * 3000 / 2, 0, 3000, 0}));
    EXPECT_TRUE(onlyTarget());

    // A target with two names is rewritten in place: both see the new file.
    MakeDirs(dir / "links");
    fixture::WriteBytes(dir / "links/one.json", "earlier");
    ASSERT_EQ(::link((dir / "links/one.json").c_str(), (dir / "links/two.json").c_str()), 0);
    ASSERT_TRUE(WriteNcduExport(dir / "links/one.json", dir / "tree", {}, error)) << error;
    EXPECT_EQ(Read(dir / "links/two.json", {}).at("").files, 3000u);
    struct stat st;
    ASSERT_EQ(::stat((dir / "links/two.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    fixture::RemoveTree(dir / "links");

    // "-" streams to standard output.
    const std::string captured = dir / "tree/../stdout.json";
    const int written = RunInChild([&] {
        const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        std::string reason;
        return WriteNcduExport("-", dir / "tree", {}, reason) ? 0 : 1;
    });
    EXPECT_EQ(written, 0);
    const std::string text = fixture::ReadBytes(target), streamed = fixture::ReadBytes(captured);
    EXPECT_EQ(streamed.substr(streamed.find('\n')), text.substr(text.find('\n')));
}

}  // namespace
