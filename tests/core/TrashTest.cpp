#include "Fixture.h"

#include "fs/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using fixture::Capture;
using fixture::MakeDirs;
using fixture::ReadBytes;
using fixture::TempDir;
using fixture::WriteBytes;
using platform::TrashPlaces;
using platform::TrashResult;
using platform::UniqueFd;

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The names in a folder, sorted; empty when it does not exist.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool HaveTrashCli() { return std::system("command -v trash-list >/dev/null 2>&1") == 0; }
constexpr const char* kNoTrashCli = "trash-cli is not installed (scripts/install-deps installs it)";

// While it lives, local time is five hours ahead of UTC.
class FarZone {
public:
    FarZone()
    {
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz;
        ::setenv("TZ", "XYZ-5", 1);
        ::tzset();
    }
    ~FarZone()
    {
        m_saved ? ::setenv("TZ", m_saved->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }
    FarZone(const FarZone&) = delete;
    FarZone& operator=(const FarZone&) = delete;

private:
    std::optional<std::string> m_saved;
};

// An entry as a question holds it: its folder open, its identity taken.
struct Held {
    UniqueFd parent;
    std::string folder, name;
    dev_t dev = 0;
    ino_t ino = 0;
};

Held Hold(const std::string& folder, const std::string& name)
{
    Held held;
    held.parent.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    held.folder = folder;
    held.name = name;
    struct stat st {};
    if (held.parent && ::fstatat(held.parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        held.dev = st.st_dev;
        held.ino = st.st_ino;
    }
    return held;
}

TrashResult Trash(const Held& held, const TrashPlaces& places, std::uint64_t diskBytes = 0)
{
    return platform::MoveToTrash(held.parent.get(), held.name, held.dev, held.ino, diskBytes,
                                 held.folder + "/" + held.name, places);
}

// The Path= of an information file's text, as it stands there.
std::string PathLine(const std::string& info)
{
    const std::size_t at = info.find("\nPath=");
    if (at == std::string::npos)
        return "(no Path= line)";
    const std::size_t from = at + 6;
    return info.substr(from, info.find('\n', from) - from);
}

// A file system mounted for the test while it lives. Mounting needs root.
class Mounted {
public:
    Mounted(const std::string& source, const std::string& path, const char* type,
            unsigned long flags, const char* data = nullptr)
        : m_path(path)
    {
        MakeDirs(path);
        if (::geteuid() != 0)
            m_why = "mounting a file system needs root";
        else if (::mount(source.c_str(), path.c_str(), type, flags, data) != 0)
            m_why = std::string("cannot mount here: ") + std::strerror(errno);
    }
    ~Mounted()
    {
        if (m_why.empty())
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }

private:
    std::string m_path, m_why;
};

class TrashTest : public ::testing::Test {
protected:
    TrashPlaces Home() const { return TrashPlaces{dataHome, ::getuid()}; }
    std::string Env() const
    {
        return "env HOME=" + Quoted(dir / "home") + " XDG_DATA_HOME=" + Quoted(dataHome) + " ";
    }
    std::optional<std::string> TrashList() const { return Capture(Env() + "trash-list"); }
    // trash-restore offers what was trashed from below path and asks for a number.
    bool TrashRestore(const std::string& path) const
    {
        return Capture("cd / && printf '0\\n' | " + Env() + "trash-restore " + Quoted(path))
            .has_value();
    }

    // Names a client must read back exactly, trashed from folder into the trash at trashDir
    // (Path= relative to top when it is not empty): trash-list shows each one's path, and
    // trash-restore brings each back under its own bytes.
    void ExpectTheClientsReadBack(const std::string& folder, const TrashPlaces& places,
                                  const std::string& trashDir, const std::string& top)
    {
        const std::vector<std::string> names = {"a b", "%41", "new\nline"};
        for (const std::string& name : names) {
            WriteBytes(folder + "/" + name, "bytes of " + name);
            const TrashResult result = Trash(Hold(folder, name), places);
            ASSERT_TRUE(result.ok) << result.error;
            EXPECT_EQ(result.entry.filesPath, trashDir + "/files/" + name);
            EXPECT_EQ(result.entry.infoPath, trashDir + "/info/" + name + ".trashinfo");
            EXPECT_FALSE(Exists(folder + "/" + name));
            const std::string original = folder + "/" + name;
            const std::string path = top.empty() ? original : original.substr(top.size() + 1);
            EXPECT_EQ(PathLine(ReadBytes(result.entry.infoPath)),
                      platform::PercentEncodePath(path));
        }
        const std::optional<std::string> listed = TrashList();
        ASSERT_TRUE(listed);
        for (const std::string& name : names) {
            EXPECT_NE(listed->find(" " + folder + "/" + name + "\n"), std::string::npos)
                << name << " in:\n"
                << *listed;
            ASSERT_TRUE(TrashRestore(folder + "/" + name)) << name;
            EXPECT_EQ(ReadBytes(folder + "/" + name), "bytes of " + name);
            EXPECT_FALSE(Exists(trashDir + "/files/" + name));
            EXPECT_FALSE(Exists(trashDir + "/info/" + name + ".trashinfo"));
        }
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(folder), expected);
    }

    TempDir dir;
    const std::string dataHome = dir / "home/.local/share";
};

// Every byte survives the round trip; only the unreserved characters and '/' stay as they
// are, the rest is %XX in upper case; escapes that are not two hex digits stay as written.
TEST_F(TrashTest, PercentEncodingKeepsEveryByte)
{
    const struct {
        std::string raw, encoded;
    } cases[] = {
        {"/a b/%41", "/a%20b/%2541"},   {"new\nline", "new%0Aline"},
        {"caf\xe9", "caf%E9"},          {"caf\xc3\xa9", "caf%C3%A9"},
        {"AZaz09-._~/", "AZaz09-._~/"}, {"#?&+=:;'()*!", "%23%3F%26%2B%3D%3A%3B%27%28%29%2A%21"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::PercentEncodePath(c.raw), c.encoded);
        EXPECT_EQ(platform::PercentDecodePath(c.encoded), c.raw);
    }
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    EXPECT_EQ(platform::PercentDecodePath(platform::PercentEncodePath(all)), all);
    const struct {
        std::string text, decoded;
    } decodes[] = {
        {"caf%e9", "caf\xe9"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz41", "%zz41"}, {"a%%41", "a%A"},
    };
    for (const auto& d : decodes)
        EXPECT_EQ(platform::PercentDecodePath(d.text), d.decoded) << d.text;
}

// The data home: $XDG_DATA_HOME when absolute, else the home's .local/share, the home from
// the password file when $HOME is unset or empty.
TEST_F(TrashTest, PlacesComeFromTheEnvironment)
{
    const fixture::SavedHome restore;
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_TRUE(me);
    const std::string ownHome = me->pw_dir;
    const struct {
        const char *home, *dataHome;
        std::string expected;
    } cases[] = {
        {"/h", "/x/share", "/x/share"},
        {"/h", "relative/share", "/h/.local/share"},
        {"/h", "", "/h/.local/share"},
        {"/h", nullptr, "/h/.local/share"},
        {"", nullptr, ownHome + "/.local/share"},
        {nullptr, nullptr, ownHome + "/.local/share"},
    };
    for (const auto& c : cases) {
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        c.dataHome ? ::setenv("XDG_DATA_HOME", c.dataHome, 1) : ::unsetenv("XDG_DATA_HOME");
        const TrashPlaces places = TrashPlaces::Here();
        EXPECT_EQ(places.dataHome, c.expected)
            << (c.home ? c.home : "(unset)") << " " << (c.dataHome ? c.dataHome : "(unset)");
        EXPECT_EQ(places.uid, ::getuid());
    }
}

// The information file as the trash's rules have it: Path= absolute in the home trash, the
// date in local time (here five hours ahead of UTC, so that a date in UTC shows).
TEST_F(TrashTest, InformationFileHoldsThePathAndTheLocalDate)
{
    const FarZone zone;
    MakeDirs(dir / "files");
    WriteBytes(dir / "files/plain", "plain");
    const TrashResult result = Trash(Hold(dir / "files", "plain"), Home());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.noTrashHere);
    EXPECT_FALSE(result.entry.isFolder);
    EXPECT_EQ(result.entry.trashName, "plain");
    EXPECT_EQ(ReadBytes(dataHome + "/Trash/files/plain"), "plain");
    const std::string info = ReadBytes(dataHome + "/Trash/info/plain.trashinfo");
    std::smatch match;
    const std::regex layout("\\[Trash Info\\]\nPath=([^\n]*)\n"
                            "DeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n");
    ASSERT_TRUE(std::regex_match(info, match, layout)) << info;
    EXPECT_EQ(match[1], dir / "files/plain");
    std::tm when{};
    ASSERT_TRUE(::strptime(match[2].str().c_str(), "%Y-%m-%dT%H:%M:%S", &when));
    when.tm_isdst = -1;
    EXPECT_LE(std::abs(std::difftime(std::time(nullptr), std::mktime(&when))), 120.0) << match[2];
    struct stat st {};
    ASSERT_EQ(::stat(result.entry.infoPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(platform::RestoreFromTrash(result.entry), "");
    EXPECT_EQ(ReadBytes(dir / "files/plain"), "plain");
}

// In the home trash, trash-list and trash-restore read back a space, an escape's look-alike
// and a newline.
TEST_F(TrashTest, TheClientsReadTheHomeTrashBack)
{
    if (!HaveTrashCli())
        GTEST_SKIP() << kNoTrashCli;
    MakeDirs(dir / "files");
    ExpectTheClientsReadBack(dir / "files", Home(), dataHome + "/Trash", "");
}

// On another file system: its top folder's .Trash-$uid, Path= relative to that folder.
TEST_F(TrashTest, TheClientsReadATopFolderTrashBack)
{
    if (!HaveTrashCli())
        GTEST_SKIP() << kNoTrashCli;
    const Mounted mnt("tmpfs", dir / "mnt", "tmpfs", 0, "size=4m");
    if (!mnt.ok())
        GTEST_SKIP() << mnt.why();
    MakeDirs(dir / "mnt/sub");
    const std::string trash = dir / ("mnt/.Trash-" + std::to_string(::getuid()));
    ExpectTheClientsReadBack(dir / "mnt/sub", Home(), trash, dir / "mnt");
    EXPECT_EQ(ModeOf(trash) & 07777, 0700u);
    EXPECT_FALSE(Exists(dataHome + "/Trash"));  // not made when not used
}

// A name that is not UTF-8: Path= holds its bytes escaped, so the file reads as text (as
// trash-list must) and decodes to the very bytes; it comes back under them.
TEST_F(TrashTest, NameThatIsNotUtf8KeepsItsBytes)
{
    const std::string name = "caf\xe9";
    WriteBytes(dir / name, "latin-1");
    const TrashResult result = Trash(Hold(dir.path(), name), Home());
    ASSERT_TRUE(result.ok) << result.error;
    const std::string path = PathLine(ReadBytes(result.entry.infoPath));
    EXPECT_EQ(path, platform::PercentEncodePath(dir.path()) + "/caf%E9");
    EXPECT_EQ(platform::PercentDecodePath(path), dir / name);
    if (HaveTrashCli()) {
        const std::optional<std::string> listed = TrashList();
        ASSERT_TRUE(listed);
        EXPECT_NE(listed->find(" " + dir.path() + "/caf"), std::string::npos) << *listed;
    }
    EXPECT_EQ(platform::RestoreFromTrash(result.entry), "");
    EXPECT_EQ(ReadBytes(dir / name), "latin-1");
    EXPECT_EQ(Entries(dataHome + "/Trash/info"), std::vector<std::string>{});
}

// The answer acts on the folder held at the question, not on what its path names now; and
// an entry replaced under its name is refused with nothing written.
TEST_F(TrashTest, ActsOnlyOnTheEntryAskedAbout)
{
    MakeDirs(dir / "asked");
    MakeDirs(dir / "other");
    WriteBytes(dir / "asked/name", "asked about");
    WriteBytes(dir / "other/name", "someone else's");
    const Held held = Hold(dir / "asked", "name");
    ASSERT_EQ(::rename((dir / "asked").c_str(), (dir / "moved").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "asked").c_str()), 0);
    const TrashResult swapped = Trash(held, Home());
    ASSERT_TRUE(swapped.ok) << swapped.error;
    EXPECT_EQ(ReadBytes(dir / "other/name"), "someone else's");
    EXPECT_FALSE(Exists(dir / "moved/name"));
    EXPECT_EQ(ReadBytes(swapped.entry.filesPath), "asked about");
    // Path= says where it really was: in the folder as it is named now.
    EXPECT_EQ(PathLine(ReadBytes(swapped.entry.infoPath)),
              platform::PercentEncodePath(dir / "moved/name"));

    WriteBytes(dir / "moved/file", "first");
    const Held replaced = Hold(dir / "moved", "file");
    ASSERT_EQ(::rename((dir / "moved/file").c_str(), (dir / "moved/file.old").c_str()), 0);
    WriteBytes(dir / "moved/file", "second");
    const TrashResult refused = Trash(replaced, Home());
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.noTrashHere);
    EXPECT_EQ(refused.error,
              dir / "moved/file" + " has been replaced since you were asked; nothing was moved.");
    EXPECT_EQ(ReadBytes(dir / "moved/file"), "second");
    EXPECT_EQ(ReadBytes(dir / "moved/file.old"), "first");
    EXPECT_EQ(Entries(dataHome + "/Trash/info"), std::vector<std::string>{"name.trashinfo"});
    EXPECT_EQ(Entries(dataHome + "/Trash/files"), std::vector<std::string>{"name"});
}

// The top folder's trash: .Trash/$uid only in a real .Trash with the sticky bit, else
// .Trash-$uid; a link or a file in their place is refused, and nothing is written where a
// link points.
TEST_F(TrashTest, TopFolderTrashFollowsTheTrashRules)
{
    const Mounted mnt("tmpfs", dir / "mnt", "tmpfs", 0, "size=4m");
    if (!mnt.ok())
        GTEST_SKIP() << mnt.why();
    const std::string top = dir / "mnt";
    const std::string uid = std::to_string(::getuid());
    const auto sticky = [&](const std::string& name, mode_t mode) {
        MakeDirs(top + "/" + name);
        ASSERT_EQ(::chmod((top + "/" + name).c_str(), mode), 0);
    };
    const auto link = [&](const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink((top + "/" + target).c_str(), (top + "/" + name).c_str()), 0);
    };
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string used;  // the trash folder used, or empty when refused with error
        std::string error;
    } cases[] = {
        {"nothing there", [] {}, ".Trash-" + uid, ""},
        {".Trash with the sticky bit", [&] { sticky(".Trash", 01777); }, ".Trash/" + uid, ""},
        {".Trash without it", [&] { sticky(".Trash", 0777); }, ".Trash-" + uid, ""},
        {".Trash a link to a sticky folder",
         [&] {
             sticky("shared", 01777);
             link("shared", ".Trash");
         },
         ".Trash-" + uid, ""},
        {".Trash/$uid a link",
         [&] {
             sticky(".Trash", 01777);
             link("elsewhere", ".Trash/" + uid);
         },
         ".Trash-" + uid, ""},
        {".Trash-$uid a link", [&] { link("elsewhere", ".Trash-" + uid); }, "",
         ".Trash-" + uid + " at " + top + " is a symbolic link"},
        {".Trash-$uid a file", [&] { WriteBytes(top + "/.Trash-" + uid, ""); }, "",
         ".Trash-" + uid + " at " + top + " is not a folder"},
        {".Trash-$uid/files a link",
         [&] {
             sticky(".Trash-" + uid, 0700);
             link("elsewhere", ".Trash-" + uid + "/files");
         },
         "", ".Trash-" + uid + "/files at " + top + " is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : Entries(top))
            std::filesystem::remove_all(top + "/" + name);
        MakeDirs(top + "/sub");
        MakeDirs(top + "/elsewhere");
        WriteBytes(top + "/sub/f", "f");
        c.plant();
        const TrashResult result = Trash(Hold(top + "/sub", "f"), Home());
        EXPECT_EQ(Entries(top + "/elsewhere"), std::vector<std::string>{});
        if (c.used.empty()) {
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.noTrashHere);
            EXPECT_NE(result.error.find("no trash folder can be used on that file system"),
                      std::string::npos)
                << result.error;
            EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
            EXPECT_EQ(ReadBytes(top + "/sub/f"), "f");
            continue;
        }
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.entry.filesPath, top + "/" + c.used + "/files/f");
        EXPECT_EQ(ReadBytes(top + "/" + c.used + "/files/f"), "f");
        EXPECT_EQ(PathLine(ReadBytes(top + "/" + c.used + "/info/f.trashinfo")), "sub/f");
        EXPECT_EQ(ModeOf(top + "/" + c.used) & 07777, 0700u);
        EXPECT_FALSE(Exists(top + "/sub/f"));
    }
    EXPECT_FALSE(Exists(dataHome));
}

// A bind mount shares its file system's device number with the home, yet a rename cannot
// cross it: the bind mount's own top folder gets the entry.
TEST_F(TrashTest, BindMountIsNotTheHomesMount)
{
    MakeDirs(dir / "source/sub");
    MakeDirs(dataHome);
    const Mounted bind(dir / "source", dir / "bind", nullptr, MS_BIND);
    if (!bind.ok())
        GTEST_SKIP() << bind.why();
    WriteBytes(dir / "bind/sub/f", "bound");
    const TrashResult result = Trash(Hold(dir / "bind/sub", "f"), Home());
    ASSERT_TRUE(result.ok) << result.error;
    const std::string trash = dir / ("bind/.Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(result.entry.filesPath, trash + "/files/f");
    EXPECT_EQ(ReadBytes(trash + "/files/f"), "bound");
    EXPECT_EQ(PathLine(ReadBytes(trash + "/info/f.trashinfo")), "sub/f");
    EXPECT_FALSE(Exists(dataHome + "/Trash"));
}

// A home Trash that is a mount of its own cannot take a rename from the home's file system:
// the top folder's trash takes the entry instead.
TEST_F(TrashTest, HomeTrashOnAMountOfItsOwnIsPassedOver)
{
    const Mounted mnt("tmpfs", dir / "mnt", "tmpfs", 0, "size=4m");
    if (!mnt.ok())
        GTEST_SKIP() << mnt.why();
    const std::string share = dir / "mnt/share";
    const Mounted inner("tmpfs", share + "/Trash", "tmpfs", 0, "size=1m");
    if (!inner.ok())
        GTEST_SKIP() << inner.why();
    MakeDirs(dir / "mnt/sub");
    WriteBytes(dir / "mnt/sub/f", "f");
    const TrashResult result = Trash(Hold(dir / "mnt/sub", "f"), TrashPlaces{share, ::getuid()});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.entry.filesPath,
              dir / ("mnt/.Trash-" + std::to_string(::getuid()) + "/files/f"));
    EXPECT_EQ(Entries(share + "/Trash/files"), std::vector<std::string>{});
    EXPECT_EQ(Entries(share + "/Trash/info"), std::vector<std::string>{});
}

// A folder that holds the trash cannot go into it: refused with that reason, and its
// information file does not stay.
TEST_F(TrashTest, TheFolderHoldingTheTrashIsRefused)
{
    MakeDirs(dataHome);
    const TrashResult result = Trash(Hold(dir.path(), "home"), Home());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "Cannot move " + (dir / "home") + " to the trash: the trash lies inside it.");
    EXPECT_TRUE(Exists(dataHome));
    EXPECT_EQ(Entries(dataHome + "/Trash/info"), std::vector<std::string>{});
}

// A data home that does not exist yet is made, each folder private; nothing is made in the
// current folder.
TEST_F(TrashTest, MissingDataHomeIsMadePrivate)
{
    MakeDirs(dir / "cwd");
    WriteBytes(dir / "f", "f");
    const UniqueFd saved(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
    const TrashResult result =
        Trash(Hold(dir.path(), "f"), TrashPlaces{dir / "no/such/share", ::getuid()});
    ASSERT_EQ(::fchdir(saved.get()), 0);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadBytes(dir / "no/such/share/Trash/files/f"), "f");
    for (const char* made : {"no", "no/such", "no/such/share", "no/such/share/Trash",
                             "no/such/share/Trash/files", "no/such/share/Trash/info"})
        EXPECT_EQ(ModeOf(dir / made) & 07777, 0700u) << made;
    EXPECT_EQ(Entries(dir / "cwd"), std::vector<std::string>{});
}

// A relative or empty data home is no home trash, whatever the current folder holds: the
// file system's top folder's trash is used.
TEST_F(TrashTest, RelativeOrEmptyDataHomeMeansNoHomeTrash)
{
    const Mounted mnt("tmpfs", dir / "mnt", "tmpfs", 0, "size=4m");
    if (!mnt.ok())
        GTEST_SKIP() << mnt.why();
    const std::string work = dir / "mnt/work";
    const std::string trash = dir / ("mnt/.Trash-" + std::to_string(::getuid()));
    MakeDirs(work + "/share");  // where a relative data home would lead
    const UniqueFd saved(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::chdir(work.c_str()), 0);
    for (const char* relative : {"share", ""}) {
        WriteBytes(work + "/f", relative);
        const TrashResult result = Trash(Hold(work, "f"), TrashPlaces{relative, ::getuid()});
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(ReadBytes(result.entry.filesPath), relative);
        EXPECT_EQ(result.entry.filesPath.rfind(trash + "/files/", 0), 0u) << result.entry.filesPath;
        EXPECT_EQ(Entries(work), std::vector<std::string>{"share"});
        EXPECT_EQ(Entries(work + "/share"), std::vector<std::string>{});
    }
    ASSERT_EQ(::fchdir(saved.get()), 0);
}

// A name the trash holds already gets NAME.2; a name too long for its information file is
// cut, at a character's boundary when it is UTF-8; each information file names the entry.
TEST_F(TrashTest, TakenAndLongNamesGetNamesOfTheirOwn)
{
    std::string accents;
    for (int i = 0; i < 125; ++i)
        accents += "\xc3\xa9";  // 250 bytes
    const std::string latin1(250, '\xe9');
    const struct {
        std::string name, first, second;
    } cases[] = {
        {"dup", "dup", "dup.2"},
        {accents, accents.substr(0, 244), accents.substr(0, 242) + ".2"},
        {latin1, latin1.substr(0, 245), latin1.substr(0, 243) + ".2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        std::vector<std::string> trashNames;
        for (const char* content : {"one", "two"}) {
            WriteBytes(dir / c.name, content);
            const TrashResult result = Trash(Hold(dir.path(), c.name), Home());
            ASSERT_TRUE(result.ok) << result.error;
            trashNames.push_back(result.entry.trashName);
            EXPECT_EQ(ReadBytes(dataHome + "/Trash/files/" + result.entry.trashName), content);
            const std::string info = ReadBytes(result.entry.infoPath);
            EXPECT_EQ(result.entry.infoPath,
                      dataHome + "/Trash/info/" + result.entry.trashName + ".trashinfo");
            EXPECT_EQ(platform::PercentDecodePath(PathLine(info)), dir / c.name);
        }
        EXPECT_EQ(trashNames, (std::vector<std::string>{c.first, c.second}));
    }
    // One in files/ with no information file (a crash's leftover) is not replaced either.
    const std::string trash = dataHome + "/Trash";
    WriteBytes(trash + "/files/orphan", "left");
    WriteBytes(dir / "orphan", "new");
    const TrashResult result = Trash(Hold(dir.path(), "orphan"), Home());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.entry.trashName, "orphan.2");
    EXPECT_EQ(ReadBytes(trash + "/files/orphan"), "left");
    EXPECT_EQ(ReadBytes(trash + "/files/orphan.2"), "new");
    EXPECT_FALSE(Exists(trash + "/info/orphan.trashinfo"));
}

// A folder's size goes into directorysizes (SIZE MTIME NAME, the name escaped), the lines
// there stay, the file is replaced whole with no temporary left, and the entry tells what it
// was before; a restore takes the line out again. A file adds none.
TEST_F(TrashTest, FolderSizesAreKeptBesideTheTrash)
{
    const std::string trash = dataHome + "/Trash";
    MakeDirs(trash);
    WriteBytes(trash + "/directorysizes", "7 8 other%20one\n");
    MakeDirs(dir / "my dir");
    WriteBytes(dir / "my dir/inner", "inner");
    WriteBytes(dir / "file", "file");
    const TrashResult file = Trash(Hold(dir.path(), "file"), Home());
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.entry.sizesPath, "");
    EXPECT_EQ(ReadBytes(trash + "/directorysizes"), "7 8 other%20one\n");

    struct stat before {};
    ASSERT_EQ(::stat((trash + "/directorysizes").c_str(), &before), 0);
    const TrashResult result = Trash(Hold(dir.path(), "my dir"), Home(), 12288);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.entry.isFolder);
    // What it was before, for the figures of a scan that holds the trash.
    EXPECT_EQ(result.entry.sizesPath, trash + "/directorysizes");
    EXPECT_TRUE(result.entry.sizesExisted);
    EXPECT_EQ(result.entry.sizesBytes, 16u);
    EXPECT_EQ(result.entry.sizesDisk, std::uint64_t(before.st_blocks) * 512);
    struct stat info {};
    ASSERT_EQ(::stat(result.entry.infoPath.c_str(), &info), 0);
    EXPECT_EQ(ReadBytes(trash + "/directorysizes"),
              "7 8 other%20one\n12288 " + std::to_string(info.st_mtime) + " my%20dir\n");
    EXPECT_EQ(Entries(trash), (std::vector<std::string>{"directorysizes", "files", "info"}));

    EXPECT_EQ(platform::RestoreFromTrash(result.entry), "");
    EXPECT_EQ(ReadBytes(dir / "my dir/inner"), "inner");
    EXPECT_EQ(ReadBytes(trash + "/directorysizes"), "7 8 other%20one\n");
    EXPECT_EQ(Entries(trash), (std::vector<std::string>{"directorysizes", "files", "info"}));
    EXPECT_EQ(Entries(trash + "/info"), std::vector<std::string>{"file.trashinfo"});

    ASSERT_EQ(::unlink((trash + "/directorysizes").c_str()), 0);
    const TrashResult first = Trash(Hold(dir.path(), "my dir"), Home(), 4096);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.entry.sizesPath, trash + "/directorysizes");
    EXPECT_FALSE(first.entry.sizesExisted);
    EXPECT_EQ(first.entry.sizesBytes, 0u);
    ASSERT_EQ(::stat(first.entry.infoPath.c_str(), &info), 0);
    EXPECT_EQ(ReadBytes(trash + "/directorysizes"),
              "4096 " + std::to_string(info.st_mtime) + " my%20dir\n");
}

// Nothing is replaced by a restore: a name taken meanwhile leaves the entry in the trash,
// and an entry gone from the trash is said to be.
TEST_F(TrashTest, RestoreRefusesWhatItCannotPutBack)
{
    WriteBytes(dir / "f", "trashed");
    const TrashResult result = Trash(Hold(dir.path(), "f"), Home());
    ASSERT_TRUE(result.ok) << result.error;
    WriteBytes(dir / "f", "new");
    EXPECT_EQ(platform::RestoreFromTrash(result.entry),
              "Something named f now lies in " + dir.path() + "; nothing was moved.");
    EXPECT_EQ(ReadBytes(dir / "f"), "new");
    EXPECT_EQ(ReadBytes(result.entry.filesPath), "trashed");
    EXPECT_TRUE(Exists(result.entry.infoPath));

    ASSERT_EQ(::unlink((dir / "f").c_str()), 0);
    EXPECT_EQ(platform::RestoreFromTrash(result.entry), "");
    EXPECT_EQ(ReadBytes(dir / "f"), "trashed");
    EXPECT_FALSE(Exists(result.entry.filesPath));
    EXPECT_FALSE(Exists(result.entry.infoPath));

    const TrashResult again = Trash(Hold(dir.path(), "f"), Home());
    ASSERT_TRUE(again.ok) << again.error;
    ASSERT_EQ(::unlink(again.entry.filesPath.c_str()), 0);  // emptied from the trash
    EXPECT_EQ(platform::RestoreFromTrash(again.entry),
              "The trash no longer holds " + (dir / "f") + ".");
    EXPECT_FALSE(Exists(dir / "f"));
}

// As an ordinary user: a .Trash-$uid that another user owns is refused; one made for the
// user is theirs and private.
TEST_F(TrashTest, AnotherUsersTrashFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a trash folder to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "there is no user nobody";
    const uid_t uid = nobody->pw_uid;
    const Mounted mnt("tmpfs", dir / "mnt", "tmpfs", 0, "size=4m,mode=1777");
    if (!mnt.ok())
        GTEST_SKIP() << mnt.why();
    const std::string top = dir / "mnt";
    const std::string own = top + "/.Trash-" + std::to_string(uid);
    MakeDirs(top + "/pub");
    ASSERT_EQ(::chmod((top + "/pub").c_str(), 0777), 0);
    WriteBytes(top + "/pub/f", "nobody's");
    ASSERT_EQ(::chown((top + "/pub/f").c_str(), uid, nobody->pw_gid), 0);
    const Held held = Hold(top + "/pub", "f");
    const auto asNobody = [&] {
        return fixture::AsNobody([&] {
            const TrashResult r = Trash(held, TrashPlaces{"", uid});
            return std::string(r.ok ? "ok" : "refused") + (r.noTrashHere ? " here\n" : "\n") +
                   r.error;
        });
    };

    for (const mode_t mode : {0700, 0755}) {  // root's, closed to nobody or not
        SCOPED_TRACE(mode);
        ASSERT_EQ(::mkdir(own.c_str(), mode), 0);
        ASSERT_EQ(::chmod(own.c_str(), mode), 0);
        const std::optional<std::string> refused = asNobody();
        if (!refused)
            GTEST_SKIP() << "cannot run as user nobody";
        EXPECT_EQ(refused->substr(0, refused->find('\n')), "refused here");
        EXPECT_NE(refused->find(".Trash-" + std::to_string(uid) + " at " + top + " is not yours"),
                  std::string::npos)
            << *refused;
        EXPECT_EQ(ReadBytes(top + "/pub/f"), "nobody's");
        EXPECT_EQ(Entries(own), std::vector<std::string>{});
        ASSERT_EQ(::rmdir(own.c_str()), 0);
    }

    const std::optional<std::string> moved = asNobody();
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, "ok\n");
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadBytes(own + "/files/f"), "nobody's");
    EXPECT_EQ(PathLine(ReadBytes(own + "/info/f.trashinfo")), "pub/f");
}

}  // namespace
