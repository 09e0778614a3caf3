// The profile is the user's file: values read as written, writes that change one line.
#include "Fixture.h"
#include "Seeds.h"

#include "fs/Drives.h"
#include "settings/Profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

using fixture::MakeDirs;
using fixture::ReadBytes;
using fixture::WriteBytes;

namespace {

// Gives each test a configuration home of its own and helpers that reach the profile file
// directly. The configuration home is a process-wide setting, so SetUp points it at this fixture's
// folder and TearDown moves it away again; a test that changes it midway needs no extra cleanup
// for that setting.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetProfileConfigHome(home.path()); }
    // Runs before home is destroyed, because googletest calls TearDown ahead of the fixture's
    // destructor.
    void TearDown() override { fixture::UseEmptyProfile(); }

    // Asks for the path on every call instead of keeping it, since some tests change the
    // configuration home midway and the answer must follow.
    static std::string File() { return platform::ProfileFilePath(); }
    // Stands in for the user's editor: it goes around the platform's own writer, so the next
    // platform read has to notice the change by itself. The folder is made first because a plain
    // file write needs it to exist.
    void Put(const std::string& text) const
    {
        MakeDirs(home / "Tallymap");
        WriteBytes(File(), text);
        fixture::KeepSeed("profile", text);
    }
    // Reads the bytes from disk without going through the profile code, so it shows what was
    // really written and does not add to the count of ProfileFileReads.
    static std::string Text() { return ReadBytes(File()); }
    // Tells whether a new file took the old one's place: the same number before and after means no
    // replacement. It follows links, and gives 0 when there is no file.
    static ino_t Inode()
    {
        struct stat st {};
        return ::stat(File().c_str(), &st) == 0 ? st.st_ino : 0;
    }

    const fixture::TempDir home;
};

// Runs the whole path on one awkward file: read it, make four writes, compare every byte, then
// read it again. Comparing the full text is what catches a write that tidies spacing, quotes or
// comments it had no business with.
TEST_F(ProfileTest, AHandEditedFileIsReadVerbatimAndSurvivesWrites)
{
    const fixture::TempDir dir;
    const std::string r = dir.path();
    // The folders must really exist, because the check below expects no drive of the type
    // DRIVE_NO_ROOT_DIR. The name "p q " ends in a blank, which is why its value is quoted in the
    // file.
    for (const char* name : {"12\" vinyl", "music", "p q ", "a;b", "x,y", "back\\slash", "quoted"})
        MakeDirs(dir / name);
    // Everything but the values the program writes, which go between head and tail.
    const std::string head = "; Drives pinned by hand\n"
                             "[Drives]\n"
                             "D=" +
                             r +
                             "/12\" vinyl\n"
                             "M = " +
                             r +
                             "/music\n"
                             "P=\"" +
                             r +
                             "/p q \"\n"
                             "S=" +
                             r +
                             "/a;b\n"
                             "X=" +
                             r +
                             "/x,y\n"
                             "B=" +
                             r +
                             "/back\\slash\n"
                             "Q=\"" +
                             r +
                             "/quoted\"\n"
                             "Unknown=kept as is\n"
                             "\n"
                             "# the window\n"
                             "[Screen]\n";
    // Another section follows [Screen], so a key added to [Screen] must be inserted in the middle
    // of the file and cannot simply be appended.
    const std::string tail = "\n"
                             "[Elsewhere]\n"
                             "Key = Value ; not a comment, \"quotes\" inside\n";
    const std::string before = head + "cx=800\n" + tail;
    Put(before);

    const struct {
        char letter;
        std::string folder;
    } drives[] = {{'D', r + "/12\" vinyl"}, {'M', r + "/music"}, {'P', r + "/p q "},
                  {'S', r + "/a;b"},        {'X', r + "/x,y"},   {'B', r + "/back\\slash"},
                  {'Q', r + "/quoted"}};
    // The drives are reloaded first so that the list reflects the file at the moment of the call.
    // A failed ASSERT in here leaves only this lambda; the test itself goes on.
    const auto expectDrives = [&](const char* when) {
        platform::ReloadDrives();
        // Seven drives are expected although [Drives] has eight keys: "Unknown" is not a single
        // letter and must not become a drive.
        EXPECT_EQ(platform::Drives().drives().size(), std::size(drives)) << when;
        for (const auto& d : drives) {
            const platform::Drive* drive = platform::Drives().Find(d.letter);
            ASSERT_NE(drive, nullptr) << d.letter << " " << when;
            EXPECT_EQ(drive->folder, d.folder) << d.letter << " " << when;
            EXPECT_NE(drive->type, platform::DRIVE_NO_ROOT_DIR) << d.letter << " " << when;
        }
        // The file spells these "[Drives]" and "Unknown", so the lookup also proves that case is
        // ignored for both section and key.
        EXPECT_EQ(platform::GetProfileString("drives", "unknown", ""), "kept as is");
        EXPECT_EQ(platform::GetProfileString("Elsewhere", "Key", ""),
                  "Value ; not a comment, \"quotes\" inside");
    };
    expectDrives("before a write");

    ASSERT_TRUE(platform::WriteProfileInt("Screen", "cx", 1024));  // a line of its own changes
    ASSERT_TRUE(platform::WriteProfileInt("Screen", "cy", 600));   // added after its last key
    // Neither [Xport] nor [Option] exists yet, so these two writes also add the sections, in the
    // order of the calls.
    ASSERT_TRUE(platform::WriteProfileString("Xport", "Name", r + "/12\" results.txt"));
    ASSERT_TRUE(platform::WriteProfileInt("Option", "Num", 2));
    // The new cy line lands directly after cx and ahead of the blank line that opens the tail.
    // Each new section goes to the end with one blank line before it.
    const std::string after = head + "cx=1024\ncy=600\n" + tail + "\n[Xport]\nName=" + r +
                              "/12\" results.txt\n"
                              "\n[Option]\nNum=2\n";
    EXPECT_EQ(Text(), after);
    expectDrives("after the writes");
    EXPECT_EQ(platform::GetProfileString("Xport", "Name", ""), r + "/12\" results.txt");
    EXPECT_EQ(platform::GetProfileInt("Screen", "CX", 0), 1024);

    // A pinned drive changed by the program keeps the user's spacing around its "=".
    ASSERT_TRUE(platform::WriteProfileString("Drives", "M", r + "/x,y"));
    std::string changed = after;
    // The replaced length is 4 for "M = ", the length of r, and 6 for "/music". Only the part
    // after the "=" and its blank differs in the result.
    changed.replace(changed.find("M = " + r + "/music"), 4 + r.size() + 6, "M = " + r + "/x,y");
    EXPECT_EQ(Text(), changed);
}

// Each case is a complete file, looked up as key K of section S.
TEST_F(ProfileTest, ValuesAreTheRestOfTheLineTrimmedAndUnquoted)
{
    // A default that no case contains, so a key that was not found cannot be mistaken for one
    // whose value is empty.
    const char* none = "<default>";
    // One outer pair of quotes is removed and no more: "a"b" gives a"b, while a single quote mark
    // on its own stays. Of two equal keys in a section the first wins, but a section that appears
    // twice is searched in both places, which is how "again" is found after [T].
    const struct {
        std::string file;
        std::string value;
    } cases[] = {
        {"[S]\nK=plain\n", "plain"},
        {"[S]\nK = spaced \t\n", "spaced"},
        {"[S]\nK=\"quoted\"\n", "quoted"},
        {"[S]\nK=\" kept blanks \"\n", " kept blanks "},
        {"[S]\nK=\"\"\n", ""},
        {"[S]\nK=\n", ""},
        {"[S]\nK=\"\n", "\""},
        {"[S]\nK=\"a\"b\"\n", "a\"b"},
        {"[S]\nK='single'\n", "'single'"},
        {"[S]\nK=a=b\n", "a=b"},
        {"[S]\nK=back\\slash\\n\n", "back\\slash\\n"},
        {"[S]\nK=#not a comment\n", "#not a comment"},
        {"[S]\nk=keys match in any case\n", "keys match in any case"},
        {"[s]\nK=sections too\n", "sections too"},
        {"  [ S ]  trailing\n  K  =indented\n", "indented"},
        {"\xEF\xBB\xBF[S]\r\nK=crlf\r\n", "crlf"},
        {"[S]\nK=no line end", "no line end"},
        {"[S]\nK=first\nK=second\n", "first"},
        {"[S]\nA=1\n[T]\nK=t\n[S]\nK=again\n", "again"},
        {"[S]\n; K=commented\n# K=commented\n  ;K=commented\n", none},
        {"[S]\nK\nKey=other\nK\xff=other\n", none},
        {"K=outside any section\n[S]\n", none},
        {"[S\nK=unclosed section\n", none},
        {"[T]\nK=other section\n", none},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same path, so each lookup depends on the reader noticing that
        // the file has changed.
        Put(c.file);
        EXPECT_EQ(platform::GetProfileString("S", "K", none), c.value) << c.file;
    }
}

// Checks the writer against the reader: whatever quoting the writer adds must be exactly what the
// reader takes off. Blanks at either end and values already in quotes are the cases that need it.
TEST_F(ProfileTest, WrittenValuesReadBackAsTheyWere)
{
    for (const std::string value :
         {"plain", " lead", "trail ", "\"both\"", "\"", "a\"b", "", "back\\slash", ";x", "#x",
          "[x]", "x=y", "a,b", "\xff\xfe bytes", "tab\tinside"}) {
        // Nothing was put in place beforehand, so the first round also creates the file; later
        // rounds change the same key.
        ASSERT_TRUE(platform::WriteProfileString("S", "K", value)) << value;
        EXPECT_EQ(platform::GetProfileString("S", "K", "<default>"), value);
    }
    const std::string kept = Text();
    // A line break would split the entry in two, so such values are refused instead of altered.
    // The last string is given its length of 3, since a plain literal would end at the zero byte
    // and become "a".
    for (const std::string& value :
         {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(platform::WriteProfileString("S", "K", value));
        EXPECT_EQ(Text(), kept);
    }
    // These names could not be read back: "K=" followed by "=1" would parse as key K with the
    // value "=1", and "S]" would close its section header early.
    EXPECT_FALSE(platform::WriteProfileInt("S", "K=", 1));
    EXPECT_FALSE(platform::WriteProfileInt("S]", "K", 1));
    EXPECT_EQ(Text(), kept);
}

// The whole text must be one decimal number that fits an int. "12x" is not cut to 12, and
// 99999999999 gives the default instead of being clamped.
TEST_F(ProfileTest, IntegersAreWholeNumbersOrTheDefault)
{
    const struct {
        const char* value;
        int n;
    } cases[] = {{"7", 7},    {" -40 ", -40}, {"+3", 3},   {"\"5\"", 5},        {"12x", -1},
                 {"", -1},    {"+-3", -1},    {"++3", -1}, {"99999999999", -1}, {"0x10", -1},
                 {"1.5", -1}, {"- 1", -1}};
    for (const auto& c : cases) {
        // The text goes into the file as it stands, so blanks and quotes are taken off by the
        // string rules first: " -40 " becomes -40 and "5" in quotes becomes 5.
        Put(std::string("[S]\nN=") + c.value + "\n");
        EXPECT_EQ(platform::GetProfileInt("S", "N", -1), c.n) << c.value;
    }
}

TEST_F(ProfileTest, AWriteKeepsTheFileAsItWasButForItsKey)
{
    // An added line follows the file's own habits: CRLF stays CRLF, and a section whose last line
    // has no end still has none afterwards. A new section brings exactly one blank line before it,
    // none being added where one exists. With [S] twice, the B already in the second is changed
    // rather than a new one added to the first. The byte order mark is a separate literal because
    // "\xBF" directly followed by B would be read as one longer hex escape.
    const struct {
        std::string before, key, value, after;
    } cases[] = {
        {"[S]\r\nA=1\r\n", "B", "2", "[S]\r\nA=1\r\nB=2\r\n"},
        {"[S]\nA=1", "B", "2", "[S]\nA=1\nB=2"},
        {"[s]\n  a =  1\n", "A", "5", "[s]\n  a =  5\n"},
        {"[S]\nA=1\n\n; next\n[T]\n", "B", "2", "[S]\nA=1\nB=2\n\n; next\n[T]\n"},
        {"[S]\n[T]\nX=1\n", "B", "2", "[S]\nB=2\n[T]\nX=1\n"},
        {"[S]\nA=1\n[S]\nB=1\n", "B", "2", "[S]\nA=1\n[S]\nB=2\n"},
        {"[S]\nB=1\n", "B", " x", "[S]\nB=\" x\"\n"},
        {"\xEF\xBB\xBF"
         "B=0\n[S]\nB=1\n",
         "B", "2",
         "\xEF\xBB\xBF"
         "B=0\n[S]\nB=2\n"},
        {"[T]\nX=1\n", "B", "2", "[T]\nX=1\n\n[S]\nB=2\n"},
        {"[T]\nX=1\n\n", "B", "2", "[T]\nX=1\n\n[S]\nB=2\n"},
        {"[T]\nX=1", "B", "2", "[T]\nX=1\n\n[S]\nB=2\n"},
        {"", "B", "2", "[S]\nB=2\n"},
    };
    for (const auto& c : cases) {
        Put(c.before);
        ASSERT_TRUE(platform::WriteProfileString("S", c.key, c.value)) << c.before;
        EXPECT_EQ(Text(), c.after) << c.before;
    }

    // The value it already holds: the file is not written at all.
    Put("[S]\nB = \"2\"\n");
    // Taken after Put and before the write, so any difference is the write's doing. The inode
    // shows a replaced file, and the text below shows a rewrite that lost the spacing or the
    // quotes.
    const ino_t inode = Inode();
    // The number 2 equals the quoted "2" in the file, so the comparison is between values and not
    // between the texts of the lines.
    ASSERT_TRUE(platform::WriteProfileInt("S", "B", 2));
    EXPECT_EQ(Inode(), inode);
    EXPECT_EQ(Text(), "[S]\nB = \"2\"\n");
}

// The steps build on each other in one folder: a missing folder, then a link, then edits through
// that link, then a pipe where the link was.
TEST_F(ProfileTest, TheFileItsFolderAndItsLinks)
{
    // The folders are made on the first write.
    platform::SetProfileConfigHome(home / "new/deeper");
    // Neither new/deeper nor the Tallymap folder below it exists at this point.
    ASSERT_TRUE(platform::WriteProfileInt("Option", "Num", 1));
    EXPECT_EQ(ReadBytes(home / "new/deeper/Tallymap/Tallymap.ini"), "[Option]\nNum=1\n");
    platform::SetProfileConfigHome(home.path());

    // A profile kept elsewhere and linked here is written through the link, mode kept.
    MakeDirs(home / "Tallymap");
    MakeDirs(home / "dotfiles");
    WriteBytes(home / "dotfiles/tallymap.ini", "; mine\n[Option]\nNum=0\n");
    // Narrower than the 0644 a new file commonly gets, so a replacement made without copying the
    // mode would show.
    ASSERT_EQ(::chmod((home / "dotfiles/tallymap.ini").c_str(), 0600), 0);
    // A relative target is resolved from the folder that holds the link, here home/Tallymap, so it
    // leads to home/dotfiles.
    ASSERT_EQ(::symlink("../dotfiles/tallymap.ini", File().c_str()), 0);
    ASSERT_TRUE(platform::WriteProfileInt("Option", "Num", 2));
    struct stat st {};
    // lstat looks at the link itself and not at its target. Renaming a new file onto this path
    // would have left a regular file here.
    ASSERT_EQ(::lstat(File().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(home / "dotfiles/tallymap.ini"), "; mine\n[Option]\nNum=2\n");
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // An edit made while the program runs is seen at the next read, even one of equal size.
    WriteBytes(home / "dotfiles/tallymap.ini", "[Option]\nNum=3\n");
    // This edit and the next differ in one digit and come right after each other, so neither the
    // size nor a coarse timestamp is enough to tell them apart.
    EXPECT_EQ(platform::GetProfileInt("Option", "Num", 0), 3);
    WriteBytes(home / "dotfiles/tallymap.ini", "[Option]\nNum=4\n");
    EXPECT_EQ(platform::GetProfileInt("Option", "Num", 0), 4);

    // Something that is not a file (here a pipe nobody writes) reads as defaults at once and
    // is never replaced.
    ASSERT_EQ(::unlink(File().c_str()), 0);
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, so without a check of the file's
    // kind this call would hang instead of returning 7.
    EXPECT_EQ(platform::GetProfileInt("Option", "Num", 7), 7);
    EXPECT_FALSE(platform::WriteProfileInt("Option", "Num", 1));
    ASSERT_EQ(::lstat(File().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Walks through the sources of the path: the environment in several states first, then a folder
// set by the program, which wins over it.
TEST_F(ProfileTest, TheFileLivesUnderTheConfigurationFolder)
{
    // Copies the text, because the pointer from getenv may not survive a later setenv. An empty
    // optional keeps a variable that was unset apart from one that was set to nothing.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const std::optional<std::string> xdg = saved("XDG_CONFIG_HOME"), homeEnv = saved("HOME");
    // From here on the path comes from the environment, as the cases show, and no longer from the
    // folder given in SetUp.
    platform::SetProfileConfigHome("");
    ::setenv("HOME", "/home/someone", 1);

    // The slash at the end of "/cfg/here/" is not doubled in the result. A relative, empty or
    // unset XDG_CONFIG_HOME falls back to .config under HOME.
    const struct {
        const char* xdg;
        const char* path;
    } cases[] = {
        {"/cfg/here/", "/cfg/here/Tallymap/Tallymap.ini"},
        {"relative", "/home/someone/.config/Tallymap/Tallymap.ini"},  // not absolute: ignored
        {"", "/home/someone/.config/Tallymap/Tallymap.ini"},
        {nullptr, "/home/someone/.config/Tallymap/Tallymap.ini"},
    };
    for (const auto& c : cases) {
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(platform::ProfileFilePath(), c.path) << (c.xdg ? c.xdg : "(unset)");
    }
    platform::SetProfileConfigHome("/tests/own");
    EXPECT_EQ(platform::ProfileFilePath(), "/tests/own/Tallymap/Tallymap.ini");

    // The environment belongs to the whole process, so later tests would see these values. The
    // checks above are all EXPECT, which do not return early, so this loop is reached even when
    // one fails.
    for (const auto& [name, value] :
         {std::pair{"XDG_CONFIG_HOME", xdg}, std::pair{"HOME", homeEnv}}) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
}

}  // namespace

namespace {

// Sets the file's times well into the past, as for a file written long before the program
// started: its next change then shows in its times whenever it comes.
void Age(const std::string& path, int seconds)
{
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    // One entry is the access time and the other the modification time, both in whole seconds. The
    // inode change time cannot be set this way; the call itself moves it to the present.
    const timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Counts real reads of the file as differences of ProfileFileReads, to prove that lookups are
// served from memory until the file changes.
TEST_F(ProfileTest, TheFileIsReadOnceAndAgainOnlyWhenItChangesOnDisk)
{
    Put("[Option]\nNum=1\nSound=0\n[Drives]\nZ=/srv\n");
    Age(File(), 100);
    // The counter covers the whole process and includes reads by earlier tests, so only its growth
    // from here means anything.
    const std::uint64_t before = platform::ProfileFileReads();
    // That makes 135 lookups for a single read. The missing key is among them because not finding
    // something must not cause another look at the disk.
    for (int i = 0; i < 45; ++i) {
        EXPECT_EQ(platform::GetProfileInt("Option", "Num", 0), 1);
        EXPECT_EQ(platform::GetProfileString("Option", "Missing", "d"), "d");
        EXPECT_EQ(platform::GetProfileSection("Drives").size(), 1u);
    }
    EXPECT_EQ(platform::ProfileFileReads() - before, 1u);

    // A write of the value it already holds writes nothing; a change writes once, and what
    // was written needs no reading back.
    const ino_t inode = Inode();
    ASSERT_TRUE(platform::WriteProfileInt("Option", "Num", 1));
    EXPECT_EQ(Inode(), inode);
    ASSERT_TRUE(platform::WriteProfileInt("Option", "Sound", 1));
    // A changed value goes in as a new file under the same name, so the inode differs.
    EXPECT_NE(Inode(), inode);
    EXPECT_EQ(platform::GetProfileInt("Option", "Sound", 0), 1);
    EXPECT_EQ(Text(), "[Option]\nNum=1\nSound=1\n[Drives]\nZ=/srv\n");
    // Still the one read from the start: the lookup of Sound after the write was answered without
    // going back to the disk.
    EXPECT_EQ(platform::ProfileFileReads() - before, 1u);

    // Changed by someone else, in place with the same size, or replaced with the same times:
    // read again, once.
    const struct {
        const char* label;
        bool replace;
        const char* text;
    } edits[] = {
        {"edited in place", false, "[Option]\nNum=2\nSound=1\n[Drives]\nZ=/srv\n"},
        {"replaced", true, "[Option]\nNum=3\nSound=1\n[Drives]\nZ=/srv\n"},
    };
    std::uint64_t reads = platform::ProfileFileReads();
    int age = 50;
    for (const auto& e : edits) {
        SCOPED_TRACE(e.label);
        // The replacement is prepared under another name in the same temporary folder and then
        // renamed over the profile, so the path gets a different inode in one step.
        const std::string written = e.replace ? home / "new.ini" : File();
        WriteBytes(written, e.text);
        Age(written, age--);
        if (e.replace)
            ASSERT_EQ(::rename(written.c_str(), File().c_str()), 0);
        // Index 13 is the digit: "[Option]" fills 0 to 7, the line end is 8 and "Num=" takes 9 to
        // 12. Three lookups follow each edit, and only the first may read the file.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(platform::GetProfileString("Option", "Num", ""), std::string(1, e.text[13]));
        EXPECT_EQ(platform::ProfileFileReads() - reads, 1u);
        reads = platform::ProfileFileReads();
    }
}

// Each refusal must leave a reason that can be shown to the user and leave whatever stands at the
// path as it was.
TEST_F(ProfileTest, AWriteThatCannotBeMadeSaysWhyAndChangesNothing)
{
    // Every case builds its own obstacle at the path it is given. The last makes a file of 17
    // times 1,048,576 bytes, just past the limit named in its reason.
    const struct {
        const char* label;
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a folder in its place", [](const std::string& f) { MakeDirs(f); }, "Is a directory"},
        {"a pipe in its place",
         [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "Not a regular file"},
        {"over the size limit", [](const std::string& f) { fixture::MakeFile(f, 17u << 20); },
         "The file is larger than 16 MB"},
    };
    MakeDirs(home / "Tallymap");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.make(File());
        struct stat before {};
        ASSERT_EQ(::lstat(File().c_str(), &before), 0);
        EXPECT_FALSE(platform::WriteProfileInt("Option", "Num", 5));
        EXPECT_EQ(platform::ProfileWriteError(), c.reason);
        struct stat after {};
        ASSERT_EQ(::lstat(File().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        // Clears the path for the next case; a tree removal is needed since the first case leaves
        // a folder there.
        fixture::RemoveTree(File());
    }

    Put("[Option]\nNum=1\n");
    EXPECT_FALSE(platform::WriteProfileString("Option", "Name", "two\nlines"));
    EXPECT_EQ(platform::ProfileWriteError(), "The value does not fit on one line");
    // A success leaves the latest failure's reason as it was.
    ASSERT_TRUE(platform::WriteProfileInt("Option", "Num", 2));
    EXPECT_EQ(platform::ProfileWriteError(), "The value does not fit on one line");

    // A read-only file, as a user whom its mode binds.
    const passwd* nobody = ::getpwnam("nobody");
    // Root is not bound by permission bits, so the write would have to run as another user to be
    // refused; without one there is nothing to test.
    if (::geteuid() == 0 && !nobody)
        GTEST_SKIP() << "running as root and there is no user nobody to run as";
    ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
    // The folders are handed over as well, so that nobody may create and rename files in them.
    // What then stops the write is the mode of the file and not that of its folder.
    if (::geteuid() == 0)
        for (const std::string& path : {home.path(), home / "Tallymap", File()})
            ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The reason is fetched inside the same call as the write, so both happen under the same user
    // and the answer belongs to this failure.
    const std::optional<std::string> got = fixture::AsNobody([] {
        return platform::WriteProfileInt("Option", "Num", 3) ? std::string("written")
                                                             : platform::ProfileWriteError();
    });
    ASSERT_TRUE(got) << "the write could not run as user nobody";
    EXPECT_EQ(*got, "The file is read-only");
    // The 2 comes from the last write that succeeded, so the refused 3 left no trace.
    EXPECT_EQ(Text(), "[Option]\nNum=2\n");
}

}  // namespace
