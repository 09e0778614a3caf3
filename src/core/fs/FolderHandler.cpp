/*
 * Finds a program other than this one that can open a folder, builds its command line and starts
 * it apart from this process. ChooseFolderHandler takes the id that DefaultFolderHandlerId gets
 * from xdg-mime, walks the installed desktop entries and tests them by building a trial command
 * line for each. The chosen entry then goes through ExecCommandLine with the real folder, and
 * StartDetached takes the words that come out. Nothing is kept between calls: environment and disk
 * are read afresh, so a program installed or removed meanwhile counts at the next call.
 */
#include "FolderHandler.h"

#include "sys/SpawnAttributes.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

extern char** environ;

namespace platform {
namespace {

// Used both to ask xdg-mime for the default and to match the MimeType lists, so the two searches
// cannot drift apart.
constexpr const char* kFolderType = "inode/directory";

bool IsUnreserved(unsigned char c)
{
    // The ranges are spelled out rather than left to isalnum, whose answer depends on the locale
    // and could let a byte above 127 through unencoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A value of type string: \s, \n, \t, \r and \\ stand for what they name; any other
// backslash stays, for Exec's own quoting to read.
std::string Unescaped(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[i + 1]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += c;
            continue;  // the next character is read as it is
        }
        ++i;
    }
    return out;
}

std::vector<std::string> SplitList(const std::string& value)
{
    // Splitting comes before unescaping, and only the pieces are unescaped. "a;b\;c;" gives "a"
    // and "b;c": the escaped semicolon joins the item, and the closing one adds no empty item.
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            if (!item.empty())
                items.push_back(Unescaped(item));
            item.clear();
        } else {
            item += value[i];
        }
    }
    if (!item.empty())
        items.push_back(Unescaped(item));
    return items;
}

std::string Trimmed(const std::string& s)
{
    // The \r of a CRLF line goes with the trailing blanks; otherwise "[Desktop Entry]\r" would not
    // equal the group's name and the whole entry would be passed over.
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool IsExecutableFile(const std::string& path)
{
    // Folders usually carry the execute bit too, so access alone would take a folder for a
    // program. stat follows links, so a link to a program counts.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file a program name stands for: itself when it holds a slash, else the first of PATH.
std::string ProgramPath(const std::string& program)
{
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to the usual folders instead of finding nothing.
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The bound is <= so that an empty last item is still seen. An empty item means the current
    // folder: "/a::/b" is searched as "/a", "." and "/b".
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (std::string candidate = dir + "/" + program; IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

bool SameFile(const std::string& a, const std::string& b)
{
    // Device and inode together identify a file, so a link or a second hard link under another
    // name still matches. When either path cannot be read the answer is no.
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The window is a program of its own, which the program runs: a program whose window is this
// process is this program.
bool RunsThisWindow(const std::string& program)
{
    // Keeps the slash: "/usr/bin/x" gives "/usr/bin/". Callers pass what ProgramPath found, which
    // has a slash in it, so the window is looked for beside the program and not in the current
    // folder.
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    return SameFile(folder + "tallymap-window", "/proc/self/exe") ||
           SameFile(folder + TALLYMAP_WINDOW_FROM_BIN, "/proc/self/exe");
}

// Every desktop entry of ApplicationDirs as (id, path): a file's id is its path below its
// folder with '/' as '-', and the first folder to have an id is the one that counts.
std::vector<std::pair<std::string, std::string>> InstalledEntries()
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::set<std::string> seen;
    // A generic lambda cannot name itself, so it is handed itself as self to recurse. prefix
    // carries the id so far: "kde/files.desktop" is reached with the prefix "kde-" and gets the id
    // "kde-files.desktop".
    const auto walk = [&](const auto& self, const std::string& dir, const std::string& prefix,
                          int depth) -> void {
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return;
        // The names are read out and the folder closed before going deeper, so only one folder is
        // open at a time however deep the walk is.
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(d);
        // readdir gives no fixed order; sorting makes the choice between equally good handlers the
        // same on each run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = dir + "/" + name;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0)
                continue;
            // Folders are entered down to three levels below the top. The limit also ends the walk
            // when a link leads back to a folder above, since stat follows links.
            if (S_ISDIR(st.st_mode) && depth < 3)
                self(self, path, prefix + name + "-", depth + 1);
            else if (S_ISREG(st.st_mode) && name.size() > 8 &&
                     name.compare(name.size() - 8, 8, ".desktop") == 0 &&
                     seen.insert(prefix + name).second)
                entries.emplace_back(prefix + name, path);
        }
    };
    // The id is taken before the entry is read, so a Hidden=true file in the user's own folder
    // also masks the system's file of the same id.
    for (const std::string& dir : ApplicationDirs())
        walk(walk, dir, "", 0);
    return entries;
}

bool Lists(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string FileUri(const std::string& native)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : native) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || c == '/') {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path, const std::string& id)
{
    // Read as bytes, without conversion, so a name that is not UTF-8 survives into the entry.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    bool inGroup = false, seenGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (seenGroup && inGroup)
                break;  // the group is over; the actions' groups say nothing of the entry
            inGroup = line == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        // Split at the first '=' only: "Exec=env A=b %f" keeps "env A=b %f" as its value.
        const std::size_t eq = line.find('=');
        if (!inGroup || eq == std::string::npos)
            continue;
        // Keys are compared whole, so a translated "Name[de]" matches none of them and the
        // untranslated name is used. When a key comes twice the later line wins.
        const std::string key = Trimmed(line.substr(0, eq));
        const std::string value = Trimmed(line.substr(eq + 1));
        if (key == "Type")
            entry.type = value;
        else if (key == "Name")
            entry.name = Unescaped(value);
        else if (key == "Icon")
            entry.icon = Unescaped(value);
        else if (key == "Exec")
            entry.exec = Unescaped(value);
        else if (key == "TryExec")
            entry.tryExec = Unescaped(value);
        else if (key == "MimeType")
            entry.mimeTypes = SplitList(value);
        else if (key == "Categories")
            entry.categories = SplitList(value);
        else if (key == "Hidden")
            entry.hidden = value == "true";
    }
    // A file without the group is no desktop entry at all, which differs from a group with missing
    // keys: that one is returned with empty fields for the caller to judge.
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::vector<std::string> ApplicationDirs()
{
    std::vector<std::string> dirs;
    // Trailing slashes go first so that "/usr/share/" and "/usr/share" count as one folder. A
    // repeated folder keeps its first, more important place.
    const auto add = [&dirs](std::string dir) {
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        // Only absolute folders count; a relative one would depend on where we were started.
        if (!dir.empty() && dir[0] == '/' && !Lists(dirs, dir + "/applications"))
            dirs.push_back(dir + "/applications");
    };
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is treated as unset, so HOME still gets its turn; leaving that to
    // add would drop the user's folder altogether.
    if (dataHome && *dataHome == '/')
        add(dataHome);
    else if (home && *home)
        add(std::string(home) + "/.local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/";
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        add(list.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

std::optional<std::vector<std::string>> ExecCommandLine(const DesktopEntry& entry,
                                                        const std::string& native)
{
    // The arguments by Exec's quoting: double quotes hold an argument whole, and inside
    // them a backslash makes the next ", `, $ or \ a plain character.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    const std::string& exec = entry.exec;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Blanks end a word only outside quotes, and a quote may open in the middle of one:
        // --title="My Files" is the single word --title=My Files.
        if (quoted) {
            // This is the second layer of escaping; ReadDesktopEntry has already undone the first.
            // Inside quotes, \\$ in the file arrives here as \$ and leaves as a plain $. Before
            // other characters the backslash itself is kept.
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1]))
                word += exec[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            inWord = true;
            if (c == '"')
                quoted = true;
            else
                word += c;
        }
    }
    // A quote left open makes the whole line malformed; guessing where it ends could start the
    // program with the wrong arguments.
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.push_back(word);

    // The field codes: the folder as a path (%f, %F) or a URI (%u, %U), the icon, the name,
    // the entry's own file; the deprecated ones stand for nothing.
    const std::string uri = FileUri(native);
    // Codes are replaced only after the line has been split, so a folder name with blanks, quotes
    // or a percent sign stays one argument and is not read again as Exec syntax.
    std::vector<std::string> args;
    bool bFile = false;
    for (const std::string& w : words) {
        if (w == "%f" || w == "%F" || w == "%u" || w == "%U") {
            args.push_back(w == "%f" || w == "%F" ? native : uri);
            bFile = true;
            continue;
        }
        // The one code that becomes two arguments, which is why it works only as a word of its
        // own.
        if (w == "%i") {
            if (!entry.icon.empty()) {
                args.emplace_back("--icon");
                args.push_back(entry.icon);
            }
            continue;
        }
        std::string out;
        bool bCodesOnly = true;  // a word of deprecated codes alone goes
        for (std::size_t i = 0; i < w.size(); ++i) {
            // Codes may sit within a word: with the name Files, "--title=%c%m" becomes
            // "--title=Files", as %m adds nothing. "%m" alone leaves no argument behind.
            if (w[i] != '%') {
                out += w[i];
                bCodesOnly = false;
                continue;
            }
            // A percent sign that ends the word names no code, so the line is refused.
            if (++i == w.size())
                return std::nullopt;
            switch (w[i]) {
            case '%':
                out += '%';
                bCodesOnly = false;
                break;
            case 'f':
                out += native;
                bFile = true;
                bCodesOnly = false;
                break;
            case 'u':
                out += uri;
                bFile = true;
                bCodesOnly = false;
                break;
            case 'c':
                out += entry.name;
                bCodesOnly = false;
                break;
            case 'k':
                out += entry.path;
                bCodesOnly = false;
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break;
            default:
                return std::nullopt;  // %F, %U or %i inside a word, or no code at all
            }
        }
        if (!bCodesOnly)
            args.push_back(out);
    }
    // ChooseFolderHandler takes front() of the result unchecked, so an empty list must not get out
    // of here.
    if (!bFile || args.empty())
        return std::nullopt;
    return args;
}

std::string DefaultFolderHandlerId()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QString::fromLatin1(kFolderType)});
    // Blocks the caller for up to five seconds. A program that cannot be started ends up here too.
    // After the kill the second wait collects the process, so that query is not destroyed while it
    // still runs.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    // xdg-mime ends its answer with a newline, which would keep the id from matching any installed
    // one.
    return query.readAllStandardOutput().trimmed().toStdString();
}

std::optional<DesktopEntry> ChooseFolderHandler(const std::string& defaultId,
                                                const std::string& ownId,
                                                const std::string& ownProgram)
{
    // The cheap tests on the entry's own fields come first, the ones that search PATH and read the
    // disk after them. An entry without a Type is let through.
    const auto usable = [&](const DesktopEntry& e) {
        if (e.hidden || (!e.type.empty() && e.type != "Application") || e.id == ownId)
            return false;
        if (!e.tryExec.empty() && ProgramPath(e.tryExec).empty())
            return false;
        // The folder "/" is only a trial value: what matters is whether Exec parses and takes a
        // file, and which program it names.
        const std::optional<std::vector<std::string>> argv = ExecCommandLine(e, "/");
        if (!argv)
            return false;
        const std::string& program = argv->front();
        // The name is compared as Exec writes it, the file as PATH resolves it, so both a copy
        // with the same name and a link with another name are recognised.
        const std::string found = ProgramPath(program);
        const std::string base = program.substr(program.rfind('/') + 1);
        // Another copy of this program, under another id, is still this program; so is the
        // program that runs this window (beside it in a build, in libexec once installed).
        return !found.empty() && base != ownProgram && !SameFile(found, "/proc/self/exe") &&
               !RunsThisWindow(found);
    };
    // Fallbacks gathered along the way, in case the default is unusable or never turns up.
    std::vector<DesktopEntry> others;
    for (const auto& [id, path] : InstalledEntries()) {
        std::optional<DesktopEntry> entry = ReadDesktopEntry(path, id);
        if (!entry || !usable(*entry))
            continue;
        // The default is returned without a look at its MimeType list, since the desktop's choice
        // outweighs it. An empty defaultId matches nothing, because each id has a name before its
        // ".desktop".
        if (id == defaultId)
            return entry;
        if (Lists(entry->mimeTypes, kFolderType))
            others.push_back(std::move(*entry));
    }
    // Stable, so within each half the order of the folders and names holds. With A plain and B and
    // C file managers, A, B, C becomes B, C, A, and B is chosen.
    std::stable_partition(others.begin(), others.end(),
                          [](const DesktopEntry& e) { return Lists(e.categories, "FileManager"); });
    if (others.empty())
        return std::nullopt;
    return others.front();
}

bool StartDetached(const std::vector<std::string>& argv, std::string& reason)
{
    // Checked beforehand because the shell does not wait for the background program: its exit
    // status would not tell that the program is missing.
    if (argv.empty() || ProgramPath(argv.front()).empty()) {
        reason = (argv.empty() ? std::string("no program") : argv.front()) + " is not installed";
        return false;
    }
    // A shell that starts the program in the background and ends at once: the program is
    // then no child of ours, and the arguments reach it as the bytes they are.
    std::vector<std::string> all = {"/bin/sh", "-c", "\"$@\" </dev/null >/dev/null 2>&1 &", "sh"};
    // The "sh" before these becomes $0, so argv starts at $1 and "$@" is exactly argv. Being
    // quoted, it is not split or expanded again, whatever the folder's name holds.
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    args.reserve(all.size() + 1);
    // The pointers lead into the strings of all, so all must not change from here until
    // posix_spawn has returned.
    for (std::string& a : all)
        args.push_back(a.data());
    args.push_back(nullptr);

    const FreshSpawnAttributes attr;
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, attr.get(), args.data(), environ);
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno, so the text is made from
        // rc.
        reason = "/bin/sh could not be started: " + std::generic_category().message(rc);
        return false;
    }
    int status = 0;
    pid_t r;
    // Collects the shell so that it does not stay as a zombie. The wait is short, as the shell
    // ends once it has sent the program to the background; a signal only makes it start over.
    do
        r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        reason = argv.front() + " could not be started";
        return false;
    }
    return true;
}

}  // namespace platform
