#include "Profile.h"

#include "sys/UniqueFd.h"
#include "sys/WholeFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace platform {
namespace {

std::string g_configHome;

// Larger than any profile a person writes; a larger file is not read (nor rewritten).
constexpr off_t kMaxProfileBytes = 16 << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimFront(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    s = TrimFront(s);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// One line of the file: its text [begin, end) and where the next line begins, so that the
// line end ("\n", "\r\n" or none on the last line) stays as it was.
struct Line {
    std::size_t begin = 0, end = 0, next = 0;
};

std::vector<Line> SplitLines(std::string_view file)
{
    std::vector<Line> lines;
    std::size_t pos = file.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (pos < file.size()) {
        const std::size_t nl = file.find('\n', pos);
        Line line{pos, file.size(), file.size()};
        if (nl != std::string_view::npos) {
            line.end = nl > pos && file[nl - 1] == '\r' ? nl - 1 : nl;
            line.next = nl + 1;
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

enum class Kind { Other, Section, Key };
struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name, value;
    std::size_t valueAt = 0;  // where the value's text begins in the line
};

Parsed Parse(std::string_view text)
{
    const std::string_view t = TrimFront(text);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return {};
    if (t[0] == '[') {
        const std::size_t close = t.find(']');
        if (close == std::string_view::npos)
            return {};
        return {Kind::Section, Trim(t.substr(1, close - 1)), {}, 0};
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || Trim(text.substr(0, eq)).empty())
        return {};
    std::size_t valueAt = eq + 1;
    while (valueAt < text.size() && IsBlank(text[valueAt]))
        ++valueAt;
    std::string_view value = Trim(text.substr(valueAt));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return {Kind::Key, Trim(text.substr(0, eq)), value, valueAt};
}

std::string_view TextOf(std::string_view file, const Line& line)
{
    return file.substr(line.begin, line.end - line.begin);
}

// Calls visit(line index, parsed line) for each key line of the sections named section,
// with whether it lies in the first of them.
template <typename Visit>
void ForEachKey(std::string_view file, const std::vector<Line>& lines, std::string_view section,
                Visit visit)
{
    int matched = 0;  // sections of that name seen so far
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = Parse(TextOf(file, lines[i]));
        if (p.kind == Kind::Section) {
            inside = SameName(p.name, section);
            matched += inside ? 1 : 0;
        } else if (p.kind == Kind::Key && inside) {
            visit(i, p, matched == 1);
        }
    }
}

struct Found {
    std::optional<std::size_t> key;          // the key's line
    std::optional<std::size_t> insertAfter;  // the last key, or the header, of its first section
};

Found Find(std::string_view file, const std::vector<Line>& lines, std::string_view section,
           std::string_view key)
{
    Found found;
    for (std::size_t i = 0; i < lines.size() && !found.insertAfter; ++i) {
        const Parsed p = Parse(TextOf(file, lines[i]));
        if (p.kind == Kind::Section && SameName(p.name, section))
            found.insertAfter = i;
    }
    ForEachKey(file, lines, section, [&](std::size_t i, const Parsed& p, bool first) {
        if (!found.key && SameName(p.name, key))
            found.key = i;
        if (first)
            found.insertAfter = i;
    });
    return found;
}

std::string ConfigHome()
{
    if (!g_configHome.empty())
        return g_configHome;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;  // a relative one is to be ignored
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        std::vector<char> buffer(16384);
        struct passwd pw {};
        struct passwd* result = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result)
            home = result->pw_dir;
    }
    return home + "/.config";
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

// The file as last read and what it was on disk then. Settings are read often (dozens at
// start-up) and the file is the user's, possibly large: it is read again only once its
// identity, size or times say it changed.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const FileIdentity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileIdentity IdentityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct Cache {
    std::mutex mutex;
    std::string path;
    bool valid = false;
    bool missing = false;
    FileIdentity identity;
    // Read in the same tick of the file system's clock as the file's last change: a change
    // made after the read could carry the same times, so the next use reads again.
    bool racy = false;
    std::string text;
    std::vector<Line> lines;
};
Cache g_cache;
std::atomic<std::uint64_t> g_fileReads{0};
thread_local std::string t_writeError;

// The file's bytes; nothing, with reason, for a file that cannot be read, is not a regular
// file (never waits on a pipe) or is implausibly large.
std::optional<std::string> ReadProfile(const std::string& path, FileIdentity& identity,
                                       std::string& reason)
{
    g_fileReads.fetch_add(1, std::memory_order_relaxed);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        reason = ErrorText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? ErrorText(EISDIR) : "Not a regular file";
        return std::nullopt;
    }
    const std::string tooLarge =
        "The file is larger than " + std::to_string(kMaxProfileBytes >> 20) + " MB";
    if (st.st_size > kMaxProfileBytes) {
        reason = tooLarge;
        return std::nullopt;
    }
    identity = IdentityOf(st);
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = ErrorText(errno);
            return std::nullopt;
        }
        if (text.size() + std::size_t(n) > std::size_t(kMaxProfileBytes)) {
            reason = tooLarge;
            return std::nullopt;
        }
        if (n == 0)
            return text;
        text.append(buffer, std::size_t(n));
    }
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// File times come from the kernel's coarse clock; every write of the bytes sets mtime.
bool ChangedThisTick(const FileIdentity& file)
{
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return true;
    return !Before(file.mtime, now);
}

// Brings the cache up to the file on disk; false, with reason, when it cannot be read (the
// cache then holds nothing). A missing file reads as empty. Call with the mutex held.
bool Refresh(Cache& cache, const std::string& path, std::string& reason)
{
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        reason = ErrorText(errno);
        cache.valid = false;
        return false;
    }
    if (cache.valid && !cache.racy && cache.path == path &&
        (exists ? !cache.missing && cache.identity == IdentityOf(st) : cache.missing))
        return true;
    cache.valid = false;
    cache.path = path;
    cache.missing = !exists;
    cache.text.clear();
    if (exists) {
        std::optional<std::string> text = ReadProfile(path, cache.identity, reason);
        if (!text)
            return false;
        cache.text = std::move(*text);
    }
    cache.racy = exists && ChangedThisTick(cache.identity);
    cache.lines = SplitLines(cache.text);
    cache.valid = true;
    return true;
}

std::optional<std::string> ReadValue(std::string_view section, std::string_view key)
{
    const std::lock_guard lock(g_cache.mutex);
    std::string reason;
    if (!Refresh(g_cache, ProfileFilePath(), reason))
        return std::nullopt;
    const Found found = Find(g_cache.text, g_cache.lines, section, key);
    if (!found.key)
        return std::nullopt;
    return std::string(Parse(TextOf(g_cache.text, g_cache.lines[*found.key])).value);
}

// A value that would lose blanks or quotes when read back is written in quotes.
std::string Encoded(std::string_view value)
{
    const bool quote =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                           (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
    return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

bool OnOneLine(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool ValidName(std::string_view name, char closing)
{
    return !name.empty() && OnOneLine(name) && Trim(name) == name &&
           name.find(closing) == std::string_view::npos && name[0] != '[' && name[0] != ';' &&
           name[0] != '#';
}

// The file with key set to value, or nothing when it already holds that value.
std::optional<std::string> Edited(std::string_view file, std::string_view section,
                                  std::string_view key, std::string_view value)
{
    const std::vector<Line> lines = SplitLines(file);
    const Found found = Find(file, lines, section, key);
    const bool crlf = !lines.empty() && file.substr(lines[0].end, 2) == "\r\n";
    const std::string_view eol = crlf ? "\r\n" : "\n";
    std::string out;

    if (found.key) {
        // Only the value changes; the key's spelling and spacing stay the user's.
        const Line& line = lines[*found.key];
        const Parsed p = Parse(TextOf(file, line));
        if (p.value == value)
            return std::nullopt;
        out.append(file.substr(0, line.begin + p.valueAt));
        out += Encoded(value);
        out.append(file.substr(line.end));
        return out;
    }

    const std::string keyLine = std::string(key) + "=" + Encoded(value);
    if (found.insertAfter) {
        const Line& line = lines[*found.insertAfter];
        out.append(file.substr(0, line.next));
        if (line.next == line.end) {  // the last line, with no line end: none after ours either
            out.append(eol);
            out += keyLine;
        } else {
            out += keyLine;
            out.append(eol);
        }
        out.append(file.substr(line.next));
        return out;
    }

    out = file;
    if (!out.empty() && out.back() != '\n')
        out.append(eol);
    if (!lines.empty() && !Trim(TextOf(file, lines.back())).empty())
        out.append(eol);  // a blank line before the new section
    out += "[" + std::string(section) + "]";
    out.append(eol);
    out += keyLine;
    out.append(eol);
    return out;
}

bool MakeFolders(const std::string& folder, std::string& reason)
{
    for (std::size_t pos = 1; pos <= folder.size(); ++pos)
        if (pos == folder.size() || folder[pos] == '/')
            (void)::mkdir(folder.substr(0, pos).c_str(), 0700);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        reason = folder + ": " + ErrorText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = folder + ": " + ErrorText(ENOTDIR);
        return false;
    }
    return true;
}

// Two instances of the program writing at once each read the other's change before making
// theirs. A lock that cannot be had (a stuck holder, a file system without locks) is waited
// on for two seconds at the most.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        for (int attempt = 0; m_fd && attempt < 200; ++attempt) {
            if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0 ||
                (errno != EWOULDBLOCK && errno != EINTR))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    UniqueFd m_fd;  // closing it releases the lock
};

bool WriteValue(std::string_view section, std::string_view key, std::string_view value,
                std::string& reason)
{
    if (!ValidName(section, ']') || !ValidName(key, '=')) {
        reason = "Not a name the file can hold: [" + std::string(section) + "] " + std::string(key);
        return false;
    }
    if (!OnOneLine(value)) {
        reason = "The value does not fit on one line";
        return false;
    }
    const std::string path = ProfileFilePath();
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!MakeFolders(folder, reason))
        return false;
    const std::lock_guard lock(g_cache.mutex);
    const FolderLock folderLock(folder);
    if (!Refresh(g_cache, path, reason))
        return false;  // never replace what could not be read
    const std::optional<std::string> edited = Edited(g_cache.text, section, key, value);
    if (!edited)
        return true;  // already so: nothing is written
    if (!WriteWholeFile(path, *edited, reason))
        return false;
    // What was written is what the file now holds; its new identity says so to later reads.
    // (Another writer would have to rewrite it in place within the same tick to go unseen.)
    struct stat st {};
    g_cache.valid = ::stat(path.c_str(), &st) == 0;
    g_cache.missing = false;
    g_cache.racy = false;
    g_cache.identity = IdentityOf(st);
    g_cache.text = *edited;
    g_cache.lines = SplitLines(g_cache.text);
    return true;
}

bool WriteValue(std::string_view section, std::string_view key, std::string_view value)
{
    std::string reason;
    if (WriteValue(section, key, value, reason))
        return true;
    t_writeError = reason.empty() ? "Unknown error" : reason;
    return false;
}

}  // namespace

int GetProfileInt(std::string_view section, std::string_view key, int nDefault)
{
    const std::optional<std::string> value = ReadValue(section, key);
    if (!value)
        return nDefault;
    std::string_view digits = Trim(*value);
    const bool plus = digits.starts_with('+');
    if (plus)
        digits.remove_prefix(1);
    if (digits.empty() || (plus && digits[0] == '-'))
        return nDefault;
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return error == std::errc() && end == digits.data() + digits.size() ? n : nDefault;
}

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view strDefault)
{
    std::optional<std::string> value = ReadValue(section, key);
    return value ? std::move(*value) : std::string(strDefault);
}

bool WriteProfileInt(std::string_view section, std::string_view key, int nValue)
{
    return WriteValue(section, key, std::to_string(nValue));
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    return WriteValue(section, key, value);
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view section)
{
    std::vector<std::pair<std::string, std::string>> keys;
    const std::lock_guard lock(g_cache.mutex);
    std::string reason;
    if (!Refresh(g_cache, ProfileFilePath(), reason))
        return keys;
    ForEachKey(g_cache.text, g_cache.lines, section, [&](std::size_t, const Parsed& p, bool) {
        for (const auto& seen : keys)
            if (SameName(seen.first, p.name))
                return;
        keys.emplace_back(p.name, p.value);
    });
    return keys;
}

std::string ProfileFilePath()
{
    std::string home = ConfigHome();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/Tallymap/Tallymap.ini";
}

void SetProfileConfigHome(std::string folder) { g_configHome = std::move(folder); }

std::string ProfileWriteError() { return t_writeError; }

std::uint64_t ProfileFileReads() { return g_fileReads.load(std::memory_order_relaxed); }

}  // namespace platform
